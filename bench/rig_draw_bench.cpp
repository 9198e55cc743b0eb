// One frame of the rig view as the operator watches it during playback:
// the built-in arm rig (its compiled lists, a 10 m track) posed mid-move,
// three cubes, the frustum, a 500-segment move path and the text overlay,
// drawn into a 1920 x 1080 framebuffer of a surfaceless EGL context
// (llvmpipe with two threads, as on the CI machines; glFinish before the
// clock stops). Beside it, one playback tick: the model posed at a move
// time and the frame drawn again. Each figure is the median of 31 frames.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/rig_draw.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_playback.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "testing/gl_offscreen.h"

namespace {

constexpr int kFrames = 31;
constexpr int kWidth = 1920, kHeight = 1080;

template <typename F>
double median_seconds(F&& run) {
  std::array<double, kFrames> t{};
  for (double& s : t) {
    const auto start = std::chrono::steady_clock::now();
    run();
    glFinish();
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::nth_element(t.begin(), t.begin() + kFrames / 2, t.end());
  return t[kFrames / 2];
}

// The built-in arm rig mid-move, its lists compiled, the frame's inputs:
// a helix of 500 segments for the path.
tavix::rigview::RigFrameInputs set_up_rig() {
  using namespace tavix;
  Rigdata& r = setup::rig_active();
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kSubType, 0);
  for (std::size_t a = rig::kAxisTrack; a <= rig::kAxisNorthSouth; ++a) r.set_i32(a, static_cast<int>(a - 1));
  rigview::RigViewModel& m = rigview::rig_view_model();
  m.rig_type = 1;
  m.track_min = 0, m.track_max = 1000, m.jib_length = 300, m.extend_max = 100, m.outer_arm_top = 151.1f;
  m.lift_min = 10, m.lift_max = 60, m.lift_pivot_radius = 60, m.back_length = 40, m.lift_constant = 10;
  m.outer_arm_length = 60;
  m.track_pos = 500, m.lift_pos = 35, m.rotate_pos = 30, m.extend_pos = 40, m.pan_pos = 20, m.tilt_pos = -15;
  rigview::build_rig_part_sets();
  storage::DrawRigSettings& ds = storage::draw_rig_settings();
  ds.show_frustum = 1, ds.camera_arrows = 1, ds.show_framecount = 1, ds.show_filename = 1;
  ds.near_clipping = 20, ds.far_clipping = 60000, ds.vertical_fov = 50;
  rigview::RigFrameInputs in;
  in.rig = r;
  in.show_path = 1;
  in.plot_segs = 500;
  in.move_frames = 250;
  in.cart_mode = 1;
  in.run_cart = [](int i, float t, float& out) {
    const float a = 6.2831853f * 2 * t;
    out = i % 3 == 0 ? 3 * std::cos(a) : i % 3 == 1 ? 3 * std::sin(a) : 1 + t;
    return true;
  };
  return in;
}

void install_scene(const tavix::rigview::RigFrameInputs& in) {
  tavix::rigview::RigViewSeams& v = tavix::rigview::rig_view_seams();
  v.draw_rig = [in] { tavix::rigview::draw_rig_frame(in); };
  v.draw_scene_cube = [](int cube, int) {
    tavix::rigview::set_material_colour(cube == 0 ? 1.0f : 0.0f, cube == 1 ? 1.0f : 0.0f, cube == 2 ? 1.0f : 0.0f, 0);
    tavix::rigview::draw_box(100, 150, 100, 300.0f * static_cast<float>(cube), 0, 400);
  };
}

void BM_RigViewFrame(benchmark::State& state) {
  tavix::testing::GlOffscreen gl(kWidth, kHeight);
  if (!gl.ok()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  install_scene(set_up_rig());
  for (auto _ : state) state.SetIterationTime(median_seconds([] { tavix::rigview::draw_rig_scene(kWidth, kHeight); }));
}

void BM_PlaybackTick(benchmark::State& state) {
  tavix::testing::GlOffscreen gl(kWidth, kHeight);
  if (!gl.ok()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  install_scene(set_up_rig());
  tavix::rigview::reset_playback_link();
  float t = 0;
  for (auto _ : state) {
    state.SetIterationTime(median_seconds([&] {
      t = t >= 1 ? 0 : t + 0.01f;
      tavix::rigview::rig_view_set_frame(t);
      tavix::rigview::draw_rig_scene(kWidth, kHeight);
    }));
  }
}

BENCHMARK(BM_RigViewFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackTick)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "2", 0);
  tavix::set_log_verbosity(0);
  tavix::bench::Goals goals;
  goals.at_most("Rig view frame, built-in arm rig at 1920 x 1080 (median)", "BM_RigViewFrame/manual_time", "time",
                16.7, "ms");
  goals.at_most("Playback tick: pose and frame (median)", "BM_PlaybackTick/manual_time", "time", 40, "ms");
  return goals.run(argc, argv);
}
