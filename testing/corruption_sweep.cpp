/*
 * Calls back once per damaged variant, before returning. Cuts are views of the caller's bytes and
 * patches are made in a private copy, so the input never changes.
 */
#include "testing/corruption_sweep.h"

#include <algorithm>

namespace tavix::testing {

void for_each_cut(std::span<const std::uint8_t> file, const DamagedFile& fn, std::size_t step) {
  // A step of 0 would leave n at 0 for ever.
  if (step == 0) step = 1;
  for (std::size_t n = 0; n < file.size(); n += step) {
    fn(file.first(n), "cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
  }
}

void for_each_patch(std::span<const std::uint8_t> file, std::size_t first, std::size_t last, const DamagedFile& fn,
                    const std::vector<std::uint8_t>& values) {
  std::vector<std::uint8_t> copy(file.begin(), file.end());
  last = std::min(last, copy.size());
  for (std::size_t at = first; at < last; ++at) {
    const std::uint8_t orig = copy[at];
    std::vector<std::uint8_t> tries = values;
    // This one always differs from the original.
    tries.push_back(static_cast<std::uint8_t>(~orig));
    for (std::uint8_t v : tries) {
      if (v == orig) continue;
      copy[at] = v;
      fn(copy, "byte " + std::to_string(at) + " set to " + std::to_string(v));
    }
    // Restored so that one byte at most is wrong per call.
    copy[at] = orig;
  }
}

}  // namespace tavix::testing
