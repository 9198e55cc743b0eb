/*
 * Draws a button that steps a bound int through named states and handles its mouse and key input.
 * Create ties the button to a descriptor and must come first, since painting, clicks and SetState
 * do nothing without one. A left click or SetState works out the next state, checks whether a run
 * holds the toggle, asks the callback and writes the int only on status 0. The label is then read
 * back from the int, so a refused step shows the old name again.
 */
#include "operator/widgets/toggle_button.h"

#include "common/log.h"
#include "operator/widgets/colours.h"
#include "operator/widgets/key_mapping.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

namespace {

const char* name_of(const ToggleDesc& d, int state) {
  if (d.names == nullptr || state < 0 || state >= d.count || d.names[state] == nullptr) return "";
  return d.names[state];
}

}  // namespace

// A control already entered is found before the first free slot and takes no second one, provided
// the slots are filled from the front without gaps.
bool register_bound_control(ToggleDesc& d, ui::Window* control) {
  for (ui::Window*& slot : d.bound_controls) {
    if (slot == control) return true;
    if (slot == nullptr) {
      slot = control;
      return true;
    }
  }
  return false;
}

// A null callback counts as consent. The "none" argument reaches the callback as 0, never as the
// marker value itself.
int ask_toggle_callback(ToggleCallback cb, int state, int argument) {
  if (cb == nullptr) return 0;
  if (argument == kNoToggleArgument) {
    int status = cb(state, 0);
    log_level(5, "Called toggle with 1 arg %d result %d arg1 is %d\n", state, status, argument);
    return status;
  }
  int status = cb(state, argument);
  log_level(5, "Called toggle with 2 args state %d and flag %d result %d\n", state, argument, status);
  return status;
}

// The descriptor is stored first because value() and set_value() go through it. The callback is
// copied, so a SetOnToggle made earlier is overwritten here, and on a window that already exists
// the call only rebinds and moves it.
void CToggleButton::Create(const ui::Rect& rect, ui::Window* parent, ToggleDesc* d) {
  if (d == nullptr) return;
  desc_ = d;
  argument_ = d->argument;
  callback_ = d->callback;
  if (created_ && created()) {
    move(rect);
    return;
  }
  // An out-of-range state is reset without asking the callback, so with 3 states a bound 5 becomes
  // 0 in the caller's int; only a value that is too high is logged.
  if (value() < 0 || value() >= d->count) {
    if (value() >= d->count) {
      log_info("The state of a toggle came in too high %d max is %d which is %s\n", value(), d->count,
               name_of(*d, d->count - 1));
    }
    set_value(0);
  }
  if (!create(parent, rect, 0, name_of(*d, value()))) return;
  set_focusable(true);
  set_font(window_metrics().dialog_font);
  show();
  d->window = this;
  register_bound_control(*d, this);
  created_ = true;
}

// Without a label the toggle gets the whole rectangle. With one, an odd width favours the toggle:
// 81 splits into 40 and 41.
void CToggleButton::CreateLabelled(const char* label, const ui::Rect& rect, ui::Window* parent, ToggleDesc* d) {
  ui::Rect r = rect;
  if (label != nullptr) {
    int half = rect.width() / 2;
    ui::Rect lr{rect.left, rect.top, rect.left + half, rect.bottom};
    r.left = rect.left + half;
    if (label_.created()) {
      label_.move(lr);
    } else if (label_.create(parent, lr, 0xFFFF, label)) {
      label_.set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
      label_.set_font(window_metrics().dialog_font);
      label_.show();
    }
  }
  Create(r, parent, d);
}

std::string CToggleButton::shown_text() const { return desc_ != nullptr ? name_of(*desc_, value()) : ""; }

bool CToggleButton::blocked_at_run_time() const {
  return widget_state().run_active != 0 && desc_ != nullptr && desc_->active_at_run_time == 0;
}

// With 3 states and the last one current, -1 gives 2 + 1 = 3 and wraps to 0. The text is refreshed
// even when the step is refused.
void CToggleButton::SetState(int s) {
  if (desc_ == nullptr) return;
  if (s < 0) {
    s = value() + 1;
    if (s >= desc_->count) s = 0;
  } else if (s >= desc_->count) {
    s = 0;
  }
  // While a run holds the setting, nothing changes; otherwise the callback
  // (when there is one) decides.
  if (!blocked_at_run_time() && ask_toggle_callback(callback_, s, argument_) == 0) set_value(s);
  set_text(shown_text());
  invalidate();
}

