#pragma once
// Two start-up steps that bring the controller and the rig to life.
// `start_hardware` boots the configured controller (or, with "Hardware"
// None, lets the built-in core answer), decides whether the controller was
// hot-booted and starts its system with the board and axis counts.
// `engage_axes` then downloads what the controller needs, positions or reads
// back every axis, engages the axes and, after an unclean shutdown, offers
// the last recorded positions.
//
// Runs on the operator program's window thread; every controller request is
// synchronous.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavix::shell {

// The rig I/O board words sent to the controller.
struct BoardWords {
  std::int32_t boards = 0;    // bits 0-7 mimic, 8-15 stepper, 16-23 servo, 24-31 mimic boards
  std::int32_t aux_link = 0;  // bits 0-7 main boards (+ mimic boards), 8-15 aux mimic boards
};

// Settings of the move record that start-up fills (their owner writes them
// into the record and sends it).
struct MoveStartSettings {
  bool large_joysticks = false;
  bool post_check = false;
  bool mini_lcd = false;
  bool auto_short_goto = false;
  int crane_tracking = 0;  // job flag 12, 0..2; 0 without "CraneTracking"
  int rt_output_axes = 10;
  int rt_input_axes = 9;
  int mimic_granularity = 0;
};

// The modules the hardware start reaches. An empty function is a module
// this program build does not hold: its step is logged and skipped.
struct HardwareServices {
  // 0 ok; 1 sockets, 2 axis file, 5 rig I/O file (its name in `missing`).
  std::function<int(std::string& missing)> nwd_boot_nodes;
  std::function<void()> nwd_reflash_dialog;   // ReflashEther: after the node start
  std::function<void()> robot_data_request;   // robot data item 5
  std::function<bool(int node)> node_running;  // network-direct node already running
  std::function<void()> nwd_fetch_start_positions;
  std::function<void()> init_kinematics_carts;
  std::function<void()> download_lens;         // lens 0 with its tables
  std::function<void()> download_hhb_setup;    // the current box user's tables
  std::function<void()> download_cameras;
  std::function<void()> download_input_triggers;
  std::function<void()> download_trigger_table;  // output trigger entries 0..10
  std::function<void()> send_fairings_and_exponentials;
  std::function<void()> download_safety;
  std::function<void(const MoveStartSettings&)> send_move_settings;
  std::function<void()> download_vtr_setup;
  std::function<void()> download_serial_devices;
  std::function<void()> download_display_fields;
  std::function<int()> kinematic_model_class;  // -1 none
  // After a hot boot: the engaged state the controller holds for an axis
  // (bit 0 of its first status word).
  std::function<void(int axis, bool engaged)> set_axis_engaged;
  // The progress window and the pauses (tests: virtual time).
  std::function<void(const std::string& text, int steps)> progress_start;
  std::function<void(int step)> progress_step;
  std::function<void()> progress_end;
  std::function<void(int ms)> sleep_ms;
  // Ends the program with `code` through the normal shutdown.
  std::function<void(int code)> end_program;
};
HardwareServices& hardware_services();
void reset_hardware_services();

// Board and auxiliary-link words from the configured boards.
BoardWords board_words();

// Clamps the rig I/O board counts and drops mimic boards beyond four.
void limit_boards();

// The steps; start_hardware always answers true (a failure either switches
// the hardware off or ends the program).
bool start_hardware();
void engage_axes();

// Shows the progress window for `total_ms` in 100 steps.
void progress_wait(const std::string& text, int total_ms);

// The restore offer after an unclean stop (step 23 of the engagement).
void offer_restore_positions();

// Last-positions table the restore uses (one per soft axis).
std::vector<float>& last_positions();

}  // namespace tavix::shell
