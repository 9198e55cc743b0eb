#pragma once
// The numeric move editor's state that its cells, jog buttons and scroll
// bars read and write: which lines (waypoints) and axes are shown, which
// cell is current, and per-axis display choices. One module state with a
// reset; the editor window itself fills it.

#include <array>

namespace tavix::widgets {

inline constexpr int kMaxEditorAxes = 64;

struct NumericView {
  int current_line = 0;
  int current_axis = 0;
  int line_count = 0;   // the move's waypoint count
  int first_line = 0;   // first shown line (vertical scroll)
  int first_axis = 0;   // first shown axis (horizontal scroll)
  int shown_lines = 0;  // lines of cells on screen
  int shown_axes = 0;   // axis columns of cells on screen
  int axis_count = 0;   // axes of the move
  int column_kind = 0;  // what axis columns show: 0 positions, 3 Cartesian values ...
  // Per axis: 1 shows velocities instead of positions; the value last
  // shown (-1000000 forces a redraw).
  std::array<int, kMaxEditorAxes> show_velocity{};
  std::array<float, kMaxEditorAxes> shown_value{};
  int display_type = 0;  // the main display: 3 shows Cartesian columns
  // Form of the frame-count column: 0 " Frames ", 1 " Seconds ", 2 "Inc
  // Frames", 3 "Inc Seconds", 4 "Timecode"; forms 1, 3 and 4 take timecodes.
  int frame_count_kind = 0;
  float move_rate = 0;            // the job's move frame rate; 0: the default rate
  float timecode_move_start = 0;  // timecode frame at which the move starts
};

NumericView& numeric_view();
void reset_numeric_view();

}  // namespace tavix::widgets
