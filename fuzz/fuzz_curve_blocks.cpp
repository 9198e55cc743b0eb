// Curve blocks as the controller takes them: the input is cut into blocks at
// kBlockMark; the first replaces the slot's chain, the others are appended
// (the first byte of a later block picks replace or append). The chain must
// encode back to exactly the segments taken, and is then sampled across its
// span and at its ends as the tick would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "root/curves/cseg.h"
#include "root/curves/curve_blocks.h"

using namespace tavix;
using namespace tavix::root;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::quiet_logs();
    return true;
  }();
  (void)ready;
  const auto blocks = fuzz::split_parts(fuzz::as_text(data, size), fuzz::kBlockMark, 16);
  CsegChain slot;
  std::vector<std::uint8_t> expected;
  bool first = true;
  for (std::string_view b : blocks) {
    bool replace = first;
    if (!first && !b.empty()) {
      replace = (b.front() & 1) != 0;
      b.remove_prefix(1);
    }
    first = false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    const std::size_t whole = b.size() / kCurveSegmentBytes * kCurveSegmentBytes;
    const bool was_empty = slot.empty();
    if (extractcurve(slot, p, b.size(), replace) != kExtractDone) std::abort();
    if (whole == 0 || replace) {
      expected.assign(p, p + whole);
    } else if (!was_empty) {
      expected.insert(expected.end(), p, p + whole);
    }
  }
  // The chain holds exactly the segments taken, bit for bit.
  const std::vector<std::uint8_t> back = encode_curve(slot.get());
  if (back != expected) std::abort();
  for (const auto& piece : split_curve_blocks(back)) (void)piece;

  const cseg* cache = nullptr;
  for (const cseg* s = slot.get(); s != nullptr; s = s->next) {
    for (const float t : {s->start, s->end, 0.5f * (s->start + s->end)}) {
      (void)cseg_sample(slot.get(), &cache, t);
      (void)cseg_eval(s, static_cast<double>(t));
      (void)calc_algo(slot.get(), t);
    }
  }
  return 0;
}
