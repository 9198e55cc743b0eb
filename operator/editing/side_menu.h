#pragma once
// The side menu: the column of buttons and mode toggles in the numeric
// editor's side window. The editing group fills the "Edit Window" panel,
// the control group the "Control Window" panel (the "Editing Menu" button
// switches between them), the bottom group stands at the foot of the side
// window. Which entries show is the side-menu table's (side_menu_table.h);
// the customise dialog edits it.
//
// Window thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operator/editing/side_menu_table.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/toggle_button.h"
#include "platform/ui/window.h"

namespace tavix::editing {

// Setup pages the side menu's right clicks open.
enum SideSetupPage : int {
  kSidePageHhb = 0,
  kSidePageEffects = 1,
  kSidePageAxisMimic = 2,
  kSidePageOutputTriggers = 3,
  kSidePageKinematics = 4,
  kSidePageScaling = 5,
  kSidePageLens = 6,
  kSidePageCameraAxis = 7,
};

// What the side menu reaches outside the editor; an empty slot answers
// "not built": the click is logged and nothing else happens.
struct SideMenuServices {
  std::function<int(int state)> hhb_on_off;           // the hand-held box and grips
  std::function<void()> offset_axes_command;          // "Make This..."
  std::function<void()> offset_carts_command;         // "Make This 3D..."
  std::function<void()> show_scale_dialog;            // "Scale..."
  std::function<void()> show_stretch_dialog;          // "Stretch..."
  std::function<void()> show_browse_edit;             // "Browse Edit"
  std::function<void(int state)> lock_run_buttons;    // " Buttons Locked "
  std::function<void()> show_lockable_buttons_setup;
  std::function<void()> show_timecode_calculator;
  std::function<void(int page)> open_setup_page;      // SideSetupPage
  std::function<int(int bit, int on)> set_test_bit;   // the controller's trigger test bit
  std::function<int(int on)> togglemimic;
  std::function<void(int value, int flag)> set_engine_flag;  // an engine job flag, logged
  std::function<int(int on)> switch_take_ups;
  std::function<int(int on)> switch_cap;
  std::function<int(int on)> switch_rack;
  std::function<void(int on)> switch_camera_reverse;
  std::function<void(int engage)> engage_robot;
  std::function<void()> robot_dialog;                 // the robot's status and control dialog
  std::function<void()> show_multicam_debug;
};
SideMenuServices& side_menu_services();
void reset_side_menu_services();

// The states the side menu's toggles show (the job's and the program's).
struct SideMenuStates {
  int move_locked = 0;       // engine flag 31
  int buttons_locked = 0;
  int hhb = 1;               // off, on, on with grips, encoders (on from start-up)
  int step_mode = 0;         // the job's: 0 stop motion, 1 moving step
  int continuous_step = 0;   // the job's: 0 single, 1 continuous
  int mimic = 0;             // off, learn, learn+
  int triggers = 0;
  int tracking = 0;          // engine flag 0
  int crane_track = 0;       // engine flag 12
  int scaling = 0;           // engine flag 19
  int auto_exp = 0;          // engine flag 30
  int camera_reverse = 0;
  int take_ups = 0;
  int rack = 0;
  int cap = 0;
  int safety = 0;
  int robot_engaged = 0;
  int trigger_start_tc = 0;  // frames
  int current_tc = 0;
  bool test_bit_on = false;  // the trigger test bit the toggle set
};
SideMenuStates& side_menu_states();

// The controls of the side menu, made on the first layout pass.
class SideMenu;
SideMenu* side_menu();
// Places (and on the first pass creates) every control. `side` is the side
// window, `edit` and `control` its two panels.
void build_side_menu(ui::Window& side, ui::Window& edit, ui::Window& control);
void destroy_side_menu();

// Line handlers, used by the grid cells' own menus too.
void on_add_line();
void on_insert_line();
void on_delete_line();

// The trigger test toggle's bit (1): set while the toggle is held.
void trigger_test_press();
void trigger_test_release();

// The step toggles follow the job (after a job read or a step command).
void set_continuous_toggle(int state);
void refresh_side_menu_from_job();
// Switches the take-ups toggle ("TUs Slack", "TUs Tensioned") as a click
// would, its own action included; the action's status.
int switch_take_ups_toggle(int state);
// Shows scaling state `state` (engine flag 19) on the scaling toggle as code
// switches it (the toggle's own action sets the engine flag).
int switch_scaling_toggle(int state);
// Switches the tracking toggle (engine flag 0: " Tracking Off ", " Tracking
// On ", " Pan/Tilt TT", " Easy TT ") as a click would, with a click's
// refusals; the action's status. The state it shows afterwards is
// side_menu_states().tracking.
int switch_tracking_toggle(int state);
// The "Start " field's trigger timecode (frames) set from elsewhere and shown.
void show_trigger_start_timecode(int frames);

// A control of the side menu by its shown text, else by its tool tip;
// null when it does not exist.
ui::Window* side_menu_control(const std::string& text);
// The texts of the side menu's push buttons made now, in their order.
std::vector<std::string> side_menu_button_texts();
// The width the side menu's longest fixed texts (its lock toggles and
// "Make This 3D...") take in `font`: the editor leaves its side at least
// that wide.
int side_menu_text_width(const ui::Font& font);

}  // namespace tavix::editing
