#include "operator/widgets/direction_pad.h"

#include "operator/widgets/image_button.h"
#include "operator/widgets/panel_images.h"

namespace tavix::widgets {

namespace {
constexpr int kDeadBand = 10;
constexpr float kPixelsPerUnit = 60.0f;
}  // namespace

float pad_demand(int offset) {
  if (offset > -kDeadBand && offset < kDeadBand) return 0.0f;
  const int moved = offset > 0 ? offset - kDeadBand : offset + kDeadBand;
  return static_cast<float>(moved) / kPixelsPerUnit;
}

CTavixDirectionPad::~CTavixDirectionPad() { Release(); }

bool CTavixDirectionPad::Create(ui::Window* parent, const ui::Rect& rect, int id, int image) {
  image_ = image;
  if (!create(parent, rect, id)) return false;
  set_focusable(true);
  set_opaque_paint(true);
  show();
  return true;
}

void CTavixDirectionPad::send_move(int mode, int axis, float value) const {
  if (move_axis_ && axis >= 0) move_axis_(mode, axis, value);
}

void CTavixDirectionPad::drive(ui::Point at) {
  last_ = at;
  const float x = pad_demand(at.x - kPadCentre);
  const float y = pad_demand(at.y - kPadCentre);
  arrows_ = {y < 0, y > 0, x < 0, x > 0};
  send_move(1, driven_[0], x);
  send_move(1, driven_[1], y);
  invalidate();
}

void CTavixDirectionPad::Release() {
  if (!held_) return;
  held_ = false;
  arrows_ = {};
  for (const int axis : driven_) {
    send_move(1, axis, 0.0f);
    send_move(2, axis, 0.0f);
  }
  driven_ = {-1, -1};
  if (created()) invalidate();
}

void CTavixDirectionPad::on_mouse(const ui::MouseEvent& e) {
  const ui::Size s = client_size();
  const bool inside = e.pos.x >= 0 && e.pos.y >= 0 && e.pos.x < s.width && e.pos.y < s.height;
  switch (e.action) {
    case ui::MouseAction::Press:
    case ui::MouseAction::DoubleClick:
      if (e.button != ui::MouseButton::Left) return;
      Release();
      set_focus();
      held_ = true;
      driven_ = axes_ ? axes_() : std::array<int, 2>{-1, -1};
      drive(e.pos);
      e.consumed = true;
      return;
    case ui::MouseAction::Move:
      if (!held_) return;
      if (inside) drive(e.pos);
      else Release();
      return;
    case ui::MouseAction::Release:
      if (e.button == ui::MouseButton::Left) Release();
      return;
    case ui::MouseAction::Leave:
      Release();
      return;
  }
}

void CTavixDirectionPad::on_focus(bool gained) {
  if (!gained) Release();
}

void CTavixDirectionPad::on_destroy() { Release(); }

void CTavixDirectionPad::on_paint(ui::Painter& p) {
  paint_panel_face(p, client_size(), image_, {}, 0, font());
  struct Arrow {
    const char* file;
    ui::Point at;
  };
  static constexpr std::array<Arrow, 4> kArrows = {{{"arrow-green-up.png", {62, 21}},
                                                    {"arrow-green-down.png", {62, 112}},
                                                    {"arrow-green-left.png", {24, 62}},
                                                    {"arrow-green-right.png", {114, 62}}}};
  for (std::size_t i = 0; i < kArrows.size(); ++i) {
    if (!arrows_[i]) continue;
    const ui::Image& arrow = panel_image_file(kArrows[i].file);
    if (!arrow.empty()) p.draw_image(kArrows[i].at, arrow);
  }
}

}  // namespace tavix::widgets
