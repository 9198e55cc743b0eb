// Target tracking inside a real Keldrun: bezier paths downloaded as the
// operator program sends them and their arc-length curves built by the
// controller's own builders; a tracking move of an arm rig shot on dummy
// axes, the axes following the pose its Cartesian curves give.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "common/bezier_wire.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/axis_types.h"
#include "common/blank.h"
#include "common/cartdata.h"
#include "common/movedata.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

class KeldrunTracking : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
    const std::int32_t axes = 2;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  }
  // A straight path along x through the points, handles a third of the way
  // to the neighbours, as one block of records.
  static std::vector<std::uint8_t> straight_path(const std::vector<float>& xs) {
    std::vector<std::uint8_t> block(xs.size() * bezwire::kSize, 0);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      std::uint8_t* r = block.data() + i * bezwire::kSize;
      const float back = i > 0 ? (xs[i] - xs[i - 1]) / 3 : 0.0f;
      const float ahead = i + 1 < xs.size() ? (xs[i + 1] - xs[i]) / 3 : 0.0f;
      store_f32le(r + bezwire::kCp + 0, xs[i] - back);
      store_f32le(r + bezwire::kCp + 12, xs[i]);
      store_f32le(r + bezwire::kCp + 24, xs[i] + ahead);
      store_f32le(r + bezwire::kPathlen, static_cast<float>(i));
    }
    return block;
  }

};

TEST_F(KeldrunTracking, FairedTrackingMoveBuildsItsPathCurves) {
  Movedata m{};
  m.set_i32(mvd::target_tracking, 1);
  m.set_i32(248, 1);  // faired: the paths come from the bezier paths
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  for (std::uint8_t p = 0; p < 3; ++p) {
    const auto block = straight_path({0.0f, 1.0f, 4.0f});
    ASSERT_EQ(ask(CMD_SET_BEZIER_PATH, static_cast<std::uint8_t>(0xE0 | p), block.data(), block.size()).status, E_OK);
  }
  EXPECT_EQ(ask(CMD_BUILD_CURVES, 0, nullptr, 0).status, E_OK) << proc->console();
  // A path of one point has no length to measure: refused.
  const auto lone = straight_path({2.0f});
  ASSERT_EQ(ask(CMD_SET_BEZIER_PATH, 0xE0 | 1, lone.data(), lone.size()).status, E_OK);
  EXPECT_NE(ask(CMD_BUILD_CURVES, 0, nullptr, 0).status, E_OK);
}

