/*
 * Brings the axes of the rig to their zero, either by homing them in the controller or by
 * declaring a position where they stand. Homing runs across timer ticks: home_axis and home_axes
 * choose the axes, home_start starts the first, and zero_step is then polled until that axis is
 * done, places it and starts the next. Progress between ticks lives in g_state, so one homing
 * sequence can run at a time, and the job status holds off a second. zero_axis_direct and
 * zero_axis_at finish within the call and use no step timer. Screen updates, timers and the camera
 * cap are reached through g_hooks.
 */
#include "operator/runcontrol/zeroing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/axisdata.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/messages.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_view.h"
#include "platform/ui/app.h"

namespace tavix::runcontrol {

namespace {

ZeroingHooks g_hooks;
ZeroingState g_state;
// The open "Zero At" dialog, or null. open_number_dialog is given the address of this pointer, and
// show_zero_at_dialog uses it to close the previous dialog first.
widgets::CDialogWindow* g_zero_at_owner = nullptr;

// Keep horizon level: the job flag that homing or zeroing all turns off.
constexpr int kFlagHorizonLevel = 10;
// Zero type whose travel limits move with the zero.
constexpr int kZeroTypeShiftsLimits = 8;
// Completion code of a single axis that was not there to home.
constexpr int kCodeAxisOff = 6;
// Controller refusals of a position.
constexpr int kHeadLevelAxis = 39, kHorizonLevelAxis = 40, kCartControlAxis = 41, kMimicAxis = 52;
// Axis state bits.
constexpr int kStateTripped = 1 << 0;
// Two separate bits, a mask of 10: either one set counts as standing on a limit.
constexpr int kStateOnLimit = (1 << 1) | (1 << 3);
// Run states zeroing follows.
constexpr int kIdle = 1;
constexpr int kFirstRunState = 1, kLastRunState = 53;
// Polls in a row without a run state after which homing is given up (over a second).
constexpr int kUnreadPollsLimit = 3;
// Highest codes the two status functions accept; a higher or negative one is logged and the status
// text stays as it was.
constexpr int kLastCompletionText = 8;
constexpr int kLastRunStateText = 60;

// Clamped so that a configured count can never take the loops over axes past kHomeAxes.
int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, kHomeAxes); }
int camera_axis() { return link::axis_table_state().camera_axis; }
// An axis of the rig: one of the soft axes or the camera's axis after them.
bool valid_axis(int axis) {
  return (axis >= 0 && axis < soft_axes()) || (axis >= 0 && axis < kHomeAxes && axis == camera_axis());
}

// No range check here: the index must already have passed valid_axis or come from a loop below
// soft_axes().
const Axisdata& record(int axis) { return link::axis_table_state().table[static_cast<std::size_t>(axis)]; }

std::string axis_name(int axis) {
  const auto& names = shell::axis_tables().names;
  // Axes count from 0 inside but from 1 on screen, so index 3 without a name in the table reads
  // "Axis 4". Line ends at the end of a table name are cut off, because the name is set in the
  // middle of messages.
  std::string n = axis >= 0 && static_cast<std::size_t>(axis) < names.size() ? names[static_cast<std::size_t>(axis)]
                                                                           : "Axis " + std::to_string(axis + 1);
  while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
  return n;
}

bool engaged(int axis) { return link::axis_engaged(axis); }
// Reading the flag makes the axis the engine's current one: the editor's
// current axis is made current again after.
bool disabled(int axis) {
  int inactive = 0;
  // When the axis cannot be made current the flag is not read and inactive stays 0, so the axis
  // counts as not disabled.
  if (link::getnthaxis_v(axis) == 0) (void)link::tio_get_active(1, &inactive);
  if (const int current = widgets::numeric_view().current_axis; current >= 0) (void)link::getnthaxis_v(current);
  return inactive != 0;
}
// Mimic types 0 and 2 are the ones whose mimic state is switched off around homing; mimic_off
// leaves an axis of another type alone.
bool mimic_switched(int axis) {
  const int word = record(axis).mimic_type;
  return word == 0 || word == 2;
}

