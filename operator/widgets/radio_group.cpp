#include "operator/widgets/radio_group.h"

#include "operator/widgets/colours.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

namespace {
constexpr ui::Colour kSelectedFace = 0x0000C4;  // red
constexpr int kEdge = 2;
}  // namespace

void CRadioPushButton::Create(const std::string& label, const ui::Rect& rect, CRadioGroup* group, int index,
                              int argument, bool move_only) {
  face_colour_ = ui::button_face_colour();
  text_colour_ = 0;
  group_ = group;
  if (move_only && created()) move(rect);
  else if (create(group, rect, 0)) show();
  label_ = label;
  shown_selection_ = 0;
  index_ = index;
  argument_ = argument;
  set_text(label);
  invalidate();
}

bool CRadioPushButton::drawn_selected() const { return index_ != 0 && index_ == shown_selection_; }

void CRadioPushButton::on_paint(ui::Painter& p) {
  if (group_ != nullptr) shown_selection_ = group_->GetSelection();
  bool selected = drawn_selected();
  ui::Size s = client_size();
  ui::Rect c{0, 0, s.width, s.height};
  draw_3d_face(p, c, selected ? kSelectedFace : face_colour_, selected, kEdge);
  p.set_font(window_metrics().dialog_font);
  p.set_text_colour(selected ? ui::rgb(255, 255, 255) : text_colour_);
  ui::Rect t{kEdge, kEdge, s.width - kEdge, s.height - kEdge};
  if (selected) t = ui::Rect{t.left + kEdge, t.top + kEdge, t.right + kEdge, t.bottom + kEdge};
  p.text(t, label_, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void CRadioPushButton::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Left) {
    if (group_ != nullptr) {
      if (group_->TryChange(argument_, index_) == 0) shown_selection_ = index_;
      group_->invalidate();
    }
    invalidate();
  } else if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Right) {
    if (group_ != nullptr) group_->ButtonRightClick(argument_, index_);
  } else if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Left) {
    if (ui::Window* p = parent()) p->invalidate();
    invalidate();
  }
}

CRadioGroup::CRadioGroup() = default;
CRadioGroup::~CRadioGroup() = default;

void CRadioGroup::Create(ui::Window* parent, ui::Rect rect, int count, const int* /*values*/,
                         const char* const* names, RadioGetter getter, RadioChangeCallback change, int argument,
                         bool move_only) {
  if (count <= 0) return;
  if (move_only && created()) {
    move(rect);
  } else {
    if (!create(parent, rect, 0, "RadioButtons")) return;
    buttons_.clear();
    for (int i = 0; i < count; ++i) buttons_.push_back(std::make_unique<CRadioPushButton>());
    callbacks_.assign(static_cast<size_t>(count), nullptr);
  }
  getter_ = getter;
  change_ = change;
  argument_ = argument;
  int width = rect.right - rect.left;
  int step = (rect.bottom - rect.top) / static_cast<int>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) {
    int top = static_cast<int>(i) * step;
    const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
    buttons_[i]->Create(name, ui::Rect{0, top, width, top + step}, this, static_cast<int>(i), argument, move_only);
    callbacks_[i] = nullptr;
  }
  selection_ = 0;
  invalidate();
  show();
}

std::int16_t CRadioGroup::TryChange(int argument, int index) {
  if (change_ == nullptr) return 2;
  std::int16_t status = change_(argument, index);
  if (status == 0 || status == 59) {
    selection_ = index;
    return 0;
  }
  return status;
}

void CRadioGroup::SetButtonCallback(int index, ButtonCallback cb) {
  if (index >= 0 && index < static_cast<int>(callbacks_.size())) callbacks_[static_cast<size_t>(index)] = cb;
}

void CRadioGroup::ButtonRightClick(int /*argument*/, int index) {
  if (index >= 0 && index < static_cast<int>(callbacks_.size()) && callbacks_[static_cast<size_t>(index)] != nullptr) {
    callbacks_[static_cast<size_t>(index)](this, index);
  }
}

void CRadioGroup::on_paint(ui::Painter& p) {
  if (getter_ != nullptr) selection_ = getter_(argument_);
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, widget_state().current_back_colour);
}

}  // namespace tavix::widgets
