// The line commands of the numeric editor: a line inserted before the
// current one, a line added at the end, the current line deleted, and the
// rig's current frame stored into a line.

#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "common/text_format.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/shell/messages.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::editing {

namespace {
using widgets::numeric_view;

constexpr int kUndoStoreFrame = 12;
constexpr int kUndoInsertLine = 15;
constexpr int kUndoDeleteLine = 16;
constexpr int kUndoAddLine = 17;
constexpr int kUndoAddHold = 50;
// Job flag 7 ("Holds:"): 0 lets holding waypoints move.
constexpr int kFlagHoldsFixed = 7;
}  // namespace

void insert_line() {
  widgets::NumericView& v = numeric_view();
  if (v.current_line < 0 || v.current_line >= v.line_count) return;
  if (failed(tio_get_point_v(v.current_line))) return;
  // The new time: half-way between the neighbours, or the rig's frame
  // when it lies strictly between them.
  float t = 0;
  if (v.current_line != 0) {
    float t1 = blank_float(), t2 = blank_float();
    if (!failed(tio_previous_waypoint_v())) {
      (void)tio_get_position_time(0, &t1);
      (void)tio_next_waypoint_v();
    }
    (void)tio_get_position_time(0, &t2);
    const float frame = editor_current_frame();
    if (is_blank_value(t1) || is_blank_value(t2)) {
      t = blank_float();
    } else if (t1 < frame && frame < t2) {
      t = frame;
    } else {
      t = (t1 + t2) / 2;
    }
  }
  // An insert is undone like an add or a delete.
  save_undo(kUndoInsertLine);
  (void)tio_get_point_v(v.current_line);
  if (failed(tio_insert_waypoint_v())) return;
  v.line_count += 1;
  (void)tio_set_position_time_v(0, t);
  const int row = v.current_line - v.first_line;
  if (row >= v.shown_lines - 1) {
    v.first_line += 1;
    display_lines(kAllLines);
  } else if (v.current_line == v.line_count - 1) {
    display_lines(kCurrentLine);
  } else {
    display_lines(kCurrentToEnd);
  }
  update_line_scrollbar();
}

namespace {

// Frames a new line lies after the last one: the job's frame increment, or
// one second of frames when it is 0; a job without a speed yet keeps the
// program's 50 frames rather than stacking lines on one frame.
constexpr int kNoSpeedLineFrames = 50;
int new_line_frames() {
  const jobs::JobRecord& r = jobs::job_state().job;
  const std::int16_t frames = r.i16(jobs::jobf::kFrameInc);
  const int second = static_cast<int>(r.f32(jobs::jobf::kMoveSpeed));
  return frames != 0 ? frames : second > 0 ? second : kNoSpeedLineFrames;
}

void append_line(bool undoable) {
  widgets::NumericView& v = numeric_view();
  float t = 0;
  if (v.line_count > 0) {
    (void)tio_get_point_v(v.line_count - 1);
    float last = blank_float();
    if (failed(tio_get_position_time(0, &last))) std::printf("Getpostime Failed !!\n");
    if (editor_state().debug_level > 3) std::printf("Frame before is %3.2f\n", static_cast<double>(last));
    t = is_blank_value(last) ? last : last + static_cast<float>(new_line_frames());
    float move = 0;
    if (!failed(tio_get_move_frames(&move)) && is_blank_value(move)) {
      (void)tio_set_move_frames(static_cast<float>(new_line_frames()));
    }
  }
  if (undoable) save_undo(kUndoAddLine);
  if (failed(tio_add_waypoint_v())) return;
  v.current_line = v.line_count;
  v.line_count += 1;
  (void)tio_set_position_time_v(0, t);
  editor_state().job.move_end = t;
  if (v.current_line - v.first_line >= v.shown_lines) {
    v.first_line = v.current_line - v.shown_lines + 1;
    display_lines(kAllLines);
  } else {
    display_lines(kCurrentLine);
  }
  update_line_scrollbar();
}

}  // namespace

void add_line() { append_line(true); }

void add_first_line() {
  if (numeric_view().line_count == 0 && tio_waypoint_count() == 0) append_line(false);
}

