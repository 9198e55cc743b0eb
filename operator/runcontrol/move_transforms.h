#pragma once
// Whole-move operations: scale the move to a new length, stretch a section
// between two waypoints, replicate a section back and forth, repeat the
// whole move, extend it at a frame, reverse it end for end, put the head on
// the other side of its arm, turn the last go-to into a move, redistribute
// the waypoint times; and the small dialogs that ask for their numbers.
// Every operation works on the engine's waypoints through the engine API,
// records an undo step before it changes anything, and redraws the editor.
// A refusal shows its message and leaves the move as it was.
//
// Waypoints count from 1 in the dialogs and from 0 in the engine.
// Window thread only.

#include <cstdint>
#include <functional>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

using TransformStatus = std::uint16_t;

// Where these operations reach the numeric editor and the main window. An
// empty member is reported as not built (copy_waypoint_values answers 7).
struct TransformHooks {
  // Everything waypoint `from` holds but its time, onto waypoint `to`.
  std::function<TransformStatus(int from, int to)> copy_waypoint_values;
  // The editor after the waypoints changed: line count, scroll bar, rows.
  std::function<void()> refresh_editor;
  // The editor's target-tracking toggle and its job flag to " Tracking Off ".
  std::function<void()> tracking_off;
  // Empties the move, every axis's and cart's mimic state too (0 or the refusal).
  std::function<int()> delete_job_with_axes;
  // The empty move's first line.
  std::function<void()> add_first_line;
  // The axis selection list for a purpose (5: redistribution axes).
  std::function<void(int purpose)> show_axis_selection;
  // The main window's "Save Job".
  std::function<void()> store_job;
  std::function<void()> set_job_modified;
};
TransformHooks& transform_hooks();
void reset_transform_hooks();

// What the dialogs hold between openings.
struct TransformState {
  float scale_frames = 0, scale_seconds = 0;
  int scale_timecode_frames = 0;
  float stretch_from = 0, stretch_to = 0, stretch_end = 0;
  int replicate_from = 0, replicate_to = 0, replicate_times = 0, hold_frames = 0;
  int repeat_times = 0, frames_back = 0;
  int extend_at = 0, extend_by = 0;
};
TransformState& transform_state();
void reset_transform_state();

// Undo actions recorded here.
inline constexpr int kUndoExtendMove = 27, kUndoFlipPan = 34, kUndoRedistribute = 35, kUndoScaleMove = 39,
                     kUndoStretchMove = 40, kUndoReplicateMove = 41, kUndoRepeatMove = 42, kUndoFlipMove = 52,
                     kUndoGotoToMove = 53;

// Re-times every waypoint (and speed point) so the move lasts `length`
// frames from its first frame. 0 or the failing status (shown).
TransformStatus scale_move(float length);
// The "Scale" buttons: source 0 frames, 1 seconds, 2 timecode frames.
void scale_from_dialog(int source);
TransformStatus stretch_section();
TransformStatus replicate_section();
TransformStatus repeat_move();
TransformStatus extend_move();
// `job.move_start` + (`job.move_end` - `job.move_start`) x fraction, truncated.
int frame_at_fraction(float fraction);

void confirm_flip_move();
TransformStatus flip_move();
TransformStatus flip_pan_arm();
void confirm_goto_to_move();
TransformStatus goto_to_move_command();
void choose_redistribution();
TransformStatus redistribute_move();
void confirm_add_fairings();

// The dialogs; each brings an open one to the front.
void show_scale_dialog();
void show_stretch_dialog();
void show_replicate_dialog();
void show_repeat_move_dialog();
void show_extend_dialog();
// The open dialogs (null when closed): by title order above.
enum class TransformDialog { kScale, kStretch, kReplicate, kRepeat, kExtend };
widgets::CDialogWindow* transform_dialog(TransformDialog which);

}  // namespace tavix::runcontrol

namespace tavix::runcontrol {

// "Move Axis to Position": one axis sent to a typed position. Opening it
// for another axis while it is open builds it again for that axis.
void show_goto_axis_dialog(int axis);
// The axis it is open for (-1 when closed).
int goto_axis_dialog_axis();
// Its Goto: every other axis left still; false when the controller refused.
bool goto_axis_position();
widgets::CDialogWindow* goto_axis_dialog();
// The typed position of an axis (blank: do not move).
float& goto_axis_target(int axis);

}  // namespace tavix::runcontrol