void set_timer(int id, int ms) { seam::run(g_hooks.set_timer, "ZeroingHooks::set_timer", id, ms); }
void kill_timer(int id) { seam::run(g_hooks.kill_timer, "ZeroingHooks::kill_timer", id); }

void set_cap(int closed) { seam::run(g_hooks.set_cap_toggle, "ZeroingHooks::set_cap_toggle", closed); }

// Keep horizon level is turned off before every axis is homed or zeroed.
void horizon_level_off(const char* failed, const char* done) {
  auto& flags = storage::settings_state().config.jobflags.flags;
  // Does nothing, and shows no box, unless the flag is exactly 1. Otherwise it is cleared in the
  // stored configuration, in the working job flags and in the engine, so that the three agree.
  if (flags[kFlagHorizonLevel] != 1) return;
  flags[kFlagHorizonLevel] = 0;
  link::job_flags_working()[kFlagHorizonLevel] = 0;
  if (link::tio_set_flag(kFlagHorizonLevel, 0) != 0) {
    shell::error_box("%s", failed);
  } else {
    shell::inform_box("%s", done);
  }
}

// Which axes take part: the selection list's for kSelectedAxes (which then
// means every selected axis), every axis otherwise.
int select_axes(int axis) {
  ZeroingState& z = g_state;
  // Starting from all ones wipes an earlier selection. Without it, a single axis left out of the
  // last selection would fail takes_part and be reported as off.
  z.home_select.fill(1);
  if (axis != kSelectedAxes) return axis;
  for (int a = 0; a < soft_axes(); ++a) {
    z.home_select[static_cast<std::size_t>(a)] =
        seam::ask(g_hooks.axis_selected, "ZeroingHooks::axis_selected", true, a) ? 1 : 0;
  }
  // From here on a selection is a homing of all axes in which takes_part passes over those marked
  // 0.
  return kAllAxes;
}

bool refuse_at_runtime() {
  // arm_step_timer sets the job status to 2 while homing runs, so this also refuses a second
  // homing or a direct zero until finish sets it back to 0.
  if (link::job_status() == 0) return false;
  shell::error_box(" Zeroing cannot be done at runtime ");
  return true;
}

void mimic_off(int axis) {
  ZeroingState& z = g_state;
  // Cleared first, so that an axis with nothing to switch off does not leave mimic_back restoring
  // the state of the axis before it. There is room for one saved state, so each mimic_off needs
  // its mimic_back before the next axis starts.
  z.mimic_saved = false;
  if (!mimic_switched(axis)) return;
  z.saved_mimic_state = link::get_axis_mimic_state(axis);
  if (z.saved_mimic_state == 0) return;  // nothing to switch off or back on
  z.mimic_saved = true;
  (void)link::ctl_set_axis_mimic_state(axis, 0);
}
void mimic_back(int axis) {
  ZeroingState& z = g_state;
  if (!z.mimic_saved) return;
  // Cleared before the restore, which makes a second call for the same axis do nothing.
  z.mimic_saved = false;
  (void)link::ctl_set_axis_mimic_state(axis, static_cast<link::i16>(z.saved_mimic_state));
}

// A tripped axis is zeroed where it stands and enabled again.
void untrip(int axis, link::i16 state) {
  if ((state & kStateTripped) == 0) return;
  log_level(2, "It's tripped and so zero it and enable \n");
  (void)link::ctl_set_axis_position(axis, 0.0f);
  (void)link::ctl_enable_axis(axis);
}

void report_home_failure(int code) {
  log_level(2, "Homeaxis failed returned with %d\n", code);
  switch (code) {
    case kHeadLevelAxis: shell::error_box(" Homeaxis failed \n - turn off Head control flag"); break;
    case kHorizonLevelAxis: shell::error_box(" Homeaxis failed \n - turn off Roll control flag"); break;
    case kCartControlAxis: shell::error_box(" Homeaxis failed \n - turn off Cart Control"); break;
    case kMimicAxis: shell::error_box(" Homeaxis failed \n - Axis is mimic controlled"); break;
    default: shell::error_box(" Homeaxis failed \n no known reason"); break;
  }
}

