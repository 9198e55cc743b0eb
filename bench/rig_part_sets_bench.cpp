// The rig view's "Rebuild", a click the operator waits on: the built-in arm
// rig's lists compiled from code, and a robot's part set read from binary
// STL files of 300,000 triangles in all, each compiled into real display
// lists in a surfaceless EGL context (glFinish before the clock stops).
// Each figure is the median of nine rebuilds.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "testing/gl_offscreen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRebuilds = 9;
constexpr int kTriangles = 300000;

// Each timing ends after glFinish, so drawing work still queued in the driver counts towards the
// run that issued it. nth_element only puts the middle value in place, which is enough here: with
// nine samples, index 4 has four at or below it and four at or above.
template <typename F>
double median_seconds(F&& run) {
  std::array<double, kRebuilds> t{};
  for (double& s : t) {
    const auto start = std::chrono::steady_clock::now();
    run();
    glFinish();
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::nth_element(t.begin(), t.begin() + kRebuilds / 2, t.end());
  return t[kRebuilds / 2];
}

// Binary STL layout: an 80-byte header, a little-endian count, then 50 bytes a triangle (twelve
// floats and a two-byte attribute). 37,500 triangles make 84 + 50 * 37,500 = 1,875,084 bytes.
void write_stl(const fs::path& p, int triangles) {
  std::string b(80, 'b');
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  const auto f32 = [&](float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    u32(u);
  };
  u32(static_cast<std::uint32_t>(triangles));
  for (int i = 0; i < triangles; ++i) {
    // Triangles lie on a flat grid 1000 to a row, so none coincide: number 37,499 starts at x 499,
    // y 37.
    const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
    for (const float f : {0.f, 0.f, 1.f, x, y, 0.f, x + 1, y, 0.f, x, y + 1, 0.f}) f32(f);
    b += std::string(2, '\0');
  }
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The first call writes the files and later calls return the same path, so writing stays outside
// the timed rebuilds. The process id in the name keeps concurrent runs apart.
const fs::path& models() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("tavix_rig_part_sets_bench_" + std::to_string(::getpid()));
    const char* parts[] = {"Base", "Rotate", "Arm1", "Arm2", "Pan", "Tilt", "Roll"};
    // Seven parts and the camera make eight files of 37,500 triangles, 300,000 together.
    for (const char* p : parts) {
      write_stl(d / "Rigs" / "StaubliRX60" / (std::string("StaubliRx60") + p + ".stl"), kTriangles / 8);
    }
    write_stl(d / "Cameras" / "RedOne.stl", kTriangles / 8);
    return d;
  }();
  return dir;
}

void rig(int type, int kmodel) {
  tavix::Rigdata& r = tavix::setup::rig_active();
  r.set_i32(tavix::rig::kModel, type);
  r.set_i32(tavix::rig::kSubType, kmodel);
  // -1 leaves every role from track to north-south without an axis; the bound is inclusive.
  for (std::size_t a = tavix::rig::kAxisTrack; a <= tavix::rig::kAxisNorthSouth; ++a) r.set_i32(a, -1);
}

void BM_RebuildBuiltinArmRig(benchmark::State& state) {
  tavix::testing::GlOffscreen gl(64, 64);
  if (!gl.ok()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  rig(1, 0);
  tavix::rigview::RigViewModel& m = tavix::rigview::rig_view_model();
  m.track_min = 0, m.track_max = 500, m.jib_length = 300, m.extend_max = 100, m.outer_arm_top = 151.1f;
  m.lift_min = 10, m.lift_max = 60;
  for (auto _ : state) state.SetIterationTime(median_seconds([] { tavix::rigview::build_rig_part_sets(); }));
  // A presence mark, not a count: 31 when list 31 exists after the rebuilds, otherwise 0. The
  // query needs the context, so gl must still be alive here.
  state.counters["lists"] = glIsList(31) ? 31 : 0;
}

void BM_RebuildStlModelSet(benchmark::State& state) {
  tavix::testing::GlOffscreen gl(64, 64);
  if (!gl.ok()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  // path::string() gives no trailing separator here, hence the added slash.
  tavix::storage::main_settings().ModelsDir = models().string() + "/";
  rig(11, 10);
  for (auto _ : state) state.SetIterationTime(median_seconds([] { tavix::rigview::build_rig_part_sets(); }));
  state.counters["triangles"] = kTriangles;
  // Without this check, a rebuild that compiled no pan list could pass as a very fast one.
  if (!glIsList(224)) state.SkipWithError("the pan list was not compiled");
}

BENCHMARK(BM_RebuildBuiltinArmRig)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildStlModelSet)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::set_log_verbosity(0);
  tavix::bench::Goals goals;
  // UseManualTime appends /manual_time to the benchmark's name, so the goal has to carry that
  // suffix to match.
  goals.at_most("\"Rebuild\" of the built-in arm rig (median)", "BM_RebuildBuiltinArmRig/manual_time",
                "time", 50, "ms");
  goals.at_most("\"Rebuild\" of a 300,000-triangle STL part set (median)",
                "BM_RebuildStlModelSet/manual_time", "time", 1000, "ms");
  const int rc = goals.run(argc, argv);
  // With an error_code, remove_all reports failure without throwing, so a failed cleanup leaves
  // the goals' result unchanged.
  std::error_code ec;
  fs::remove_all(models(), ec);
  return rc;
}
