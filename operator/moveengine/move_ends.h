#pragma once
// Preparing the waypoint list before its curves are computed: the end
// waypoints get every value the curves start and end on, the master of a
// tracking arm rig is chosen, focus distances are checked against the lens
// and the move times and run range are validated.

#include <cstdint>

namespace tavix::engine {

// 0; 3 with fewer than two waypoints (nothing filled); the status of the
// tracking initialisation or the time check; 16 for a run range outside 0..1.
std::uint16_t checkmove();
// Fills the first and last waypoints from the nearest set values, else from
// the rig's present values or defaults.
void fillends();
// Warns (never fails) about focus or target distances closer than the lens
// can focus.
std::uint16_t distwarn();

}  // namespace tavix::engine
