#include "operator/widgets/scale_slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

std::function<std::vector<SliderKeyFrame>()>& slider_key_frame_source() {
  static std::function<std::vector<SliderKeyFrame>()> source;
  return source;
}

SliderKeyMenu& slider_key_menu() {
  static SliderKeyMenu menu;
  return menu;
}

int& key_menu_frame() {
  static int frame = 0;
  return frame;
}

int snap_key_frame(const std::vector<SliderKeyFrame>& keys, float t, int minimum, int maximum) {
  float near = static_cast<float>(maximum - minimum) / 100.0f;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].time < t) continue;
    if (keys[i].time - t <= near) return static_cast<int>(i);
    if (i > 0 && t - keys[i - 1].time <= near) return static_cast<int>(i - 1);
    return -1;
  }
  if (!keys.empty() && t - keys.back().time <= near) return static_cast<int>(keys.size() - 1);
  return -1;
}

int key_frame_x(float time, int minimum, int maximum, int width) {
  if (maximum <= minimum) return kSliderTrackMargin;
  int x = kSliderTrackMargin + static_cast<int>(static_cast<float>(width - 2 * kSliderTrackMargin) *
                                                (time - static_cast<float>(minimum)) /
                                                static_cast<float>(maximum - minimum));
  return std::min(x, width - 2);
}

float frame_at_x(int x, int minimum, int maximum, int width) {
  int track = width - 2 * kSliderTrackMargin;
  if (track <= 0) return static_cast<float>(minimum);
  return static_cast<float>(minimum) +
         static_cast<float>(maximum - minimum) * static_cast<float>(x - kSliderTrackMargin) / static_cast<float>(track);
}

// The strip above a layout-0 slider: the travelling readout and the marks.
class CScaleSlider::Strip : public ui::Window {
 public:
  explicit Strip(CScaleSlider& s) : slider_(s) {}

