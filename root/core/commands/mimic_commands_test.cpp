#include "root/core/commands/mimic_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/engine_error.h"
#include "platform/rtk/console.h"
#include "root/core/testing/recording_post_test_support.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/curves/kinematics.h"

namespace tavix::root {
namespace {

using Msg = testing::RecordingPost::Msg;

struct MimicTest : ::testing::Test {
  CoreState s;
  CommandState c;
  testing::RecordingPost tick;
  CommandSeams seams;
  int state = rs::R_STOP;
  RunCommands cmds{s, c, seams, [this] { return state; }};
  MimicDemands d;
  XyzState xyz;
  MimicSeams ms;
  MimicCommands h{s, cmds, seams, d, xyz, ms, [this] { return state; }};
  std::string console;

  void SetUp() override {
    s.reset();
    s.start_system(4, 1);
    seams.post = &tick;
    for (int a = 0; a < 4; ++a) {
      Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
      r.board = 1;
      r.port = a;
      r.display_scale = 0.01f;
      r.min_limit = r.max_limit = blank_float();
    }
    // Axis 1 follows axis 2 (an encoder) at two counts of axis for one of encoder.
    Axisdata& a1 = s.axes.axis[1];
    a1.mimic_controller = 2;
    a1.mimic_type = 1;
    a1.mimic_scaling = 2.0f;
    a1.mimic_window = 3;
    a1.travel = 200.0f;  // margin 1 display unit
    rtk::set_console_sink([this](std::string_view t) { console += t; });
  }
  void TearDown() override {
    rtk::set_console_sink({});
    reset_kinematic_models();
  }
  std::int16_t set(int axis, std::int16_t request, std::int16_t& answered) {
    answered = request;
    return h.setmimstate(axis, answered);
  }
  bool logged(const std::string& t) const { return console.find(t) != std::string::npos; }
};

TEST_F(MimicTest, RefusedInARunAndForAnAxisOutsideTheTable) {
  std::int16_t st = 0;
  state = rs::R_RUNN;
  EXPECT_EQ(set(1, 1, st), E_RUNSTATE);
  state = 47;  // a mimic go-to may take more axes
  EXPECT_EQ(set(9, 1, st), E_AXIS);
  EXPECT_EQ(set(-1, 1, st), E_AXIS);
  EXPECT_TRUE(tick.sent.empty());
}

TEST_F(MimicTest, AnEncoderCouplesAtTheAxissOwnPositionWithoutAJump) {
  s.axes.cmd(1) = 1000;
  s.axes.act(2) = s.axes.act(2, 1) = 77;
  std::int16_t st = 0;
  ASSERT_EQ(set(1, 1, st), E_OK);
  EXPECT_EQ(st, 1);
  const std::vector<Msg> want = {{TM_MIMICPOS, {1, 2, 500, 1, 1}}, {TM_OUTPUTSET, {1, 2}}};
  EXPECT_EQ(tick.sent, want);
  EXPECT_EQ(d.reference[1], 3 * 500);

  // Request 0 on the coupled axis: the controller's output is cleared and 0 stored.
  tick.sent.clear();
  ASSERT_EQ(set(1, 0, st), E_OK);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_OUTPUTCLEAR, {1, 2}}}));
  EXPECT_EQ(s.axes.mimic_state[1], 0);
}

