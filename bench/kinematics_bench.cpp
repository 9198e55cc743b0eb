// The rig models in the tick: four eight-axis arm rigs, four robots (32 axes
// each), and two
// rigs of eight pan/tilt heads (32 axes), solved from seeded reachable
// poses, each tick the inverse of all of them beside the forward of the same
// axes. Goal: each inverse under 5 microseconds a tick; its ratio to the
// forward is reported.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/goals.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace {

using namespace tavix;
using namespace tavix::root;

constexpr int kRigs = 4;
constexpr int kArmModel = 1;
constexpr int kRobotModel = 11;
constexpr int kPoses = 256;

struct Rig {
  Rigdata rig;
  Lensdata lens;
  std::vector<std::array<float, 8>> axes;
  std::vector<CartPose> poses;
};

std::vector<Rig> make_rigs(int model) {
  install_kinematic_models();
  std::mt19937_64 rng(0x6b696e65);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<Rig> rigs(kRigs);
  for (int r = 0; r < kRigs; ++r) {
    Rig& g = rigs[static_cast<std::size_t>(r)];
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) g.rig.set_i32(slot, -1);
    g.rig.set_i32(rig::kAxisMMPan, -1);
    g.rig.set_i32(rig::kModel, model);
    const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                 rig::kAxisOuterArm, rig::kAxisPan, rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t k = 0; k < 8; ++k) g.rig.set_i32(roles[k], static_cast<std::int32_t>(k));
    g.rig.set_i32(rig::kLiftType, 3);
    g.rig.set_i32(rig::kOuterArmMode, 1);
    g.rig.set_i32(rig::kMasterTrackExtend, r % 2);
    g.rig.set_i32(rig::kRollMode, 3);
    g.rig.set_f32(kword::kArmLengthAtZero, 2.0f);
    g.rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    g.rig.set_f32(rig::kCameraHeightAt0, 1.2f);
    g.lens.x_nodal_offset = 0.15f;
    if (model == kRobotModel) {
      // Track solved on two of the four; the elbow kept below the arm.
      g.rig.set_f32(kword::kArm1Length, 1.0f);
      g.rig.set_f32(kword::kArm2Length, 0.9f);
      g.rig.set_f32(kword::kArm2Offset, 0.1f);
      g.rig.set_i32(rig::kHorizonMode, 3);  // the roll taken from the up point, as asked
    }
    for (int p = 0; p < kPoses; ++p) {
      std::array<float, 8> a{2 * u(rng), 0.6f * u(rng), u(rng), 0.75f + 0.75f * u(rng), 0, 2 * u(rng),
                             0.8f * u(rng), 0.5f * u(rng)};
      if (model == kRobotModel) {
        a[1] = 0.5f + 0.4f * u(rng);  // shoulder
        a[3] = 0.0f;                 // no extend
        a[4] = 0.8f * u(rng);        // elbow
      }
      CartPose pose{};
      (void)fwdkine(a, 3.0f, 0.0f, pose, g.rig, g.lens);
      g.axes.push_back(a);
      g.poses.push_back(pose);
    }
  }
  return rigs;
}

void inverse_four(benchmark::State& state, int model) {
  std::vector<Rig> rigs = make_rigs(model);
  std::size_t i = 0;
  for (auto _ : state) {
    for (Rig& g : rigs) {
      std::array<float, 8> out = g.axes[i];
      float d = 0.0f;
      benchmark::DoNotOptimize(invkine(g.poses[i], d, out, 3.0f, g.rig, g.lens));
      benchmark::DoNotOptimize(out);
    }
    i = (i + 1) % kPoses;
  }
}
// The same with the axes' soft limits, as the tick's tracking passes them:
// wide ones every answer keeps within (the common case), and a pan limit of
// +-1.5 rad that about a quarter of the poses' pans lie beyond, so the head
// is solved again for its other ways to the view.
void inverse_four_limited(benchmark::State& state, int model, float pan_limit) {
  std::vector<Rig> rigs = make_rigs(model);
  std::array<Axisdata, 8> limits{};
  for (Axisdata& a : limits) {
    a.display_scale = a.internal_scale = 1.0f;
    a.min_limit = -100.0f;
    a.max_limit = 100.0f;
  }
  limits[5].min_limit = -pan_limit;
  limits[5].max_limit = pan_limit;
  InverseInputs in;
  in.limits = limits;
  std::size_t i = 0;
  for (auto _ : state) {
    for (Rig& g : rigs) {
      std::array<float, 8> out = g.axes[i];
      HeadDistances d{};
      benchmark::DoNotOptimize(invkine(g.poses[i], d, out, 3.0f, g.rig, g.lens, in));
      benchmark::DoNotOptimize(out);
    }
    i = (i + 1) % kPoses;
  }
}
void BM_InverseFourArmRigsWideLimits(benchmark::State& state) { inverse_four_limited(state, kArmModel, 100.0f); }
BENCHMARK(BM_InverseFourArmRigsWideLimits);
void BM_InverseFourArmRigsPanLimited(benchmark::State& state) { inverse_four_limited(state, kArmModel, 1.5f); }
BENCHMARK(BM_InverseFourArmRigsPanLimited);

void BM_InverseFourArmRigs(benchmark::State& state) { inverse_four(state, kArmModel); }
BENCHMARK(BM_InverseFourArmRigs);
void BM_InverseFourRobots(benchmark::State& state) { inverse_four(state, kRobotModel); }
BENCHMARK(BM_InverseFourRobots);

