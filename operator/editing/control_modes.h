#pragma once
// The control-mode toggles of the editing and control menus: roll, head,
// lookup, Cartesian, autofocus and zoom-link control, each the host copy of
// one engine job flag, and the two-state switches (VTR EE/PB, the mimic
// display, the time-lapse window, the robot's remote mode and speed, move
// speed in fps or percent). The setters are the toggles' callbacks;
// refresh_control_modes brings the toggles back in line with the engine.
//
// Window thread only.

#include <array>
#include <functional>

#include "operator/widgets/toggle_button.h"

namespace tavix::editing {

inline constexpr int kControlFlags = 45;
// Engine job flags of the toggles.
inline constexpr int kFlagFocusMode = 1;
inline constexpr int kFlagCameraSpeed = 6;
inline constexpr int kFlagHead = 9;
inline constexpr int kFlagRoll = 10;
inline constexpr int kFlagCarts = 21;
inline constexpr int kFlagAutofocus = 25;
inline constexpr int kFlagLookup = 29;
inline constexpr int kFlagZoomLink = 33;

// Rig model whose zoom link is followed from the engine.
inline constexpr int kZoomLinkRigModel = 9;

enum class ControlToggle : int {
  Roll,
  Head,
  Carts,
  CartTargets,  // the second toggle on the Cartesian flag
  Autofocus,
  Lookup,
  ZoomLink,
  EePb,
  ShowMimic,
  TimeLapse,
  RobotRemote,
  RobotSpeed,
  MoveSpeedUnits,
};
inline constexpr int kControlToggles = 13;

struct ControlModeState {
  // Per engine flag: what the toggle shows, and what the screen was last drawn for.
  std::array<int, kControlFlags> value{};
  std::array<int, kControlFlags> last_shown{};
  // The rig as the toggles need it.
  int rig_model = 0;
  int roll_axis = -1;
  int focus_axis = -1;
  bool camera_end_mounted = true;
  // Two-state toggles.
  int ee_pb = 0;
  int mimic_window_shown = 0;  // "Show Mimic"/"Hide Mimic"
  int timelapse_shown = 0;
  int robot_remote = 0;
  int robot_high_speed = 0;
  int move_speed_units = 0;    // 0 "Move FPS", 1 " Move % "
  bool mimic_display_on = false;
  bool mimic_display_shown = false;
  int hhb_cart_world = 0;      // the hand-held box's cart-world flag
};
ControlModeState& control_mode_state();
void reset_control_mode_state();

// The rig in force as the roll and Cartesian toggles read it.
struct ControlRigRoles {
  int roll_axis = -1;
  int focus_axis = -1;
  bool camera_end_mounted = true;
};

// Windows and requests the toggles reach elsewhere; empty: not in this build.
struct ControlModeServices {
  std::function<void(int display)> switch_display;
  std::function<void(int code)> vtr_req_command;
  std::function<void(bool show)> mimic_window;           // the mimic window
  std::function<void()> close_axis_setup_windows;        // axis and Cartesians setup
  std::function<void(bool enable)> mimic_menus;          // side-menu toggle and menu items 2110, 2120
  std::function<void(bool show)> time_lapse_window;
  std::function<void(bool camera_percent)> move_speed_fields;  // "Camera Speed %" or "Move Speed"
  std::function<int(int command, int argument)> robot_command;
  std::function<bool()> focus_axis_engaged;
  // The rig record sent and the Cartesian values set from the axes before
  // Cartesian control; empty: over the controller link.
  std::function<int()> send_rig_data;
  std::function<int()> init_xyz;
  // The rig's roll and focus axes and how its camera is mounted, read when a
  // roll or Cartesian mode is chosen; empty: the state's own copy.
  std::function<ControlRigRoles()> rig_roles;
};
ControlModeServices& control_mode_services();
void reset_control_mode_services();

// The toggle descriptors the menus make their toggles from.
widgets::ToggleDesc& control_toggle(ControlToggle t);

void refresh_control_modes();
// Shows `state` on every toggle of engine flag `flag` (the flag was set
// already): the host copies follow and the setter is not run again.
void show_control_flag(int flag, int state);

int set_roll_control(int state);
int set_head_control(int state);
int set_lookup_control(int state);
int set_cart_control(int state);
int set_autofocus_control(int state);
int set_zoom_link_control(int state);

int on_ee_pb(int state);
int on_show_mimic(int state);
int on_show_time_lapse(int state);
int on_robot_remote(int state);
int on_robot_speed(int state);
int on_move_speed_units(int state);

void show_mimic_display();
void hide_mimic_display();
void high_speed_off();
// The camera's variable speed was switched off: the move speed is edited in
// frames a second again.
void camera_speed_mode_off();
void set_high_speed(int v);

// Hands the rig to the run monitor (live control): the numeric editor
// shown unless the display is `keep` too, the run views, the job armed.
void start_live_control(int keep = -1);

}  // namespace tavix::editing