TEST_F(MimicTest, ChecksThatKeepTheAxisFromJumping) {
  struct Case {
    const char* name;
    std::function<void(MimicTest&)> setup;
    std::int16_t status;
  };
  const std::vector<Case> cases = {
      {"controller turning", [](MimicTest& t) { t.s.axes.act(2, 1) = 1601; }, E_MIMICMOVING},
      {"outside the travel",
       [](MimicTest& t) {
         t.s.axes.axis[1].max_limit = 5.0f;
         t.s.axes.cmd(1) = 601;  // 6.01 > 5 + 1
       },
       E_MIMICRANGE},
      {"no Mimic Scaling", [](MimicTest& t) { t.s.axes.axis[1].mimic_scaling = 0.0f; }, E_MIMICREFUSED},
      {"scaling no count can hold", [](MimicTest& t) { t.s.axes.axis[1].mimic_scaling = 1e-30f; t.s.axes.cmd(1) = 5; },
       E_MIMICREFUSED},
      {"velocity control of an auto axis",
       [](MimicTest& t) {
         t.s.axes.axis[1].mimic_controller = 1;
         t.s.axes.axis[1].mimic_type = 2;
       },
       E_MIMICREFUSED},
  };
  for (const Case& k : cases) {
    SetUp();
    tick.sent.clear();
    k.setup(*this);
    std::int16_t st = 0;
    EXPECT_EQ(set(1, 1, st), k.status) << k.name;
    EXPECT_TRUE(tick.sent.empty()) << k.name;
    EXPECT_EQ(s.axes.mimic_state[1], 0) << k.name;
  }
  EXPECT_TRUE(logged("Z: Controller axis 2 is moving - Error\n"));
  EXPECT_TRUE(logged("W: Axis 1 is outside of its range of travel 6.010\n Max 5.000 Min "));
}

TEST_F(MimicTest, AnEncoderPotFarFromTheAxisStartsAPotGoto) {
  Axisdata& a1 = s.axes.axis[1];
  a1.mimic_type = 4;
  a1.mimic_scaling = 1.0f;
  s.axes.cmd(1) = 1000;
  std::int16_t st = 0;
  s.axes.act(2) = s.axes.act(2, 1) = 1032;  // 32 counts away: simply coupled
  ASSERT_EQ(set(1, 1, st), E_OK);
  EXPECT_EQ(tick.sent.front(), (Msg{TM_MIMICPOS, {1, 2, 1032, 1, 1}}));

  s.axes.mimic_state[1] = 0;
  tick.sent.clear();
  s.axes.act(2) = s.axes.act(2, 1) = 1033;  // 33 counts away: the axis goes to the pot first
  EXPECT_EQ(set(1, 1, st), 59);
  EXPECT_EQ(st, 7);
  EXPECT_EQ(tick.sent.front(), (Msg{TM_MIMICPOS, {1, 2, 1033, 1, 7}}));
  EXPECT_EQ(s.plan.gotoposns[1], 1033);
  EXPECT_TRUE(logged("Z: This axis 1 needs to be moved !\n"));

  // A pot position beyond the axis's travel is refused.
  s.axes.mimic_state[1] = 0;
  a1.min_limit = 20.0f;
  s.axes.cmd(1) = 2100;
  s.axes.act(2) = s.axes.act(2, 1) = 500;
  EXPECT_EQ(set(1, 1, st), 60);
  EXPECT_TRUE(logged("Z: Mimic Pot goto posn out of range 5.000 < 20.000\n You may need to re-zero the pot.\n"));
}

TEST_F(MimicTest, VelocityControlAndSelfControl) {
  s.axes.act(2) = s.axes.act(2, 1) = 40;
  std::int16_t st = 0;
  ASSERT_EQ(set(1, 2, st), E_OK);
  EXPECT_EQ(st, 2);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_MIMICPOS, {1, 2, 0, 1, 2}}, {TM_OUTPUTSET, {1, 2}}}));

  // An axis that is its own controller takes its measured position.
  tick.sent.clear();
  Axisdata& a3 = s.axes.axis[3];
  a3.mimic_controller = 3;
  a3.mimic_type = 1;
  s.axes.act(3) = s.axes.act(3, 1) = 250;
  ASSERT_EQ(set(3, 4, st), E_OK);
  EXPECT_EQ(st, 4);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_AXISPOSAT, {3, 250, 0}}}));
}