void forward_four(benchmark::State& state, int model) {
  std::vector<Rig> rigs = make_rigs(model);
  std::size_t i = 0;
  for (auto _ : state) {
    for (Rig& g : rigs) {
      CartPose pose{};
      benchmark::DoNotOptimize(fwdkine(g.axes[i], 3.0f, 0.0f, pose, g.rig, g.lens));
      benchmark::DoNotOptimize(pose);
    }
    i = (i + 1) % kPoses;
  }
}
void BM_ForwardFourArmRigs(benchmark::State& state) { forward_four(state, kArmModel); }
BENCHMARK(BM_ForwardFourArmRigs);
void BM_ForwardFourRobots(benchmark::State& state) { forward_four(state, kRobotModel); }
BENCHMARK(BM_ForwardFourRobots);

// Two rigs of eight heads (32 axes: pan and tilt of each head), every head
// aimed at seeded targets on the subject plane.
struct HeadsRig {
  Rigdata rig;
  Lensdata lens;
  std::vector<std::array<float, 16>> axes;
  std::vector<CartPose> poses;
};

std::vector<HeadsRig> make_heads_rigs() {
  install_kinematic_models();
  std::mt19937_64 rng(0x68656164);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<HeadsRig> rigs(2);
  for (HeadsRig& g : rigs) {
    g.rig.set_i32(rig::kModel, 9);
    g.rig.set_i32(rig::kMasterHead, 0);
    g.rig.set_i32(rig::kMultiHeightAxis, -1);
    for (std::size_t h = 0; h < 8; ++h) {
      g.rig.set_i32(rig::kMultiHeadFirst + h, static_cast<std::int32_t>(2 * h));
      g.rig.set_i32(rig::kMultiHeadFirst + 8 + h, static_cast<std::int32_t>(2 * h + 1));
      g.rig.set_f32(222 + 3 * h, 30.0f * u(rng));  // head position x, y, z
      g.rig.set_f32(223 + 3 * h, 20.0f * u(rng));
      g.rig.set_f32(224 + 3 * h, 8.0f + 2.0f * u(rng));
    }
    for (int p = 0; p < kPoses; ++p) {
      CartPose pose{};
      pose[0] = g.rig.f32(222);
      pose[1] = g.rig.f32(223);
      pose[2] = g.rig.f32(224);
      pose[3] = 20.0f * u(rng);
      pose[4] = 12.0f * u(rng);
      std::array<float, 16> a{};
      float d = 0.0f;
      (void)invkine(pose, d, a, 3.0f, g.rig, g.lens);
      g.axes.push_back(a);
      g.poses.push_back(pose);
    }
  }
  return rigs;
}

void BM_InverseTwoEightHeadRigs(benchmark::State& state) {
  std::vector<HeadsRig> rigs = make_heads_rigs();
  std::size_t i = 0;
  for (auto _ : state) {
    for (HeadsRig& g : rigs) {
      std::array<float, 16> out = g.axes[i];
      HeadDistances d{};
      benchmark::DoNotOptimize(invkine(g.poses[i], d, out, 3.0f, g.rig, g.lens, InverseInputs{}));
      benchmark::DoNotOptimize(out);
      benchmark::DoNotOptimize(d);
    }
    i = (i + 1) % kPoses;
  }
}
BENCHMARK(BM_InverseTwoEightHeadRigs);

void BM_ForwardTwoEightHeadRigs(benchmark::State& state) {
  std::vector<HeadsRig> rigs = make_heads_rigs();
  std::size_t i = 0;
  for (auto _ : state) {
    for (HeadsRig& g : rigs) {
      CartPose pose{};
      benchmark::DoNotOptimize(fwdkine(g.axes[i], 3.0f, 0.0f, pose, g.rig, g.lens));
      benchmark::DoNotOptimize(pose);
    }
    i = (i + 1) % kPoses;
  }
}
BENCHMARK(BM_ForwardTwoEightHeadRigs);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("inverse of four 8-axis arm rigs a tick", "BM_InverseFourArmRigs", "time", 5.0, "us");
  goals.ratio_at_most("inverse against forward (reported)", "BM_InverseFourArmRigs", "time", "BM_ForwardFourArmRigs",
                      "time", 100.0);
  goals.at_most("inverse of four 8-axis arm rigs a tick, wide axis limits", "BM_InverseFourArmRigsWideLimits",
                "time", 5.0, "us");
  goals.at_most("inverse of four 8-axis arm rigs a tick, a quarter beyond the pan limit",
                "BM_InverseFourArmRigsPanLimited", "time", 5.0, "us");
  goals.ratio_at_most("limited inverse against forward (reported)", "BM_InverseFourArmRigsPanLimited", "time",
                      "BM_ForwardFourArmRigs", "time", 100.0);
  goals.at_most("inverse of four robots a tick", "BM_InverseFourRobots", "time", 5.0, "us");
  goals.ratio_at_most("robot inverse against forward (reported)", "BM_InverseFourRobots", "time",
                      "BM_ForwardFourRobots", "time", 100.0);
  goals.at_most("inverse of two 8-head rigs a tick", "BM_InverseTwoEightHeadRigs", "time", 5.0, "us");
  goals.ratio_at_most("8-head inverse against forward (reported)", "BM_InverseTwoEightHeadRigs", "time",
                      "BM_ForwardTwoEightHeadRigs", "time", 100.0);
  return goals.run(argc, argv);
}