// An arm rig (model 1) on seven dummy axes, every axis tracked; a move of
// three tracking waypoints given as Cartesian curves of the camera and the
// target, shot through the real process.
class KeldrunTrackingShot : public tavix::testing::KeldrunProcessTest {
 protected:
  static constexpr int kAxes = 7;
  static constexpr float kScale = 0.001f;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
    for (std::size_t w = 0; w < Rigdata::kFieldCount; ++w) rig.set_i32(w, 0);
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kCartIndex3Axis, -1);
    for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
    rig.set_i32(rig::kModel, 1);
    const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                 rig::kAxisPan,   rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t k = 0; k < std::size(roles); ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(kword::kArmLengthAtZero, 2.5f);
    rig.set_f32(rig::kLiftPivotOffset, 0.4f);
    rig.set_f32(rig::kCameraHeightAt0, 1.1f);
    lens.x_nodal_offset = 0.12f;
  }
  // A Cartesian value through three waypoints at move times 0, 0.5 and 1.
  static CsegChain through(float a, float b, float c) {
    CsegChain chain;
    (void)chain.append(cseg_new(0.0f, 0.5f, a, 2.0f * (b - a), 0.0f, 0.0f));
    (void)chain.append(cseg_new(0.5f, 0.5f, b, 2.0f * (c - b), 0.0f, 0.0f));
    return chain;
  }
  // The camera and target of the rig at these axis positions, the target
  // 4 m ahead.
  CartPose pose_of(const std::vector<float>& axes) {
    reset_kinematic_models();
    install_kinematic_models();
    CartPose p{};
    Rigdata r = rig;
    EXPECT_EQ(fwdkine(axes, 4.0f, 0.0f, p, r, lens), 0);
    reset_kinematic_models();
    return p;
  }
  // Three waypoints the rig reaches, at axis positions of its own.
  std::array<CartPose, 3> reachable() {
    return {pose_of({0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}), pose_of({0.4f, 0.1f, 0.2f, 0.0f, 0.15f, 0.05f, 0.0f}),
            pose_of({0.9f, 0.05f, 0.35f, 0.0f, 0.3f, -0.05f, 0.0f})};
  }
  // Everything up to a move prepared; returns the preparation's status.
  std::int16_t prepare(const std::array<CartPose, 3>& way) {
    const std::int32_t axes = kAxes + (controlled_x_ ? 1 : 0);
    EXPECT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
    for (int a = 0; a < kAxes; ++a) {
      Axisdata d = testing::run_axis(300.0f);
      d.type = kTypeTargetTracking;
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      EXPECT_TRUE(encode_axisdata(d, bytes));
      EXPECT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
    EXPECT_TRUE(encode_rigdata(rig, rig_bytes));
    EXPECT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
    std::vector<std::uint8_t> lens_bytes(Lensdata::kSize);
    EXPECT_TRUE(encode_lensdata(lens, lens_bytes));
    EXPECT_EQ(ask(CMD_SET_LENS_DATA, 0xE0, lens_bytes.data(), lens_bytes.size()).status, E_OK);
    const float tick_ms = 20.0f;
    EXPECT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
    // Camera and target through three waypoints each.
    for (std::size_t c = 0; c < 6; ++c) cart[c] = through(way[0][c], way[1][c], way[2][c]);
    for (int c = 0; c < 6; ++c) {
      const auto b = testing::curve_download(cart[static_cast<std::size_t>(c)]);
      EXPECT_EQ(ask(CMD_SET_CART_CURVES, static_cast<std::uint8_t>(0xE0 | c), b.data(), b.size()).status, E_OK);
    }
    if (controlled_x_) {
      // Axis 7, outside the rig, plays a steady move of its own and controls
      // the camera's X, added to its curve (mimic state 2).
      Axisdata d = testing::run_axis(300.0f);
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      EXPECT_TRUE(encode_axisdata(d, bytes));
      EXPECT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0 | kController, bytes.data(), bytes.size()).status, E_OK);
      const float ramp[8] = {0.0f, 1.0f, 0.0f, kControllerTravel, 0.0f, 0.0f, 0.0f, 0.0f};
      EXPECT_EQ(ask(CMD_SET_AXIS_CURVES, 0xE0 | kController, ramp, sizeof ramp).status, E_OK);
      Cartdata x{};
      x.max_limit = x.min_limit = blank_float();
      x.mimic_controller = kController;
      x.mimic_type = 1;  // position
      x.handwheel_scaling = kMetresPerCount;
      std::vector<std::uint8_t> xb(Cartdata::kSize);
      EXPECT_TRUE(encode_cartdata(x, xb));
      EXPECT_EQ(ask(CMD_SET_CART_DATA, 0xE0, xb.data(), xb.size()).status, E_OK);
      const std::int16_t adding = 2;
      EXPECT_EQ(ask(CMD_SET_CART_MIMIC_STATE, 0x40, &adding, sizeof adding).status, E_OK) << proc->console();
    }
    Movedata m{};
    m.set_f32(4, 1.0f);      // end
    m.set_f32(8, 4.0f);      // the move's length, seconds
    m.set_f32(16, 25.0f);    // fps
    m.set_f32(20, 25.0f);
    m.set_f32(48, 100.0f);   // move frames
    m.set_i32(556, 2);
    m.set_f32(472, 1.0f);    // go-to factor
    m.set_i32(mvd::target_tracking, 1);  // camera and target points
    m.set_i32(156, 1);                   // the roll kept at 0
    const std::int16_t status = ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status;
    return status != E_OK ? status : ask(CMD_PREPARE_RUN, 0).status;
  }
  struct Info {
    std::int16_t state;
    std::int32_t ncycles, total;
    float rtime;
  };
  Info info() {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    auto f = [&](int k) { return std::bit_cast<float>(load_u32le(r.value + 4 * k)); };
    if (r.value_size < 52) return {-1, 0, 0, 0.0f};
    return {static_cast<std::int16_t>(f(0)), static_cast<std::int32_t>(f(12)), static_cast<std::int32_t>(f(7)), f(1)};
  }
  std::vector<std::int32_t> readings() {
    std::vector<std::int32_t> d;
    for (std::int16_t a = 0; a < kAxes + (controlled_x_ ? 1 : 0); ++a) {
      const HostReply r = ask(CMD_GET_AXIS_POSITION, 0x40, &a, sizeof a);
      if (r.value_size < 4) return {};
      d.push_back(static_cast<std::int32_t>(std::lround(std::bit_cast<float>(load_u32le(r.value)) / kScale)));
    }
    return d;
  }
  bool wait_state(std::int16_t want) {
    for (int k = 0; k < 2000; ++k) {
      if (info().state == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The test's own inverse of the pose the curves give at move time t, from
  // where the axes stand (units per axis; the rig keeps its track where it
  // is and no axis but the rig's has a curve, so every axis starts at 0).
  std::vector<float> expected_at(double t, Rigdata& r, float x_added = 0.0f) {
    CartPose p{};
    for (std::size_t c = 0; c < 6; ++c) {
      const cseg* none = nullptr;
      const cseg* seg = cseg_find(cart[c].get(), &none, static_cast<float>(t));
      p[c] = seg ? static_cast<float>(cseg_eval(seg, t)) : 0.0f;
    }
    p[0] += x_added;
    viewangles(p, r, lens, false, 0);
    std::vector<float> axes(kAxes, 0.0f);
    HeadDistances heads{};
    heads[0] = 2.0f;
    InverseInputs in;
    EXPECT_EQ(invkine(p, heads, axes, 0.0f, r, lens, in), 0) << "move time " << t;
    return axes;
  }

  // Sample ticks of the shoot: a sample counts when nothing moved between
  // the run information before and after two readings (a tick counts its
  // ticks first and moves its clock and demands later); a tick's last
  // sample is kept.
  std::map<std::int32_t, std::pair<float, std::vector<std::int32_t>>> shoot() {
    std::map<std::int32_t, std::pair<float, std::vector<std::int32_t>>> shot;
    const std::int16_t op = RUNOP_EXECUTE;
    EXPECT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &op, sizeof op).status, E_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const Info a = info();
      const std::vector<std::int32_t> d = readings();
      const std::vector<std::int32_t> d2 = readings();
      const Info b = info();
      const bool still = a.total == b.total && a.state == b.state && a.ncycles == b.ncycles && a.rtime == b.rtime;
      if (a.state == rs::R_RUNN && still && d == d2) shot[a.ncycles] = {a.rtime, d};
      if (b.state == rs::R_STOP || b.state == rs::R_IDLE) break;
    }
    return shot;
  }
  // The rig record as the controller holds it once the move is downloaded:
  // its run-time words copied from the move (tracking style from the
  // tracking word, roll and horizon modes from the horizon word), the flip
  // override set at start-up.
  Rigdata rig_as_run() const {
    Rigdata r = rig;
    r.set_i32(rig::kTrackingStyle, 1);
    r.set_i32(rig::kRollMode, 1);
    r.set_i32(rig::kHorizonMode, 1);
    r.set_i32(kword::kFlipOverride, 1);
    return r;
  }

  static constexpr std::uint8_t kController = kAxes;
  static constexpr float kControllerTravel = 500.0f;  // counts over the move
  static constexpr float kMetresPerCount = 0.001f;
  bool controlled_x_ = false;
  Rigdata rig{};
  Lensdata lens{};
  std::array<CsegChain, 6> cart;
};