// Indexes home_select directly, so the axis must be in range. It is asked again at each step, as
// an axis can be disengaged or disabled while others are homing.
bool takes_part(int axis) {
  return engaged(axis) && !disabled(axis) && g_state.home_select[static_cast<std::size_t>(axis)] != 0;
}

// Ends a sequence that ran its course. The result is shown under the name of zero_axis, so that
// must still be the last axis handled. The step timer is left to the caller to stop; the timer set
// here is for resetting the status text.
void finish(int code) {
  ZeroingState& z = g_state;
  link::run_state_vars().global_stop = false;
  show_zero_result(code);
  link::set_job_status(0);
  z.homing = false;
  log_level(8, "Add the reset status timeout\n");
  set_timer(shell::TIMER_STATUS_RESET, kStatusResetMs);
}

// The camera axis stands on a whole frame of its film counter.
void camera_to_whole_frame(bool beep_on_failure) {
  const float used = seam::ask(g_hooks.frames_used, "ZeroingHooks::frames_used", 0.0f);
  // Truncation goes toward zero: 12.75 frames used puts the counter at 12, not 13.
  const float whole = std::trunc(used);
  if (whole != used) log_info("Non integral frames used %4.1f %4.4f\n", static_cast<double>(whole), static_cast<double>(used));
  if (const int status = link::ctl_set_axis_position(camera_axis(), whole); status != 0) {
    log_error("Camera positioning failed code %d\n", status);
    if (beep_on_failure) ui::beep(440, 180);
  }
}

// What follows a homed axis: its position and, for zero type 8, its travel
// limits. A lens calibration sets the limits in the controller from the ends
// it found (each calibration afresh): they move with the axis to its zero
// position. The configured limits are not those of this lens.
void place_homed_axis(int axis, int code) {
  ZeroingState& z = g_state;
  z.home_result[static_cast<std::size_t>(axis)] = code;
  // home_start closed the cap before the camera moved. This opens it again whatever the completion
  // code, unless the job itself wants it closed.
  if (axis == camera_axis() && link::job_i32(link::jobf::kCapClosed) == 0 && storage::main_settings().CamHasCap) set_cap(0);
  // A failed axis gets neither its zero position nor shifted limits, since its place is not known.
  // The camera is still put on a whole frame.
  if (code != 0) {
    log_level(2, "Zeroing errored code %d\n", code);
    if (axis == camera_axis()) camera_to_whole_frame(false);
    (void)axis_error_box(axis, " Error zeroing axis " + axis_name(axis) + " " + zero_result_text(code));
    return;
  }
  if (axis == camera_axis()) {
    camera_to_whole_frame(true);
    if (storage::main_settings().CamHasCap) set_cap(0);
    return;
  }
  log_level(2, "Axis %d zeroed successfully, code %d\n", axis, code);
  seam::run(g_hooks.reset_last_shown, "ZeroingHooks::reset_last_shown", axis);
  const Axisdata& configured = record(axis);
  const float zero = configured.zero_at;
  if (zero != 0.0f) {
    const int status = link::ctl_set_axis_position(axis, zero);
    log_info("Position axis %d at %6.3f returned %d\n", axis, static_cast<double>(zero), status);
  }
  // With zero_at 100, limits of 0 and 250 held in the controller become 100 and 350. They are read
  // back from the controller rather than taken from the record, and if that read fails nothing is
  // sent.
  if (configured.zero_style == kZeroTypeShiftsLimits) {
    Axisdata held{};
    if (link::ctl_get_axis_data(axis, &held) == 0) {
      held.max_limit += zero;
      held.min_limit += zero;
      (void)link::ctl_send_axis_data(axis, &held);
    }
  }
}

// Hands the axis to the controller; false (and the sequence over) when refused.
bool start_homing(int axis) {
  // Mimic has to be off before the home command, as the controller refuses a mimic controlled axis
  // with code 52. On a refusal it is put back at once, because no later step will do it.
  mimic_off(axis);
  if (const int status = link::ctl_home_axis(axis); status != 0) {
    mimic_back(axis);
    report_home_failure(status);
    link::set_job_status(0);
    g_state.homing = false;
    return false;
  }
  return true;
}

