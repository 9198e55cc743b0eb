// The go-to targets of target tracking through the process's planner and
// its installed services: the tracked axes go to the Cartesian pose the
// controller holds; a pose out of reach sends nothing anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/movedata.h"
#include "platform/rtk/console.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/system_start.h"
#include "root/core/compose/core_seams.h"
#include "root/core/plan/core_planner.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {
namespace {

// Orthogonal axes: track 0, lift 1, lateral 2 carry the nodal point, pan 3
// and tilt 4 aim it; axis 5 is not tracked.
class TrackingGoto : public ::testing::Test {
 protected:
  void SetUp() override {
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    kept_xyz_ = xyz_state();
    // A system started by an earlier test leaves its run state and tables.
    run_vars().reset();
    system_tables().reset();
    CoreState& s = core_state();
    s.reset();
    s.start_system(6, 1);
    for (int a = 0; a < 6; ++a) {
      Axisdata& ax = s.axes.axis[static_cast<std::size_t>(a)];
      ax.internal_scale = ax.display_scale = 0.001f;
      ax.type = a < 5 ? kTypeTargetTracking : kTypeIndependent;
      s.axes.state_word[static_cast<std::size_t>(a)] = 1;  // driven
      s.axes.cmd(a) = 100 * (a + 1);
    }
    Rigdata& rig = s.rec.rig;
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisLateral; ++w) rig.set_i32(w, -1);
    rig.set_i32(rig::kModel, 3);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisLateral, 2);
    rig.set_i32(rig::kAxisPan, 3);
    rig.set_i32(rig::kAxisTilt, 4);
    // The pose held: camera at (2, 0.5, 1.5) looking along y at a target 3 m away.
    const float pose[6] = {2.0f, 0.5f, 1.5f, 2.0f, 3.5f, 1.5f};
    for (std::size_t k = 0; k < 6; ++k) s.axes.cart_values[k] = pose[k];
    install_core_seams();
  }
  void TearDown() override {
    reset_core_seams();
    core_state().reset();
    xyz_state() = kept_xyz_;
    reset_kinematic_models();
    rtk::set_console_sink({});
  }
  std::int32_t target(int a) const { return core_state().plan.gotoposns[static_cast<std::size_t>(a)]; }

  XyzState kept_xyz_;
  std::string log_;
};

TEST_F(TrackingGoto, TrackedAxesGoToTheHeldPoseAndTheOthersStay) {
  ASSERT_EQ(core_planner().setgoto(8, 0), 0);
  EXPECT_NEAR(target(0), 2000, 1);  // truncated counts
  EXPECT_NEAR(target(1), 1500, 1);
  EXPECT_NEAR(target(2), 500, 1);
  EXPECT_NEAR(target(3), 1571, 1);  // a quarter turn
  EXPECT_NEAR(target(4), 0, 1);
  EXPECT_EQ(target(5), 600);  // not tracked: where it stands
  EXPECT_EQ(log_.find("not available"), std::string::npos) << log_;
}

// The pose the rig's own forward kinematics gives for a stance takes the
// tracked axes back to that stance from anywhere.
TEST_F(TrackingGoto, ThePoseOfAStanceLeadsBackToIt) {
  CoreState& s = core_state();
  const std::vector<float> stance{0.4f, 0.3f, -0.2f, 0.5f, 0.1f, 0.0f};
  CartPose pose{};
  Rigdata rig = s.rec.rig;
  ASSERT_EQ(fwdkine(stance, 2.0f, 0.0f, pose, rig, s.rec.lens[0].data), 0);
  for (std::size_t k = 0; k < pose.size(); ++k) s.axes.cart_values[k] = pose[k];
  ASSERT_EQ(core_planner().setgoto(8, 0), 0);
  for (int a = 0; a < 5; ++a) EXPECT_NEAR(target(a), stance[static_cast<std::size_t>(a)] * 1000.0f, 1) << "axis " << a;
}

// The inverse takes the turn nearest where the pan axis stands.
TEST_F(TrackingGoto, ThePanTakesTheTurnNearestWhereItStands) {
  core_state().axes.cmd(3) = 6283 + 1500;  // a whole turn on
  ASSERT_EQ(core_planner().setgoto(8, 0), 0);
  EXPECT_NEAR(target(3), 6283 + 1571, 2);
}

TEST_F(TrackingGoto, APoseOutOfReachSendsNoAxisAnywhere) {
  CoreState& s = core_state();
  for (std::size_t k = 0; k < 3; ++k) s.axes.cart_values[3 + k] = s.axes.cart_values[k];  // no view
  ASSERT_EQ(core_planner().setgoto(8, 0), 0);
  for (int a = 0; a < 6; ++a) EXPECT_EQ(target(a), 100 * (a + 1)) << "axis " << a;
  EXPECT_NE(log_.find("R: Target tracking go-to cannot reach the pose"), std::string::npos) << log_;
}

// A Cartesian state never set up is set up from the axes first: the go-to
// then keeps the rig where it stands.
TEST_F(TrackingGoto, ACartesianStateNeverSetUpIsTakenFromTheAxes) {
  core_state().axes.cart_values.fill(blank_float());
  ASSERT_EQ(core_planner().setgoto(8, 0), 0);
  EXPECT_NE(log_.find("R: Should have called init xyzpos in rootgoto\n"), std::string::npos) << log_;
  for (int a = 0; a < 6; ++a) EXPECT_NEAR(target(a), 100 * (a + 1), 1) << "axis " << a;
}

}  // namespace
}  // namespace tavix::root
