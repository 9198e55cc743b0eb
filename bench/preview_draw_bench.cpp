// DrawFBXModels of a 20,000-point skinned mesh (a grid of quads bent by
// two bones, every point weighted to both) at a new time each call, into
// an offscreen OpenGL context (Mesa's surfaceless EGL, llvmpipe): the
// whole draw, deformation on the processor and immediate-mode vertices,
// against one frame at 60 Hz.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/goals.h"
#include "platform/fbx/fbx_time.h"
#include "sceneexchange/preview_draw.h"
#include "sceneexchange/preview_state.h"
#include "sceneexchange/preview_test_support.h"
#include "sceneexchange/quobel.h"
#include "testing/temp_dir.h"

namespace {

using tavix::quobel::testing::PreviewScene;

// Builds a bent grid as an FBX file, loads it through the preview calls and times two paths over
// it: the whole draw into an offscreen context, and the point deformation alone. Both benchmarks
// get their file from make_scene inside a temporary folder and work on the one shared preview
// state, which they give up with ExitFBXModels after the loop. Time moves on by 1/24 second per
// pass, so the pose has to be worked out anew. Only the draw carries a goal in main.
constexpr int kSide = 142;  // 142 x 142 = 20,164 points

std::string make_scene(const std::filesystem::path& dir) {
  PreviewScene s;
  const long grid = s.model("grid", "Mesh", 0);
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<int>> quads;
  // Points go in row by row, so point (x, y) has index y * kSide + x, which the quads below rely
  // on. Both coordinates run from -71 to 70.
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) points.push_back({x - kSide / 2.0, y - kSide / 2.0, 0.0});
  }
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const int a = y * kSide + x;
      // The corners go round the edge of the quad, not across it: the first one is 0, 1, 143, 142.
      quads.push_back({a, a + 1, a + 1 + kSide, a + kSide});
    }
  }
  const long mesh = s.mesh(grid, points, quads);
  const long root = s.model("root", "LimbNode", 0);
  s.attribute(root, "LimbNode");
  const long tip = s.model("tip", "LimbNode", root, {0, 40, 0});
  s.attribute(tip, "LimbNode");
  s.curve(tip, "Lcl Rotation", "d|Z", {{0, 0}, {240, 90}});
  s.curve(root, "Lcl Rotation", "d|X", {{0, 0}, {240, 30}});
  std::vector<int> idx(points.size());
  std::vector<double> w_root(points.size()), w_tip(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    idx[k] = static_cast<int>(k);
    // The tip's weight rises with height from 0 at y = -71 to 141/142 at y = 70, and the root
    // takes the remainder, so the two sum to 1 at every point.
    w_tip[k] = (points[k][1] + kSide / 2.0) / kSide;
    w_root[k] = 1.0 - w_tip[k];
  }
  const std::array<double, 16> id = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<double, 16> at_tip = id;
  // Element 13 is the y translation, equal to the 40 units by which the tip was placed above the
  // root.
  at_tip[13] = 40;
  const long skin = s.skin(mesh);
  s.cluster(skin, root, idx, w_root, id, id);
  s.cluster(skin, tip, idx, w_tip, id, at_tip);
  const std::string path = (dir / "grid.fbx").string();
  s.save(path);
  return path;
}

void BM_DrawSkinned20k(benchmark::State& state) {
  tavix::testing::TempDir dir;
  tavix::quobel::testing::GlOffscreen gl(512, 512);
  if (!gl.ok()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  LoadFBXScene(make_scene(dir.path()).c_str());
  if (tavix::quobel::preview_state().status != tavix::quobel::kPreviewLoaded) {
    state.SkipWithError("the scene did not load");
    return;
  }
  SetFBXDrawMode(tavix::quobel::kDrawShaded);
  float secs = 0.0f;
  for (auto _ : state) {
    gl.look(100.0);
    secs += 1.0f / 24.0f;
    if (secs > 10.0f) secs = 0.0f;
    DrawFBXModels(secs);
    // OpenGL may only queue the commands, so waiting here puts the drawing itself inside the
    // measured time.
    glFinish();
  }
  state.counters["points"] = kSide * kSide;
  ExitFBXModels();
}
BENCHMARK(BM_DrawSkinned20k)->Unit(benchmark::kMillisecond);

// The processor's share alone: the same mesh's points skinned for a new
// time each call, without OpenGL.
void BM_SkinPoints20k(benchmark::State& state) {
  tavix::testing::TempDir dir;
  LoadFBXScene(make_scene(dir.path()).c_str());
  const tavix::quobel::FBXPreviewState& p = tavix::quobel::preview_state();
  if (p.status != tavix::quobel::kPreviewLoaded) {
    state.SkipWithError("the scene did not load");
    return;
  }
  int grid = -1;
  for (std::size_t k = 0; k < p.scene->nodes.size(); ++k) {
    if (p.scene->nodes[k].name == "grid") grid = static_cast<int>(k);
  }
  tavix::quobel::PointArray points;
  double secs = 0.0;
  for (auto _ : state) {
    // The step past 10 seconds is still used once; the pass after it starts again at 0.
    secs = secs > 10.0 ? 0.0 : secs + 1.0 / 24.0;
    const std::int64_t t = tavix::fbx::seconds_to_ticks(secs);
    const tavix::fbx::Mat4 go = tavix::quobel::node_global_at(p, grid, t);
    tavix::quobel::deform_preview_mesh(p, grid, go, t, points);
    benchmark::DoNotOptimize(points.data());
  }
  ExitFBXModels();
}
BENCHMARK(BM_SkinPoints20k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  // The name must match the registered benchmark, or the goal has no measurement to judge.
  goals.at_most("20,000-point skinned mesh, a new time each draw", "BM_DrawSkinned20k", "time", 16.0, "ms");
  return goals.run(argc, argv);
}