// Starts the polling by zero_step. The shown state begins at 1, idle, so the first moving state
// counts as a change and is displayed.
void arm_step_timer() {
  ZeroingState& z = g_state;
  link::set_job_status(2);
  link::run_state_vars().global_stop = false;
  z.axis_done = false;
  z.zero_status_shown = 1;
  z.unread_polls = 0;
  z.homing = true;
  set_timer(shell::TIMER_ZERO_STEP, kZeroStepMs);
}

// The next axis of homing all, or -1 past the last.
int next_axis(int from) {
  // Stops below soft_axes(), so a camera axis that lies after the soft axes is not reached by
  // homing all; it is homed by its own number.
  for (int a = from; a < soft_axes(); ++a) {
    log_level(4, "Next axis to zero is %d axstates %d active %d za %d \n", a, engaged(a) ? 1 : 0, disabled(a) ? 0 : 1,
              g_state.home_select[static_cast<std::size_t>(a)]);
    if (takes_part(a)) return a;
  }
  return -1;
}

void reset_code(const char* failed) {
  // The call that reads the completion code also resets it, here with -1 passed in. The text in
  // failed must take one integer, the status.
  link::i16 reset = -1;
  if (const int status = link::ctl_get_completion_code(&reset); status != 0) log_info(failed, status);
}

}  // namespace

ZeroingHooks& zeroing_hooks() { return g_hooks; }
void reset_zeroing_hooks() { g_hooks = ZeroingHooks{}; }
ZeroingState& zeroing_state() { return g_state; }
void reset_zeroing_state() { g_state = ZeroingState{}; }

std::string zero_result_text(int code) {
  const auto& texts = shell::axis_message_names;
  // An unknown code or a null table entry gives an empty string, so callers can join the result to
  // an axis name without a check.
  return code >= 0 && code < static_cast<int>(texts.size()) && texts[static_cast<std::size_t>(code)] != nullptr
             ? texts[static_cast<std::size_t>(code)]
             : "";
}

void show_zero_result(int code) {
  if (code > kLastCompletionText || code < 0) {
    log_info("Illegal message number %d\n", code);
    return;
  }
  const std::string text = axis_name(g_state.zero_axis) + " " + zero_result_text(code);
  log_level(8, "Zeroing ends: %s\n", text.c_str());
  seam::run(g_hooks.show_status_text, "ZeroingHooks::show_status_text", text);
}

void show_zero_status(int state) {
  if (state > kLastRunStateText || state < 0) {
    log_info("Illegal message number %d\n", state);
    return;
  }
  // A state without a name shows the axis name alone.
  const char* text = shell::run_status_name(state);
  seam::run(g_hooks.show_status_text, "ZeroingHooks::show_status_text",
            axis_name(g_state.zero_axis) + " " + (text != nullptr ? text : ""));
}

void home_axis(int axis) {
  const int display = seam::ask(g_hooks.display_type, "ZeroingHooks::display_type", 0);
  // Display types 0 and 7 are left as they are; any other is switched to 0. This comes before the
  // checks, so the display changes even when homing is then refused.
  if (display != 0 && display != 7) seam::run(g_hooks.switch_display, "ZeroingHooks::switch_display", 0);
  if (refuse_at_runtime()) return;
  if (axis != kAllAxes && axis != kSelectedAxes && !valid_axis(axis)) {
    log_error("No axis %d to home\n", axis);
    return;
  }
  // Tested before select_axes, which turns kSelectedAxes into kAllAxes: homing a selection
  // therefore leaves Keep horizon level on.
  if (axis == kAllAxes) {
    horizon_level_off("Failed to turn off Horizon level for Homing all\n", "Turned off Horizon level for Homing all\n");
  }
  axis = select_axes(axis);
  if (axis != kAllAxes) {
    log_level(4, "Homing axis %d\n", axis);
    // home_start would also pass over such an axis, but with no more than a status text. Asking
    // here gives the operator an error box that says why.
    if (!engaged(axis)) {
      shell::error_box("       Axis Disengaged!       ");
      return;
    }
    if (disabled(axis)) {
      shell::error_box("       Axis Disabled!       ");
      return;
    }
    g_state.zero_status_shown = 1;
  }
  home_start(axis);
}

