// Target tracking in the tick: TTruntime of an arm rig (model 1, seven axes)
// whose camera and target come from Cartesian curves under both speed maps
// (mode 0: a Newton solve each), beside the bare inverse of the same poses.
// Goal: the whole tracking step within twice the bare inverse.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/goals.h"
#include "root/curves/axis_eval.h"
#include "root/curves/bezier_path.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/target_tracking.h"

namespace {

using namespace tavix;
using namespace tavix::root;

constexpr int kAxes = 7;
constexpr int kTicks = 500;

struct Move {
  Movedata move{};
  Rigdata rig{};
  Lensdata lens{};
  std::array<Axisdata, kAxes> axes{};
  std::array<CsegChain, kTrackingValues> cart;
  BezPath speed_a, speed_b;
  TrackingMemory mem;
  TrackingContext c;
  std::vector<CartPose> poses;  // the poses of the ticks, for the bare inverse

  Move() {
    install_kinematic_models();
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    rig.set_i32(rig::kModel, 1);
    const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                 rig::kAxisPan,   rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t k = 0; k < kAxes; ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(kword::kArmLengthAtZero, 2.5f);
    rig.set_f32(rig::kLiftPivotOffset, 0.4f);
    rig.set_f32(rig::kCameraHeightAt0, 1.1f);
    rig.set_i32(rig::kTrackingStyle, 1);
    rig.set_i32(rig::kRollMode, 1);
    lens.x_nodal_offset = 0.12f;
    for (Axisdata& a : axes) a.internal_scale = 0.001f;
    move.set_i32(ttw::kTtFlag, 1);
    move.set_i32(ttw::kHorizonMode, 1);
    const float start[6] = {3.0f, 0.0f, 1.3f, 8.0f, 1.0f, 1.0f};
    const float speed[6] = {-0.3f, 0.6f, 0.1f, -0.5f, 1.0f, 0.2f};
    for (std::size_t i = 0; i < 6; ++i) {
      for (int k = 0; k < 4; ++k) {  // four segments a value, as a fitted move
        const float t0 = 0.25f * static_cast<float>(k);
        (void)cart[i].append(cseg_new(t0, 0.25f, start[i] + speed[i] * t0, speed[i], 0.0f, 0.0f));
      }
    }
    // Ease in and out: x is the move's time, y the share travelled.
    auto ease = [](BezPath& p) {
      bezseg a, b;
      a.pt[0] = 0.0f, a.pt[1] = 0.0f, a.out[0] = 0.4f, a.out[1] = 0.0f;
      b.pt[0] = 1.0f, b.pt[1] = 1.0f, b.in[0] = 0.6f, b.in[1] = 1.0f;
      p = BezPath({a, b});
    };
    ease(speed_a);
    ease(speed_b);
    c.move = &move;
    c.rig = &rig;
    c.lens[0] = &lens;
    c.axis = axes;
    c.mem = &mem;
    c.src.cart = cart;
    c.src.speed = {speed_a.head(), speed_b.head()};
    for (int k = 0; k < kTicks; ++k) {
      TrackingPose p{};
      ttpositions(c, static_cast<double>(k) / kTicks, p, kTrackPlay);
      CartPose pose{};
      std::copy_n(p.begin(), pose.size(), pose.begin());
      poses.push_back(pose);
    }
  }
};

void BM_TTruntimeArmRig(benchmark::State& state) {
  Move m;
  std::array<float, kAxes> out{};
  std::array<float, kEvalHeads> focus{};
  TrackingPose pose{};
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TTruntime(m.c, static_cast<double>(k) / kTicks, out, pose, focus, kTrackPlay));
    benchmark::DoNotOptimize(out);
    k = (k + 1) % kTicks;
  }
}
BENCHMARK(BM_TTruntimeArmRig);

void BM_BareInverseArmRig(benchmark::State& state) {
  Move m;
  std::array<float, kAxes> out{};
  int k = 0;
  for (auto _ : state) {
    HeadDistances d{};
    d[0] = 2.0f;
    benchmark::DoNotOptimize(invkine(m.poses[static_cast<std::size_t>(k)], d, out, 0.0f, m.rig, m.lens, {}));
    benchmark::DoNotOptimize(out);
    k = (k + 1) % kTicks;
  }
}
BENCHMARK(BM_BareInverseArmRig);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.ratio_at_most("tracking step against the bare inverse", "BM_TTruntimeArmRig", "time",
                      "BM_BareInverseArmRig", "time", 2.0);
  return goals.run(argc, argv);
}
