#pragma once
// Driving the heads of a multi-head rig while calibrating it: store a head's
// pan and tilt as readings, send one head or every head to its readings,
// zero a head at a point, make one head look at another, and make a head
// the master of the rig. Reading p: 0..2 points A, B, C of the current head
// (the page's working values), 3..5 the field corners (the record).
//
// Window thread only.

namespace tavix::widgets {
class CNumericEdit;
}

namespace tavix::setup::multihead {

// 0 done; 2 refused (a bad head number).
int set_master_head(int head);
// 0 done or reported; 2 refuses the choice (the list keeps its old one).
int look_at_head(int head);
bool goto_head_position(int p);
// Every head to its own reading p (0 A, 1 B); an axis of no head stays.
bool goto_scaling_position(int p);
void confirm_zero_head_at_point(int p);
void zero_head_at_point_now(int p);
void zero_head_at_point();
void store_head_position(int p);
// `pan_or_tilt` 0 pan, 1 tilt: the axis's position into the field.
void store_axis_reading(widgets::CNumericEdit& field, int pan_or_tilt);

}  // namespace tavix::setup::multihead
