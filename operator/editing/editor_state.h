#pragma once
// The numeric move editor's own state beyond the view that its cells share
// (widgets/numeric_view.h): the job values it shows, its mode flags, and the
// seams through which it reaches parts of the program built elsewhere. One
// module state with a reset; everything runs on the window thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace tavix::widgets {
class CNumericGrid;
}

namespace tavix::editing {

// First-column kinds: what the frame column shows.
enum ColumnKind : int { kKindFrames = 0, kKindTime = 1, kKindIncFrames = 2, kKindIncTime = 3, kKindTimecode = 4 };
inline constexpr int kColumnKinds = 5;
const char* column_kind_name(int kind);

// The editor's settings that belong to the job and the running program.
struct EditorJob {
  float transfer_speed = 24.0f;   // "Transfer Speed" (0: the camera speed)
  float camera_speed = 25.0f;     // the job's camera frame rate
  float timecode_base_fps = 0;    // input triggers' "Timecode Base FPS" (0: the camera speed)
  float timecode_move_start = 0;  // input triggers' "Move Start", whole timecode frames
  float current_frame = -1;       // where the rig stands along the move (negative: unknown)
  float move_start = 0;           // first and last frame of the move
  float move_end = 0;
  int frame_step = 1;             // step of the frame sliders
  int status = 0;                 // 1 while a run, go-to or step is armed
  int lens_units = 0;             // distance unit 0..4 of the "Target" heading menu
};

// Where the editor reaches modules built elsewhere. Each slot's default
// answers "not built": nothing happens, no undo step is kept.
struct EditorLinks {
  std::function<void(int action)> save_undo;             // records an undo step
  std::function<std::vector<std::string>()> undo_names;  // oldest first; empty: no stack
  std::function<std::vector<std::string>()> redo_names;  // newest first
  std::function<void()> tio_stop;                        // the operator's stop of the rig
  std::function<bool()> mimic_window_open;
  std::function<float()> rig_frame;  // the job's current frame, kept by run control
  std::function<bool(int command)> command_handled;  // the main window carries the command out
  std::function<void()> refresh_mimic_states;            // mimic states from the controller
  std::function<void()> show_axis_headings;              // relabels the axis headings
  std::function<void()> refresh_control_modes;
  std::function<void(bool show)> timelapse_panel;        // the time-lapse panel over the grid
  // The interleave list's "Executing" mark follows the job being shot.
  std::function<void()> interleave_show_executing;
  // The time-lapse display's cells of the move's first and last waypoint;
  // null while that display is not made.
  std::function<widgets::CNumericGrid*()> timelapse_rows;
  std::function<void(int command)> main_command;         // a main-window menu command
  std::function<void()> read_job;                        // the job label's actions
  std::function<void(bool next_number)> store_job;
  std::function<std::string()> job_name;
  // Heading actions of the axis headings and the "Frame" and "Target" headings.
  std::function<void()> toggle_camera_engaged;
  std::function<void(int column)> toggle_axis_engaged;
  std::function<void(int column)> toggle_axis_active;
  std::function<void()> depth_of_field;
  std::function<void()> get_mimic_curves;       // of every mimic-controlled axis
  std::function<void()> side_menu_setup;        // the side menu's configuration dialog
  // Every layout pass: the side menu into the side window and its edit and control panels.
  std::function<void(ui::Window& side, ui::Window& edit, ui::Window& control)> build_side_menu;
  std::function<void(int line)> store_key_frame;      // the position-number cell's actions
  std::function<void(int line)> deactivate_waypoint;
  std::function<void(int line, int axis)> store_axis_position;  // an axis cell's action
};

struct EditorState {
  EditorJob job;
  EditorLinks links;
  int camera_position = 0;  // the settings' camera-position flag
  int side_mode = 0;        // 0 the editing menu, 1 the control menu
  int column_kind = kKindFrames;
  int debug_level = 0;
};

EditorState& editor_state();
// Whether the move is edited as hold and move frames. The job record's
// hold-frames field is its one owner: it is saved and read with the job.
bool hold_move_mode();
void set_hold_move_mode(bool on);
// Where the rig stands along the move: run control's current frame, or the
// editor's own copy where run control is not there.
float editor_current_frame();
void reset_editor_state();

// Records an undo step through the seam (nothing while it is not built).
void save_undo(int action);

}  // namespace tavix::editing
