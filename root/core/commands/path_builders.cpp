#include "root/core/commands/path_builders.h"

#include <bit>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix::root {

namespace {

float cp_at(const BezierRecord& r, int handle, int axis) {
  return std::bit_cast<float>(load_u32le(r.data() + bezwire::kCp + 4 * (3 * handle + axis)));
}

CsegChain build_bezier(std::span<BezierRecord> records, CsegChain& old, std::vector<float>& distances) {
  BezPath path = bezpath_of(records);
  CsegChain built = bez2cseg(path, old, distances);
  if (!built) return built;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(path[i].seglen));
    store_u32le(records[i].data() + bezwire::kSeglen, static_cast<std::uint32_t>(bits));
    store_u32le(records[i].data() + bezwire::kSeglen + 4, static_cast<std::uint32_t>(bits >> 32));
  }
  return built;
}

CsegChain build_cartesian(cseg* x, const cseg* y, const cseg* z) {
  CsegChain none;
  return buildcurvecseg(x, y, z, none);
}

}  // namespace

BezPath bezpath_of(std::span<const BezierRecord> records) {
  std::vector<bezseg> nodes(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (int a = 0; a < 3; ++a) {
      nodes[i].in[a] = cp_at(records[i], 0, a);
      nodes[i].pt[a] = cp_at(records[i], 1, a);
      nodes[i].out[a] = cp_at(records[i], 2, a);
    }
  }
  return BezPath(std::move(nodes));
}

void install_path_curve_builders(PathCurveBuilders& b) {
  b.bez2cseg = &build_bezier;
  b.buildcurvecseg = &build_cartesian;
}

}  // namespace tavix::root
