#pragma once
// The HID controllers' module state: the device table (at most 10 devices,
// each kept open while it is in the table), the input state merged from
// every report, the per-axis stop marks, the position filter, the button
// functions held, and the display rows' change tracking. One struct with
// one reset, so every test starts clean.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/joystick_map.h"
#include "platform/devices/hid_descriptor.h"
#include "platform/devices/hid_node.h"

namespace tavix::ui {
class FdWatch;
}

namespace tavix::hid {

inline constexpr int kHidMaxDevices = 10;
inline constexpr int kHidMaxMembers = 20;  // device nodes looked at, at most
inline constexpr int kHidButtons = 128;
inline constexpr int kHidConsumerKeys = 8;
inline constexpr int kHidAxes = 32;
inline constexpr int kHidHeads = 8;
inline constexpr int kHidProfileButtons = static_cast<int>(JoystickMap::kButtons);
inline constexpr int kHidFunctions = 128;  // hand-held box function codes kept
inline constexpr int kHidFilterSamples = 16;
inline constexpr int kHidReportsIgnored = 5;  // the first reports after start-up settle
inline constexpr std::uint8_t kHidPressed = 128;

// Top-level usages taken (generic desktop page, or the consumer page).
inline constexpr std::uint16_t kUsagePointer = 1;
inline constexpr std::uint16_t kUsageJoystick = 4;
inline constexpr std::uint16_t kUsageGamepad = 5;
inline constexpr std::uint16_t kUsageMultiAxis = 8;

// Hand-held box functions the controller's buttons act on here.
inline constexpr int kFnShift = 1;
inline constexpr int kFnHeadFirst = 28;  // 28..35 latching head select
inline constexpr int kFnHeadLast = 35;
inline constexpr int kFnSlotFirst = 44;  // multi-camera slots
inline constexpr int kFnEnableX = 54;    // 54/55 X, 56/57 Y, 58/59 Z: the second inverts
inline constexpr int kFnPlay = 60;
inline constexpr int kFnRecord = 61;
inline constexpr int kFnEnableAll = 84;

struct HidDevice {
  devices::HidNode node;
  devices::HidCaps caps;
  devices::HidHandle handle;            // open while the device is in the table
  std::vector<std::uint8_t> pending;    // bytes of a report not yet whole
  std::unique_ptr<ui::FdWatch> watch;   // its reads on the window thread
  std::array<std::uint8_t, kHidButtons> buttons{};
  std::array<std::uint8_t, kHidConsumerKeys> consumer{};
  HidDevice();
  ~HidDevice();
  HidDevice(HidDevice&&) noexcept;
  HidDevice& operator=(HidDevice&&) noexcept;
};

// The counters kept raw, in the order the encoder inputs are applied
// (Dial, Vy, Vx, Vz, Wheel).
enum HidCounter : int { kCounterDial, kCounterVy, kCounterVx, kCounterVz, kCounterWheel, kCounters };

struct HidMerged {
  std::array<std::uint8_t, kHidButtons> buttons{};
  std::array<std::uint8_t, kHidConsumerKeys> consumer{};
  int x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0, slider = 0;
  float vbrx = 0, vbry = 0, vbrz = 0;
  std::array<std::int32_t, kCounters> counter{};
  std::array<std::int32_t, kCounters> previous{};
  std::int32_t jog = 0, jog_previous = 0;
  long ms_between = 0;
};

struct HidDisplayTracking {
  // Rows 0 and 3 as last shown.
  int slot = -1, camera = -1, positions_mode = -1, robot_fast = -1, robot_engaged = -1;
  int speed_percent = -1, stop_latch = -1, locked_target = -1, cart_kind = -1;
  bool rows_0_3 = true;  // set after a rebuild
  bool row_1 = true;     // the status text changed
  bool row_2 = true;     // the current frame changed
  bool full_refresh = false;  // the device table was rebuilt
  std::array<bool, kHidProfileButtons> lights{};
};

struct HidState {
  std::vector<HidDevice> devices;
  HidMerged merged;
  std::array<bool, kHidAxes> stopped{};
  // What the controller's inputs set moving, to be stopped when it goes.
  std::array<bool, kHidAxes> driven{};
  int driving_device = -1;
  // Position-mode filter, shared by every input in that mode.
  float kept = 0;
  std::deque<float> samples;
  // The state each release-acting function was last given, and the
  // function each button pressed (its release goes to the same one).
  std::array<std::uint8_t, kHidFunctions> function_held{};
  std::array<int, kHidProfileButtons> pressed_function{};
  std::array<std::uint8_t, kHidProfileButtons> last_buttons{};
  bool applying = true;
  float last_speed = -1.0f;
  long reports = 0;
  long long last_report_ms = -1;
  HidDisplayTracking display;
  // The kernel's device events and their watch, while registered.
  std::unique_ptr<devices::HidEvents> events;
  std::unique_ptr<ui::FdWatch> events_watch;
  HidState();
  ~HidState();
  HidState(HidState&&) noexcept;
  HidState& operator=(HidState&&) noexcept;
};
HidState& hid_state();
// Closes every device and forgets everything.
void reset_hid_state();

// What the display rows show, gathered by the program.
struct HidDisplayValues {
  bool remote_robot = false;
  bool robot_engaged = false;
  bool robot_fast = false;
  bool positions_mode = false;
  int slot = 0;          // the multi-camera panel's current slot number
  int master_head = 0;
  int speed_percent = 0;
  bool stop_latch = false;
  bool multihead_rig = false;  // kinematic model 9
  bool locked_target = false;
  int cart_kind = 0;
  int transport = 0;     // the multi-camera transport
  std::string status_text;
  int frame = 0;
  float hhb_speed = 0;
};

// The rest of the program, as the controllers reach it. Empty members are
// parts this build does not hold: the call is reported and does nothing.
struct HidServices {
  std::function<bool()> joystick_on;          // main setting Joystick
  std::function<int()> run_state;             // the controller's run state
  std::function<void()> tio_stop;
  std::function<int(int mode, int axis, float value)> move_axis_mode;
  std::function<void(float speed)> set_hhb_speed;  // sent, kept and shown
  std::function<void(int function, bool pressed)> hhb_button;
  std::function<bool(int kind, int axis, float* position)> axis_position;
  std::function<int()> axis_count;            // SoftAxes
  // Both limits of an axis; false when either is blank.
  std::function<bool(int axis, float* min, float* max)> axis_limits;
  std::function<int(int axis)> motor_type;
  std::function<std::string()> kine_model;
  std::function<int(int role, int head)> head_axis;  // the multi-head table, -1 none
  std::function<int()> master_head;
  std::function<void(int head)> select_head_axes;
  std::function<bool()> estop;                // the hand-held box's stop latch
  std::function<JoystickMap()> profile;       // the current user's settings
  std::function<bool()> multicam_positions_mode;
  std::function<bool()> board_test_running;   // a network-direct board operation runs
  std::function<long long()> now_ms;
  std::function<HidDisplayValues()> display_values;
  // A device came or went: the table is to be built again (the main
  // window's device-change message, so it happens outside the reader).
  std::function<void()> device_changed;
};
HidServices& hid_services();
void reset_hid_services();

}  // namespace tavix::hid
