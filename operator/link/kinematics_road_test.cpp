// The rig models shared by the controller core built into this program and
// the move engine: the core sets up the Cartesian pose of an arm rig's axes
// as the program reads it over its link, and the engine's Cartesian-to-axes
// conversion brings that pose back to the same axes. Neither side installs
// a model itself: the table is the one the built-in core's composition
// filled.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>

#include "common/axisdata.h"
#include "common/blank.h"
#include "common/rigdata.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/cart2axes.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/curves/kinematics_xform.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

// Track, lift (the arm's angle), rotate, extend, pan and tilt: where the
// controller's axes stand after a system start, and where the program
// last saw them (the track, held, where they stand).
constexpr std::array<float, 6> kRigAxes{0.3f, 0.2f, 0.4f, 0.5f, 0.7f, -0.1f};
constexpr std::array<float, 6> kSeenAt{0.3f, 0, 0, 0, 0, 0};

class KinematicsRoad : public engine::JobTest {
 protected:
  void SetUp() override {
    engine::JobTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::open_builtin_road(tmp.path()));
  }
  void TearDown() override {
    testing::close_builtin_road();
    engine::JobTest::TearDown();
  }
  tavix::testing::TempDir tmp;
};

TEST_F(KinematicsRoad, TheEngineBringsTheCoresPoseBackToTheAxes) {
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 1);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate,
                               rig::kAxisExtend, rig::kAxisPan, rig::kAxisTilt};
  for (std::size_t k = 0; k < std::size(roles); ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
  rig.set_i32(rig::kLiftType, 3);
  rig.set_f32(root::kword::kArmLengthAtZero, 2.5f);
  rig.set_f32(rig::kLiftPivotOffset, 0.4f);
  rig.set_f32(rig::kCameraHeightAt0, 1.1f);
  rig.set_f32(rig::kHeadAngle, 10.0f);
  rig.set_f32(rig::kSwanNeck, 0.15f);

  // The core: dummy axes, the pose set up from where they stand.
  ASSERT_EQ(ctl_start_system(1, static_cast<std::int32_t>(kRigAxes.size())), 0);
  for (std::size_t a = 0; a < kRigAxes.size(); ++a) {
    const Axisdata d = root::testing::run_axis(300.0f);
    ASSERT_EQ(ctl_send_axis_data(static_cast<int>(a), &d), 0);
  }
  ASSERT_EQ(ctl_send_rig_data(&rig), 0);
  ASSERT_EQ(ctl_engage_axes(20.0f), 0);
  // A go-to puts the axes at the rig's positions.
  auto state = [] {
    std::int16_t s = -1;
    return ctl_get_run_state(&s) == 0 ? s : -1;
  };
  auto within_20s = [](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
    }
    return false;
  };
  for (std::size_t a = 0; a < kRigAxes.size(); ++a) ASSERT_EQ(ctl_set_goto_target(static_cast<int>(a), kRigAxes[a]), 0);
  ASSERT_EQ(ctl_goto_positions(0), 0);
  ASSERT_TRUE(within_20s([&] { return state() == 3; })) << state();
  ASSERT_EQ(ctl_goto_start(0), 0);
  auto demand = [](std::size_t a) {
    float units = -1.0f;
    (void)ctl_get_axis_position(1, static_cast<int>(a), &units);
    return units;
  };
  ASSERT_TRUE(within_20s([&] {
    if (state() != 1) return false;
    for (std::size_t a = 0; a < kRigAxes.size(); ++a) {
      if (std::fabs(demand(a) - kRigAxes[a]) > 2e-3f) return false;
    }
    return true;
  })) << state();
  // Where they stand, to the count.
  std::array<float, kRigAxes.size()> at{};
  for (std::size_t a = 0; a < kRigAxes.size(); ++a) at[a] = demand(a);
  ASSERT_EQ(ctl_init_xyz(0), 0);
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  ASSERT_EQ(ctl_get_cart_values(carts.data(), notional.data()), 0);
  // The camera at the arm's end: pivot offset, swan neck and arm.
  EXPECT_GT(carts[0], 0.4f + 0.15f + 2.5f - 1e-4f);

  // The engine: the same rig in the setup, every axis tracked; it solves
  // from where it last saw the axes.
  host.rig = rig;
  for (std::size_t a = 0; a < kRigAxes.size(); ++a) {
    host.axes[a].type = 4;
    job.positions[static_cast<int>(a)] = a == 0 ? at[a] : kSeenAt[a];
  }
  engine::move_state().jobflags[engine::kFlagTargetTracking] = 1;
  make_move({0, 100});
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    for (std::size_t k = 0; k < 16; ++k) w->cart[k] = carts[k];
    w->target = 2.0f;
  }
  ASSERT_EQ(engine::cart2axes(0), 0);
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    for (std::size_t a = 0; a < kRigAxes.size(); ++a) EXPECT_NEAR(w->pos[a], at[a], 1e-4) << "axis " << a;
  }
}