void home_axes(int first, int count) {
  const int display = seam::ask(g_hooks.display_type, "ZeroingHooks::display_type", 0);
  if (display != 0 && display != 7) seam::run(g_hooks.switch_display, "ZeroingHooks::switch_display", 0);
  if (refuse_at_runtime()) return;
  ZeroingState& z = g_state;
  z.home_select.fill(0);
  // The range is cut to the axes that exist: first 2 and count 3 mark axes 2, 3 and 4, or just 2
  // and 3 on a rig with 4 soft axes. An empty range still goes to home_start, which finds nothing
  // taking part and ends with the axis off code.
  const int end = std::min(first + std::max(count, 0), std::min(soft_axes(), kHomeAxes));
  for (int a = std::max(first, 0); a < end; ++a) z.home_select[static_cast<std::size_t>(a)] = 1;
  home_start(kAllAxes);
}

void home_start(int axis) {
  ZeroingState& z = g_state;
  if (axis == kAllAxes) {
    // Disabled axes at the front are passed over: with 0 and 1 disabled the sequence begins at 2.
    // The loop halts at the last soft axis even if that is disabled too, so zero_axis stays a real
    // axis.
    z.zero_sequence = 0;
    while (z.zero_sequence < soft_axes() - 1 && disabled(z.zero_sequence)) ++z.zero_sequence;
    z.zero_axis = z.zero_sequence;
  } else {
    // -1 marks a single axis; zero_step takes it as the end of the sequence once that axis is
    // done.
    z.zero_sequence = -1;
    z.zero_axis = axis;
  }
  if (!valid_axis(z.zero_axis)) return;
  const int a = z.zero_axis;
  // Done before the axis starts, so that zero_step does not take the code of an earlier homing for
  // this one.
  reset_code("ReSet completion code failed code %d\n");
  if (!takes_part(a)) {
    log_level(4, "Chosen axis %d was turned off %d or inactive %d\n", a, engaged(a) ? 0 : 1, disabled(a) ? 1 : 0);
    if (z.zero_sequence < 0) {
      z.home_result[static_cast<std::size_t>(a)] = kCodeAxisOff;
      link::set_job_status(0);
      show_zero_result(kCodeAxisOff);
      return;
    }
    // Homing all: the step takes the next axis.
    arm_step_timer();
    // Must follow arm_step_timer, which clears axis_done. Set to true, it makes the first tick
    // skip the run state and go straight on to the next axis.
    z.axis_done = true;
    z.mimic_saved = false;
    return;
  }
  link::i16 state = 0;
  (void)link::ctl_get_axis_state(0, a, &state);
  untrip(a, state);
  // Checked before the cap, mimic or timer is touched, so a refusal here has just the job status
  // to put back.
  if ((state & kStateOnLimit) != 0) {
    if (a == camera_axis()) {
      log_level(2, "Buckled Camera ? %4x\n", static_cast<unsigned>(state));
      shell::error_box("Camera is Buckled");
    } else {
      shell::error_box("Axis cannot be reset - check limits");
    }
    link::set_job_status(0);
    return;
  }
  if (a == camera_axis()) set_cap(1);
  if (!start_homing(a)) return;
  arm_step_timer();
}

