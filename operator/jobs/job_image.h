#pragma once
// A job file held whole in memory: every value the file carries, in the
// order and form of the file, with nothing applied to the running program.
// The writer fills one from the move and the settings and encodes it; the
// reader decodes a file into one, and only a whole, sound image is applied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/axisdata.h"
#include "common/camaxdat.h"
#include "common/cameradata.h"
#include "common/cartdata.h"
#include "common/cgidata.h"
#include "common/config_records.h"
#include "common/keypad.h"
#include "common/lensdata.h"
#include "common/rigdata.h"
#include "operator/jobs/job_record.h"

namespace tavix::jobs {

// The marker after every waypoint and block.
inline constexpr std::int32_t Teststamp = 1010101;
inline constexpr std::size_t kHeaderBytes = 256;

// Virtual (Cartesian) axes of the current layout and of files before 5.1.
inline constexpr int kCarts = 24;
inline constexpr int kCartsOld = 13;
// Axes a file can name (six bits of the axes code) and that this system moves.
inline constexpr int kMaxFileAxes = 63;
inline constexpr int kMaxSystemAxes = 32;

// Axes-code bits.
inline constexpr std::int16_t kMoveOnlyBit = 0x40;
inline constexpr std::int16_t kFastStoreBit = 0x80;

// Writer formats of a job request.
inline constexpr int kFormat541 = 1;
inline constexpr int kFormat434 = 2;

// Byte sizes of one waypoint record (stamp included).
constexpr std::size_t waypoint_record_bytes(int axes, int carts) {
  return 394 + 176 * static_cast<std::size_t>(axes) + 20 * static_cast<std::size_t>(carts);
}
static_assert(waypoint_record_bytes(8, kCarts) == 2282);

struct JobAxisValues {
  float pos = 0;
  std::int32_t upfair = 0;
  std::int32_t downfair = 0;
  std::int32_t fairflag = 0;
  float tension = 0;
  float gradient = 0;
  bool operator==(const JobAxisValues&) const = default;
};

// One waypoint record. Arrays sized for the current layout; files with 13
// virtual axes use the first entries.
struct JobWaypoint {
  float time = 0, target = 0, foc_target = 0, horizon = 0, focal = 0, fstop = 0;
  std::uint8_t fdx_type = 0;  // low byte of the FDX word
  std::uint8_t active = 0;    // high byte: the waypoint's key switch-off
  float fdxlen = 0;
  std::vector<JobAxisValues> axes;                  // A entries
  std::array<float, kCarts> cart{};                 // C used
  std::array<std::int32_t, kCarts + 1> vupfair{};   // C + 1 used
  std::array<std::int32_t, kCarts + 1> vdownfair{};
  std::array<std::int32_t, kCarts + 1> vfairflag{};
  std::array<float, kCarts> vel{};
  std::int32_t poshold = 0;
  float holdframes = 0, moveframes = 0;
  std::array<float, 24> wparam{};
};

// A mimic curve segment: eight values in use, 24 words beside them.
using MimicSegment = std::array<float, 32>;
struct MimicCurve {
  int index = 0;  // the axis (or virtual axis)
  std::vector<MimicSegment> segments;
};

struct SpeedPathPoint {
  float time = 0, speed = 0, param = 0;
};

// A bezier 3D path point: control point 1, then either magnitude and view
// angles 1..3 (`extra` 0..3) or control points 0 and 2 (`extra` 0..5) by the
// priority job flag.
struct BezierPathPoint {
  std::array<float, 3> cp1{};
  std::array<float, 6> extra{};
};
struct VelocityPathPoint {
  std::array<float, 4> v{};  // control point 1 x and y, view angle 1, magnitude
};

struct DmxKey {
  std::int32_t frame = 0;
  std::int32_t value = 0;
  std::uint8_t fade = 0;
};
struct DmxChannel {
  std::int32_t number = 0;
  std::uint8_t copy_axis = 0;
  std::int32_t axis = 0;
  std::int32_t repeat = 0;
  std::vector<DmxKey> keys;
};
// DMX channels a job holds (one universe).
inline constexpr std::size_t kMaxDmxChannels = 512;
struct DmxJobBlock {
  std::int32_t period_ms = 250;
  std::vector<DmxChannel> channels;
};

inline constexpr int kScalingSets = 6;
inline constexpr int kGotoSets = 20;
inline constexpr int kGotoUsed = 11;
using ScalingSets = std::array<std::array<float, 32>, kScalingSets>;

// What a decode met in the blocks of a file, for the reader's messages: a
// block cut short or damaged, and what of it. `a` and `b` name the place
// (an axis, a set and an entry, a channel).
enum class JobNote : int {
  kMimicFlagsStamp,      // no marker after the mimic flags
  kMimic3dStamp,         // none after the Mimic3D flags
  kJobRecordShort,       // the job record cut short
  kMimicSegmentShort,    // an axis's mimic segment cut short (a: axis)
  kVirtualSegmentShort,  // a virtual axis's mimic segment cut short (a: virtual axis)
  kMimicEndStamp,        // no closing marker after the axis mimic curves
  kSpeedPathStamp,       // the speed path's markers missing
  kBezierStamp,          // a bezier 3D path's marker missing
  kVelocityPathStamp,    // a velocity path's marker missing
  kVelocityEndStamp,     // the velocity paths' closing marker missing
  kScalingShort,         // scaling vectors cut short (a: set, b: entry)
  kScalingStamp,         // no marker after the scaling vectors or references
  kKinematics52,         // the 720-byte rig record of 5.2 files
  kKinematicsDamaged,    // no marker after a rig record of either size
  kKinematicsEndStamp,   // no marker after the kinematics block
  kCartsShort,           // the virtual axes cut short
  kCgiShort,             // the CGI settings cut short
  kActiveShort,          // the active flags cut short
  kGotoShort,            // the go-to positions cut short
  kDmxPeriodShort,       // the DMX timer period cut short
  kDmxCountShort,        // the DMX channel count cut short
  kDmxChannelShort,      // a DMX channel cut short (a: channel, b: which field, 0..7)
  kFinalStamp,           // no marker after the DMX block
};
struct JobNoteEntry {
  JobNote note;
  int a = 0;
  int b = 0;
};

// The whole job, in file order.
struct JobImage {
  float version = 5.41f;
  std::int16_t axes_code = 0;
  int axes = 0;       // A
  int hard_axes = 0;  // H as written (0 in old files: the reader's own count)
  int carts = kCarts; // C
  bool move_only = false;
  bool fast_store = false;

