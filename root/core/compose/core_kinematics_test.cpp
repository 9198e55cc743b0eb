// The controller core's use of the rig models: the idle Cartesian readout of
// the tick, and the reply status of an inverse call without a model.
#include <gtest/gtest.h>

#include <vector>

#include "root/core/compose/cartesian_readout.h"
#include "root/core/compose/core_seams.h"
#include "root/core/state/host_cells.h"
#include "root/curves/kinematics_models.h"

namespace tavix::root {
namespace {

using namespace rs;

class CoreKinematics : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reset();
    s.start_system(3, 1);
    for (Axisdata& a : s.axes.axis) a.internal_scale = 0.001f;
    // Orthogonal axes: track 0, lift 1, lateral 2; the camera's nodal point
    // sits on them.
    Rigdata& rig = s.rec.rig;
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisLateral; ++w) rig.set_i32(w, -1);
    rig.set_i32(rig::kModel, 3);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisLateral, 2);
    s.axes.act(0) = 1500;  // measured: 1.5 m
    s.axes.cmd(1) = 700;   // commanded, and driven: 0.7 m
    s.axes.act(1) = 9999;
    s.axes.state_word[1] = 1;
    s.rec.move.set_i32(kCartesianReadoutWord, 1);
    reset_kinematic_models();
    install_kinematic_models();
  }
  void TearDown() override { reset_kinematic_models(); }
  CoreState s;
};

TEST_F(CoreKinematics, IdleReadoutFollowsTheAxesWhileTheRigStands) {
  struct Case {
    const char* name;
    int state;
    int xyz_active;
    int word;
    bool reads;
  };
  const Case cases[] = {
      {"idle", R_IDLE, 0, 1, true},
      {"stopped", R_STOP, 0, 1, true},
      {"going to a position", R_GOIN, 0, 1, true},
      {"shooting", R_RUNN, 0, 1, false},
      {"XYZ control drives the rig", R_STOP, 1, 1, false},
      {"readout not asked for", R_STOP, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.axes.cart_values.fill(-7.0f);
    s.rec.move.set_i32(mvd::xyz_control_active, c.xyz_active);
    s.rec.move.set_i32(kCartesianReadoutWord, c.word);
    EXPECT_EQ(cartesian_readout_step(s, c.state), c.reads);
    if (c.reads) {
      EXPECT_FLOAT_EQ(s.axes.cart_values[0], 1.5f);
      EXPECT_FLOAT_EQ(s.axes.cart_values[2], 0.7f);
      // 4 m ahead without a focus axis.
      EXPECT_FLOAT_EQ(s.axes.cart_values[3], 5.5f);
    } else {
      EXPECT_EQ(s.axes.cart_values[0], -7.0f);
    }
  }
  // A rig without a model has nothing to read.
  s.rec.rig.set_i32(rig::kModel, kNoKinematicModel);
  EXPECT_FALSE(cartesian_readout_step(s, R_STOP));
}

TEST(CoreKinematicsReply, AnInverseWithoutAModelAnswersOnlyTheRequestBeingHandled) {
  install_core_seams();
  Rigdata rig{};
  rig.set_i32(rig::kModel, 13);  // outside the model table
  Lensdata lens{};
  std::vector<float> axes(4, 0.0f);
  CartPose pose{};
  float dist = 0.0f;
  host_link().replystatus = 0;
  EXPECT_EQ(invkine(pose, dist, axes, 0.0f, rig, lens), kKinematicsNoModel);
  EXPECT_EQ(host_link().replystatus, 0);  // not a request's thread
  {
    const HostRequestScope request;
    EXPECT_EQ(invkine(pose, dist, axes, 0.0f, rig, lens), kKinematicsNoModel);
  }
  EXPECT_EQ(host_link().replystatus, kKinematicsNoModel);
  host_link().replystatus = 0;
  reset_core_seams();
  reset_kinematic_models();
}

}  // namespace
}  // namespace tavix::root
