#pragma once
// vtrdata: the 120-byte VTR record of vtrs.dbf, 30 int32; the first five are
// the VTR settings, the rest are written as 0.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Vtrdata {
  static constexpr std::size_t kSize = 120;
  // [0] edit delay frames, [1] edit delay ticks, [2] move sync ticks,
  // [3] minimum preroll, [4] servo lock ticks.
  std::array<std::int32_t, 30> values{};

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.values);
  }
};
static_assert(visited_size<Vtrdata>() == Vtrdata::kSize, "every member of Vtrdata is in its visit list");
static_assert(sizeof(Vtrdata) == Vtrdata::kSize);

}  // namespace tavix
