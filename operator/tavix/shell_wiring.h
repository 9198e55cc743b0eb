#pragma once
// The shell's hardware start, poll, hand-held box buttons, keyboard jog and
// shutdown as the operator program runs them: the controller requests go
// through the controller link's wrappers, the poll runs on main-window timer
// 0, the keyboard of the main window reaches the jog, and closing the main
// window shuts the program down in order.

#include <functional>
#include <string>

#include "operator/link/poll_reads.h"
#include "operator/shell/controller_calls.h"

namespace tavix {

class LinkControllerCalls : public shell::ControllerCalls {
 public:
  explicit LinkControllerCalls(std::string program_path) : program_path_(std::move(program_path)) {}
  int controller_boot() override;
  int check_version() override;
  int start_system(int boards, int axes) override;
  int hhb_on() override;
  int hhb_off() override;
  void set_engine_axis_count(int axes) override;
  int set_vyq_boards(std::int32_t word) override;
  int set_aux_boards(std::int32_t word) override;
  int download_axis(int axis, Axisdata& out) override;
  int set_axis_record(int axis, const Axisdata& record, bool send) override;
  int set_axis_active(int axis, int flag) override;
  int get_axis_active(int axis, std::int16_t* out) override;
  int get_active_axes(std::vector<std::int16_t>& flags) override;
  int set_axis_position(int axis, float position) override;
  int set_flag(int flag, int value) override;
  int send_move_data(Movedata& record) override;
  int engage_axes() override;
  int get_hhb_key(std::int16_t* key) override;
  int get_axis_readings(shell::AxisReadings& out, int axes) override;
  int get_cart_values(std::array<float, shell::kCartValues>& cart,
                      std::array<float, shell::kNotionalValues>& notional) override;
  int get_run_info(std::array<float, shell::kRunInfoValues>& out) override;
  int get_run_state(std::int16_t* out) override;
  bool print_local(std::string& line) override;
  bool poll_reads(shell::PollRead& r, shell::AxisReadings& readings, std::array<float, shell::kCartValues>& cart,
                  std::array<float, shell::kNotionalValues>& notional,
                  std::array<float, shell::kRunInfoValues>& info) override;
  int stop() override;
  int operator_stop() override;
  int set_hhb_speed(float speed) override;
  int move_axis(int direction, int axis) override;
  int move_axis_mode(int mode, int axis, float value) override;
  int set_test_bit(int bit, int value) override;
  int set_video_sync(int mode) override;
  // The VTR's edit mode on the VTR code of the built-in core (VTR 1).
  int vtr_set_edit(int mode) override;
  int disable_axis(int axis) override;
  void kill_controller() override;

 private:
  std::string program_path_;
  link::PollReadState poll_;
};

// Installs the calls and every seam of the poll, buttons, jog and shutdown.
void install_shell_poll(LinkControllerCalls& calls);
// Starts the keyboard watch of the main window (once it exists).
void watch_main_keyboard();
void uninstall_shell_poll();

// Ends the program with `code`. While the event loop runs: every event loop
// is left, and main runs the normal shutdown (timers first) and ends the
// program in order; this returns, and later calls do nothing. Before the
// loop runs, a start-up step has given up: what main installed is taken out
// and the process ends here, without the shutdown.
void end_program(int code);
// Set by main around its event loop.
void set_event_loop_running(bool running);
// What main takes out at its end, for a start-up that gives up.
void set_program_cleanup(std::function<void()> cleanup);

}  // namespace tavix
