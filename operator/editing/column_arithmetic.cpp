#include "operator/editing/column_arithmetic.h"

#include <cmath>
#include <optional>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"

namespace tavix::editing {

namespace {

using widgets::numeric_view;

constexpr int kUndoRippleThrough = 10;

// The operator applied to a field; nothing for a result no float holds.
std::optional<float> combine(int op, float field, float value) {
  float r = field;
  switch (op) {
    case '*': r = value * field; break;
    case '+': r = value + field; break;
    case '-': r = field - value; break;
    case '/': r = field / value; break;
    default: break;  // any other character stores the field as it was
  }
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// Refuses a division by zero: it would store an infinity, which the move
// reads back as a blank.
bool refused(int op, float value) {
  if (op == '/' && value == 0) {
    shell::error_box(" Cannot divide by zero \n");
    return true;
  }
  return false;
}

using Getter = Status (*)(float*);
using Setter = Status (*)(float);

void apply_column(float value, int op, Getter get, Setter set, const char* negative_text) {
  if (refused(op, value)) return;
  const widgets::NumericView& v = numeric_view();
  if (v.current_line < 0 || failed(tio_get_point_v(v.current_line))) return;
  bool negative = false;
  for (;;) {
    float field = blank_float();
    if (!failed(get(&field)) && !is_blank_value(field)) {
      std::optional<float> r = combine(op, field, value);
      if (!r) {
        shell::error_box(" The result is out of range \n");
        break;
      }
      if (negative_text != nullptr && *r < 0) {
        negative = true;  // refused: the field keeps its value
      } else if (failed(set(*r))) {
        break;
      }
    }
    if (!storage::main_settings().RippleThrough) break;
    if (failed(tio_next_waypoint_v())) break;
  }
  if (negative) shell::error_box("%s", negative_text);
  display_lines(kAllLines);
}

Status get_frame(float* t) { return tio_get_position_time(0, t); }
Status set_frame(float t) { return tio_set_position_time_v(0, t); }

}  // namespace

void apply_to_frame_counts(float value, int op) { apply_column(value, op, get_frame, set_frame, nullptr); }
void apply_to_target_distances(float value, int op) {
  apply_column(value, op, tio_get_target_distance_v, tio_set_target_distance_v,
               " Cannot have negative target distances ");
}
void apply_to_hold_durations(float value, int op) {
  apply_column(value, op, tio_get_hold_time, tio_set_hold_time, " Cannot have negative hold durations ");
}
void apply_to_move_durations(float value, int op) {
  apply_column(value, op, tio_get_move_frames, tio_set_move_frames, " Cannot have negative move durations ");
}

void apply_to_axis_positions(float value, int op) {
  widgets::NumericView& v = numeric_view();
  const int axis = v.current_axis;
  if (axis < 0) {
    shell::error_box("Ripple through axis error; axis -1 \n");
    return;
  }
  if (refused(op, value)) return;
  save_undo(kUndoRippleThrough);
  if (v.current_line < 0 || failed(tio_get_point_v(v.current_line))) return;
  int row = v.current_line - v.first_line;
  for (;;) {
    float field = blank_float();
    if (!failed(tio_get_position_v(axis, &field)) && !is_blank_value(field)) {
      std::optional<float> r = combine(op, field, value);
      if (!r) {
        shell::error_box(" The result is out of range \n");
        break;
      }
      if (failed(tio_set_position_v(axis, *r))) break;
      show_axis_cell(row, axis, 0);
    }
    ++row;
    if (!storage::main_settings().RippleThrough) break;
    if (failed(tio_next_waypoint_v())) break;
  }
  display_lines(kAllLines);
}

}  // namespace tavix::editing
