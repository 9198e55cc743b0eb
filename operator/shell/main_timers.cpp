#include "operator/shell/main_timers.h"

#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/window.h"

namespace tavix::shell {

namespace {

void run(const std::function<void()>& f) {
  if (f) f();
}

// One-shot 25 + h: three seconds after head h was picked for the hand-held
// box, the axes of that head are zeroed.
void head_select_settled(ui::Window& main, int id) {
  main.kill_timer(id);
  const TimerServices& s = timer_services();
  if (!s.head_axis || !s.ctl_set_axis_position) return;
  int head = id - TIMER_HEAD_SELECT;
  for (int table = 0; table < kHeadAxisTables; ++table) {
    int axis = s.head_axis(table, head);
    if (axis != -1) s.ctl_set_axis_position(axis, 0.0f);
  }
}

}  // namespace

TimerServices& timer_services() {
  static TimerServices s;
  return s;
}

void reset_timer_services() { timer_services() = TimerServices{}; }

void OnTimer(ui::Window& main, int id) {
  const TimerServices& s = timer_services();
  switch (id) {
    case TIMER_KYB: {
      run(s.kyb_poll);
      if (s.cartesian_mode_active && s.cartesian_mode_active()) run(s.targets_live_refresh);
      int devices = s.hid_device_count ? std::min(s.hid_device_count(), kMaxHidDevices) : 0;
      for (int d = 0; d < devices; ++d) {
        if (s.hid_update_display) s.hid_update_display(d);
        run(s.hid_clear_full_refresh);
      }
      return;
    }
    case TIMER_RUN_STATUS:
      if (s.status_timer_tick) s.status_timer_tick(0);
      return;
    case TIMER_MOTORS: run(s.motors_enable_tick); return;
    case TIMER_ZERO_STEP: run(s.zeroing_step_tick); return;
    case TIMER_STATUS_RESET:
      main.kill_timer(id);
      run(s.show_run_status);
      return;
    case TIMER_UNOVERRIDE: {
      main.kill_timer(id);
      int axes = s.soft_axes ? s.soft_axes() : 0;
      for (int axis = 0; axis < axes && s.ctl_restore_limits; ++axis) s.ctl_restore_limits(axis);
      return;
    }
    case TIMER_AXIS_LIMITS: run(s.refresh_inspect_axis_limits); return;
    case TIMER_LENS_SETUP: run(s.lens_setup_live_tick); return;
    case TIMER_SYNC_TEST: run(s.show_sync_status); return;
    case TIMER_INPUT_TRIGGERS: run(s.input_triggers_check_tick); return;
    case TIMER_HHB_SETUP: run(s.refresh_hhb_live_values); return;
    case 11:
    case 12: return;  // accepted, no work
    case TIMER_ENCODER_TEST: run(s.refresh_encoder_test); return;
    case TIMER_AXIS_ENCODER: run(s.refresh_scaling_calculator); return;
    case TIMER_CAMERA_CALCULATOR: run(s.refresh_camera_speed_calculator); return;
    case TIMER_MOVE_SETUP: run(s.move_setup_tick); return;
    case TIMER_LENS_VALUES: run(s.lens_values_tick); return;
    case TIMER_RIG_WINDOW: run(s.rig_window_tick); return;
    case TIMER_SAFETY_LIMITS: run(s.rig_safety_limits_tick); return;
    case TIMER_ALGORITHMIC_SETUP: run(s.refresh_mimic_pot_reading); return;
    case TIMER_DMX: run(s.dmx_output_tick); return;
    case TIMER_NETWORK_SETUP: run(s.network_setup_tick); return;
    case TIMER_EXT_DEVICE: widgets::ExtDeviceTimer(); return;
    case TIMER_HEADS_PANEL: run(s.heads_panel_tick); return;
    case TIMER_ROBOT_PANEL: run(s.robot_panel_tick); return;
    case TIMER_TRACKER_SETUP: run(s.mvirudava_setup_tick); return;
    case TIMER_BROWSE_EDIT: run(s.browse_edit_tick); return;
    case TIMER_START_MINIMISED:
      main.minimise();
      main.kill_timer(id);
      return;
    default:
      if (id >= TIMER_HEAD_SELECT && id < TIMER_HEAD_SELECT + kHeadCount) {
        head_select_settled(main, id);
        return;
      }
      log_error("Invalid timer values %d\n", id);
      return;
  }
}

void kill_main_timers(ui::Window& main) {
  for (int id = kFirstMainTimer; id <= kLastMainTimer; ++id) main.kill_timer(id);
}

}  // namespace tavix::shell
