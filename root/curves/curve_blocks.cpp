#include "root/curves/curve_blocks.h"

#include <bit>
#include <cstring>

#include "root/curves/curve_memory.h"

namespace tavix::root {
namespace {

float read_f32le(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) |
                             (static_cast<std::uint32_t>(p[1]) << 8) |
                             (static_cast<std::uint32_t>(p[2]) << 16) |
                             (static_cast<std::uint32_t>(p[3]) << 24);
  return std::bit_cast<float>(bits);
}

void write_f32le(float v, std::uint8_t* p) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(bits);
  p[1] = static_cast<std::uint8_t>(bits >> 8);
  p[2] = static_cast<std::uint8_t>(bits >> 16);
  p[3] = static_cast<std::uint8_t>(bits >> 24);
}

// Remainders up to this size go as one last block; 8176 is the host link's
// data limit, so in whole segments the last block holds at most 255 too.
constexpr std::size_t kLastBlockMaxBytes = 8176;

}  // namespace

CurveSegment read_curve_segment(const std::uint8_t* p) {
  CurveSegment s{};
  s.start = read_f32le(p);
  s.end = read_f32le(p + 4);
  for (int i = 0; i < 6; ++i) s.coef[i] = read_f32le(p + 8 + 4 * i);
  return s;
}

void write_curve_segment(const CurveSegment& s, std::uint8_t* p) {
  write_f32le(s.start, p);
  write_f32le(s.end, p + 4);
  for (int i = 0; i < 6; ++i) write_f32le(s.coef[i], p + 8 + 4 * i);
}

std::int16_t extractcurve(CsegChain& slot, const std::uint8_t* block, std::size_t length,
                          bool replace) {
  const std::size_t n = length / kCurveSegmentBytes;
  if (n == 0) {
    slot.reset();
    return kExtractDone;
  }
  if (!block) {
    curve_log("Z: Buffer check, no data but %d segs?\n", static_cast<int>(n));
    return kExtractDone;
  }
  if (replace) slot.reset();

  // Test the whole block's worth of segments once, so a block that cannot fit
  // fails before any segment is made.
  void* probe = curve_alloc(sizeof(cseg) * n);
  if (!probe) return kExtractNoMemory;
  curve_free(probe);

  CsegChain fresh;
  cseg* tail = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const CurveSegment w = read_curve_segment(block + i * kCurveSegmentBytes);
    CsegChain one = cseg_alloc();
    if (!one) {
      curve_log("Z: Memory fail in extract curve, \n");
      return kExtractNoMemory;  // `fresh` frees the segments read so far
    }
    cseg* s = one.get();
    s->start = w.start;
    s->end = w.end;
    std::memcpy(s->coef, w.coef, sizeof s->coef);
    if (tail) {
      tail->next = one.release();
      s->prev = tail;
    } else {
      fresh = std::move(one);
    }
    tail = s;
  }

  if (replace) {
    slot = std::move(fresh);
  } else if (slot.empty()) {
    curve_log(
        "R: Trying to link onto a non extant curve.  Curve start at other than time 0.0f?\n");
  } else {
    slot.append(std::move(fresh));
  }
  // A downloaded curve is searched every tick, at any time (a jump, a
  // browse, a go-to): index it for the binary search.
  (void)cseg_index(slot.get());
  return kExtractDone;
}

std::vector<std::uint8_t> encode_curve(const cseg* head) {
  std::vector<std::uint8_t> out;
  for (const cseg* s = head; s; s = s->next) {
    CurveSegment w{};
    w.start = s->start;
    w.end = s->end;
    std::memcpy(w.coef, s->coef, sizeof w.coef);
    const std::size_t at = out.size();
    out.resize(at + kCurveSegmentBytes);
    write_curve_segment(w, out.data() + at);
  }
  return out;
}

std::vector<std::span<const std::uint8_t>> split_curve_blocks(std::span<const std::uint8_t> data) {
  std::vector<std::span<const std::uint8_t>> blocks;
  if (data.empty()) {
    blocks.push_back(data);
    return blocks;
  }
  while (!data.empty()) {
    const std::size_t size = data.size() <= kLastBlockMaxBytes ? data.size() : kCurveBlockMaxBytes;
    blocks.push_back(data.first(size));
    data = data.subspan(size);
  }
  return blocks;
}

}  // namespace tavix::root
