#pragma once
// Records and result codes that cross the scene-exchange boundary.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tavix::quobel {

// Result codes of the exports.
enum Result : int {
  kDone = 0,
  kNoCameraNode = 1,
  kExportFailed = -1,
  kNoScene = -2,
  kBadCamera = -4,
  kNotImported = -5,
  kBadKeyRow = -7,
  kNoKeyRows = -8,
  kBadTake = -12,
  kBadMarker = -13,
};

// `FBXChannels`: the fifteen channels of a camera move.
enum Channel : int {
  kCamX = 0, kCamY = 1, kCamZ = 2,
  kAimX = 3, kAimY = 4, kAimZ = 5,
  kRotY = 6, kRotZ = 7, kRotX = 8,
  kUpX = 9, kUpY = 10, kUpZ = 11,
  kLens = 12,
  kChannels = 15,
};

// `FBXFrameRecord` fields.
enum FrameField : int { kFramePos = 0, kFrameAim = 3, kFrameRotY = 6, kFrameRotZ = 7, kFrameRotX = 8, kFrameUp = 9, kFrameLens = 12, kFrameFields = 13 };

// "No value": positive infinity.
inline constexpr std::uint32_t kBlankBits = 0x7F800000u;
inline float blank() { return std::bit_cast<float>(kBlankBits); }
// A caller's value is blank when it is positive infinity with bit 4 of its
// lowest byte ignored (so 0x7F800010 is blank too); bits, not values.
inline bool is_blank_input(float v) { return (std::bit_cast<std::uint32_t>(v) & ~0x10u) == kBlankBits; }

// `cartwayp`: one key of one channel; a key list is an array of these, the
// first record carrying the list's length.
struct cartwayp {
  std::int32_t count = 0;
  std::int32_t frame = 0;
  float time = 0.0f;       // seconds
  float value = 0.0f;
  float grad = 0.0f;       // per second
  float seg_start = 0.0f;  // cubic segment to the next key; blank when none
  float seg_end = 0.0f;
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
  std::array<std::uint32_t, 6> work{};
};
static_assert(sizeof(cartwayp) == 17 * 4);
static_assert(offsetof(cartwayp, seg_start) == 5 * 4 && offsetof(cartwayp, a) == 7 * 4);

}  // namespace tavix::quobel