// One tick of the step timer. While the axis moves it follows the run state and returns; once the
// axis is done it takes the completion code, places the axis, and starts the next or ends the
// sequence.
void zero_step() {
  ZeroingState& z = g_state;
  // A tick that arrives after the sequence is over stops its own timer.
  if (!z.homing) {
    kill_timer(shell::TIMER_ZERO_STEP);
    return;
  }
  link::i16 s = 0;
  // A pending skip of an axis that was off reads no run state.
  if (!z.axis_done) {
    if (link::ctl_get_run_state(&s) != 0) {
      // The controller no longer answers: homing cannot be followed, so
      // it ends here (the controller stops what it cannot report).
      if (++z.unread_polls >= kUnreadPollsLimit) {
        log_error("Zeroing given up: no run state from the controller\n");
        (void)link::ctl_stop();
        mimic_back(z.zero_axis);
        link::set_job_status(0);
        z.homing = false;
        kill_timer(shell::TIMER_ZERO_STEP);
        shell::error_box(" Zeroing stopped - the controller does not answer ");
      }
      return;
    }
    z.unread_polls = 0;
    // A state out of range is logged but does not end the wait: idle alone marks the axis as done.
    if (s < kFirstRunState || s > kLastRunState) {
      log_info("Odd zero_status %d!\n", s);
    } else if (s == kIdle) {
      z.axis_done = true;
    } else if (s == 15 || s == 22) {
      // Made equal to s beforehand, so the comparison below sees no change and states 15 and 22
      // leave the status text alone.
      z.zero_status_shown = s;
    } else if (s == 16) {
      // State 16 is shown as 11, so a move between the two does not redraw the status.
      s = 11;
    } else if (!(s == 2 || s == 8 || s == 9 || (s >= 11 && s <= 14) || s == 26 || s == 27 || s >= 49)) {
      log_info("Odd zero_status %d!\n", s);
    }
    if (s != z.zero_status_shown) {
      const char* from = shell::run_status_name(z.zero_status_shown);
      const char* to = shell::run_status_name(s);
      log_level(8, "Zero status change %s to %s %d %d\n", from != nullptr ? from : "", to != nullptr ? to : "",
                z.zero_status_shown, s);
      show_zero_status(s);
      z.zero_status_shown = s;
    }
  }
  if (!z.axis_done) return;

  const int a = z.zero_axis;
  const bool skipped = !takes_part(a);
  // The code for an axis that was passed over. finish shows it when the sequence ends on such an
  // axis.
  int code = kCodeAxisOff;
  if (!skipped) {
    mimic_back(a);
    link::i16 p = 0;
    if (const int status = link::ctl_get_completion_code(&p); status != 0) {
      log_info("Get completion code failed %d\n", status);
    }
    code = p;
    // Reset after reading, so the next axis does not find the code of this one.
    reset_code("Set completion code failed code %d\n");
    place_homed_axis(a, code);
  }
  // With 4 soft axes the sequence ends after index 3. A global stop is looked at here, between
  // axes: it keeps the next axis from starting, and finish clears it.
  const bool last = z.zero_sequence < 0 || z.zero_sequence >= soft_axes() - 1;
  if (last || link::run_state_vars().global_stop) {
    finish(code);
    kill_timer(shell::TIMER_ZERO_STEP);
    return;
  }
  log_level(2, "Zeroing next axis\n");
  const int next = next_axis(z.zero_sequence + 1);
  // The remaining axes are all off or unselected, so the sequence ends with the code of the axis
  // just handled.
  if (next < 0) {
    log_level(5, "Zeroing past the last axis\n");
    finish(code);
    kill_timer(shell::TIMER_ZERO_STEP);
    return;
  }
  z.zero_sequence = next;
  z.zero_axis = next;
  link::i16 state = 0;
  (void)link::ctl_get_axis_state(0, next, &state);
  untrip(next, state);
  // start_homing has already reset the job status and the homing flag when it is refused, so the
  // timer is all that is left to stop.
  if (!start_homing(next)) {
    kill_timer(shell::TIMER_ZERO_STEP);
    return;
  }
  // Cleared once the controller has accepted the axis. The step timer is still running, so the
  // next tick starts polling this axis without arming it again.
  z.axis_done = false;
}