void CToggleButton::on_paint(ui::Painter& p) {
  if (desc_ == nullptr) return;
  // Other code can change the bound int between paints, and a negative value would index before
  // the start of the colour list below.
  if (value() < 0 || value() >= desc_->count) set_value(0);
  ui::Colour text = 0;
  if (desc_->colours != nullptr && desc_->colours[0] != -1 && value() < 16) {
    text = static_cast<ui::Colour>(desc_->colours[value()]);
  }
  ui::Size s = client_size();
  ui::Colour face = ui::button_face_colour();
  draw_3d_face(p, ui::Rect{0, 0, s.width, s.height}, face, pressed_ != 0, 2);
  p.set_font(window_metrics().dialog_font);
  p.set_text_colour(enabled() ? text : DarkerColour(face));
  p.text(ui::Rect{0, 0, s.width, s.height}, shown_text(), ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void CToggleButton::on_mouse(const ui::MouseEvent& e) {
  if (desc_ == nullptr) return;
  ui::Size sz = client_size();
  bool inside = e.pos.x >= 0 && e.pos.x <= sz.width && e.pos.y >= 0 && e.pos.y <= sz.height;
  bool shift = (e.modifiers & ui::kModShift) != 0;
  if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Left) {
    pressed_ = 1;
    invalidate();
    if (!locked_ && shift && shift_press_ != nullptr) shift_press_(this, 0);
  } else if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Left) {
    pressed_ = 0;
    int next = value() + 1;
    // A release outside the button cancels the click, so the message below also covers that case
    // and the lock, not just a run.
    if (locked_ || blocked_at_run_time() || !inside) {
      log_level(5, "Multi toggle not active at runtime.  Status is %d\n", widget_state().run_active.get());
    } else {
      if (next >= desc_->count) next = 0;
      int status = 0;
      if (shift) {
        // Any non-zero status takes the refusal branch below, so a shift click runs shift_click_
        // and leaves the state alone.
        status = 7;
        if (shift_click_ != nullptr) shift_click_(this, 0);
      } else {
        status = ask_toggle_callback(callback_, next, argument_);
      }
      if (status != 0) log_error("Toggling to state %d - %s did not work code %d\n", next, name_of(*desc_, next), status);
      else set_value(next);
    }
    set_text(shown_text());
    invalidate();
  } else if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Middle) {
    // The middle button resets to the first state; the lock does not apply.
    if (blocked_at_run_time() || !inside) {
      log_level(5, "Multi toggle not active at runtime.  Status is %d\n", widget_state().run_active.get());
    } else {
      int status = 0;
      // Without a callback the status stays 0 and the reset goes through.
      if (callback_ != nullptr) {
        int arg = argument_ == kNoToggleArgument ? 0 : argument_;
        status = callback_(0, arg);
        if (argument_ == kNoToggleArgument) log_level(5, "Called toggle with 1 arg %d result %d\n", 0, status);
        else log_level(5, "Called toggle with args state %d and flag %d result %d\n", 0, argument_, status);
      }
      if (status != 0) log_error("Toggling to state %d - %s did not work code %d\n", 0, name_of(*desc_, 0), status);
      else set_value(0);
    }
    set_text(shown_text());
    invalidate();
  } else if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Right) {
    // Neither the lock, a run nor the pointer position is checked for the right button.
    if (right_release_ != nullptr) right_release_(this, 0);
    invalidate();
  } else if (e.action == ui::MouseAction::DoubleClick) {
    e.consumed = true;
  }
}

// Keys are handed on for navigation and do not step the state here.
void CToggleButton::on_key(const ui::KeyEvent& e) {
  if (!e.down) return;
  e.consumed = true;
  navigate_by_char(*this, TranslateKey(e));
}

// Clearing the flag makes a later Create build a new window instead of moving the old one.
void CToggleButton::on_destroy() { created_ = false; }

}  // namespace tavix::widgets
