#pragma once
// The periodic poll: main-window timer 0 runs `kyb_poll` every 100 ms from
// 1.5 s after start-up to the shutdown. One pass takes up to 12 hand-held
// box keys, reads every axis position and state, the Cartesian values and
// the run information, writes the position readouts, notices trips and a
// controller that left the idle states on its own, watches the health of the
// axis links and writes the positions log every 100th poll.
//
// Runs on the operator program's window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operator/shell/controller_calls.h"

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

// The poll's period once it runs.
inline constexpr int kPollPeriodMs = 100;
// Consecutive failed polls that raise the axes-died or network-died window.
inline constexpr int kFailuresToReport = 10;
// Polls between two writes of the positions log (10 s).
inline constexpr int kPositionsLogPolls = 100;
// Link statuses of the axis reading.
inline constexpr int kLinkBoardDead = 25;
inline constexpr int kLinkBoardLinkDead = 70;
inline constexpr int kLinkNodeFailed = 73;

// Readout colours (0x00RRGGBB) of the families the readouts use.
struct ColourPair {
  std::uint32_t normal, tripped;
};
inline constexpr ColourPair kReadoutRed{0xC40000, 0xFF3C3C};
inline constexpr ColourPair kReadoutGreen{0x008C00, 0x00FF00};
inline constexpr ColourPair kReadoutBlue{0x0014C8, 0x7DB1FF};
inline constexpr ColourPair kReadoutBrown{0x954A00, 0xFFDCB9};
inline constexpr ColourPair kReadoutOlive{0xA08C07, 0xF9FABD};
inline constexpr ColourPair kReadoutPlainPosition{0x000000, 0xFFFFFF};
inline constexpr ColourPair kReadoutOther{0x000000, 0x000000};

// An axis' last tripped flag before the poll has read the axis once.
inline constexpr int kTripNotSeen = -1;

// Node states of the network-direct record as the poll read them.
struct NodeStates {
  bool vyq_failed = false;             // the rig I/O board failed
  std::array<bool, 8> node_failed{};   // nodes 1..8
};
// The network-died window's text: the failed boards listed after
// "Network failure to Node " on its first line.
std::string network_failure_text(const NodeStates& nodes);
inline constexpr const char* kReflashEtherText =
    "   Please remove ReflashEther from     \n           your .ini file and restart Tavix.              ";

// What a display shows in an axis readout in place of the axis' own value:
// the Cartesian displays and linked axes (set by the displays that own them).
struct ReadoutValue {
  float value = 0;
  const ColourPair* family = nullptr;  // null: the plain axis colours
};

