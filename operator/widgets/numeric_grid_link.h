#pragma once
// Where the numeric editor's cells reach the move: the waypoint values they
// show and store, and the editor actions their keys and menus call. Every
// slot answers "not built" (E_UNIMPLEMENTED, or nothing) until the move
// engine's wrappers and the editor window are installed.

#include <functional>
#include <vector>

namespace tavix::widgets {

// The kinds of value a cell column holds.
enum class CellValue { Axis, FrameCount, TargetDistance, HoldFrames, MoveFrames };

struct NumericGridLink {
  // One shown line's axis values: `count` axes from `first_axis` of
  // waypoint `line` in the column kind (0 positions, 3 Cartesian ...);
  // false when the waypoint cannot be read. One call per line redraw.
  std::function<bool(int line, int first_axis, int count, int column_kind, std::vector<float>& out)> read_axes;
  // One value of one waypoint (axis for CellValue::Axis).
  std::function<int(int line, CellValue what, int axis, int column_kind, float* out)> get_value;
  std::function<int(int line, CellValue what, int axis, int column_kind, float value)> set_value;
  // Whether waypoint `line` is holding; false when unknown.
  std::function<bool(int line)> is_holding;
  // Copies every stored value of waypoint `from` onto waypoint `to`.
  std::function<int(int from, int to)> copy_waypoint;
  // Editor actions.
  std::function<void(int action)> save_undo;
  std::function<void()> add_line;     // a line at the end
  std::function<void()> insert_line;  // after the current line
  std::function<void()> delete_line;  // the current line
  std::function<void(int op, CellValue what, float operand)> apply_operator;  // also to selected lines
  std::function<void()> add_hold;
  std::function<void(bool holding)> set_holding;  // of the current line
  // The editor's own redraws: one screen row, or every shown line. Without
  // them the grid writes its axis values itself.
  std::function<void(int row)> display_row;
  std::function<void()> display_all;
};

NumericGridLink& numeric_grid_link();
void reset_numeric_grid_link();

}  // namespace tavix::widgets
