#pragma once
// The Cartesian stage of a recalculation for a target-tracking move: the 24
// Cartesian point tables collected from the waypoints (from their axis
// positions through the forward kinematics, or from their stored Cartesian
// values), turned into one fitted curve per Cartesian value or, in a faired
// move, into the camera, target and up bezier paths with their arc-length
// lookups; then the velocity paths rebuilt.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "operator/moveengine/move_records.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

// One Cartesian value's points (one entry per tracking sample).
struct CartTable {
  std::vector<float> times, values, tension, gradient, upfair, downfair;
  std::vector<std::int32_t> fairflag;
  std::int16_t count = 0;
};

// The tables of the last collection, kept from one recalculation to the next.
struct TrackingTables {
  std::array<CartTable, kVirtualAxes> cart;
  // Faired moves: in x, y, z, out x, y, z of camera, target and up per sample,
  // and the waypoint handles each sample came from.
  std::array<std::array<std::vector<float>, 6>, 3> handles;
  std::array<std::vector<float*>, 3> parents;

  void clear();
};

// The tracking state of the move beside the waypoints: the sample count of
// the last classification, the over/underslung mounting and where a check
// of the waypoints failed.
struct TrackingState {
  std::int16_t ttsamples = 0;
  std::int16_t overslung = 0;
  std::int16_t err_wayp = -1;  // waypoint index of the last failed check
  std::int16_t err_axis = -1;  // axis index of the last failed check
  TrackingTables tables;
};

TrackingState& tracking_state();
void reset_tracking_state();

// Collects the 24 tables: 0, 1 when memory runs out, or the forward
// kinematics status of a waypoint.
std::uint16_t buildcarts();
// The whole Cartesian stage; 0, 1 or buildcarts' status.
std::uint16_t ttprecalc();

// The arc-length lookup of a 3D bezier path: on success `distances` holds
// the raw length before each segment and then the total, and each point its
// share of the path up to the end of its segment (`seglen`). Empty when the
// path has fewer than two points or memory runs out.
root::CsegChain bezpath_lookup(bezpnt* path, std::vector<float>& distances);

}  // namespace tavix::engine
