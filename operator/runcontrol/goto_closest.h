#pragma once
// Goto Closest: the frame of a target-tracking move whose camera position
// lies nearest the rig's present Cartesian position, and the go-to there.
//
// Window thread only.

#include <functional>
#include <optional>

namespace tavix::runcontrol {

// The whole frame from `move_start` (while below `move_end`) whose camera
// position, `camera_at(fraction)` (fraction of the move: (f - start) /
// length), is nearest `rig` by squared distance below 10000 (ties keep the
// earlier frame); the move start when none is that near. A frame whose
// position cannot be read is passed over.
struct Point3 {
  float x = 0, y = 0, z = 0;
};
int closest_frame(float move_start, float move_end, float move_length, const Point3& rig,
                  const std::function<std::optional<Point3>(float fraction)>& camera_at);

// The main menu's "Goto Closest": only with no run armed and target
// tracking on (1 or 2); the move prepared, the rig's position read, the
// closest frame gone to and named.
void goto_closest_frame();

}  // namespace tavix::runcontrol
