#pragma once
// The go-to targets of target tracking: every tracked axis (and the focus,
// crane, roll and zoom axes the tracking settings put in its charge) goes to
// the axis positions of the Cartesian pose the controller holds, through the
// rig's inverse kinematics. Runs on the host-link thread in the idle run
// states, from the go-to planner's target derivation.

#include <functional>

namespace tavix::root {

struct CoreState;
struct XyzState;

// Writes the targets into the planner's go-to targets, which hold the
// commanded positions on entry. `initxyz` sets the Cartesian state up from
// the axes when it was never set. A pose the rig cannot take leaves every
// target where it was (logged) and answers the inverse's status; else 0.
int set_tracking_goto_targets(CoreState& s, XyzState& xyz, const std::function<void()>& initxyz);

}  // namespace tavix::root