// The modules the poll reaches. An empty function is a module this program
// build does not hold: its step does nothing.
struct PollServices {
  // The program's run state (`job.status`): 0 while no run is followed.
  std::function<int()> job_status;
  std::function<void(int)> set_job_status;
  // The run monitor (main-window timer 1); empty: timer 1 is armed at 100 ms.
  std::function<void()> start_status_timer;
  // Hand-held box keys go to the buttons unless the box setup page holds them.
  std::function<bool()> hhb_keys_routed;
  // Readouts: whether axis i has one shown, whether it shows velocity, the
  // display's own value for it (false: the axis' own value), and the write.
  std::function<bool(int axis)> readout_shown;
  std::function<bool(int axis)> readout_velocity;
  std::function<bool(int axis, ReadoutValue& out)> readout_mapping;
  std::function<void(int axis, const std::string& text, std::uint32_t colour)> set_readout;
  // The camera axis (-1 none).
  std::function<int()> camera_axis;
  // After a trip: the cart mimic warning check; a robot joint's change of
  // state (its engaged flag and the editor's headings).
  std::function<void()> check_cart_mimic_trip;
  std::function<void(int axis, bool tripped)> robot_axis_tripped;
  // The axes-died window (kind 1 for 25, 2 for 70) and the network-died window.
  std::function<void(int kind)> show_axes_died;
  std::function<void()> close_axes_died;
  std::function<void(const std::string& text)> show_network_died;
  std::function<bool()> network_died_visible;
  std::function<void(const std::string& text)> set_network_died_text;
  std::function<void()> close_network_died;
  // Robot high speed: whether it is on, and switching it off.
  std::function<bool()> robot_high_speed;
  std::function<void()> high_speed_off;
  // A network-direct board test stops the poll while it runs.
  std::function<bool()> nwd_board_test_running;
  // The network-direct steps (remote slot, command letter, node lamps,
  // onboard run end); true when node states were read this poll.
  std::function<bool(int link_status, NodeStates& nodes)> network_direct_poll;
  // Rig safety flags, mimic input counters (only with good readings and a
  // mimic board), spin-rig view, VTR, timecode reader, board link statistics
  // and the command API: one step each.
  std::function<void()> rig_safety_step;
  std::function<void()> mimic_counters_step;
  std::function<void()> spin_rig_step;
  std::function<void(int link_status)> vtr_step;
  std::function<void(int timecode)> timecode_reader_step;
  std::function<void()> board_stats_step;
  std::function<void()> api_step;
  // The pause between two run-state reads of stop_and_wait (tests: virtual time).
  std::function<void(int ms)> sleep_ms;
};
PollServices& poll_services();
void reset_poll_services();

// Poll state that other parts read.
struct PollState {
  std::int16_t last_run_status = 0;
  std::int32_t link_status = 0;
  std::int16_t axes_failure_count = 0;
  std::int16_t network_failure_count = 0;
  bool network_died_shown = false;
  AxisReadings readings;
  std::array<float, kCartValues> cart{};
  std::array<float, kNotionalValues> notional{};
  std::array<float, kRunInfoValues> run_info{};
  PollRead pass;                  // the pass under way or last done
  bool keys_unsupported = false;  // the controller holds no box key queue: keys are not asked again
  float move_time_display = 0;
  std::int32_t timecode_reading = 0;
  std::int32_t last_timecode_reading = -1;
  int vtr_error_count = 0;              // consecutive failed VTR timecode reads
  std::int32_t last_vtr_timecode = -1;  // the VTR display's, -1 before the first read
  std::int16_t run_view_status = 0;
  std::vector<float> last_value;
  std::vector<int> last_tripped;  // 0 engaged, 1 tripped, kTripNotSeen before the first reading
  std::vector<std::uint32_t> last_colour;
  int camera_tripped = -1;
  int high_speed_polls = 0;
  int robot_holdoff = 0;
  int positions_log_count = 0;
  long polls = 0;  // completed polls
};
PollState& poll_state();
void reset_poll_state();

// One pass of the poll; re-arms timer 0 on `main` with 100 ms at its end.
void kyb_poll(ui::Window& main);

// Stops the controller unless it is idle and waits up to 100 x 10 ms for
// run state 1; true when it got there (`job.status` then 0).
bool stop_and_wait();

// Writes "Back->1 @ %3.1f fps " into the back-to-one pane (not with network-direct boards).
void show_back_to_one_speed(float fps);
// Presses the run bar's "SHOOT" when the controller is ready to shoot.
void shoot_if_ready();
// Switches the VTR's edit mode and video sync for the VTR mode toggle's
// state (1 "VTR Record": the recorder identified and switched on, then sync
// on; 2 "VTR Play": the same with sync off, then on; other: the recorder and
// sync off); shows the VTR's trouble. Returns the VTR result.
int show_vtr_status(int mode);

// True when Cartesian axis `axis` (0..7) is controlled in Cartesian mode `mode` (1..8).
bool is_cart_axis_controlled(int axis, int mode);

// The readout text of a value: empty for a blank value, else `format`.
std::string readout_text(float value, const char* format);

// Writes the positions the poll read last (hard axis count) to the positions log.
bool write_current_positions_log();

}  // namespace tavix::shell
