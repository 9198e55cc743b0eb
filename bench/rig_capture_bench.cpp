// The rig view's movie: the built-in arm rig (its compiled lists) with the
// three scene cubes, stepped through a move and captured at 640 x 480:
// each frame posed, drawn into the capture's framebuffer of a surfaceless
// EGL context, read back and written to the movie, uncompressed and as
// Motion JPEG. A figure is the median time of one such frame over 31; at
// 30 frames a second a frame must take under 33 ms for the capture to run
// at least in real time.

#include <benchmark/benchmark.h>

#include "bench/goals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/log.h"
#include "common/rigdata.h"
#include "operator/rigview/rig_capture.h"
#include "operator/rigview/rig_draw.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "testing/gl_offscreen.h"

namespace {

// Films a posed rig and three cubes into a movie file and reports the median time per frame, once
// for each codec. set_up_scene fills the shared rig record, view model, draw settings and cubes,
// and connects the drawing hooks that the capture goes through. capture then writes one whole
// movie per iteration and takes its timing from the callback that capture_frames makes for the
// frames. The figures are handed over as manual time, so the library's own clock plays no part in
// them.
constexpr int kFrames = 31;
constexpr int kWidth = 640, kHeight = 480;

void set_up_scene() {
  using namespace tavix;
  Rigdata& r = setup::rig_active();
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kSubType, 0);
  // Each key gets the axis number one below its own index, so no two keys share an axis.
  for (std::size_t a = rig::kAxisTrack; a <= rig::kAxisNorthSouth; ++a) r.set_i32(a, static_cast<int>(a - 1));
  rigview::RigViewModel& m = rigview::rig_view_model();
  m.rig_type = 1;
  m.track_min = 0, m.track_max = 1000, m.jib_length = 300, m.extend_max = 100, m.outer_arm_top = 151.1f;
  m.lift_min = 10, m.lift_max = 60, m.lift_pivot_radius = 60, m.back_length = 40, m.lift_constant = 10;
  m.outer_arm_length = 60;
  // Track, lift and extension all lie inside the limits set above, for example lift 35 between 10
  // and 60.
  m.track_pos = 500, m.lift_pos = 35, m.rotate_pos = 30, m.extend_pos = 40, m.pan_pos = 20, m.tilt_pos = -15;
  // Comes after the dimensions are filled in, so anything it takes from the model belongs to this
  // rig.
  rigview::build_rig_part_sets();
  storage::DrawRigSettings& ds = storage::draw_rig_settings();
  ds.show_frustum = 1, ds.camera_arrows = 1, ds.show_framecount = 1;
  ds.near_clipping = 20, ds.far_clipping = 60000, ds.vertical_fov = 50;
  rigview::RigFrameInputs in;
  in.rig = r;
  rigview::RigViewSeams& v = rigview::rig_view_seams();
  v.draw_rig_scene = [](int w, int h) { rigview::draw_rig_scene(w, h); };
  // The inputs are captured by copy because the hook outlives this function and its local
  // variable.
  v.draw_rig = [in] { rigview::draw_rig_frame(in); };
  v.draw_scene_cube = [](int cube, int base) { rigview::scene_cubes()[static_cast<std::size_t>(cube)].DrawNamed(base); };
  for (std::size_t i = 0; i < 3; ++i) {
    rigview::SceneCube& c = rigview::scene_cubes()[i];
    c.SetSize(100, 150, 100);
    // The cubes stand at 0, 300 and 600, further apart than their longest side of 150, so they do
    // not overlap.
    c.SetPosition(300.0f * static_cast<float>(i), 0, 400);
    c.SetColour(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
    c.SetVisible(true);
  }
  rigview::scene_cubes()[1].Select(true);
}

void capture(benchmark::State& state, tavix::devices::AviCodec codec) {
  tavix::testing::GlOffscreen gl(64, 64);
  if (!gl.ok()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  // Done only once the context is known to be there, so a machine without one skips before any
  // shared state is changed.
  set_up_scene();
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("rig_capture_bench_" + std::to_string(::getpid()) + ".avi")).string();
  for (auto _ : state) {
    // A new writer for each movie; file name, rate and size have to be set before InitEngine opens
    // it with the codec.
    tavix::devices::AviWriter w;
    w.SetFileName(path);
    w.SetRate(30);
    w.SetBitmapHeaderFromSize(kWidth, kHeight);
    if (w.InitEngine(codec) != 0) {
      state.SkipWithError(w.GetLastError().c_str());
      return;
    }
    std::array<double, kFrames> t{};
    auto last = std::chrono::steady_clock::now();
    (void)tavix::rigview::capture_frames(w, kFrames, 0, 300, [&](int i) {
      const auto now = std::chrono::steady_clock::now();
      // The gap between two callbacks covers one frame's whole path, from posing to writing. The
      // first gap also holds the start of the capture, which the median shrugs off.
      t[static_cast<std::size_t>(i)] = std::chrono::duration<double>(now - last).count();
      last = now;
      return true;
    });
    (void)w.ReleaseEngine();
    // Puts the middle value at index 31 / 2 = 15, with 15 frames on either side; a full sort is
    // not needed.
    std::nth_element(t.begin(), t.begin() + kFrames / 2, t.end());
    state.SetIterationTime(t[kFrames / 2]);
  }
  std::filesystem::remove(path);
}

void BM_CaptureUncompressed(benchmark::State& state) { capture(state, tavix::devices::AviCodec::Uncompressed); }
void BM_CaptureMotionJpeg(benchmark::State& state) { capture(state, tavix::devices::AviCodec::MotionJpeg); }

// The count is fixed because the reported time is one frame while an iteration costs a whole
// movie, and the library would otherwise choose far too many. Three movies make 93 frames for each
// codec.
BENCHMARK(BM_CaptureUncompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CaptureMotionJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Limits Mesa's llvmpipe to two drawing threads unless the environment already says otherwise;
  // it must be set before a context is created.
  setenv("LP_NUM_THREADS", "2", 0);
  tavix::set_log_verbosity(0);
  tavix::bench::Goals goals;
  // The library adds the fixed iteration count and the manual time to the benchmark's name, so
  // this text must change along with the registration.
  goals.at_most("Capture frame 640 x 480, uncompressed (median)", "BM_CaptureUncompressed/iterations:3/manual_time",
                "time", 33, "ms");
  goals.at_most("Capture frame 640 x 480, Motion JPEG (median)", "BM_CaptureMotionJpeg/iterations:3/manual_time",
                "time", 33, "ms");
  return goals.run(argc, argv);
}
