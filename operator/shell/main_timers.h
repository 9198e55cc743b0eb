#pragma once
// The main window's timers: every periodic job of the operator program runs
// on the window thread as a main-window timer with a fixed id 0..41, armed by
// whoever needs it and dispatched here by id.

#include <array>
#include <functional>

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

enum MainTimer : int {
  TIMER_KYB = 0,
  TIMER_RUN_STATUS = 1,
  TIMER_MOTORS = 2,
  TIMER_ZERO_STEP = 3,
  TIMER_STATUS_RESET = 4,
  TIMER_UNOVERRIDE = 5,
  TIMER_AXIS_LIMITS = 6,
  TIMER_LENS_SETUP = 7,
  TIMER_SYNC_TEST = 8,
  TIMER_INPUT_TRIGGERS = 9,
  TIMER_HHB_SETUP = 10,
  TIMER_ENCODER_TEST = 14,
  TIMER_AXIS_ENCODER = 15,
  TIMER_CAMERA_CALCULATOR = 16,
  TIMER_MOVE_SETUP = 17,
  TIMER_LENS_VALUES = 19,
  TIMER_RIG_WINDOW = 21,
  TIMER_SAFETY_LIMITS = 22,
  TIMER_ALGORITHMIC_SETUP = 23,
  TIMER_DMX = 24,
  TIMER_HEAD_SELECT = 25,  // 25 + head, heads 0..7
  TIMER_NETWORK_SETUP = 33,
  TIMER_EXT_DEVICE = 34,
  TIMER_HEADS_PANEL = 35,
  TIMER_ROBOT_PANEL = 37,
  TIMER_TRACKER_SETUP = 38,
  TIMER_BROWSE_EDIT = 39,
  TIMER_API = 40,  // the command API's jog dead-man
  TIMER_START_MINIMISED = 41,
};
inline constexpr int kFirstMainTimer = 0;
inline constexpr int kLastMainTimer = 41;
inline constexpr int kHeadCount = 8;
inline constexpr int kMaxHidDevices = 10;
inline constexpr int kHeadAxisTables = 6;

// The work of each timer, in the modules that own it. An empty function is a
// job whose module is not part of this program build: the tick does nothing.
struct TimerServices {
  std::function<void()> kyb_poll;
  std::function<bool()> cartesian_mode_active;
  std::function<void()> targets_live_refresh;
  std::function<int()> hid_device_count;          // registered HID devices
  std::function<void(int device)> hid_update_display;
  std::function<void()> hid_clear_full_refresh;
  std::function<void(int)> status_timer_tick;
  std::function<void()> motors_enable_tick;
  std::function<void()> zeroing_step_tick;
  std::function<void()> show_run_status;
  std::function<int()> soft_axes;                 // SoftAxes
  std::function<void(int axis)> ctl_restore_limits;
  std::function<void()> refresh_inspect_axis_limits;
  std::function<void()> lens_setup_live_tick;
  std::function<void()> show_sync_status;
  std::function<void()> input_triggers_check_tick;
  std::function<void()> refresh_hhb_live_values;
  std::function<void()> refresh_encoder_test;
  std::function<void()> refresh_auto_mimic_calculator;
  std::function<void()> refresh_camera_speed_calculator;
  std::function<void()> move_setup_tick;
  std::function<void()> lens_values_tick;
  std::function<void()> rig_window_tick;
  std::function<void()> rig_safety_limits_tick;
  std::function<void()> refresh_lookup_position;
  std::function<void()> dmx_output_tick;
  // The axis a per-head table gives for head h, or -1.
  std::function<int(int table, int head)> head_axis;
  std::function<void(int axis, float position)> ctl_set_axis_position;
  std::function<void()> network_setup_tick;
  std::function<void()> heads_panel_tick;
  std::function<void()> robot_panel_tick;
  std::function<void()> mvirudava_setup_tick;
  std::function<void()> browse_edit_tick;
  // The command API's jog dead-man: its end stops the jog.
  std::function<void()> api_jog_timeout;
};
TimerServices& timer_services();
void reset_timer_services();

// Dispatches one tick of main-window timer `id` on `main`; ids without work
// log "Invalid timer values %d\n".
void OnTimer(ui::Window& main, int id);

// Kills every main-window timer (the shutdown's first step).
void kill_main_timers(ui::Window& main);

}  // namespace tavix::shell
