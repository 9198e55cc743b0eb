#pragma once
// The "Spin Rig Display": display 13 of the main window's area. It edits
// the spin and lift parts of the spin-rig settings, shows the plan in the
// two views, holds the two custom angle lists, and opens and saves the
// settings files (a whole setup, a spin setup or a lift setup).
//
// Window thread only.

#include <functional>
#include <string>

#include "operator/tools/spinrig.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace tavix::tools {

// What the display's texts need in the font they are shown in: a field
// row's height and the narrowest spin, lift and settings columns that show
// every label, box and button whole. Zero: the plain layout's own sizes.
struct SpinRigNeeds {
  int row = 20;
  int spin_column = 0;
  int lift_column = 0;
  int settings_column = 0;
  // What a column's left part (its fields) and right part (from 6 past the
  // split: the custom list and its buttons) need at least.
  int spin_left = 0, spin_right = 0;
  int lift_left = 0, lift_right = 0;
};
SpinRigNeeds spinrig_needs();

// Where the display's parts go in an area of W x H. Rows are 20 high and 25
// apart and the spin and lift columns A wide, unless the texts need more; an
// area too small for what they need scrolls (`width` x `height` is then
// larger than the area).
struct SpinRigLayout {
  int view = 0;        // A: the views' side, never negative
  int spin_x = 12;     // the spin column
  int lift_x = 0;      // the lift column
  int settings_x = 0;  // the settings column, to width - 12
  int spin_w = 0;      // the two columns' widths (A, or what their texts need)
  int lift_w = 0;
  int spin_split = 0;  // where a column's right part starts: the middle, or
  int lift_split = 0;  // where its two parts' needs put it
  int y1 = 0;          // the first row under the views
  int row = 20;        // a field row's height
  int pitch = 25;      // from one row to the next
  int width = 0;       // the whole display (the area, or more)
  int height = 0;
  ui::Rect spin_view, lift_view;
};
SpinRigLayout spinrig_layout(int width, int height, const SpinRigNeeds& needs = {});

// What the display reaches outside itself (the composition root fills it).
struct SpinRigDisplayServices {
  // The file an OPEN reads or a SAVE writes, in the home folder; empty when
  // cancelled. A SAVE may name a new file; an existing one is confirmed.
  std::function<std::string(bool save, const std::string& title)> choose_file;
  std::function<std::string()> home_folder;
  // True while a stepped shoot is under way (OPEN and SAVE then do nothing).
  std::function<bool()> shoot_running;
  // The camera speed and the job's frame rate (after a whole OPEN).
  std::function<void(float fps)> set_camera_speed;
  // The pause before each picture changed (it may change during a shoot).
  std::function<void(float secs)> set_pause_before_take;
  // The run row: Pause, Start, Stop, Step back and Step forward of the
  // shoot; the camera key (its right button: the camera's setup page) and,
  // with a remote robot configured, the robot key (its right button: the
  // robot's panel). `digicam_control`: the camera key opens the still
  // camera's settings rather than triggering the camera.
  std::function<void()> pause;
  std::function<void()> start;
  std::function<void()> stop;
  std::function<void()> step_back;
  std::function<void()> step_forward;
  std::function<void()> camera;
  std::function<void()> camera_setup;
  std::function<bool()> digicam_control;
  std::function<bool()> remote_robot;
  std::function<void()> robot;
  std::function<void()> robot_panel;
  // The go-to that takes the rig to the plan's current spin and lift steps
  // (after "<", ">" or a "Goto:" field changed them).
  std::function<void()> goto_step;
  // The go-to speed slider moved: the controller's go-to speed factor
  // becomes `percent` / 100 at once, and the main configuration keeps it.
  std::function<void(int percent)> set_goto_speed;
  // The saved go-to speed (percent) the slider starts from.
  std::function<float()> goto_speed;
};
SpinRigDisplayServices& spinrig_display_services();
void reset_spinrig_display_services();

// Builds the display's controls in `area` on the first call; moves them on
// later calls (`relayout`).
void build_spin_rig_display(ui::Window& area, int width, int height, bool relayout);
// Repaints the views (after the angle lists were rebuilt).
void spinrig_update_views();
// The custom controls follow the two Custom Angles? boxes.
void spinrig_set_custom_controls();
// The status tick: the Elevation and Spin readouts follow the rig's angles.
void spinrig_update_readouts();
// The shoot's estimated duration in frames, for the Duration field.
void spinrig_show_duration(int frames);

// One spin or lift step backwards (-1) or forwards (+1), then the go-to
// there; the "<" and ">" of the two columns.
void spinrig_step_spin(int direction);
void spinrig_step_lift(int direction);
// A "Goto:" field's value (1-based, clamped into the steps), then the go-to.
void spinrig_goto_spin(int step);
void spinrig_goto_lift(int step);

// OPEN and SAVE of the three kinds.
void spinrig_open_setup();
void spinrig_save_setup();
void spinrig_open_spin_setup();
void spinrig_save_spin_setup();
void spinrig_open_lift_setup();
void spinrig_save_lift_setup();
// The whole-setup OPEN of `path` (no dialog).
void spinrig_open_setup_file(const std::string& path);
void spinrig_load_default_setup();

// The display's windows, for tests (null before the first build).
class CCustomAnglesList;
class CModelMover;
class CAngleMover;
struct SpinRigDisplayParts {
  CCustomAnglesList* spin_list = nullptr;
  CCustomAnglesList* lift_list = nullptr;
  CModelMover* spin_view = nullptr;
  CAngleMover* lift_view = nullptr;
  ui::Window* title = nullptr;
};
SpinRigDisplayParts spinrig_display_parts();
// A control of the display by its caption ("OPEN" of the top row is
// "OPEN", the parts' are "Spin OPEN", "Lift SAVE" ...; fields by label; the
// run row's keys "Pause", "Start", "Stop", "Step back", "Step forward",
// "Camera" and "Robot"; the columns' steps "Spin <", "Lift >" and goto
// fields "Spin Goto:", "Lift Goto:"; the choices "Order: ", "Orientation: ",
// the slider "Goto Speed:" and the field "Duration (HH:MM:SS):").
ui::Window* spinrig_display_control(const std::string& name);
// Takes the display's windows down (program end, tests).
void destroy_spin_rig_display();

}  // namespace tavix::tools
