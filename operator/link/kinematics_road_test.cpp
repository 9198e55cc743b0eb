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

}  // namespace
}  // namespace tavix::link
