#include "operator/widgets/radio_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/seam.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

void CRadioButton::Click() {
  if (bound != nullptr) *bound = value;
  if (on_select != nullptr) on_select(value);
  if (on_data != nullptr) on_data(user_value);
  if (ui::Window* p = parent()) {
    for (ui::Window* w : p->children()) w->invalidate();
  }
}

void CRadioButton::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  int d = std::min(s.height - 4, 12);
  ui::Rect circle{2, (s.height - d) / 2, 2 + d, (s.height + d) / 2};
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(ui::Brush{ui::rgb(255, 255, 255)});
  p.ellipse(circle);
  if (marked()) {
    p.set_brush(ui::Brush{ui::rgb(0, 0, 0)});
    p.ellipse(ui::Rect{circle.left + 3, circle.top + 3, circle.right - 3, circle.bottom - 3});
  }
  p.set_font(window_metrics().dialog_font);
  p.text(ui::Rect{d + 6, 0, s.width, s.height}, caption, ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
}

void CRadioButton::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Left) {
    ui::Size s = client_size();
    if (e.pos.x >= 0 && e.pos.x < s.width && e.pos.y >= 0 && e.pos.y < s.height) Click();
  }
}

std::intptr_t CRadioButton::on_message(int msg, std::intptr_t, std::intptr_t) {
  if (msg == kMsgRefresh) invalidate();
  return 0;
}

void CRadioBox::Create(const char* label, int count, const char* const* names, const int* values, int* bound,
                       const ui::Rect& rect, ui::Window* parent, int columns, bool move_only) {
  const WindowMetrics& m = window_metrics();
  if (count > kMaxRadioButtons) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Trying to create a radio box %s with too many buttons %d\n",
                  label != nullptr ? label : "", count);
    seam::run(dialog_services().error, "DialogServices::error", buf);
    count = kMaxRadioButtons;
  }
  if (count < 0) count = 0;
  count_ = count;
  bound_ = bound;
  help_counter_ = 0;
  if (columns <= 0) columns = count > 0 ? count : 1;
  int left = rect.left;
  if (label != nullptr && label[0] != '\0') {
    ui::Rect lr{rect.left, rect.top, rect.left + 6 * m.row_height, rect.bottom};
    left = lr.right;
    if (label_.created()) {
      label_.move(lr);
    } else if (label_.create(parent, lr, 0xFFFF, label)) {
      label_.set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
      label_.set_font(m.dialog_font);
      label_.show();
    }
  }
  int cell = (rect.right - left) / columns;
  bool move = (created_ && created()) || move_only;
  for (int i = 0; i < count; ++i) {
    CRadioButton& b = buttons_[static_cast<size_t>(i)];
    ui::Rect br{left + i * cell, rect.top, left + (i + 1) * cell, rect.bottom};
    if (move && b.created()) {
      b.move(br);
      continue;
    }
    b.value = values != nullptr ? values[i] : i;
    b.bound = bound;
    b.on_select = nullptr;
    b.on_data = nullptr;
    b.caption = names != nullptr && names[i] != nullptr ? names[i] : "";
    if (b.create(parent, br, 0, b.caption)) {
      b.set_font(m.dialog_font);
      b.show();
    }
  }
  ui::Rect box{left, rect.top, left + count * cell, rect.bottom};
  if (move && created()) {
    this->move(box);
  } else if (create(parent, box, 0, "box")) {
    created_ = true;  // an invisible group: never shown
  }
}

void CRadioBox::SetOnSelect(void (*cb)(int)) {
  for (int i = 0; i < count_; ++i) buttons_[static_cast<size_t>(i)].on_select = cb;
}

void CRadioBox::SetOnSelectWithData(void (*cb)(int), int user_value) {
  for (int i = 0; i < count_; ++i) {
    buttons_[static_cast<size_t>(i)].on_data = cb;
    buttons_[static_cast<size_t>(i)].user_value = user_value;
  }
}

void CRadioBox::Refresh() {
  for (int i = 0; i < count_; ++i) {
    if (buttons_[static_cast<size_t>(i)].created()) buttons_[static_cast<size_t>(i)].invalidate();
  }
}

void CRadioBox::Enable(bool on) {
  for (int i = 0; i < count_; ++i) buttons_[static_cast<size_t>(i)].enable(on);
}

void CRadioBox::Show(bool on) {
  if (label_.created()) label_.show(on);
  for (int i = 0; i < count_; ++i) {
    if (buttons_[static_cast<size_t>(i)].created()) buttons_[static_cast<size_t>(i)].show(on);
  }
}

void CRadioBox::SelectByName(const std::string& text) {
  for (int i = 0; i < count_; ++i) {
    CRadioButton& b = buttons_[static_cast<size_t>(i)];
    if (!b.created()) continue;
    std::string cap = b.caption.substr(0, 64);
    if (cap.size() > text.size()) continue;
    bool same = true;
    for (size_t k = 0; k < cap.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(cap[k])) == std::tolower(static_cast<unsigned char>(text[k]));
    }
    if (same) {
      b.Click();
      invalidate();
      break;
    }
  }
  Refresh();
}

}  // namespace tavix::widgets