TEST_F(MimicTest, CartesianValueCouplesToItsInputAxisAndNeverDividesByZero) {
  Cartdata& cart = s.rec.cart[2];
  cart.mimic_controller = 3;
  cart.handwheel_scaling = 0.5f;
  cart.damping = 4;
  cart.mimic_type = 1;
  s.axes.axis[3].type = 2048;
  s.axes.cart_values[2] = 3.0f;
  std::int16_t st = 1;
  ASSERT_EQ(h.setcartmimstate(2, st), E_OK);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_AXISPOSAT, {3, 6, 1}}, {TM_OUTPUTSET, {1, 3}}}));
  EXPECT_FLOAT_EQ(d.cart_reference[2], 24.0f);

  s.axes.cart_mimic_state[2] = 0;
  cart.handwheel_scaling = 0.0f;
  tick.sent.clear();
  st = 1;
  EXPECT_EQ(h.setcartmimstate(2, st), E_MIMICREFUSED);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(tick.sent.empty());

  state = rs::R_GRDY;
  EXPECT_EQ(h.setcartmimstate(2, st), E_RUNSTATE);
  state = rs::R_STOP;
  EXPECT_EQ(h.setcartmimstate(24, st), E_EXTENT);
}

// A stand-in rig model: the nodal point is (axis 0, axis 1, target distance),
// pan is axis 2 and roll is the roll given.
int stand_in_forward(std::span<const float> axes, float td, float roll, CartPose& out, Rigdata&, const Lensdata&) {
  out[0] = axes.size() > 0 ? axes[0] : 0.0f;
  out[1] = axes.size() > 1 ? axes[1] : 0.0f;
  out[2] = td;
  out[6] = axes.size() > 2 ? axes[2] : 0.0f;
  out[8] = roll;
  return 0;
}

TEST_F(MimicTest, InitxyzFromThePresentPositions) {
  // No kinematic model: nothing is set up, and the answer says why.
  s.axes.cart_values.fill(9.0f);
  EXPECT_EQ(h.initxyz(0), E_NOKINE);
  EXPECT_EQ(s.axes.cart_values[0], 9.0f);

  s.rec.rig.set_i32(0, 0);
  (void)set_kinematic_model(0, KinematicModel{stand_in_forward, nullptr});
  for (int a = 0; a < 4; ++a) s.axes.axis[static_cast<std::size_t>(a)].internal_scale = 0.001f;
  s.axes.cmd(0) = 1000;  // enabled: its commanded position counts
  s.axes.act(0) = 5000;
  s.axes.state_word[0] = 1;
  s.axes.cmd(1) = 7000;  // not enabled: its measured position counts
  s.axes.act(1) = 2000;
  s.axes.act(2) = 1700;
  s.rec.rig.set_i32(rgf::kHeadLevelAxis, 2);
  ASSERT_EQ(h.initxyz(0), E_OK);
  EXPECT_FLOAT_EQ(s.axes.cart_values[0], 1.0f);
  EXPECT_FLOAT_EQ(s.axes.cart_values[1], 2.0f);
  EXPECT_FLOAT_EQ(s.axes.cart_values[2], 2.0f);  // without computer focus: 2.0 m
  EXPECT_FLOAT_EQ(xyz.target_distance, 2.0f);
  EXPECT_TRUE(xyz.over90);  // head-level axis at 1.7 rad
  EXPECT_FLOAT_EQ(xyz.ref_pan, 1.7f);

  // Real-time input: none installed, then one that misses packets.
  EXPECT_EQ(h.initxyz(9), E_UNIMPLEMENTED);
  RealTimeInput rt;
  rt.converted.fill(4.0f);
  rt.missed = 3;
  ms.realtime_input = [&rt](RealTimeInput& out) {
    out = rt;
    return true;
  };
  EXPECT_EQ(h.initxyz(10), E_MISC);
  EXPECT_EQ(s.axes.cart_values[20], 4.0f);
  EXPECT_TRUE(logged("W: Not getting RT Data 3 count\n"));
  rt.missed = 0;
  s.axes.cart_values[20] = 0.0f;
  EXPECT_EQ(h.initxyz(9), E_OK);
  EXPECT_EQ(s.axes.cart_values[15], 4.0f);
  EXPECT_EQ(s.axes.cart_values[20], 0.0f);  // only the first 16 come from the input
}

}  // namespace
}  // namespace tavix::root
