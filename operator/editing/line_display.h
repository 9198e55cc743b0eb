#pragma once
// Writing the numeric editor's cells from the move: every redraw after a
// change to the move ends in display_lines. Row r of the grid always shows
// waypoint (first shown line + r). The engine's current waypoint is a
// shared cursor: these functions move it and display_lines puts it back on
// the view's current line (and the current axis back) before returning.

namespace tavix::editing {

// Modes of display_lines.
enum DisplayMode : int {
  kAllLines = 0,
  kCurrentLine = 1,
  kCurrentToEnd = 2,
  kLineAfter = 3,
  kLineBefore = 4,
};

void display_lines(int mode);

// One cell of screen row `row` from the engine's current waypoint (the
// caller has made the line current).
void show_frame_cell(int row);
void show_time_cell(int row);
void show_position_number_cell(int row);
void show_hold_frames_cell(int row);
void show_move_frames_cell(int row);
void show_target_distance_cell(int row);
// kind 0 or 3: the grid's cell; kind 11: the time-lapse display's row
// (0 the first waypoint, 1 the last).
inline constexpr int kTimelapseRowKind = 11;
void show_axis_cell(int row, int axis, int kind);
void show_axis_cells(int row, int kind);
void hide_row(int row);
// The time-lapse display's two rows drawn again from the move's first and
// last waypoint (the last only when the move has two lines or more).
void show_timelapse_rows();
// After a value stored from the time-lapse rows: the editor's lines drawn
// again (its rows show the same waypoints), the time-lapse rows with them.
void redraw_with_timelapse_rows();
// Redraws screen row `row` (hides it past the last line).
void display_row(int row);

// After the move changed beneath the editor (a job read, an undo): the
// line count from the engine, the scroll kept inside it, every row redrawn.
void refresh_from_move();

void refresh_shown_lines();
void refresh_target_distance_column();
void refresh_hold_frames_column();
void refresh_move_frames_column();

void update_line_scrollbar();
void update_axis_scrollbar();
void update_frame_sliders();

// Line commands of the editor.
void insert_line();
void add_line();
// An empty move's first line, with no undo step: there is nothing before
// it to go back to (an undo would leave the editor with no line to type
// into). Nothing when the move has lines.
void add_first_line();
void delete_line();
inline void delete_current_line() { delete_line(); }
// The frame cell's hold commands: "Add a Hold" (a copy of the current
// waypoint at its time, the waypoints from it on later by the job's hold
// increment), "Make Holding" (asked first: the previous waypoint copied onto
// the current one, which then holds) and "UnMake Holding".
void add_hold();
void request_make_holding();
void unmake_holding();
// The frame cell's action: the rig's current frame into that line.
void store_current_frame(int row);

// Values beyond this are logged as strange positions.
inline constexpr float kStrangePosition = 99999.0f;

}  // namespace tavix::editing
