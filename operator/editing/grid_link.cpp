#include "operator/editing/grid_link.h"

#include <algorithm>

#include "common/blank.h"
#include "operator/editing/column_arithmetic.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::editing {

namespace {

using widgets::CellValue;

int time_kind() {
  const int k = editor_state().column_kind;
  return k == kKindIncFrames || k == kKindIncTime ? 3 : 0;
}

// Makes `line` current; false when the move has no such line.
bool select(int line) { return line >= 0 && line < tio_waypoint_count() && !failed(tio_get_point_v(line)); }

int get_value(int line, CellValue what, int axis, int column_kind, float* out) {
  if (!select(line)) return 2;
  switch (what) {
    case CellValue::Axis:
      return column_kind == 3 ? tio_get_waypoint_cart(axis, out) : tio_get_position_v(axis, out);
    case CellValue::FrameCount: return tio_get_position_time(time_kind(), out);
    case CellValue::TargetDistance: return tio_get_target_distance_v(out);
    case CellValue::HoldFrames: return tio_get_hold_time(out);
    case CellValue::MoveFrames: return tio_get_move_frames(out);
  }
  return 2;
}

int set_value(int line, CellValue what, int axis, int column_kind, float value) {
  if (!select(line)) return 2;
  switch (what) {
    case CellValue::Axis:
      return column_kind == 3 ? tio_set_waypoint_cart_v(axis, value) : tio_set_position_v(axis, value);
    case CellValue::FrameCount: return tio_set_position_time_v(time_kind(), value);
    case CellValue::TargetDistance: return tio_set_target_distance_v(value);
    case CellValue::HoldFrames: return tio_set_hold_time(value);
    case CellValue::MoveFrames: return tio_set_move_frames(value);
  }
  return 2;
}

}  // namespace

void install_grid_link() {
  widgets::NumericGridLink& link = widgets::numeric_grid_link();
  link.read_axes = [](int line, int first_axis, int count, int column_kind, std::vector<float>& out) {
    out.assign(static_cast<size_t>(std::max(count, 0)), blank_float());
    if (!select(line)) return false;
    for (int i = 0; i < count; ++i) {
      float v = blank_float();
      if (column_kind == 3) (void)tio_get_waypoint_cart(first_axis + i, &v);
      else (void)tio_get_position_v(first_axis + i, &v);
      out[static_cast<size_t>(i)] = v;
    }
    return true;
  };
  link.get_value = get_value;
  // A waypoint number typed into a line's position-number cell copies that waypoint there.
  link.copy_waypoint = [](int from, int to) { return static_cast<int>(copy_waypoint_values(from, to)); };
  link.set_value = set_value;
  link.is_holding = [](int line) {
    int holding = 0;
    return select(line) && !failed(tio_get_hold(&holding)) && holding != 0;
  };
  link.save_undo = [](int action) { save_undo(action); };
  link.add_line = [] { add_line(); };
  link.insert_line = [] { insert_line(); };
  link.delete_line = [] { delete_line(); };
  link.add_hold = [] { add_hold(); };
  link.set_holding = [](bool on) {
    if (on) {
      request_make_holding();
    } else {
      unmake_holding();
    }
  };
  link.apply_operator = [](int op, CellValue what, float operand) {
    switch (what) {
      case CellValue::Axis: apply_to_axis_positions(operand, op); break;
      case CellValue::FrameCount: apply_to_frame_counts(operand, op); break;
      case CellValue::TargetDistance: apply_to_target_distances(operand, op); break;
      case CellValue::HoldFrames: apply_to_hold_durations(operand, op); break;
      case CellValue::MoveFrames: apply_to_move_durations(operand, op); break;
    }
  };
  link.display_row = [](int row) { display_row(row); };
  link.display_all = [] {
    display_lines(kAllLines);
    update_line_scrollbar();
  };
}

}  // namespace tavix::editing