 protected:
  void on_paint(ui::Painter& p) override {
    ui::Size sz = client_size();
    p.fill_rect(ui::Rect{0, 0, sz.width, sz.height}, slider_.back_);
    std::string t = slider_.readout_text();
    int tw = p.text_extent(t).width;
    int span = slider_.maximum_ - slider_.minimum_;
    int pos = slider_.position();
    int left = span > 0 ? (sz.width - tw - 7) * (pos - slider_.minimum_) / span : 0;
    p.set_text_colour(widget_state().tavix_colour ? ui::rgb(255, 255, 255) : ui::rgb(0, 0, 0));
    p.text(ui::Rect{left, 0, left + tw, sz.height / 2}, t, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
    if (!slider_.show_keys_) return;
    p.set_pen(ui::Pen{ui::rgb(196, 0, 0), 2});
    int n = static_cast<int>(slider_.keys_.size());
    for (int i = 0; i < n; ++i) {
      float t_frac = n >= 20 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
      int x = key_frame_x(slider_.keys_[static_cast<size_t>(i)].time, slider_.minimum_, slider_.maximum_, sz.width);
      if (n < 20) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", i + 1);
        int l = x - static_cast<int>(12 * t_frac);
        p.text(ui::Rect{l, 0, l + 12, sz.height / 2}, num, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
      }
      int lx = x + static_cast<int>((0.5f - t_frac / 2) * 6) - 2;
      p.line(ui::Point{lx, sz.height / 2}, ui::Point{lx, sz.height});
    }
  }

 private:
  CScaleSlider& slider_;
};

CScaleSlider::CScaleSlider() : back_(widget_state().current_back_colour) {}
CScaleSlider::~CScaleSlider() = default;

ui::Window* CScaleSlider::strip() { return strip_.get(); }

void CScaleSlider::make(const char* label, int kind, const ui::Rect& rect, ui::Window* page, int id, int minimum,
                        int maximum) {
  const WindowMetrics& m = window_metrics();
  minimum_ = minimum;
  maximum_ = maximum;
  kind_ = kind;
  ui::Rect area = rect;
  ui::Rect readout{}, slider = rect;
  if (label != nullptr && label[0] != '\0') {
    ui::Rect lr;
    if (kind == 2) {
      int third = rect.height() / 3;
      readout = ui::Rect{rect.left, rect.top, rect.right, rect.top + third};
      slider = ui::Rect{rect.left, rect.top + third, rect.right, rect.top + 2 * third};
      lr = ui::Rect{rect.left, rect.top + 2 * third, rect.right, rect.bottom};
    } else {
      int w = label_fraction_ != 0 ? static_cast<int>(static_cast<float>(rect.width()) * label_fraction_) : rect.width() / 5;
      lr = ui::Rect{rect.left, rect.top, rect.left + w, rect.bottom};
      area.left = lr.right;
    }
    if (label_.created()) label_.move(lr);
    else if (label_.create(page, lr, 0xFFFF, label)) {
      label_.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
      if (!plain_) label_.set_font(m.dialog_font);
      label_.show();
    }
  }
  if (kind == 1) {
    readout = ui::Rect{area.left, area.top, area.left + rect.width() / 10, area.bottom};
    slider = ui::Rect{readout.right, area.top, area.right, area.bottom};
  } else if (kind == 0) {
    readout = ui::Rect{area.left, area.top, area.right, area.top + rect.height() / 2};
    slider = ui::Rect{area.left, readout.bottom, area.right, area.bottom};
  } else if (kind == 3 || label == nullptr || label[0] == '\0') {
    if (kind != 2) slider = area;
  }
  if (kind == 0) {
    if (!strip_) strip_ = std::make_unique<Strip>(*this);
    if (strip_->created()) strip_->move(readout);
    else if (strip_->create(page, readout, id, "mwd")) strip_->show();
  } else if (kind == 1 || kind == 2) {
    if (readout_.created()) readout_.move(readout);
    else if (readout_.create(page, readout, 0xFFFF, "")) {
      readout_.set_alignment(ui::kAlignCentre | ui::kSingleLine);
      readout_.set_font(m.dialog_font);
      readout_.show();
    }
  }
  if (created_ && created()) {
    move(slider);
  } else {
    if (!create(page, slider, id)) return;
    set_ticks(kind == 1 || kind == 3);
    show();
    created_ = true;
  }
  set_steps(1, 1);
  set_range(minimum, maximum);
  UpdateReadout(true);
}

void CScaleSlider::Create(const char* label, int kind, float* value, const ui::Rect& rect, ui::Window* page, int id,
                          int minimum, int maximum) {
  real_ = value;
  integer_ = nullptr;
  make(label, kind, rect, page, id, minimum, maximum);
}

void CScaleSlider::CreateInt(const char* label, int kind, int* value, const ui::Rect& rect, ui::Window* page, int id,
                             int minimum, int maximum) {
  integer_ = value;
  real_ = nullptr;
  make(label, kind, rect, page, id, minimum, maximum);
}

void CScaleSlider::SetRange(int minimum, int maximum, int page, float scale) {
  if (page < 1) page = 1;
  set_steps(page, page);
  if (minimum >= maximum) maximum = minimum + page;
  minimum_ = minimum;
  maximum_ = maximum;
  set_range(minimum, maximum);
  scale_ = scale > 0 ? scale : 1.0f;
  UpdateReadout(true);
}

std::string CScaleSlider::readout_text() const {
  char buf[32];
  if (integer_ != nullptr) {
    std::snprintf(buf, sizeof buf, "%3d", static_cast<int>(static_cast<float>(*integer_) * scale_));
    return buf;
  }
  if (real_ == nullptr || is_blank_value(*real_) || !std::isfinite(*real_)) return {};
  std::snprintf(buf, sizeof buf, "%4.0f", static_cast<double>(*real_ * scale_));
  return buf;
}

void CScaleSlider::UpdateReadout(bool move_thumb) {
  if (move_thumb) {
    float pos = 0;
    bool have = false;
    if (integer_ != nullptr) {
      pos = static_cast<float>(*integer_) * scale_;
      have = true;
    } else if (real_ != nullptr && std::isfinite(*real_)) {
      pos = *real_ * scale_;
      have = true;
    }
    if (have) set_position(static_cast<int>(std::clamp(pos, -2.0e9f, 2.0e9f)));
  }
  if ((kind_ == 1 || kind_ == 2) && readout_.created()) readout_.set_text(readout_text());
  if (kind_ == 0 && strip_ && strip_->created()) strip_->invalidate();
}

void CScaleSlider::ReadKeyFrames() {
  keys_.clear();
  auto& source = slider_key_frame_source();
  if (!source) return;
  for (const SliderKeyFrame& k : source()) {
    if (static_cast<int>(keys_.size()) >= kMaxKeyFrames) break;
    if (!k.disabled) keys_.push_back(k);
  }
}

void CScaleSlider::on_slide(int position) {
  // Code 5 while the thumb is still dragged, 0 for every finished move.
  const int code = dragging() ? kSliderCodeDragging : 0;
  log_level(9, "Scale Slider moved to %f  pos %d code %d\n", static_cast<double>(position), position, code);
  if (integer_ != nullptr) *integer_ = static_cast<int>(static_cast<float>(position) / scale_);
  else if (real_ != nullptr) *real_ = static_cast<float>(position) / scale_;
  if (moved_ != nullptr) moved_(this, static_cast<float>(position), code);
  UpdateReadout(false);
}

void CScaleSlider::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Right || !strip_ || !strip_->created()) return;
  e.consumed = true;
  KeyFrameMenu(e.pos.x + (rect().left - strip_->rect().left));
}

void CScaleSlider::KeyFrameMenu(int x) {
  if (!strip_) return;
  int width = strip_->client_size().width;
  float t = frame_at_x(x, minimum_, maximum_, width);
  int& frame = key_menu_frame();
  frame = static_cast<int>(t);
  int snapped = snap_key_frame(keys_, t, minimum_, maximum_);
  if (snapped >= 0) {
    frame = static_cast<int>(keys_[static_cast<size_t>(snapped)].time);
    log_info("Closest keyframe is # %d %d\n", snapped, frame);
  }
  SliderKeyMenu& link = slider_key_menu();
  bool disabled = seam::ask(link.select_waypoint_at, "SliderKeyMenu::select_waypoint_at", false, frame);
  char buf[64];
  std::vector<ui::MenuItem> items;
  if (snapped >= 0) {
    items.push_back({10051, "Store Key"});
    items.push_back(disabled ? ui::MenuItem{10055, "Enable Key"} : ui::MenuItem{10050, "Disable Key"});
  } else {
    std::snprintf(buf, sizeof buf, "Insert Key at %d", frame);
    items.push_back({10052, buf});
  }
  items.push_back({0, "", false, true, true});
  std::snprintf(buf, sizeof buf, "Goto frame %d", frame);
  items.push_back({10053, buf});
  ui::Point at = strip_->to_screen(ui::Point{x, 0});
  int cmd = ui::track_popup_menu(this, at, "", items, menu_mouse_watch());
  if (cmd != 0) seam::run(link.command, "SliderKeyMenu::command", cmd, frame);
}

std::intptr_t CScaleSlider::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgRefresh) {
    UpdateReadout(true);
    invalidate();
  }
  return 0;
}

}  // namespace tavix::widgets
