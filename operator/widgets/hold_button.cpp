#include "operator/widgets/hold_button.h"

namespace tavix::widgets {

namespace {
int& held_buttons() {
  static int n = 0;
  return n;
}
}  // namespace

int HoldButton::held_count() { return held_buttons(); }

void HoldButton::set_held(ui::MouseButton b) {
  const bool was = held();
  held_ = b;
  if (was != held()) held_buttons() += held() ? 1 : -1;
}

// Going away while held is letting go.
HoldButton::~HoldButton() {
  *alive_ = false;
  let_go();
}

void HoldButton::SetHold(ui::MouseButton button, std::function<void(bool)> on_hold) {
  first_button_ = button;
  first_ = std::move(on_hold);
  set_focusable(true);
}

void HoldButton::SetSecondHold(ui::MouseButton button, std::function<void(bool)> on_hold) {
  second_button_ = button;
  second_ = std::move(on_hold);
}

void HoldButton::let_go() {
  if (held_ == ui::MouseButton::None) return;
  const ui::MouseButton b = held_;
  set_held(ui::MouseButton::None);
  const auto& f = b == first_button_ ? first_ : second_;
  if (f) f(false);
  invalidate();
}

void HoldButton::on_mouse(const ui::MouseEvent& e) {
  const auto& f = e.button == first_button_ ? first_ : e.button == second_button_ ? second_ : first_;
  const bool ours = e.button != ui::MouseButton::None && (e.button == first_button_ || e.button == second_button_);
  switch (e.action) {
    case ui::MouseAction::Press: {
      if (!ours || !f) break;
      let_go();  // one hold at a time
      set_focus();
      set_held(e.button);
      const std::shared_ptr<bool> alive = alive_;
      f(true);
      // The button went away during the start: it let go as it went.
      if (!*alive) return;
      // Starting can wait for the rig while window events are handled: a
      // release (or leave, focus loss) that came meanwhile was handled before
      // the start was done, so it is handled again now that it is. (Pressed
      // again meanwhile, by either mouse button: that press holds now.)
      if (held_ == ui::MouseButton::None && f) f(false);
      if (!*alive) return;
      invalidate();
      e.consumed = true;
      return;
    }
    case ui::MouseAction::Release:
      if (ours && e.button == held_) {
        let_go();
        e.consumed = true;
        return;
      }
      break;
    case ui::MouseAction::Leave:
      let_go();
      break;
    case ui::MouseAction::Move: {
      // While a button is held the pointer stays captured: leaving shows as
      // a move outside the button.
      const ui::Size s = client_size();
      if (held() && (e.pos.x < 0 || e.pos.y < 0 || e.pos.x >= s.width || e.pos.y >= s.height)) let_go();
      break;
    }
    default:
      break;
  }
  CPushButton::on_mouse(e);
}

void HoldButton::on_focus(bool gained) {
  if (!gained) let_go();
  CPushButton::on_focus(gained);
}

void HoldButton::on_destroy() {
  let_go();
  CPushButton::on_destroy();
}

}  // namespace tavix::widgets