TEST_F(KeldrunTrackingShot, TheArmFollowsThePoseOfItsCurvesTickByTick) {
  ASSERT_EQ(prepare(reachable()), E_OK) << proc->console();
  // The move starts where the rig stands: no go-to is needed to be ready.
  ASSERT_TRUE(wait_state(rs::R_RRDY)) << "state " << info().state << proc->console();
  const auto shot = shoot();
  ASSERT_GT(shot.size(), 20u) << proc->console();

  reset_kinematic_models();
  install_kinematic_models();
  Rigdata r = rig_as_run();
  // A tick moves its clock before its demands: a reading taken while a
  // tick is held up between the two (a loaded machine) shows this tick's
  // time with the last tick's demands. Such a sample is the pose one tick
  // earlier, never anything else.
  const auto first = shot.begin(), last = std::prev(shot.end());
  const float step = last->first != first->first
                         ? (last->second.first - first->second.first) / static_cast<float>(last->first - first->first)
                         : 0.0f;
  int compared = 0, late = 0;
  for (const auto& [tick, sample] : shot) {
    const std::vector<float> want = expected_at(sample.first, r);
    const auto near = [&](const std::vector<float>& pose) {
      for (int a = 0; a < kAxes; ++a) {
        if (std::fabs(static_cast<float>(sample.second[static_cast<std::size_t>(a)]) -
                      std::trunc(pose[static_cast<std::size_t>(a)] / kScale)) > 1.0f) {
          return false;
        }
      }
      return true;
    };
    if (!near(want) && near(expected_at(sample.first - step, r))) {
      ++late;
      continue;
    }
    for (int a = 0; a < kAxes; ++a) {
      const float u = want[static_cast<std::size_t>(a)];
      EXPECT_NEAR(sample.second[static_cast<std::size_t>(a)], std::trunc(u / kScale), 1.0)
          << "axis " << a << " shoot tick " << tick << " time " << sample.first;
      ++compared;
    }
  }
  EXPECT_LT(late, static_cast<int>(shot.size()) / 2) << "most samples show their own tick";
  reset_kinematic_models();
  EXPECT_GT(compared, 50 * kAxes);
}