// A motion base: the core takes its record (and works out its joints), and
// the engine turns a waypoint at the home pose into the struts the knuckle
// gaps give, from the setup record that carries no joint points.
TEST_F(KinematicsRoad, AMotionBaseWaypointBecomesItsStrutLengths) {
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 10);
  for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, static_cast<std::int32_t>(i));
  rig.set_i32(rig::kAxisRotateUnder, -1);
  rig.set_i32(rig::kAxisRotateOver, -1);
  const float gaps[] = {0.12f, 0.9f, 0.1f, 0.5f};  // base short, long; top short, long
  for (std::size_t k = 0; k < 4; ++k) rig.set_f32(150 + k, gaps[k]);
  rig.set_f32(148, 1.1f);   // top height at zero
  rig.set_f32(149, 0.9f);   // strut length at zero
  rig.set_f32(154, 0.2f);   // base height to pivot
  rig.set_f32(155, 0.15f);  // top height from pivot
  ASSERT_EQ(ctl_start_system(1, 6), 0);
  for (int a = 0; a < 6; ++a) {
    const Axisdata d = root::testing::run_axis(300.0f);
    ASSERT_EQ(ctl_send_axis_data(a, &d), 0);
  }
  ASSERT_EQ(ctl_send_rig_data(&rig), 0);

  host.rig = rig;
  for (int a = 0; a < 6; ++a) host.axes[static_cast<std::size_t>(a)].type = 4;
  engine::move_state().jobflags[engine::kFlagTargetTracking] = 1;
  make_move({0, 100});
  // Camera, target, and the platform level (pan, tilt, roll 0).
  const float home[9] = {0, 0, 1.1f, 2.0f, 0, 1.1f, 0, 0, 0};
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    for (std::size_t k = 0; k < 9; ++k) w->cart[k] = home[k];
    w->target = 2.0f;
  }
  ASSERT_EQ(engine::cart2axes(0), 0);
  // The test's own struts: base joint 0 at (xb, a/2), top joint 0 the top's
  // joint 2 at (xt, c/2) turned two thirds of a turn, 0.75 m apart in height.
  const double a = 0.12, b = 0.9, c = 0.1, d = 0.5;
  const double xb = (b / 2 + a) * 2 / std::sqrt(3.0) - a * std::sqrt(3.0) / 2;
  const double xt = -((d / 2 + c) * 2 / std::sqrt(3.0) - c * std::sqrt(3.0) / 2);
  const double turn = 4 * 3.141592653589793 / 3;
  const double jx = xt * std::cos(turn) - c / 2 * std::sin(turn), jy = xt * std::sin(turn) + c / 2 * std::cos(turn);
  const double strut = std::sqrt((jx - xb) * (jx - xb) + (jy - a / 2) * (jy - a / 2) + 0.75 * 0.75) - 0.9;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    for (std::size_t s = 0; s < 6; ++s) EXPECT_NEAR(w->pos[s], strut, 1e-4) << "strut " << s;
  }
}

}  // namespace
}  // namespace tavix::link
