#pragma once
// The results of the last limit check as the windows read them, per axis
// (which 0) or per Cartesian value (which 1): each "fault" reader gives an
// extreme and answers its flag in the high byte (flag x 256, value kind 0x80
// or the flag); each "frame" reader gives the normalised move time of that
// extreme. None of them changes the move.

#include <cstdint>

namespace tavix::engine {

std::uint16_t maxtravfault(std::int16_t which, std::int16_t index, float* out);
std::uint16_t maxtravframe(std::int16_t which, std::int16_t index, float* out);
std::uint16_t mintravfault(std::int16_t which, std::int16_t index, float* out);
std::uint16_t mintravframe(std::int16_t which, std::int16_t index, float* out);
std::uint16_t overspeedfault(std::int16_t which, std::int16_t index, float* out);
// Axes only: which 1 answers 7 and leaves *out.
std::uint16_t overspeedframe(std::int16_t which, std::int16_t index, float* out);
std::uint16_t revspeedfault(std::int16_t which, std::int16_t index, float* out);
std::uint16_t revspeedframe(std::int16_t which, std::int16_t index, float* out);
std::uint16_t overaccelfault(std::int16_t which, std::int16_t index, float* out);
std::uint16_t overaccelframe(std::int16_t which, std::int16_t index, float* out);
std::uint16_t overdecelfault(std::int16_t which, std::int16_t index, float* out);
std::uint16_t overdecelframe(std::int16_t which, std::int16_t index, float* out);
// The pre-roll (a) and post-roll (b) check: the roll's extreme beyond a soft
// limit (or its largest position), flag bit 0 above Maximum Limit, bit 1
// below Minimum Limit. The 32 bits are copied unchanged into *out.
std::uint16_t limitfaulta(std::int16_t which, std::int16_t index, float* out);
std::uint16_t limitfaultb(std::int16_t which, std::int16_t index, float* out);
// The lowest and highest positions an axis reaches in the pre-roll and the
// post-roll of the last limit check (the go-to extents): kind 0 the lowest
// and 1 the highest pre-roll position, 2 and 3 the post-roll's. 2 for an
// axis or kind out of range.
inline constexpr std::int16_t kPrerollLowest = 0, kPrerollHighest = 1, kPostrollLowest = 2, kPostrollHighest = 3;
std::uint16_t rollextent(std::int16_t index, std::int16_t kind, float* out);

// *io in: an axis number; out: 1.01 times that axis's limit ratio (the
// factor by which the move is too fast for it), or the whole move's for a
// number outside 0..naxes. 18 when the last check failed, else 0.
std::uint16_t getfastest(float* io);

}  // namespace tavix::engine
