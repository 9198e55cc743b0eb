#pragma once
// Whole-move conversions of a target-tracking move: target distances into
// focus object distances, and the reverse kinematics that rewrites every
// waypoint's axis positions from the Cartesian path.
//
// Window thread only.

#include <functional>

#include "common/rigdata.h"

namespace tavix::setup {

// The rig in force as these conversions read it.
struct RigInForce {
  int rig_type = 0;
  int pan_axis = -1;   // -1 none
  int roll_axis = -1;  // -1 none
  // The large-crane model (type 8): its "Head Angle" (degrees), 0 for other
  // types. A head mounted at an angle keeps the shot's roll as a horizon.
  float roll_level_parameter = 0.0f;
};

// What a move conversion reads of a kinematics record.
RigInForce rig_in_force(const Rigdata& rig);

struct MoveConversionEnv {
  // The rig the kinematics setup has in force (its words 0, 6 and 8, and
  // the large crane's head angle).
  std::function<RigInForce()> rig_active;
  // Prepares the move for browsing (kind -1); 0 when it is ready.
  std::function<int(int kind)> prepjob;
  // The numeric editor shows the move again.
  std::function<void()> display_lines;
};
MoveConversionEnv& move_conversion_env();

// The Focus row's "Convert" (and command 10022): asks, then copies.
void copy_target_to_object_distances();
// Every waypoint's target distance becomes its focus object distance.
void copy_object_distances();
// The Priority row's "Convert": asks, then runs the reverse kinematics.
void confirm_reverse_kinematics();
// Sweeps the move frame by frame through the engine's kinematics and
// writes the values found at each waypoint back into it. 1 when the move
// was rewritten, 0 when refused or stopped.
int reverse_kinematics_on_move();

}  // namespace tavix::setup