// Gives each axis its zero_at as the position it has now, with no homing move and no completion
// code to wait for.
void zero_axis_direct(int axis) {
  if (refuse_at_runtime()) return;
  if (axis != kAllAxes && axis != kSelectedAxes && !valid_axis(axis)) {
    log_error("No axis %d to zero\n", axis);
    return;
  }
  if (axis == kAllAxes) {
    horizon_level_off("Failed to turn off Horizon level for Zeroing all.", "Turned off Horizon level for Zeroing all.");
  }
  axis = select_axes(axis);
  if (axis == kAllAxes) {
    for (int a = 0; a < soft_axes(); ++a) {
      // A disengaged axis still gets its position; it is just not enabled afterwards. A refusal
      // does not end the loop, so one held axis does not keep the others from being zeroed.
      if (g_state.home_select[static_cast<std::size_t>(a)] == 0 || disabled(a)) continue;
      seam::run(g_hooks.reset_last_shown, "ZeroingHooks::reset_last_shown", a);
      const int status = link::ctl_set_axis_position(a, record(a).zero_at);
      if (status == kHeadLevelAxis || status == kHorizonLevelAxis) {
        shell::error_box("Cannot Zero a Keep head level or \nKeep Horizon level axis %s", axis_name(a).c_str());
      } else if (status == kMimicAxis) {
        shell::error_box("Cannot Zero mimic controlled axis %s", axis_name(a).c_str());
      }
      if (engaged(a)) (void)link::ctl_enable_axis(a);
    }
    return;
  }
  link::i16 state = 0;
  (void)link::ctl_get_axis_state(0, axis, &state);
  // An axis on a limit is overridden before its position is set, and the TIMER_UNOVERRIDE timer is
  // started along with it.
  if ((state & kStateOnLimit) != 0) {
    log_info("Overriding axis %d as it is on a limit\n", axis);
    (void)link::ctl_override_limits(axis);
    set_timer(shell::TIMER_UNOVERRIDE, kUnoverrideMs);
  }
  const int status = link::ctl_set_axis_position(axis, record(axis).zero_at);
  if (status == kHeadLevelAxis || status == kHorizonLevelAxis) {
    shell::error_box("Cannot Zero a Keep head level or \nKeep Horizon level axis");
  } else if (status == kMimicAxis) {
    shell::error_box("Cannot Zero mimic controlled axis %s", axis_name(axis).c_str());
  } else if (status != 0) {
    shell::error_box("Cannot Zero axis %d code %d", axis, status);
  }
  if (axis == camera_axis()) {
    (void)link::ctl_enable_axis(axis);
    seam::run(g_hooks.clear_frame_heading, "ZeroingHooks::clear_frame_heading");
  }
}

namespace {
void zero_at_command(widgets::CDialogWindow* dialog, int axis) { zero_axis_at(dialog, axis); }
}  // namespace

void show_zero_at_dialog(int axis) {
  if (!valid_axis(axis)) return;
  // One dialog at a time: its command is tied to the axis it was opened for, so asking for another
  // axis replaces it.
  if (g_zero_at_owner != nullptr) g_zero_at_owner->destroy();
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Zero", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, ""},
  }};
  const std::string title = "Zero " + axis_name(axis) + " At";
  NumberDialog spec;
  spec.title = title.c_str();
  spec.field_label = "Zero At ";
  // The field edits zero_at_value in g_state, which is where zero_axis_at reads it. The number
  // therefore carries over to the next opening, for whichever axis.
  spec.value = widgets::BoundNumber(&g_state.zero_at_value);
  spec.digits = 5;
  spec.decimals = 4;
  spec.negative = true;
  widgets::CDialogWindow* d = open_number_dialog(spec, kButtons, &g_zero_at_owner);
  if (d != nullptr) d->SetApplyCallback(zero_at_command, axis);
}

widgets::CDialogWindow* zero_at_dialog() { return g_zero_at_owner; }

void zero_axis_at(widgets::CDialogWindow*, int axis) {
  if (!valid_axis(axis)) return;
  seam::run(g_hooks.reset_last_shown, "ZeroingHooks::reset_last_shown", axis);
  // Sends the typed value, not the configured zero_at, and leaves the travel limits as they are.
  const int status = link::ctl_set_axis_position(axis, g_state.zero_at_value);
  if (status == kHeadLevelAxis || status == kHorizonLevelAxis) {
    shell::error_box("Cannot Zero a Keep head level or \nKeep Horizon level axis");
  } else if (status != 0) {
    // The axis keeps the position it had: a refused value is not replaced
    // by another the operator did not type.
    log_error("Zero at %6.3f on axis %d did not work %d\n", static_cast<double>(g_state.zero_at_value), axis, status);
    shell::error_box("Cannot Zero axis %d code %d", axis, status);
  }
}

}  // namespace tavix::runcontrol
