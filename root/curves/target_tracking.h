#pragma once
// Target tracking at run time: the Cartesian pose of a tick (`ttpositions`)
// from the bezier paths or the Cartesian curves, warped by the speed maps,
// transformed and offset for the right eye of a stereo pair; and the axis
// positions and focus positions of that pose (`TTruntime`) through the rig's
// inverse kinematics.
//
// One code for the controller and the operator program: each hands over its
// own curves, paths and records as a TrackingContext. The context's
// TrackingMemory (search caches, the inverse's last answer) belongs to one
// caller; two threads each keep their own or never run at once.
//
// Units: pose lengths in metres, angles in radians; axis positions in the
// axis's units (counts x internal scale); focus positions in counts.
//
// Threads: the tick (controller) or the window thread (operator program);
// nothing is allocated.

#include <array>
#include <cstdint>
#include <span>

#include "common/lensdata.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "root/curves/axis_eval.h"
#include "root/curves/bezier_path.h"
#include "root/curves/cseg.h"
#include "root/curves/kinematics.h"

namespace tavix::root {

// The pose array of tracking: the 16 pose values, then Cartesian values
// 16..23 (the live replacement of mode 1 reads and writes all 24).
inline constexpr std::size_t kTrackingValues = 24;
using TrackingPose = std::array<float, kTrackingValues>;

// Move record words target tracking reads (byte offsets).
namespace ttw {
inline constexpr std::size_t kHorizonMode = 156;
inline constexpr std::size_t kTtFlag = 180;
inline constexpr std::size_t kFocusMode = 188;
inline constexpr std::size_t kWarpMode = 200;
inline constexpr std::size_t kSpeedmapMode = 204;
inline constexpr std::size_t kPathMode = 248;
inline constexpr std::size_t kTransformMode = 256;
inline constexpr std::size_t kViewOffsets = 296;
inline constexpr std::size_t kViewOffsetPan = 324;
inline constexpr std::size_t kViewOffsetTilt = 328;
inline constexpr std::size_t kViewOffsetRoll = 332;
inline constexpr std::size_t kStereoScale = 336;
inline constexpr std::size_t kXyzDebug = 384;
inline constexpr std::size_t kStereoRight = 428;
inline constexpr std::size_t kConvergeMode = 432;
inline constexpr std::size_t kStereoAxisMode = 452;
inline constexpr std::size_t kLookBack = 544;
}  // namespace ttw

// Tracking modes of TTruntime and ttpositions.
inline constexpr int kTrackPlay = 0;      // the move as built
inline constexpr int kTrackLive = 1;      // live Cartesian values replace theirs
inline constexpr int kTrackRecorded = 2;  // recorded Cartesian values play

// The paths and curves of a tracking move. Null or empty: not there.
struct TrackingSources {
  std::array<const bezseg*, 3> path{};        // camera, target, up bezier paths
  std::array<const bezseg*, 2> speed{};       // speed maps A and B
  std::array<const CsegChain*, 3> arc{};      // arc-length curves of camera, target, up
  std::span<const CsegChain> cart;            // the 24 Cartesian curves
  std::span<const CsegChain> cart_mimic;      // the 24 Cartesian mimic curves
  std::span<const std::int16_t> cart_mimic_state;
  std::span<const float> live;                // the 24 live values (mode 1)
  const CsegChain* measured_distance = nullptr;  // notional curve 0
  const CsegChain* horizon_angle = nullptr;      // notional curve 2
  // Transform matrices M1, M2, M3 (4 x 4 column-major); null: identity.
  std::array<const float*, 3> matrix{};
};

// The three transform matrices as the move download carries them: three
// tables of 16 little-endian floats each (M1, M2, M3). A table of zero bytes
// was never sent and leaves the points as they are (identity), rather than
// collapsing the whole move onto the origin.
struct TransformTables {
  std::array<std::array<float, 16>, 3> m{};
  std::array<bool, 3> sent{};
  // Points `src.matrix` at the tables that were sent; the tables must
  // outlive every use of those sources.
  void use_in(TrackingSources& src) const;
};
TransformTables transform_tables(std::span<const std::uint8_t> bytes);

// What one caller of tracking keeps from call to call.
struct TrackingMemory {
  std::array<const cseg*, kTrackingValues> cart_cache{};
  std::array<const cseg*, kTrackingValues> mimic_cache{};
  std::int64_t calls = 0;      // ttpositions calls
  int last_status = 0;         // the inverse's last answer
  TrackingPose untransformed{};
  float horizon = 0.0f;        // roll of the untransformed pose
  void clear_caches() {
    cart_cache.fill(nullptr);
    mimic_cache.fill(nullptr);
  }
};

// Everything one call reads and writes besides its outputs.
struct TrackingContext {
  Movedata* move = nullptr;     // settings; stereo_right may be cleared
  Rigdata* rig = nullptr;       // the rig record (its run-time words, unwrap memory)
  // Each head's lens (head 0 required for the kinematics) and focus axis.
  std::array<Lensdata*, kKinematicHeads> lens{};
  std::array<int, kKinematicHeads> focus_axis{-1, -1, -1, -1, -1, -1, -1, -1};
  std::span<const Axisdata> axis;  // one record per axis
  // The base position of each axis the kinematics leave alone: with an
  // evaluator context, the axis's recorded move, move curve or previous
  // demand (and the roll axis's horizon evaluator); without one, its move
  // curve in `axis_curve` (counts), else what the caller put there.
  EvalContext* eval = nullptr;
  std::span<const CsegChain> axis_curve;
  int roll_axis = -1;  // the rig's roll axis (without an evaluator context)
  TrackingSources src;
  TrackingMemory* mem = nullptr;
  float target_distance = 2.0f;  // the current target distance of head 0
  double tick_s = 0.02;          // tick period, seconds
  bool first_tick_of_second = false;
};

// Speed maps A and B at t with the move's speed-map mode.
double tracking_speed_a(const TrackingContext& c, double t);
double tracking_speed_b(const TrackingContext& c, double t);

// The pose of move time t into `pose` (24 values).
void ttpositions(TrackingContext& c, double t, TrackingPose& pose, int mode);

// The axis positions of move time t (units, one per axis record) and the
// tracking pose; `focus_counts` receives each head's tracking focus position
// (counts). Returns 0, or the inverse kinematics' status (18: the pose is
// out of reach); the axis positions the inverse did not write keep their
// base positions. Without tracking on nothing is written and 0 is returned.
int TTruntime(TrackingContext& c, double t, std::span<float> positions, TrackingPose& pose,
              std::span<float> focus_counts, int mode);

}  // namespace tavix::root
