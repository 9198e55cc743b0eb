#pragma once
// The multi-head rig's calibration sums: each head's height, reference
// points and place in head 1's frame from its pan and tilt readings at the
// triangle's points, the playing field's place and rotation, the racetrack
// path, and the copy of all of it into the rig record in force.
//
// Angles in degrees, lengths in metres. Window thread only.

#include <array>

#include "common/rigdata.h"
#include "root/curves/cseg.h"

namespace tavix::setup {

// Rig record words the multi-head model reads (index = byte offset / 4).
namespace mhrig {
inline constexpr std::size_t kPanOffset = 13;       // 52: 8 floats
inline constexpr std::size_t kUsePointC = 23;       // 92
inline constexpr std::size_t kRefPoints = 24;       // 96: head 1's A, B, C (x, y, z)
inline constexpr std::size_t kFieldTranslation = 97;  // 388: x, y, z
inline constexpr std::size_t kHeadPosition = 222;   // 888: 8 x (x, y, z)
inline constexpr std::size_t kHeadCount = 246;      // 984
inline constexpr std::size_t kFieldType = 262;      // 1048
inline constexpr std::size_t kFieldRotation = 263;  // 1052
inline constexpr std::size_t kFollowMode = 267;     // 1068
inline constexpr std::size_t kPlayer = 268;         // 1072
inline constexpr std::size_t kFilterOn = 270;       // 1080: 3 int32
inline constexpr std::size_t kFilterSize = 273;     // 1092: 3 int32
inline constexpr std::size_t kFilterFactor = 276;   // 1104: 3 floats
static_assert(kPanOffset * 4 == 52 && kRefPoints * 4 == 96 && kFieldTranslation * 4 == 388);
static_assert(kHeadPosition * 4 == 888 && kHeadCount * 4 == 984 && kFieldType * 4 == 1048);
static_assert(kFollowMode * 4 == 1068 && kFilterOn * 4 == 1080 && kFilterFactor * 4 == 1104);
}  // namespace mhrig

// Notional curve numbers of the racetrack path (x and y).
inline constexpr int kTrackCurveX = 26;
inline constexpr int kTrackCurveY = 27;

// A pan offset brought into -180..180 (exactly 180 stays).
float wrap_pan_offset(float degrees);

bool calc_head_triangle(int head, bool show_errors);
void calc_current_head(bool interactive);
void calc_field(bool interactive);
void calc_oval_track();
void apply_mvirudava();
void update_mvirudava();

// The last oval's curves (null before the first).
const root::cseg* track_curve(int axis);
void reset_track_curves();

}  // namespace tavix::setup
