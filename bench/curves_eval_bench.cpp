// One controller tick's curve work: 32 axes, each a fitted move curve of
// quintic segments downloaded as the controller takes it (encoded to the
// wire form and read back by extractcurve), sampled (position, velocity,
// acceleration) at the move clock through each axis's segment cache. Goals:
// played in order, all 32 axes under 5 microseconds a tick at every curve
// length; at a random time each tick (a jump, a browse, a go-to), all 32
// axes under 1 microsecond. Exits 1 when a goal is missed.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "root/curves/cseg.h"
#include "root/curves/curve_blocks.h"

namespace {

using tavix::root::cseg;
using tavix::root::CsegChain;

constexpr int kAxes = 32;

CsegChain fitted_curve(std::mt19937_64& rng, int segments) {
  std::uniform_real_distribution<float> val(-1.0f, 1.0f);
  const float dt = 1.0f / static_cast<float>(segments);
  float p = val(rng), v = val(rng), a = val(rng);
  CsegChain chain;
  cseg* tail = nullptr;
  for (int i = 0; i < segments; ++i) {
    const float p1 = val(rng), v1 = val(rng), a1 = val(rng);
    const float t0 = dt * static_cast<float>(i);
    if (!tail) {
      chain = tavix::root::cseg_append(t0, t0 + dt, p, v, a, p1, v1, a1);
      tail = chain.get();
    } else {
      tail = tavix::root::cseg_append(t0, t0 + dt, p, v, a, p1, v1, a1, tail);
    }
    p = p1;
    v = v1;
    a = a1;
  }
  return chain;
}

// The curve as the controller holds it after the download.
CsegChain move_curve(std::mt19937_64& rng, int segments) {
  const CsegChain fitted = fitted_curve(rng, segments);
  const std::vector<std::uint8_t> wire = tavix::root::encode_curve(fitted.get());
  CsegChain slot;
  if (tavix::root::extractcurve(slot, wire.data(), wire.size(), true) != tavix::root::kExtractDone) std::abort();
  return slot;
}

void BM_TickAllAxes(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  std::mt19937_64 rng(42);
  std::vector<CsegChain> curves;
  for (int i = 0; i < kAxes; ++i) curves.push_back(move_curve(rng, segments));
  std::array<const cseg*, kAxes> caches{};
  // A 60-second move at 50 ticks a second: the move clock steps 1/3000.
  const float step = 1.0f / 3000.0f;
  float t = 0.0f;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kAxes; ++i) {
      const auto s = tavix::root::cseg_sample(curves[static_cast<std::size_t>(i)].get(),
                                              &caches[static_cast<std::size_t>(i)], t);
      sum += s.position + s.velocity + s.acceleration;
    }
    benchmark::DoNotOptimize(sum);
    t += step;
    if (t > 1.0f) t = 0.0f;
  }
  state.SetLabel("32 axes per iteration");
}
BENCHMARK(BM_TickAllAxes)->Arg(16)->Arg(256)->Arg(4096);

// The worst case for the cache: every tick jumps to a random time.
void BM_TickAllAxesRandomTimes(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<CsegChain> curves;
  for (int i = 0; i < kAxes; ++i) curves.push_back(move_curve(rng, 256));
  std::array<const cseg*, kAxes> caches{};
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  std::vector<float> times(1024);
  for (float& x : times) x = time(rng);
  std::size_t k = 0;
  for (auto _ : state) {
    const float t = times[k++ & 1023];
    double sum = 0.0;
    for (int i = 0; i < kAxes; ++i) {
      sum += tavix::root::cseg_sample(curves[static_cast<std::size_t>(i)].get(),
                                      &caches[static_cast<std::size_t>(i)], t)
                 .position;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TickAllAxesRandomTimes);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  for (const char* n : {"16", "256", "4096"}) {
    goals.at_most(std::string("32 axes in order, ") + n + " segments", std::string("BM_TickAllAxes/") + n, "time", 5.0,
                  "us");
  }
  goals.at_most("32 axes at random times, 256 segments", "BM_TickAllAxesRandomTimes", "time", 1.0, "us");
  return goals.run(argc, argv);
}
