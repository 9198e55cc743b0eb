#pragma once
// Whole arrays and records of the move in one call, and the sampling of run
// values for the graph windows. Block numbers:
//   0 the segment buffer (32 bytes, a curve segment's wire form)
//   1..4 pos, upfair, downfair (4 x naxes) and fairflag (2 x naxes) of the
//        current waypoint; 5..8 its cart, vupfair, vdownfair (96) and
//        vfairflag (48); 9 its head (36 bytes, below)
//   10 get: the 24 Cartesian run values at the sample time (angles in
//      degrees); put: a float sample time, with kinematics
//   11 get: a run of samples; put: the request (six floats: axis, kind,
//      start, end, step, count)
//   12 get: every axis's position at the sample time (4 x naxes, display
//      units); put: a float sample time, without kinematics
//   13 get: the reserved 100-byte block
//   14, 15 put: sample time 0
// Every copy is bounded by the caller's buffer: a buffer smaller than the
// block is refused with 2 and nothing is copied. The byte count of the last
// transfer is kept in the job state; a waypoint block with no current
// waypoint transfers 0 bytes.
//
// Block 9, little-endian: 0 time, 4 target, 8 foc_target, 12 horizon,
// 16 focal, 20 fstop, 24 fdxlen (floats), 28 fdxtype, 30 poshold (int16),
// 32 holdframes (float).

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavix::engine {

inline constexpr std::size_t kWaypointHeadBytes = 36;
inline constexpr int kMaxSamples = 256;

std::uint16_t getdata(std::int16_t n, std::span<std::uint8_t> out);
std::uint16_t putdata(std::int16_t n, std::span<const std::uint8_t> in);

// Sets the sample time (values above 1 read as 1) and evaluates the run
// positions there; with `kinematics` also the Cartesian run values.
std::uint16_t set_sample_time(float t, bool kinematics);

}  // namespace tavix::engine
