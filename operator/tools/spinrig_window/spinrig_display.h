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

// Where the display's parts go in an area of W x H.
struct SpinRigLayout {
  int view = 0;        // A: the views' side, never negative
  int spin_x = 12;     // the spin column
  int lift_x = 0;      // the lift column
  int settings_x = 0;  // the settings column, to W - 12
  int y1 = 0;          // the first row under the views
  ui::Rect spin_view, lift_view;
};
SpinRigLayout spinrig_layout(int width, int height);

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
// "Camera" and "Robot").
ui::Window* spinrig_display_control(const std::string& name);
// Takes the display's windows down (program end, tests).
void destroy_spin_rig_display();

}  // namespace tavix::tools
