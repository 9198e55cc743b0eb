/*
 * Turns a timer id delivered to the main window into calls on the functions in one shared
 * TimerServices table. The table starts empty and has to be filled before a tick can do its work;
 * reset_timer_services empties it again. Repeating jobs leave their timer armed, while the
 * one-shot ids kill theirs in the same tick, so whoever wants another run must arm them again.
 * kill_main_timers stops the whole id range at once, whatever is armed.
 */
#include "operator/shell/main_timers.h"

#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/window.h"

namespace tavix::shell {

namespace {

// One-shot 25 + h: three seconds after head h was picked for the hand-held
// box, the axes of that head are zeroed.
void head_select_settled(ui::Window& main, int id) {
  // Killed ahead of the checks below, so the timer stays one-shot even when a missing service
  // makes the function return early.
  main.kill_timer(id);
  const TimerServices& s = timer_services();
  if (!s.head_axis || !s.ctl_set_axis_position) return;
  // Id 27 gives head 2.
  int head = id - TIMER_HEAD_SELECT;
  for (int table = 0; table < kHeadAxisTables; ++table) {
    // Axis 0 is a valid answer, so the test is against -1 and not against zero. One head can have
    // an axis in several tables, and each one found is set to 0.
    int axis = s.head_axis(table, head);
    if (axis != -1) s.ctl_set_axis_position(axis, 0.0f);
  }
}

}  // namespace

TimerServices& timer_services() {
  // Built at the first call and returned by reference, so what one caller installs is what OnTimer
  // reads at the next tick.
  static TimerServices s;
  return s;
}

// Assigns over the existing object, so references taken earlier stay valid and see the emptied
// functions.
void reset_timer_services() { timer_services() = TimerServices{}; }

void OnTimer(ui::Window& main, int id) {
  const TimerServices& s = timer_services();
  switch (id) {
    case TIMER_KYB: {
      seam::run(s.kyb_poll, "TimerServices::kyb_poll");
      if (seam::ask(s.cartesian_mode_active, "TimerServices::cartesian_mode_active", false)) seam::run(s.targets_live_refresh, "TimerServices::targets_live_refresh");
      // A count of 12 is cut to 10, and no count function means no devices.
      int devices = s.hid_device_count ? std::min(s.hid_device_count(), kMaxHidDevices) : 0;
      for (int d = 0; d < devices; ++d) {
        seam::run(s.hid_update_display, "TimerServices::hid_update_display", d);
        // Runs once per device, after that device's display update, not once per tick.
        seam::run(s.hid_clear_full_refresh, "TimerServices::hid_clear_full_refresh");
      }
      return;
    }
    case TIMER_RUN_STATUS:
      seam::run(s.status_timer_tick, "TimerServices::status_timer_tick", 0);
      return;
    case TIMER_MOTORS: seam::run(s.motors_enable_tick, "TimerServices::motors_enable_tick"); return;
    case TIMER_ZERO_STEP: seam::run(s.zeroing_step_tick, "TimerServices::zeroing_step_tick"); return;
    case TIMER_STATUS_RESET:
      main.kill_timer(id);
      seam::run(s.show_run_status, "TimerServices::show_run_status");
      return;
    case TIMER_UNOVERRIDE: {
      main.kill_timer(id);
      int axes = seam::ask(s.soft_axes, "TimerServices::soft_axes", 0);
      // With three axes this restores 0, 1 and 2. An empty ctl_restore_limits ends the loop before
      // its first call.
      for (int axis = 0; axis < axes && s.ctl_restore_limits; ++axis) s.ctl_restore_limits(axis);
      return;
    }
    case TIMER_AXIS_LIMITS: seam::run(s.refresh_inspect_axis_limits, "TimerServices::refresh_inspect_axis_limits"); return;
    case TIMER_LENS_SETUP: seam::run(s.lens_setup_live_tick, "TimerServices::lens_setup_live_tick"); return;
    case TIMER_SYNC_TEST: seam::run(s.show_sync_status, "TimerServices::show_sync_status"); return;
    case TIMER_INPUT_TRIGGERS: seam::run(s.input_triggers_check_tick, "TimerServices::input_triggers_check_tick"); return;
    case TIMER_HHB_SETUP: seam::run(s.refresh_hhb_live_values, "TimerServices::refresh_hhb_live_values"); return;
    case 11:
    case 12: return;  // accepted, no work
    case TIMER_ENCODER_TEST: seam::run(s.refresh_encoder_test, "TimerServices::refresh_encoder_test"); return;
    case TIMER_AXIS_ENCODER: seam::run(s.refresh_auto_mimic_calculator, "TimerServices::refresh_auto_mimic_calculator"); return;
    case TIMER_CAMERA_CALCULATOR: seam::run(s.refresh_camera_speed_calculator, "TimerServices::refresh_camera_speed_calculator"); return;
    case TIMER_MOVE_SETUP: seam::run(s.move_setup_tick, "TimerServices::move_setup_tick"); return;
    case TIMER_LENS_VALUES: seam::run(s.lens_values_tick, "TimerServices::lens_values_tick"); return;
    case TIMER_RIG_WINDOW: seam::run(s.rig_window_tick, "TimerServices::rig_window_tick"); return;
    case TIMER_SAFETY_LIMITS: seam::run(s.rig_safety_limits_tick, "TimerServices::rig_safety_limits_tick"); return;
    case TIMER_ALGORITHMIC_SETUP: seam::run(s.refresh_lookup_position, "TimerServices::refresh_lookup_position"); return;
    case TIMER_DMX: seam::run(s.dmx_output_tick, "TimerServices::dmx_output_tick"); return;
    case TIMER_NETWORK_SETUP: seam::run(s.network_setup_tick, "TimerServices::network_setup_tick"); return;
    case TIMER_EXT_DEVICE: widgets::ExtDeviceTimer(); return;
    case TIMER_HEADS_PANEL: seam::run(s.heads_panel_tick, "TimerServices::heads_panel_tick"); return;
    case TIMER_ROBOT_PANEL: seam::run(s.robot_panel_tick, "TimerServices::robot_panel_tick"); return;
    case TIMER_TRACKER_SETUP: seam::run(s.mvirudava_setup_tick, "TimerServices::mvirudava_setup_tick"); return;
    case TIMER_BROWSE_EDIT: seam::run(s.browse_edit_tick, "TimerServices::browse_edit_tick"); return;
    case TIMER_START_MINIMISED:
      main.minimise();
      main.kill_timer(id);
      return;
    case TIMER_API:
      // Killed first so that a timer armed again from inside the callback survives; killing
      // afterwards would remove it.
      main.kill_timer(id);
      seam::run(s.api_jog_timeout, "TimerServices::api_jog_timeout");
      return;
    default:
      // Covers ids 25 to 32. Id 33 already belongs to the network setup, so a larger kHeadCount
      // would need the ids after it moved.
      if (id >= TIMER_HEAD_SELECT && id < TIMER_HEAD_SELECT + kHeadCount) {
        head_select_settled(main, id);
        return;
      }
      log_error("Invalid timer values %d\n", id);
      return;
  }
}

void kill_main_timers(ui::Window& main) {
  // Includes ids that have no timer, such as 13, so the loop needs no knowledge of which jobs were
  // started.
  for (int id = kFirstMainTimer; id <= kLastMainTimer; ++id) main.kill_timer(id);
}

}  // namespace tavix::shell
