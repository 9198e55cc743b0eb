#pragma once
// The controller requests the shell's hardware start, poll, hand-held box
// buttons, keyboard jog and shutdown make. The program's composition root
// installs the controller link's wrappers; until then every request answers
// 7 ("not built") and changes nothing. Statuses are the link's: 0 success.
//
// Every call runs on the operator program's window thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "common/movedata.h"

namespace tavix::shell {

inline constexpr int kNotBuilt = 7;
inline constexpr int kCartValues = 24;
inline constexpr int kNotionalValues = 32;
inline constexpr int kRunInfoValues = 13;

// One axis reading of every axis: positions, velocities, three status words.
struct AxisReadings {
  std::vector<float> position, velocity;
  std::vector<std::int16_t> status1, status2, status3;
  void resize(int axes);
};

// Hand-held box keys one pass of the poll takes at most.
inline constexpr int kKeysPerPoll = 12;

// What one pass of the poll asks and what it got besides the values.
struct PollRead {
  int axes = 0;
  bool read_keys = true;
  bool network_direct = false;  // a failed axis reading then keeps the last Cartesian values
  std::vector<std::int16_t> keys;  // box keys, in order
  int key_status = 0;              // the status that ended the keys (0: none queued)
  int readings_status = 0;
  int cart_status = 0;
  int info_status = 0;
};

class ControllerCalls {
 public:
  virtual ~ControllerCalls() = default;
  // ---- Start-up ----
  // Boots or opens the configured link (0 success).
  virtual int controller_boot() { return kNotBuilt; }
  // The boot-end signal: 0 ready, 10 the controller was already running.
  virtual int check_version() { return kNotBuilt; }
  virtual int start_system(int boards, int axes) { return (void)boards, (void)axes, kNotBuilt; }
  // The engine's own axis count (the host side of the move engine).
  virtual void set_engine_axis_count(int axes) { (void)axes; }
  virtual int set_vyq_boards(std::int32_t word) { return (void)word, kNotBuilt; }
  virtual int set_aux_boards(std::int32_t word) { return (void)word, kNotBuilt; }
  // Fills `out` from the engine's axis table (tio_download_axis).
  virtual int download_axis(int axis, Axisdata& out) { return (void)axis, (void)out, kNotBuilt; }
  // Stores the record as the engine's axis and, with `send`, sends it.
  virtual int set_axis_record(int axis, const Axisdata& record, bool send) {
    return (void)axis, (void)record, (void)send, kNotBuilt;
  }
  virtual int set_axis_active(int axis, int flag) { return (void)axis, (void)flag, kNotBuilt; }
  virtual int get_axis_active(int axis, std::int16_t* out) { return (void)axis, (void)out, kNotBuilt; }
  virtual int get_active_axes(std::vector<std::int16_t>& flags) { return (void)flags, kNotBuilt; }
  virtual int set_axis_position(int axis, float position) { return (void)axis, (void)position, kNotBuilt; }
  virtual int set_flag(int flag, int value) { return (void)flag, (void)value, kNotBuilt; }
  virtual int send_move_data(Movedata& record) { return (void)record, kNotBuilt; }
  virtual int engage_axes() { return kNotBuilt; }
  // ---- Poll ----
  virtual int get_hhb_key(std::int16_t* key) { return (void)key, kNotBuilt; }
  // Switches the hand-held box on (its sticks zeroed) or off.
  virtual int hhb_on() { return kNotBuilt; }
  virtual int hhb_off() { return kNotBuilt; }
  virtual int get_axis_readings(AxisReadings& out, int axes) { return (void)out, (void)axes, kNotBuilt; }
  virtual int get_cart_values(std::array<float, kCartValues>& cart, std::array<float, kNotionalValues>& notional) {
    return (void)cart, (void)notional, kNotBuilt;
  }
  virtual int get_run_info(std::array<float, kRunInfoValues>& out) { return (void)out, kNotBuilt; }
  virtual int get_run_state(std::int16_t* out) { return (void)out, kNotBuilt; }
  // A text line waiting in the built-in core; false when none.
  virtual bool print_local(std::string& line) { return (void)line, false; }
  // Prints a waiting controller message line, if any.
  virtual void poll_messages() {}
  // One pass of the poll's reads: up to 12 box keys (when asked), the axis
  // readings, the Cartesian values, the run information and a waiting
  // message line; a failed read leaves its values as they were. True once
  // all are in; false while a reply is awaited (the pass goes on at the
  // next tick). This form asks each at once with the calls above.
  virtual bool poll_reads(PollRead& r, AxisReadings& readings, std::array<float, kCartValues>& cart,
                          std::array<float, kNotionalValues>& notional, std::array<float, kRunInfoValues>& info);
  // ---- Run and jog ----
  virtual int stop() { return kNotBuilt; }           // the normal stop
  virtual int operator_stop() { return kNotBuilt; }  // the operator's stop of the rig
  virtual int set_hhb_speed(float speed) { return (void)speed, kNotBuilt; }
  // Jog by direction: 1 forward, 2 backward, 0 stop; 3 and 4 the axis' own modes.
  virtual int move_axis(int direction, int axis) { return (void)direction, (void)axis, kNotBuilt; }
  // Jog: mode 1 axis, 2 Cartesian axis; value +1, -1, or 0 to stop.
  virtual int move_axis_mode(int mode, int axis, float value) {
    return (void)mode, (void)axis, (void)value, kNotBuilt;
  }
  virtual int set_test_bit(int bit, int value) { return (void)bit, (void)value, kNotBuilt; }
  // ---- VTR ----
  // Switches the VTR's edit mode: 0 success, 28 not responding, 43 in local.
  virtual int vtr_set_edit(int mode) { return (void)mode, kNotBuilt; }
  virtual int set_video_sync(int mode) { return (void)mode, kNotBuilt; }
  // ---- Shutdown ----
  virtual int disable_axis(int axis) { return (void)axis, kNotBuilt; }
  // Stops the link, offering to end a real-time controller process.
  virtual void kill_controller() {}
};

// The installed calls (the "not built" defaults until one is installed).
ControllerCalls& controller();
// Installs `calls` (nullptr: the defaults); the caller keeps ownership.
void install_controller_calls(ControllerCalls* calls);

}  // namespace tavix::shell