  std::vector<JobWaypoint> waypoints;

  // Settings blocks (absent in a move-only image).
  std::vector<std::int32_t> mimic_flags;    // H entries (A in some older files)
  std::vector<std::int32_t> mimic3d_flags;  // C entries
  JobRecord job;
  Keypad keypad;
  Cameradata camera;
  Camaxdat camera_axis;
  std::array<FairingTable, 5> fairings{};            // up, up type, down, down type, flags
  std::array<std::array<std::int32_t, kCarts + 1>, 5> vfairings{};  // C + 1 used
  std::array<FairingTable, 2> exponentials{};        // up, down (float bits)
  std::array<std::array<std::int32_t, kCarts + 1>, 2> vexponentials{};
  JobFlags jobflags;
  Syncdata sync;
  Inpdata inputs;
  Trigdata triggers;
  std::array<std::uint8_t, 176> cart_limits{};  // 4.x files only
  Miscdat misc;
  std::vector<Axisdata> axis_records;  // A entries
  Lensdata lens;
  std::array<Axisdata, kLensAxisCount> lens_axes{};

  // Later blocks. A reader that finds one damaged keeps what came before
  // and marks the rest absent (`later_blocks_read` counts the good ones).
  std::vector<MimicCurve> axis_mimic;     // one per flagged hard axis
  std::vector<MimicCurve> virtual_mimic;  // one per flagged virtual axis
  std::vector<SpeedPathPoint> speed_path; // when job flag 6 is set
  std::array<std::vector<BezierPathPoint>, 3> bezier;  // when flags 0 and 17 are 1
  std::vector<std::vector<VelocityPathPoint>> velocity_paths;  // up to 2
  ScalingSets scaling{};      // 5.41: 6 x 32; older: 5 x (H + 1)
  ScalingSets scaling_refs{}; // 5.1 and later
  bool has_kinematics = false;
  Rigdata rig;                // 1160 bytes, or the 720-byte 5.2 form widened
  bool rig_720 = false;
  std::vector<std::uint8_t> kine_v4;  // the version-4 kinematics block as stored
  std::array<Cartdata, 9> carts_records{};
  CGIdata cgi;
  std::array<std::int16_t, 32> active{};
  std::array<std::array<float, 32>, kGotoSets> goto_positions{};
  DmxJobBlock dmx;

  int later_blocks_read = 0;  // of kLaterBlocks; fewer after damage
  bool damaged = false;
  std::vector<JobNoteEntry> notes;
};

// Later blocks in file order; `later_blocks_read` counts through these.
enum LaterBlock : int {
  kAxisMimicBlock = 0,
  kVirtualMimicBlock,
  kSpeedPathBlock,
  kBezierBlock,
  kVelocityBlock,
  kScalingBlock,
  kScalingRefsBlock,
  kKinematicsBlock,
  kCartsBlock,
  kCgiBlock,
  kActiveBlock,
  kGotoBlock,
  kDmxBlock,
  kLaterBlocks
};

}  // namespace tavix::jobs
