#pragma once
// The records a move is made of: waypoints (`wayp`), camera-speed points
// (`speedpnt`) and bezier path points (`bezpnt`). They live in doubly linked
// lists of the move container; `prev` and `next` are plain links and the
// container owns every record in its lists. A record that is not (yet) linked
// is held by its owning pointer (WaypPtr, SpntPtr, BezPtr).
//
// Float fields that hold no value hold a blank (common/blank.h). Times are in
// move frames, axis positions in internal units (display value divided by the
// axis's Display Scale), angles in radians.

#include <array>
#include <cstdint>
#include <memory>

#include "operator/moveengine/memory_source.h"

namespace tavix::engine {

// Virtual (Cartesian) axes and per-waypoint arrays of 24.
inline constexpr int kVirtualAxes = 24;
// The most axes a move can have (the configuration allows at most 32).
inline constexpr int kMaxAxes = 32;
// Degrees per radian as the engine uses it for display conversions.
inline constexpr float kDegPerRad = 57.295776f;

// A per-axis array of a waypoint, `naxes` entries, freed with the waypoint.
template <class T>
using AxisArray = std::unique_ptr<T[], MemoryRelease>;

struct wayp {
  float time;        // frames; blank = not set
  float target;      // target distance, metres; blank = no target-tracking point
  float foc_target;  // focus target distance
  float horizon;     // roll angle, radians
  float focal;       // focal length in the lens's internal unit
  float fstop;
  float fdxlen;      // fade/dissolve length
  std::int16_t fdxtype;  // bits 8..9 change the move, the others do not
  std::int16_t poshold;
  float holdframes;
  float moveframes;
  std::uint8_t skip;     // non-zero: left out of checks and counts
  std::uint8_t ttpoint;  // 1 on a target-tracking point
  std::array<float, 6> campnts;  // camera path handles: in x, y, z, out x, y, z
  std::array<float, 6> trgpnts;  // target path handles
  std::array<float, 6> uppnts;   // up (horizon) path handles
  AxisArray<float> pos;       // internal units
  AxisArray<float> tension;   // axis velocity at the waypoint; blank = free
  AxisArray<float> gradient;
  AxisArray<float> upfair;
  AxisArray<float> downfair;
  AxisArray<std::int16_t> fairflag;
  std::array<float, kVirtualAxes> cart;  // 0..2 camera, 3..5 target (m), 6..8 angles (rad), 12 focal copy
  std::array<float, kVirtualAxes> vel;
  std::array<float, kVirtualAxes> wparam;
  std::array<float, kVirtualAxes> vupfair;
  std::array<float, kVirtualAxes> vdownfair;
  std::array<std::int16_t, kVirtualAxes> vfairflag;
  wayp* prev;
  wayp* next;
};

struct speedpnt {
  float frame;    // move frame at which `speed` is reached
  float rampend;  // frame where the ramp toward the next point begins; never below `frame`
  float speed;    // frames per second
  speedpnt* prev;
  speedpnt* next;
  float realtime;  // seconds at `frame`
};

struct bezpnt {
  std::array<std::array<float, 3>, 3> cp;  // in handle, path point, out handle (x, y, z)
  std::array<float, 3> angle;              // handle direction in the three views, radians
  float mag;                               // handle length as a fraction of the chord
  double seglen;
  float pathlen;
  float ntime;
  std::int16_t hold;
  double lenscale;
  bezpnt* prev;
  bezpnt* next;
  std::int32_t kind;  // 2: velocity-profile point
  std::array<float, 4> coef;
  float* parent;  // the waypoint handles (6 floats) this point was built from
};

// Owning pointers for records that are not linked into a list.
struct WaypRelease {
  MemorySource* source = nullptr;
  void operator()(wayp* w) const noexcept;
};
struct SpntRelease {
  MemorySource* source = nullptr;
  void operator()(speedpnt* p) const noexcept;
};
struct BezRelease {
  MemorySource* source = nullptr;
  void operator()(bezpnt* p) const noexcept;
};
using WaypPtr = std::unique_ptr<wayp, WaypRelease>;
using SpntPtr = std::unique_ptr<speedpnt, SpntRelease>;
using BezPtr = std::unique_ptr<bezpnt, BezRelease>;

// Takes a linked record back into an owning pointer (the caller has unlinked it).
WaypPtr adopt_wayp(wayp* w);
SpntPtr adopt_spnt(speedpnt* p);
BezPtr adopt_bezpnt(bezpnt* p);

// Copies every value of `src` into `dst` (both with `naxes` per-axis entries),
// leaving the links of `dst` as they are. Floats are copied by bits, so blank
// patterns survive.
void wayp_copy_values(wayp& dst, const wayp& src, int naxes);

// Frees a bezier point list along its `next` links.
void bezfree(bezpnt* first);

}  // namespace tavix::engine
