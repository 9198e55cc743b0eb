/*
 * Turns the numbered keys of the hand held box into actions. hhb_button is the entry: it sends a
 * key to the controller directly or to a function in the shared services, and afterwards shows the
 * speed text again. Speed, stop flag and head selection live in one shared state, which the
 * helpers change and hhb_speed_text reads. Other code can also step the speed, jog an axis or
 * select a head through the same functions, without a key. The results of controller requests are
 * dropped, so the state changes whether or not a request succeeds.
 */
#include "operator/shell/hhb_buttons.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/main_timers.h"
#include "platform/ui/window.h"

namespace tavix::shell {

namespace {

// Presses a run bar button by its label. Without the service the press is reported as not built
// and has no other effect.
void press(const char* label) {
  if (hhb_services().press_run_bar) {
    hhb_services().press_run_bar(label);
  } else {
    seam::not_built("Hand held box: the run bar");
  }
}

// Moves along the speed table and stops at its ends: one step down from step 0 stays at 0. The
// speed is sent even when the step did not change. The text is left to the caller, since
// hhb_button shows it once at its end.
void step_speed(int delta) {
  HhbState& h = hhb_state();
  h.hhb_speed_step = std::clamp(h.hhb_speed_step + delta, 0, static_cast<int>(hhb_speed_steps.size()) - 1);
  h.hhb_speed = hhb_speed_steps[static_cast<std::size_t>(h.hhb_speed_step)];
  (void)controller().set_hhb_speed(h.hhb_speed);
}

// The flag flips at each call, but the stop request goes out both ways, so clearing the stop state
// also sends a stop.
void toggle_estop_flag() {
  HhbState& h = hhb_state();
  log_info("Stop pressed\n");
  h.hhb_estop_flag = !h.hhb_estop_flag;
  (void)controller().operator_stop();
  h.stop_from_hhb = true;
}

// The views are requested before the action runs, so the order of the two calls matters to callers
// that start a run.
void run_views_then(const std::function<void()>& then) {
  seam::run(hhb_services().show_run_views, "Hand held box: the run views");
  then();
}

}  // namespace

HhbState::HhbState() {
  // -1 means no axis. The zero that a plain fill would leave is a valid axis number and would flag
  // axis 0 for every head.
  for (auto& table : head_axis_table) table.fill(-1);
}

HhbState& hhb_state() {
  static HhbState s;
  return s;
}
// Assigns a fresh state into the same object, so references taken earlier stay valid and the head
// tables return to -1.
void reset_hhb_state() { hhb_state() = HhbState{}; }

HhbServices& hhb_services() {
  static HhbServices s;
  return s;
}
void reset_hhb_services() { hhb_services() = HhbServices{}; }

// Names the jog keys 68 to 83 and the browse keys 89 and 90. Their press starts a motion that only
// the release ends, so the release must reach hhb_button as well.
bool hhb_button_needs_release(int b) { return (b >= 68 && b <= 83) || b == 89 || b == 90; }

// The stop flag hides the speed, and step 0 has a name instead of a number. Otherwise the factor
// is shown as a whole percentage with the fraction cut off: 0.5 gives "HHB Speed: 50%".
std::string hhb_speed_text() {
  const HhbState& h = hhb_state();
  if (h.hhb_estop_flag) return "ESTOP";
  if (h.hhb_speed_step == 0) return "HHB Speed: CREEP";
  char text[32];
  const float factor = hhb_speed_steps[static_cast<std::size_t>(h.hhb_speed_step)];
  std::snprintf(text, sizeof text, "HHB Speed: %2d%c", static_cast<int>(factor * 100.0f), '%');
  return text;
}

void show_hhb_speed() {
  seam::run(hhb_services().show_status_hhb_speed, "HhbServices::show_status_hhb_speed", hhb_speed_text());
}

// A press sends full deflection, 1 or -1, in mode 1. A release sends zero in mode 1 and then in
// mode 2, whatever the direction was. Axes outside 0 to 7 are ignored.
void jog_axis_button(int axis, bool forward, bool pressed) {
  if (axis < 0 || axis > 7) return;
  ControllerCalls& ctl = controller();
  if (pressed) {
    (void)ctl.move_axis_mode(1, axis, forward ? 1.0f : -1.0f);
  } else {
    (void)ctl.move_axis_mode(1, axis, 0.0f);
    (void)ctl.move_axis_mode(2, axis, 0.0f);
  }
}

// Rebuilds the flags from nothing, so axes of the head selected before do not stay marked. Each
// table adds at most one axis, and a -1 entry adds none. `head` is used as an index without a
// check here; select_hhb_head checks it first, and other callers must do the same.
void select_head_axes(int head) {
  HhbState& h = hhb_state();
  h.head_axis_flags.fill(0);
  for (const auto& table : h.head_axis_table) {
    const int axis = table[static_cast<std::size_t>(head)];
    if (axis >= 0 && axis < kHeadAxisFlags) h.head_axis_flags[static_cast<std::size_t>(axis)] = 1;
  }
  if (hhb_services().send_head_selection) {
    hhb_services().send_head_selection(head, h.head_axis_flags);
  } else {
    seam::not_built("Hand held box: the rig record download");
  }
}

void step_hhb_speed(int delta) {
  step_speed(delta);
  show_hhb_speed();
}

// A press selects the head at once and also starts a timer with an id of its own for that head;
// the release only stops that timer and keeps the selection. Without a main window there is no
// timer, but the head is still selected.
void select_hhb_head(bool pressed, int head) {
  if (head < 0 || head >= kHeadCount) return;
  ui::Window* main = seam::ask(hhb_services().main_window, "HhbServices::main_window", nullptr);
  if (!pressed) {
    if (main != nullptr) main->kill_timer(TIMER_HEAD_SELECT + head);
    return;
  }
  hhb_state().selected_head = head;
  if (main != nullptr) main->set_timer(TIMER_HEAD_SELECT + head, kHeadSelectMs);
  select_head_axes(head);
  seam::run(hhb_services().multicam_panel_select_head, "HhbServices::multicam_panel_select_head", head);
}

// Cases that do not read `pressed` act the same for a release, so a caller that passes on both
// edges runs them twice.
void hhb_button(int b, bool pressed) {
  HhbState& h = hhb_state();
  const HhbServices& s = hhb_services();
  ControllerCalls& ctl = controller();
  log_level(10, "Button%d was %s\n", b, pressed ? "Pressed" : "Released");
  // While the setup page holds the keys, only 53, the stop key, gets through; the others just
  // refresh the speed text.
  if (h.setup_page_holds_buttons && b != 53) {
    show_hhb_speed();
    return;
  }
  switch (b) {
    case 0: (void)ctl.operator_stop(); break;
    case 3: press("GOTO"); break;
    case 4: press("SHOOT"); break;
    case 5: seam::run(s.store_keyframe, "Hand held box: key frames"); break;
    case 6: run_views_then([&] { seam::run(s.run_move, "Hand held box: runs", 0); }); break;
    case 7: run_views_then([&] { seam::run(s.run_move, "Hand held box: runs", 1); }); break;
    case 9: seam::run(s.add_line, "Hand held box: the numeric editor"); break;
    case 10: press("Shoot Slate"); break;
    case 11: step_speed(+1); break;
    case 12: step_speed(-1); break;
    case 13: press("FWD STP"); break;
    case 14: press("BCK STP"); break;
    case 15: press("Turnover"); break;
    case 16: press("BACK->1"); break;
    case 17: seam::run(s.run_move, "Hand held box: runs", -1); break;
    case 18: run_views_then([] { press("Browse"); }); break;
    case 19: press("Take"); break;
    // The stored position sets count from 1, so keys 20 to 23 give 1 to 4, while the go-to lists
    // below count from 0.
    case 20: case 21: case 22: case 23: seam::run(s.store_positions_set, "Hand held box: stored positions",
                                                  b - 19); break;
    case 24: case 25: case 26: case 27: seam::run(s.goto_listed_positions, "Hand held box: go-to lists", b - 24); break;
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35: select_hhb_head(pressed, b - 28); break;
    // The test bit follows the key: 1 while it is down and 0 after the release.
    case 36: (void)ctl.set_test_bit(0, pressed ? 1 : 0); break;
    case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44:
      seam::run(s.multicam_store_slot, "Hand held box: multi-camera slots", b - 37);
      break;
    case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
      seam::run(s.multicam_recall_slot, "Hand held box: multi-camera slots", b - 45);
      break;
    case 53:
      seam::run(s.clear_multicam_step, "HhbServices::clear_multicam_step");
      toggle_estop_flag();
      break;
    // Accepted keys without an action; listing them keeps them out of the unregistered key message
    // in the default branch.
    case 54: case 55: case 56: case 57: case 58: case 59: case 84: break;
    case 60: seam::run(s.multicam_play_button, "Hand held box: multi-camera transport"); break;
    case 61: seam::run(s.multicam_record_button, "Hand held box: multi-camera transport"); break;
    case 62: (void)ctl.set_test_bit(1, pressed ? 1 : 0); break;
    case 63: case 64: seam::run(s.goto_scaling_position, "Hand held box: scaling positions", b - 63); break;
    case 65: case 66: seam::run(s.store_scaling_position, "Hand held box: scaling positions", b - 65); break;
    // The box's own toggle; no window of this program shows a toggle bound
    // to it.
    case 67: h.hhb_toggle = !h.hhb_toggle; break;
    case 85: seam::run(s.cycle_rig_view_toggle, "Hand held box: the rig view"); break;
    case 86: seam::run(s.toggle_high_speed, "Hand held box: robot high speed"); break;
    case 87: seam::run(s.multicam_mode_button, "Hand held box: the multi-camera mode"); break;
    // The view-option key: no view toggle of this program is bound to it.
    case 88: break;
    // Key 89 jogs with 1 and key 90 with 2; the release of either sends 0.
    case 89: case 90: seam::run(s.browse_jog, "Hand held box: browse jog", pressed ? b - 88 : 0); break;
    case 91: (void)ctl.set_test_bit(3, pressed ? 1 : 0); break;
    default:
      // Two keys for each axis, the even one forward: 68 and 69 drive axis 0 forward and back, and
      // 83 drives axis 7 back.
      if (b >= 68 && b <= 83) {
        jog_axis_button((b - 68) / 2, b % 2 == 0, pressed);
      } else {
        log_level(6, "That was not a registered key! %d\n", b);
      }
      break;
  }
  // Runs after every case, because the speed and stop keys change what the text says without
  // showing it themselves.
  show_hhb_speed();
}

}  // namespace tavix::shell
