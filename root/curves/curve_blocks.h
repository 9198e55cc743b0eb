#pragma once
// The wire form of curves: a chain of `cseg` travels between the operator
// program and the controller as 32-byte `CurveSegment` records (start, end,
// c0..c5 as little-endian floats), in blocks of at most 8160 bytes. A long
// curve arrives as a first block that replaces the slot's chain and further
// blocks that append to it.
//
// Threads: set-up only (host-link requests in the idle run states).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "root/curves/cseg.h"

namespace tavix::root {

// One segment on the wire: the first eight words of a `cseg`.
struct CurveSegment {
  float start;
  float end;
  float coef[6];
};
static_assert(sizeof(CurveSegment) == 32, "CurveSegment is 32 bytes on the wire");
inline constexpr std::size_t kCurveSegmentBytes = 32;
// 255 segments: a block must fit one host-link packet's data area.
inline constexpr std::size_t kCurveBlockMaxSegments = 255;
inline constexpr std::size_t kCurveBlockMaxBytes = kCurveBlockMaxSegments * kCurveSegmentBytes;
static_assert(kCurveBlockMaxBytes == 8160);

// Reads one record from 32 bytes (no alignment needed).
CurveSegment read_curve_segment(const std::uint8_t* p);
// Writes one record as 32 little-endian bytes.
void write_curve_segment(const CurveSegment& seg, std::uint8_t* p);

// Results of extractcurve.
inline constexpr std::int16_t kExtractDone = 0;
inline constexpr std::int16_t kExtractNoMemory = 1;

// Turns a block of length / 32 whole segments (a remainder is ignored) into
// segments of the slot's chain. No segments: the slot is emptied. `replace`:
// the slot's chain is freed first and the block becomes the chain; otherwise
// the block is linked after the chain's last segment (an empty slot then only
// logs). Returns kExtractNoMemory, with the slot as it was after the replace
// step, when the segments cannot all be had.
[[nodiscard]] std::int16_t extractcurve(CsegChain& slot, const std::uint8_t* block,
                                        std::size_t length, bool replace);

// Every segment of a chain in wire form, in chain order (empty for none).
std::vector<std::uint8_t> encode_curve(const cseg* head);

// Splits encoded segments into the blocks sent one after the other: the rest
// when it is at most 8176 bytes, else 8160 bytes. An empty curve is one empty
// block (it tells the controller the curve is empty).
std::vector<std::span<const std::uint8_t>> split_curve_blocks(std::span<const std::uint8_t> data);

}  // namespace tavix::root