// The camera's X added to by a controlling axis outside the rig (mimic
// state 2): every tick the rig takes the pose of the curves with X moved by
// the controller's travel since the run started times the record's scaling.
TEST_F(KeldrunTrackingShot, ACameraValueAddedToByItsControllingAxisMovesTheRigWithIt) {
  controlled_x_ = true;
  ASSERT_EQ(prepare(reachable()), E_OK) << proc->console();
  ASSERT_TRUE(wait_state(rs::R_RRDY)) << "state " << info().state << proc->console();
  const auto shot = shoot();
  ASSERT_GT(shot.size(), 20u) << proc->console();
  reset_kinematic_models();
  install_kinematic_models();
  Rigdata r = rig_as_run();
  const auto first = shot.begin(), last = std::prev(shot.end());
  const double step = last->first != first->first ? (last->second.first - first->second.first) /
                                                        static_cast<double>(last->first - first->first)
                                                  : 0.0;
  // The controller's demand of the tick before, from the one it has now.
  auto added = [&](const std::vector<std::int32_t>& d) {
    const double before = d[kController] - std::trunc(kControllerTravel * step);
    return static_cast<float>(before * kMetresPerCount);
  };
  int compared = 0, moved = 0;
  for (const auto& [tick, sample] : shot) {
    const std::vector<float> want = expected_at(sample.first, r, added(sample.second));
    const std::vector<float> plain = expected_at(sample.first, r);
    bool near = true;
    for (int a = 0; a < kAxes; ++a) {
      near = near && std::fabs(sample.second[static_cast<std::size_t>(a)] -
                               std::trunc(want[static_cast<std::size_t>(a)] / kScale)) <= 2.0f;
    }
    ++compared;
    float apart = 0.0f;
    for (int a = 0; a < kAxes; ++a) {
      apart = std::max(apart, std::fabs(want[static_cast<std::size_t>(a)] - plain[static_cast<std::size_t>(a)]) / kScale);
    }
    if (!near) continue;  // a reading between a tick's clock and its demands
    if (apart > 20.0f) ++moved;
  }
  reset_kinematic_models();
  EXPECT_GT(compared, static_cast<int>(shot.size()) / 2) << proc->console();
  EXPECT_GT(moved, 10) << "the controller's travel moved the rig off its curves";
}

TEST_F(KeldrunTrackingShot, AMoveThroughAPoseOutOfReachIsRefusedBeforeAnyAxisMoves) {
  // Half way the target sits on the camera: no view to aim the head along.
  std::array<CartPose, 3> way = reachable();
  for (std::size_t k = 0; k < 3; ++k) way[1][3 + k] = way[1][k];
  EXPECT_EQ(prepare(way), E_BADMOVE) << proc->console();
  EXPECT_EQ(readings(), std::vector<std::int32_t>(kAxes, 0));
  EXPECT_NE(info().state, rs::R_GRDY);
}

}  // namespace
}  // namespace tavix::root
