#pragma once
// The bezier point record as it travels to the controller: 120 bytes,
// little-endian, the operator program's point in a fixed layout. Links and
// the parent pointer do not travel (they are written as 0); the controller
// links the points of a path block by block itself.

#include <cstddef>

namespace tavix::bezwire {

inline constexpr std::size_t kSize = 120;
// Records per host-link block: 68 x 120 = 8160 bytes.
inline constexpr std::size_t kBlockRecords = 68;
static_assert(kBlockRecords * kSize == 8160);

inline constexpr std::size_t kCp = 0;         // float[9]: in handle, point, out handle (x, y, z)
inline constexpr std::size_t kAngle = 36;     // float[3], radians
inline constexpr std::size_t kMag = 48;       // float
inline constexpr std::size_t kSeglen = 56;    // double
inline constexpr std::size_t kPathlen = 64;   // float: 0 on the first point of a path
inline constexpr std::size_t kNtime = 68;     // float
inline constexpr std::size_t kHold = 72;      // int16
inline constexpr std::size_t kKind = 76;      // int32: 2 velocity-profile point
inline constexpr std::size_t kPrev = 80;      // int32 link slot
inline constexpr std::size_t kNext = 84;      // int32 link slot
inline constexpr std::size_t kCoef = 88;      // float[4]
inline constexpr std::size_t kLenscale = 104;  // double
inline constexpr std::size_t kParent = 112;   // int32 slot
inline constexpr std::size_t kSpare = 116;    // int32 the controller clears

}  // namespace tavix::bezwire
