#pragma once
// Column arithmetic of the numeric editor: an operator ('*', '+', '-', '/')
// and a value typed into a column apply to the current line's field, and
// with RippleThrough on to every line from it to the end. Blank fields are
// skipped. A division by zero is refused before anything changes, and a
// result that fails its check (a negative distance or frame count) is not
// stored.

namespace tavix::editing {

void apply_to_frame_counts(float value, int op);
void apply_to_target_distances(float value, int op);
void apply_to_hold_durations(float value, int op);
void apply_to_move_durations(float value, int op);
void apply_to_axis_positions(float value, int op);

}  // namespace tavix::editing