void delete_line() {
  widgets::NumericView& v = numeric_view();
  if (v.line_count <= 1 || v.current_line < 0 || v.current_line >= v.line_count) return;
  save_undo(kUndoDeleteLine);
  const bool was_last_row = v.current_line - v.first_line == v.shown_lines - 1;
  if (failed(tio_get_point_v(v.current_line)) || failed(tio_delete_waypoint_v())) return;
  v.line_count -= 1;
  if (v.first_line > 0 && (v.line_count <= v.shown_lines || was_last_row)) {
    v.first_line -= 1;
    v.current_line -= 1;
    display_lines(kAllLines);
  } else {
    if (v.current_line >= v.line_count) v.current_line -= 1;
    display_lines(kCurrentToEnd);
  }
  if (v.line_count >= v.shown_lines) update_line_scrollbar();
}

namespace {

// Frames a new hold lasts: the job's hold increment, or one second of frames.
int new_hold_frames() {
  const jobs::JobRecord& r = jobs::job_state().job;
  const std::int16_t frames = r.i16(jobs::jobf::kHoldIncrement);
  const int second = static_cast<int>(r.f32(jobs::jobf::kMoveSpeed));
  return frames != 0 ? frames : second > 0 ? second : kNoSpeedLineFrames;
}

bool holding(int line) {
  int hold = 0;
  return !failed(tio_get_point_v(line)) && !failed(tio_get_hold(&hold)) && hold != 0;
}

bool holds_may_move() { return engine::move_state().jobflags[kFlagHoldsFixed] == 0; }

void make_holding(int line) {
  if (holds_may_move()) {
    shell::warning_box("Making this a Holding Waypoint, but Jobtype setting \"Holds:\" allow holds to move\n");
  }
  widgets::NumericView& v = numeric_view();
  if (line <= 0 || line >= v.line_count) return;
  v.current_line = line;
  if (failed(copy_waypoint_values(line - 1, line))) return;
  if (!failed(tio_get_point_v(line))) (void)link::tio_set_hold(1);
  display_lines(kAllLines);
}

}  // namespace

void add_hold() {
  widgets::NumericView& v = numeric_view();
  if (v.current_line < 0 || v.current_line >= v.line_count) return;
  save_undo(kUndoAddHold);
  if (failed(tio_get_point_v(v.current_line))) return;
  float t = blank_float();
  (void)tio_get_position_time(0, &t);
  if (failed(tio_insert_waypoint_v())) return;
  v.line_count += 1;
  (void)tio_set_position_time_v(0, t);
  // The waypoint that was current now stands one line on: the new one takes
  // its values, and it and every later one move on by the hold.
  (void)copy_waypoint_values(v.current_line + 1, v.current_line);
  const float hold = static_cast<float>(new_hold_frames());
  for (int line = v.current_line + 1; line < v.line_count; ++line) {
    float at = blank_float();
    if (failed(tio_get_point_v(line)) || failed(tio_get_position_time(0, &at))) break;
    if (!is_blank_value(at)) (void)tio_set_position_time_v(0, at + hold);
  }
  display_lines(kAllLines);
  update_line_scrollbar();
}

void request_make_holding() {
  const widgets::NumericView& v = numeric_view();
  const int line = v.current_line;
  if (line < 0 || line >= v.line_count) return;
  if (line + 1 < v.line_count && holding(line + 1)) {
    shell::error_box("The next waypoint is holding, back to back holds are non-sensical!");
    return;
  }
  if (line == 0) {
    shell::error_box("Can only make a hold on the second or later point");
    return;
  }
  if (holds_may_move()) shell::warning_box("Making a hold, but Jobtype settings allow holds to move\n");
  float t = 0;
  if (failed(tio_get_point_v(line)) || failed(tio_get_position_time(0, &t))) return;
  shell::confirm_box([line] { make_holding(line); },
                     format_text("Overwrite this position at frame %d with the previous position to make a hold?",
                                 static_cast<int>(t))
                         .c_str());
}

void unmake_holding() {
  const widgets::NumericView& v = numeric_view();
  if (v.current_line < 0 || v.current_line >= v.line_count || failed(tio_get_point_v(v.current_line))) return;
  (void)link::tio_set_hold(0);
  display_lines(kCurrentLine);
}

void store_current_frame(int row) {
  widgets::NumericView& v = numeric_view();
  const int line = row + v.first_line;
  if (editor_state().job.status != 0 || line < 0 || line >= v.line_count) return;
  // Where the rig stands is not known: there is nothing to store.
  const float frame = editor_current_frame();
  if (!(frame >= 0)) return;
  save_undo(kUndoStoreFrame);
  v.current_line = line;
  if (failed(tio_get_point_v(line))) return;
  (void)tio_set_position_time_v(0, frame);
  display_lines(kCurrentLine);
}

}  // namespace tavix::editing
