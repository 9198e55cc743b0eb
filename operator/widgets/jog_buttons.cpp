#include "operator/widgets/jog_buttons.h"

#include "common/log.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

int& rig_view_mode() {
  static int state = 0;
  return state;
}

void JogButtonBase::make(const std::string& text, const ui::Rect& rect, ui::Window* parent, int id) {
  text_ = text.substr(0, 255);
  if (created()) {
    move(rect);
    return;
  }
  if (!create(parent, rect, id)) return;
  set_focusable(true);
  show();
}

void JogButtonBase::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, ui::button_face_colour());
  const WindowMetrics& m = window_metrics();
  p.set_font(text_colour_ != 0 ? m.font_default_bold : m.dialog_font);
  p.set_text_colour(text_colour_);
  p.text(ui::Rect{0, 0, s.width, s.height}, text_, ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void JogButtonBase::on_key(const ui::KeyEvent& e) { e.consumed = true; }  // keys are swallowed

void JogButtonBase::on_focus(bool gained) {
  if (!gained) stop_jog();
}

void JogButtonBase::on_destroy() { stop_jog(); }

// ---- CMoveit

void CMoveit::Create(const std::string& text, const ui::Rect& rect, ui::Window* parent, int column) {
  column_ = column;
  make(text, rect, parent, column);
}

int CMoveit::axis() const { return column_ + numeric_view().first_axis; }

void CMoveit::jog(float direction) {
  int a = axis();
  if (a < 0 || a >= kJogAxisLimit || !widget_state().mouse_jog) return;
  stop_jog();  // one jog at a time
  int mode = 1;
  if (numeric_view().display_type == 3) {
    auto& controlled = widget_links().is_cart_axis_controlled;
    if (controlled && controlled(a)) return;
    mode = 2;
  }
  jog_axis_mode(mode, a, direction);
  jogging_axis_ = a;
  jog_mode_ = mode;
}

void CMoveit::stop_jog() {
  if (jogging_axis_ < 0) return;
  int a = jogging_axis_;
  jogging_axis_ = -1;
  jog_axis_mode(jog_mode_, a, 0.0f);
}

void CMoveit::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Press) {
    set_focus();
    if (e.button == ui::MouseButton::Left) {
      if ((e.modifiers & (ui::kModShift | ui::kModControl)) != 0) {
        int a = axis();
        if (a >= 0 && a < kMaxEditorAxes) {
          NumericView& v = numeric_view();
          v.show_velocity[static_cast<size_t>(a)] = v.show_velocity[static_cast<size_t>(a)] == 0 ? 1 : 0;
          v.shown_value[static_cast<size_t>(a)] = -1000000;
          log_level(2, "L Button Down axis %d nflags %d now displays %s\n", a, static_cast<int>(e.modifiers),
                    v.show_velocity[static_cast<size_t>(a)] != 0 ? "Velocities" : "Positions");
        }
        invalidate();
      } else {
        jog(+1.0f);
      }
    } else if (e.button == ui::MouseButton::Right) {
      jog(-1.0f);
    } else if (e.button == ui::MouseButton::Middle) {
      stop_jog();
      int a = axis();
      if (a >= 0 && a < kJogAxisLimit) {
        move_axis(0, a);
        jog_axis_mode(1, a, 0.0f);
        jog_axis_mode(2, a, 0.0f);
      }
    }
  } else if (e.action == ui::MouseAction::Release &&
             (e.button == ui::MouseButton::Left || e.button == ui::MouseButton::Right)) {
    stop_jog();
  }
}

// ---- CRigMoveit

void CRigMoveit::Create(const std::string& text, const ui::Rect& rect, ui::Window* parent, int axis) {
  axis_ = axis;
  make(text, rect, parent, axis);
}

void CRigMoveit::stop_jog() {
  if (jogging_axis_ < 0) return;
  int a = jogging_axis_;
  jogging_axis_ = -1;
  move_axis(0, a);
}

void CRigMoveit::on_mouse(const ui::MouseEvent& e) {
  bool valid = axis_ >= 0 && axis_ < kRigJogAxisLimit;
  if (e.action == ui::MouseAction::Press) {
    set_focus();
    if (e.button == ui::MouseButton::Left || e.button == ui::MouseButton::Right) {
      if (!valid) return;
      stop_jog();
      rig_view_mode() = 1;
      move_axis(e.button == ui::MouseButton::Left ? 1 : 2, axis_);
      jogging_axis_ = axis_;
    } else if (e.button == ui::MouseButton::Middle) {
      stop_jog();
      if (valid) move_axis(0, axis_);
    }
  } else if (e.action == ui::MouseAction::Release &&
             (e.button == ui::MouseButton::Left || e.button == ui::MouseButton::Right)) {
    stop_jog();
  }
}

}  // namespace tavix::widgets
