#pragma once
// The robot panels and the robot commands. A KUKA robot's panel shows its
// link's packet counters and the timing of the two loops that must keep in
// step; a Staubli robot's panel shows each of the six joints' position,
// difference, command output and state and switches the robot into and out
// of controlled mode. Both read the controller's robot data block four times
// a second while open. `RemoteRobot` picks the kind (1 Staubli, else KUKA).
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kRobotDataBytes = 160;
inline constexpr int kRobotJoints = 6;
inline constexpr int kRobotPanelMs = 250;

// Robot data request codes.
enum RobotRequest : int {
  kRobotRead = 0,
  kRobotEngage = 1,     // Staubli: controlled mode; KUKA: reset the link counters
  kRobotDisengage = 2,  // Staubli: out of controlled mode; KUKA: print the tick data
  kRobotReset = 3,      // Staubli: reset after an error; KUKA: print the link data
  kRobotPrepare = 5,    // once, when the hardware starts
  kRobotNewMessage = 6,
  kRobotLastMessage = 7,
};

// Outcomes of a switch-on (`robot_error`).
inline constexpr std::int16_t kRobotNotRemote = 81;
inline constexpr std::int16_t kRobotAxisNotReady = 82;

// Places in the robot data block.
namespace robotblock {
inline constexpr std::size_t kJointStatus = 4;     // + 4j, int32
inline constexpr std::size_t kJointOutput = 28;    // + 4j, int32
inline constexpr std::size_t kJointSent = 52;      // + 4j, float degrees
inline constexpr std::size_t kJointReported = 76;  // + 4j, float degrees
inline constexpr std::size_t kTickLoop = 112;      // int32, tenths of a millisecond
inline constexpr std::size_t kRobotLoop = 116;
inline constexpr std::size_t kPacketCount = 120;
inline constexpr std::size_t kAliveCount = 124;
inline constexpr std::size_t kDeadCount = 128;
}  // namespace robotblock

// Joint status bits.
inline constexpr std::int32_t kJointReady = 0x1;
inline constexpr std::int32_t kJointError = 0x100;
inline constexpr std::int32_t kJointRemote = 0x200;

// What the robot commands reach outside this module.
struct RobotServices {
  std::function<void()> leave_live_control;
  // Repaints the numeric editor's axis headings after the enable flags changed.
  std::function<void()> redraw_axis_headings;
};

struct RobotPanelState {
  std::array<std::uint8_t, kRobotDataBytes> robot_data{};
  std::array<float, kRobotJoints> robot_joint_difference{};
  std::array<int, kRobotJoints> robot_remote_flag{};
  std::array<int, kRobotJoints> robot_error_flag{};
  int robot_no_triggers_when_slow = 1;
  std::int16_t robot_error = 0;
  float tick_loop_ms = 0;
  float robot_loop_ms = 0;
  widgets::CDialogWindow* staubli = nullptr;
  widgets::CDialogWindow* kuka = nullptr;
  RobotServices services;
};
RobotPanelState& robot_panel_state();
// Closes the panels and puts every value back to its start; the services are
// kept unless `all`.
void reset_robot_panels(bool all = true);

// Fields of the block (joint 0..5).
std::int32_t robot_joint_status(int joint);
std::int32_t robot_block_i32(std::size_t offset);
float robot_block_f32(std::size_t offset);

// The panels.
void show_robot_panel();
void show_staubli_panel();
void show_kuka_panel();
void close_robot_panel(widgets::CDialogWindow* panel);
void refresh_robot_panel();
void robot_help();
widgets::CDialogWindow* staubli_panel_window();
widgets::CDialogWindow* kuka_panel_window();
// A Staubli panel's display or check box in row `row` ("Position",
// "Difference", "Output", "State", "Remote?", "Error?") for joint 0..5, a
// KUKA panel's display or bar by its label, or a button of either by its
// text; null when the panel or control is not there.
ui::Window* robot_panel_control(std::string_view label, int joint = -1);

// The commands.
void robot_init();
int fetch_robot_data(int code);
int robot_command(int code);
int robot_power(int on);

}  // namespace tavix::setup
