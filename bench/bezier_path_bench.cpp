// The arc-length curve of a camera path as the build-curves command makes
// it: a 200-node bezier path of random points and handles measured by
// adaptive integration into its lookup curve. Goal: under 20 ms. Exits 1
// when the goal is missed.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/goals.h"
#include "root/curves/bezier_path.h"

namespace {

using tavix::root::bezseg;

tavix::root::BezPath random_path(int nodes) {
  std::mt19937_64 rng(47);
  std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
  std::uniform_real_distribution<float> handle(-2.0f, 2.0f);
  std::vector<bezseg> v(static_cast<std::size_t>(nodes));
  for (bezseg& n : v) {
    for (int i = 0; i < 3; ++i) {
      n.pt[i] = coord(rng);
      const float h = handle(rng);
      n.in[i] = n.pt[i] - h;
      n.out[i] = n.pt[i] + h;
    }
  }
  return tavix::root::BezPath(std::move(v));
}

void BM_Bez2cseg200(benchmark::State& state) {
  tavix::root::BezPath path = random_path(200);
  std::vector<float> distances;
  tavix::root::CsegChain curve;
  for (auto _ : state) {
    tavix::root::CsegChain built = tavix::root::bez2cseg(path, curve, distances);
    if (!built) state.SkipWithError("no curve");
    curve = std::move(built);
    benchmark::DoNotOptimize(curve.get());
  }
}
BENCHMARK(BM_Bez2cseg200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("arc-length curve of a 200-node path", "BM_Bez2cseg200", "time", 20.0, "ms");
  return goals.run(argc, argv);
}
