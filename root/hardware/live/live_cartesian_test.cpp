// Cartesian joystick control: the figures of a slot's soft start and stop,
// the roll modes turning the sticks with the picture, the velocity guard of
// the target-tracking axes; and a stick driving a Cartesian value that the
// rig's inverse kinematics turn into the axes' positions, at rest once let
// go, dropped with the box off, and a pose the rig cannot take going back
// to the last good values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/rigdata.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"
#include "root/curves/kinematics_models.h"
#include "root/hardware/boards/hardware_test_support.h"
#include "root/hardware/live/hhb_box.h"
#include "root/hardware/live/live_control.h"
#include "root/hardware/rtdata/rtdata_in.h"
#include "root/hardware/live/spacemouse.h"
#include "root/core/commands/device_commands.h"
#include "platform/rtk/clock.h"

#include <deque>
#include <vector>

namespace tavix::hw {
namespace {

constexpr double kDt = 0.02;
constexpr std::size_t kMove = mvd::xyz_control_active;
constexpr std::size_t kRunMode = root::rgf::kRunCopies + 2;

// Axes 0 track, 1 lift, 2 lateral, 3 pan, 4 tilt of an orthogonal rig
// (model 3), all placed by the kinematics; joystick 0 on the track.
class CartFixture : public testing::UdpBoardFixture {
 protected:
  void SetUp() override {
    UdpBoardFixture::SetUp();
    root::install_kinematic_models();
    s.start_system(5, 2);
    s.timing.r_ticktime = static_cast<float>(kDt);
    s.timing.ticks_per_second = 50.0f;
    s.timing.total_ticks = 1;
    for (int a = 0; a < 5; ++a) {
      testing::put_axis(s, a, 1 + a / 4, a % 4);
      Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
      r.type = kTypeTargetTracking;
      r.display_scale = r.internal_scale = 0.001f;
      r.max_velocity = 20.0f;
      r.max_acceleration = 100.0f;
      r.hhb_velocity = 2.0f;
      r.hhb_acceleration = 10.0f;
      r.max_limit = r.min_limit = blank_float();
      r.mimic_controller = -1;
    }
    for (Cartdata& c : s.rec.cart) {
      c.hhb_velocity = 1.0f;
      c.hhb_acceleration = 1000.0f;
      c.max_limit = c.min_limit = blank_float();
    }
    Rigdata& rig = s.rec.rig;
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kModel, 3);
    rig.set_i32(rig::kAxisTrack, 0);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisLateral, 2);
    rig.set_i32(rig::kAxisPan, 3);
    rig.set_i32(rig::kAxisTilt, 4);
    moves.axis_target.fill(blank_float());
    moves.cart_target.fill(blank_float());
    box.hhbinit(s, kLinkUdp);
    s.run.hhb_on = 1;
    s.run.r_runstate = root::rs::R_STOP;
    live.set_host_silence_for_test(0);
    ASSERT_EQ(box.map_stick(0, 0, 5, false), 0);  // joystick 0 (channel 2): the track
    box.refresh_tables();
  }
  void TearDown() override {
    root::reset_kinematic_models();
    UdpBoardFixture::TearDown();
  }
  // Cartesian mode `mode` on, the values the forward kinematics give for
  // the axes where they stand.
  void cartesian(int mode) {
    s.rec.move.set_i32(kMove, mode);
    s.rec.rig.set_i32(kRunMode, mode);
    std::array<float, 5> units{};
    for (int a = 0; a < 5; ++a) units[static_cast<std::size_t>(a)] = s.axes.cmd(a) * 0.001f;
    root::CartPose pose{};
    ASSERT_EQ(root::fwdkine(units, 4.0f, 0.0f, pose, s.rec.rig, s.rec.lens[0].data), 0);
    std::copy(pose.begin(), pose.begin() + 12, s.axes.cart_values.begin());
  }
  // A stopped rig's tick: live control, the kinematics, every axis's
  // hand-held position.
  void tick() {
    box.tick(s);
    live.live_inputs();
    live.xyz_control(s.run.r_runstate);
    s.axes.rotate();
    for (int a = 0; a < 5; ++a) s.axes.cmd(a) = live.hhbrunpos(a);
    ++s.timing.total_ticks;
  }

  root::MoveByCommand moves;
  HhbBox box{boards};
  LiveControl live{s, box, moves, nullptr};
};

TEST_F(CartFixture, ASlotStartsSoftlyAndSnapsToRestWhenLetGo) {
  cartesian(1);
  s.rec.cart[1].hhb_acceleration = 10.0f;
  // At rest the slot accelerates at 1/11 of its maximum.
  live.set_cartdemand_for_test(1, 0.5f);
  live.cartjoy();
  EXPECT_NEAR(live.cartacc(1), 10.0 / 11.0, 1e-4);
  // From a quarter of its velocity to 5/6 of it: the full acceleration.
  bool full = false;
  for (int i = 0; i < 200; ++i) {
    const float v = live.cartvel(1);
    live.set_cartdemand_for_test(1, 1.0f);
    live.cartjoy();
    if (v > 0.26f && v < 0.78f) {
      EXPECT_NEAR(live.cartacc(1), 10.0, 1e-4) << "at " << v;
      full = true;
    }
  }
  EXPECT_TRUE(full);
  EXPECT_NEAR(live.cartvel(1), 1.0, 1e-3);
  // Let go: it comes down to 0 and, below 0.0001, snaps to it.
  int ticks = 0;
  while (live.cartvel(1) != 0.0f && ticks < 5000) {
    live.set_cartdemand_for_test(1, 0.0f);
    live.cartjoy();
    ++ticks;
  }
  EXPECT_EQ(live.cartvel(1), 0.0f);
  EXPECT_EQ(live.cartacc(1), 0.0f);
  EXPECT_LT(ticks, 5000);
}

TEST_F(CartFixture, RolledNinetyDegreesTheYStickDrivesZ) {
  cartesian(5);
  s.rec.rig.set_i32(rig::kCameraMount, 1);  // the stored roll is the camera's
  s.axes.cart_values[8] = static_cast<float>(std::numbers::pi / 2);
  for (int i = 0; i < 20; ++i) {
    live.set_cartdemand_for_test(1, 0.5f);
    live.set_cartdemand_for_test(2, 0.0f);
    live.cartjoy();
  }
  EXPECT_NEAR(live.cartvel(1), 0.0, 1e-5);
  EXPECT_NEAR(std::fabs(live.cartvel(2)), 0.5, 1e-5);
  s.rec.rig.set_i32(rig::kCameraMount, 0);
}

TEST_F(CartFixture, ATrackingAxisAtTwiceItsSpeedScalesTheDemandsInVelocityMode) {
  cartesian(1);
  for (int i = 0; i < 20; ++i) {
    live.set_cartdemand_for_test(0, 0.5f);
    live.cartjoy();
  }
  ASSERT_NEAR(live.cartvel(0), 0.5, 1e-6);
  // The track moved twice its hand-held velocity's travel in the last tick.
  s.rec.move.set_i32(528, 3);
  s.axes.cmd(0, 1) = 0;
  s.axes.cmd(0) = static_cast<std::int32_t>(2.0 * 2.0 * kDt / 0.001);
  live.set_cartdemand_for_test(0, 0.5f);
  live.cartjoy();
  EXPECT_NEAR(live.cartvel(0), 0.5 * (1.0 - 0.5 / 1.41), 1e-4);
  // Off: the demand as it is.
  s.rec.move.set_i32(528, 0);
  for (int i = 0; i < 5; ++i) {
    live.set_cartdemand_for_test(0, 0.5f);
    live.cartjoy();
  }
  EXPECT_NEAR(live.cartvel(0), 0.5, 1e-6);
}

TEST_F(CartFixture, AStickDrivesTheCameraThroughTheKinematicsAndRestsWhenLetGo) {
  // The camera 0.3 m along, aimed ahead.
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  s.axes.cmd(0) = s.axes.cmd(0, 1) = 300;
  cartesian(2);  // locked world: the camera and its target move together
  const float x0 = s.axes.cart_values[0];
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(s.axes.cmd(0), 300) << "nothing held: the axes stand";
  boards.hhb_analog[2] = 125 + 5 + 10;  // full deflection
  for (int i = 0; i < 100; ++i) tick();
  // The camera runs at the slot's velocity (1 m/s x the speed cap 0.99) and
  // the track carries it; pan and tilt keep their aim.
  EXPECT_NEAR(live.cartvel(0), 0.99, 1e-4);
  EXPECT_GT(s.axes.cart_values[0], x0 + 1.0f);
  EXPECT_NEAR(s.axes.cmd(0) * 0.001, s.axes.cart_values[0], 0.002);
  EXPECT_NEAR(s.axes.cmd(0) - s.axes.cmd(0, 1), 0.99 * kDt / 0.001, 1.5);
  EXPECT_NEAR(s.axes.cmd(3), 0, 2);
  EXPECT_NEAR(s.axes.cmd(4), 0, 2);
  // Let go: the value brakes and the track comes to rest.
  boards.hhb_analog[2] = 125;
  for (int i = 0; i < 100; ++i) tick();
  const std::int32_t rest = s.axes.cmd(0);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(s.axes.cmd(0), rest);
  EXPECT_EQ(live.cartvel(0), 0.0f);
  // Deflected again and the box switched off: no motion, and none left
  // over when it comes back on with the stick at rest.
  boards.hhb_analog[2] = 125 + 5 + 10;
  for (int i = 0; i < 20; ++i) tick();
  s.run.hhb_on = 0;
  for (int i = 0; i < 5; ++i) tick();
  const std::int32_t off = s.axes.cmd(0);
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(s.axes.cmd(0), off);
  EXPECT_EQ(live.cartvel(0), 0.0f);
  boards.hhb_analog[2] = 125;
  s.run.hhb_on = 1;
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(s.axes.cmd(0), off);
}

TEST_F(CartFixture, AnExternalCartesianDemandMovesTheCameraUntilTheHostFallsSilent) {
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  cartesian(2);
  moves.cart_velocity[1] = 0.5f;  // sideways, half speed
  for (int i = 0; i < 50; ++i) tick();
  EXPECT_NEAR(live.cartvel(1), 0.5 * 0.99, 1e-4);
  EXPECT_GT(s.axes.cmd(2), 300);
  live.set_host_silence_for_test(600);
  for (int i = 0; i < 100; ++i) tick();
  const std::int32_t rest = s.axes.cmd(2);
  tick();
  EXPECT_EQ(s.axes.cmd(2), rest);
  EXPECT_EQ(moves.cart_velocity[1], 0.0f);
}

TEST_F(CartFixture, APoseTheRigCannotTakeGoesBackToTheLastGoodValues) {
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  cartesian(1);
  for (int i = 0; i < 3; ++i) tick();
  const std::int32_t held = s.axes.cmd(0);
  // A rig without a model cannot take any pose.
  s.rec.rig.set_i32(rig::kModel, -1);
  moves.cart_velocity[0] = 0.5f;
  const float x = s.axes.cart_values[0];
  tick();
  EXPECT_EQ(s.axes.cart_values[0], x);
  EXPECT_EQ(live.cartvel(0), 0.0f);
  EXPECT_EQ(s.axes.cmd(0), held);
  s.rec.rig.set_i32(rig::kModel, 3);
}


// The SpaceMouse's port, scripted.
struct MousePort final : SpaceMousePort {
  std::deque<std::uint8_t> in;
  bool open() override { return true; }
  int read(std::uint8_t* data, int n) override {
    int k = 0;
    while (k < n && !in.empty()) {
      data[k++] = in.front();
      in.pop_front();
    }
    return k;
  }
  int write(const std::uint8_t*, int n) override { return n; }
  void flush() override { in.clear(); }
  // A data packet of six raw readings (Y, Z, X, T, P, R on the wire).
  void packet(std::array<int, 6> raw) {
    in.push_back('d');
    int sum = 0;
    for (int v : raw) {
      const int hi = (v >> 6) & 0x3F, lo = v & 0x3F;
      sum += hi + lo;
      in.push_back(static_cast<std::uint8_t>(0x40 | hi));
      in.push_back(static_cast<std::uint8_t>(0x40 | lo));
    }
    sum &= 0xFFF;
    in.push_back(static_cast<std::uint8_t>(0x40 | (sum >> 6)));
    in.push_back(static_cast<std::uint8_t>(0x40 | (sum & 0x3F)));
    in.push_back('\r');
  }
};

// The SpaceMouse set up on its slot: its X drives the camera's X slot (the
// track's stick at rest); the device falling silent zeroes it and the
// camera comes to rest.
TEST_F(CartFixture, TheSpaceMouseDrivesItsSlotsAndStopsWhenItFallsSilent) {
  Serialdata& slot = root::device_state().slots[static_cast<std::size_t>(kSpaceMouseSlot)];
  const Serialdata kept = slot;
  spacemouse().reset();
  slot.mode = 1;
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  cartesian(2);
  rtk::VirtualClock mouse_clock;
  MousePort port;
  spacemouse().pass(port, mouse_clock, 1, 1);  // its initialisation
  port.packet({2048, 2048, 1648, 2048, 2048, 2048});  // X +1, nothing else
  spacemouse().pass(port, mouse_clock, 1, 1);
  ASSERT_EQ(spacemouse().values().x, 1.0f);
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_NEAR(live.cartvel(0), 0.99, 1e-4);
  EXPECT_NEAR(live.cartvel(1), 0.0, 1e-6);
  EXPECT_GT(s.axes.cmd(0), 500);
  // Silent: six empty reads zero the values, and the camera brakes to rest.
  for (int i = 0; i < 6; ++i) spacemouse().pass(port, mouse_clock, 1, 1);
  ASSERT_EQ(spacemouse().values(), SpaceMouseValues{});
  for (int i = 0; i < 100; ++i) tick();
  const std::int32_t rest = s.axes.cmd(0);
  tick();
  EXPECT_EQ(s.axes.cmd(0), rest);
  EXPECT_EQ(live.cartvel(0), 0.0f);
  slot = kept;
  spacemouse().reset();
}


// A target-tracking run whose camera X is in mimic learn: ready to shoot,
// the values start from the tracking values; the track's stick then drives
// X live (the others keep their tracking values) and, let go, X stops.
TEST_F(CartFixture, ALearningCartesianValueIsDrivenByItsAxisStickAndStopsWhenLetGo) {
  s.rec.move.set_i32(mvd::target_tracking, 1);
  s.rec.rig.set_i32(rig::kMasterTrackExtend, 1);  // X from the track's stick
  s.axes.cart_mimic_state[0] = 1;
  for (std::size_t i = 0; i < 16; ++i) s.eval.tracking_cart[i] = 0.1f * static_cast<float>(i);
  s.run.r_runstate = root::rs::R_RRDY;
  live.cart_mimic_init();
  ASSERT_TRUE(s.run.carts_live);
  EXPECT_EQ(s.axes.cart_values[0], 0.0f);
  EXPECT_NEAR(s.axes.cart_values[5], 0.5f, 1e-6);
  s.run.r_runstate = root::rs::R_RUNN;
  boards.hhb_analog[2] = 125 + 5 + 10;  // the track's stick, full
  for (int i = 0; i < 100; ++i) {
    box.tick(s);
    live.live_inputs();
  }
  EXPECT_NEAR(live.cartvel(0), 0.99, 1e-4);
  EXPECT_GT(s.axes.cart_values[0], 1.0f);
  EXPECT_NEAR(s.axes.cart_values[5], 0.5f, 1e-6) << "a value not learning keeps its tracking value";
  boards.hhb_analog[2] = 125;
  for (int i = 0; i < 100; ++i) {
    box.tick(s);
    live.live_inputs();
  }
  const float rest = s.axes.cart_values[0];
  box.tick(s);
  live.live_inputs();
  EXPECT_EQ(s.axes.cart_values[0], rest);
  EXPECT_EQ(live.cartvel(0), 0.0f);
  // Nothing learning: not driven live.
  s.axes.cart_mimic_state[0] = 0;
  live.cart_mimic_init();
  EXPECT_FALSE(s.run.carts_live);
  s.rec.rig.set_i32(rig::kMasterTrackExtend, 0);
}


// The mimic value of a tracking value driven by its controlling axis
// (axis 2, position mode, scaling 0.01 a count, started at 100 counts with
// tracking's value at 0.5): in state 1 the value itself, starting where
// tracking had it; in state 2 the controller's travel added to the curve;
// each only in the run states that play it.
TEST_F(CartFixture, ATrackingValueDrivenByItsControllingAxisFollowsItsTravel) {
  using namespace root::rs;  // NOLINT
  s.rec.move.set_i32(mvd::target_tracking, 1);
  Cartdata& rec = s.rec.cart[0];
  rec.mimic_controller = 2;
  rec.mimic_type = 1;
  rec.handwheel_scaling = 0.01f;
  s.eval.tracking_cart[0] = 0.5f;
  // The controller's demand of a tick; a run starts (as in the tick) once
  // the demands have moved on.
  auto controller_at = [&](std::int32_t counts) {
    s.axes.rotate();
    s.axes.cmd(2) = counts;
  };
  auto start = [&] {
    s.axes.rotate();
    live.cart_mimic_init();
  };
  struct Case {
    std::int16_t state;
    int runstate;
    float want;  // tracking gives 2.0 this tick; the controller stands at 150
    const char* what;
  };
  const Case cases[] = {
      {1, R_RUNN, 1.0f, "learning the value: 0.5 plus 50 counts of 0.01"},
      {1, R_RRDY, 1.0f, "ready to shoot: the same"},
      {1, R_PRER, 2.0f, "pre-rolling: tracking's value"},
      {2, R_RUNN, 2.5f, "adding: the curve plus the travel"},
      {2, R_PRER, 2.5f, "adding while pre-rolling"},
      {2, R_CPRE, 2.5f, "adding while rolling after the pre-roll"},
      {2, R_PSTR, 2.0f, "post-rolling: the curve"},
  };
  for (const Case& c : cases) {
    s.axes.cart_mimic_state[0] = c.state;
    controller_at(100);
    start();
    ASSERT_TRUE(s.run.carts_live);
    controller_at(150);
    s.run.r_runstate = c.runstate;
    EXPECT_NEAR(live.cartmimic(0, 2.0f), c.want, 1e-5) << c.what;
  }
  // The window averages the controller's last demands.
  rec.damping = 2;
  s.axes.cart_mimic_state[0] = 2;
  controller_at(100);
  start();
  controller_at(150);
  controller_at(170);
  s.run.r_runstate = R_RUNN;
  EXPECT_NEAR(live.cartmimic(0, 2.0f), 2.0f + (160.0f - 100.0f) * 0.01f, 1e-5);
  EXPECT_NEAR(s.axes.cart_values[0], 2.6f, 1e-5) << "what plays is the live value the recording takes";
  // A state that is no learning is refused: the value keeps tracking's.
  s.axes.cart_mimic_state[0] = 3;
  s.timing.total_ticks = 50;
  EXPECT_EQ(live.cartmimic(0, 2.0f), 2.0f);
  EXPECT_NE(text().find("Z: Illegal mimic learn 3 cart 0"), std::string::npos) << text();
  // A scaling that is no number leaves the value on its curve.
  rec.handwheel_scaling = std::numeric_limits<float>::quiet_NaN();
  s.axes.cart_mimic_state[0] = 2;
  EXPECT_EQ(live.cartmimic(0, 2.0f), 2.0f);
}

// Adding to a tracking value with the stick (no controlling axis): the
// stick's travel since the run started rides on the curve, and stays when
// the stick is let go.
TEST_F(CartFixture, AStickAddsItsTravelToATrackingValuesCurve) {
  s.rec.move.set_i32(mvd::target_tracking, 1);
  s.rec.rig.set_i32(rig::kMasterTrackExtend, 1);  // X from the track's stick
  s.axes.cart_mimic_state[0] = 2;
  s.eval.tracking_cart[0] = 0.5f;
  s.run.r_runstate = root::rs::R_RRDY;
  live.cart_mimic_init();
  s.run.r_runstate = root::rs::R_RUNN;
  boards.hhb_analog[2] = 125 + 5 + 10;
  double travel = 0.0;
  float curve = 0.0f;
  for (int i = 0; i < 150; ++i) {
    if (i == 60) boards.hhb_analog[2] = 125;
    box.tick(s);
    live.live_inputs();
    travel += live.cartvel(0) * kDt;
    curve = 0.01f * static_cast<float>(i);
    ASSERT_NEAR(live.cartmimic(0, curve), curve + travel, 1e-4) << "tick " << i;
  }
  EXPECT_GT(travel, 0.5);
  EXPECT_EQ(live.cartvel(0), 0.0f) << "let go, the travel stands";
}


// Cartesian mode 9 follows the real-time input's scaled pose; the sticks
// trim the scaling: X, Y and Z shift the adjusts along the pose's pan, the
// pan rate turns the scaling about the camera so that the next scaling
// leaves the camera where it stands.
TEST_F(CartFixture, InModeNineTheValuesFollowTheInputAndTheSticksTrimItsScaling) {
  s.rec.move.set_f32(rtw::kScale, 2.0f);
  s.rec.move.set_f32(rtw::kRotate, 10.0f);
  s.rec.move.set_f32(rtw::kXAdjust, 0.5f);
  s.rec.move.set_f32(rtw::kXAdjust + 4, -0.25f);
  RtIncoming in;
  live.set_rt_input_for_test(&in);
  s.axes.cart_values.fill(0.5f);
  live.follow_input({});
  EXPECT_EQ(s.axes.cart_values[0], 0.5f) << "no pose has come: the values stay";
  in.records = 1;
  in.incoming = {1.0f, 2.0f, 1.5f, 4.0f, 2.0f, 1.5f};
  RtDataIn::rtscale(s, in.incoming, in.scaled);
  in.scaled[6] = static_cast<float>(std::numbers::pi / 2.0);  // the pose looks along +Y
  live.set_rt_input_for_test(&in);
  live.follow_input({});
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(s.axes.cart_values[i], in.scaled[i]) << i;
  // X along the pose's pan (+Y here), Z straight up.
  live.follow_input({0.1, 0.0, 0.05, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(s.rec.move.f32(rtw::kXAdjust), 0.5f, 1e-6);
  EXPECT_NEAR(s.rec.move.f32(rtw::kXAdjust + 4), -0.15f, 1e-6);
  EXPECT_NEAR(s.rec.move.f32(rtw::kXAdjust + 8), 0.05f, 1e-6);
  // A pan rate of 0.2 rad this tick: the scaling turns, the camera stays.
  RtDataIn::rtscale(s, in.incoming, in.scaled);
  const root::CartPose before = in.scaled;
  live.follow_input({0, 0, 0, 0, 0, 0, 0.2, 0, 0});
  EXPECT_NEAR(s.rec.move.f32(rtw::kRotate), 10.0f + 0.2f * 57.29578f, 1e-4);
  root::CartPose after{};
  RtDataIn::rtscale(s, in.incoming, after);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 1e-5) << "camera " << i;
  EXPECT_GT(std::fabs(after[3] - before[3]) + std::fabs(after[4] - before[4]), 0.5) << "the target swings about it";
  live.set_rt_input_for_test(nullptr);
}

// The input's go-to blends the values from where they stood to the input's
// pose, leaving and arriving at rest, then hands over to the input.
TEST_F(CartFixture, TheInputsGoToBlendsTheValuesIntoTheInputsPose) {
  RtIncoming in;
  in.records = 1;
  in.scaled = {2.0f, 4.0f, 1.0f, 6.0f, 4.0f, 1.0f};
  live.set_rt_input_for_test(&in);
  s.axes.cart_values.fill(0.0f);
  s.rec.move.set_i32(mvd::rtin_goto, 1);
  s.run.r_gotolen = 2.0f;
  const double times[] = {0.0, 1.0, 2.0};
  const float want_x[] = {0.0f, 1.0f, 2.0f};
  for (std::size_t k = 0; k < 3; ++k) {
    s.run.r_rtime = times[k];
    live.follow_input({0.1, 0.1, 0.1, 0, 0, 0, 0.1, 0, 0});
    EXPECT_NEAR(s.axes.cart_values[0], want_x[k], 1e-6) << "move clock " << times[k];
  }
  EXPECT_EQ(s.rec.move.i32(mvd::rtin_goto), 0) << "the go-to is done";
  EXPECT_NE(text().find("R: Did the incoming init"), std::string::npos);
  EXPECT_EQ(s.rec.move.f32(rtw::kXAdjust), 0.0f) << "the sticks trimmed nothing meanwhile";
  // Just after the start the blend barely moves: it leaves at rest.
  s.rec.move.set_i32(mvd::rtin_goto, 1);
  s.axes.cart_values.fill(0.0f);
  s.run.r_rtime = 0.02;
  live.follow_input({});
  EXPECT_LT(s.axes.cart_values[0], 2.0f * 0.001f);
  live.set_rt_input_for_test(nullptr);
}

// The followers' step (followpos2) walks an axis to its target in the
// world and locked-world modes, easing in, and never passes it.
TEST_F(CartFixture, TheFollowersStepWalksAnAxisToItsTargetWithoutPassingIt) {
  s.axes.axis[3].type = kTypeIndependent;
  for (const int mode : {1, 2}) {
    LiveControl l{s, box, moves, nullptr};
    s.rec.move.set_i32(kMove, mode);
    s.axes.cmd(3) = 0;
    std::int32_t most = 0;
    for (int i = 0; i < 400; ++i) {
      s.axes.rotate();
      l.followpos2(3, 0.5);
      s.axes.cmd(3) = static_cast<std::int32_t>(s.axes.cmd(3, 1) + l.liveinc(3));
      most = std::max(most, s.axes.cmd(3));
    }
    EXPECT_NEAR(s.axes.cmd(3), 500, 2) << "mode " << mode;
    EXPECT_LE(most, 500) << "mode " << mode;
  }
}

// A move-to target under every Cartesian mode walks its axis from rest at
// the axis's own speed (the walk's live velocity is kept from tick to tick),
// the other axes stand, and once the target is reached the kinematics take
// the rig from where it stands: nothing jumps back.
TEST_F(CartFixture, AMoveToTargetWalksItsAxisThereInEveryCartesianMode) {
  for (int mode = 1; mode <= 8; ++mode) {
    for (const int ax : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " axis " << ax);
      for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
      live.zero_live_velocities();
      cartesian(mode);
      for (int i = 0; i < 3; ++i) tick();
      std::array<std::int32_t, 5> still{};
      for (int a = 0; a < 5; ++a) still[static_cast<std::size_t>(a)] = s.axes.cmd(a);
      moves.axis_target[static_cast<std::size_t>(ax)] = 0.5f;  // 500 counts
      int reached = -1;
      for (int i = 0; i < 200; ++i) {
        tick();
        if (reached < 0 && is_blank_value(moves.axis_target[static_cast<std::size_t>(ax)])) reached = i;
        for (int a = 0; a < 5; ++a) {
          if (a == ax) continue;
          ASSERT_NEAR(s.axes.cmd(a), still[static_cast<std::size_t>(a)], 1) << "axis " << a << " tick " << i;
        }
      }
      EXPECT_EQ(s.axes.cmd(ax), 500);
      // 2 units/s at 10 units/s^2: 0.45 s of walk; from rest every tick it
      // would make 4 counts a tick.
      EXPECT_GE(reached, 0) << "the target is reached and cleared";
      EXPECT_LT(reached, 40);
      moves.axis_target.fill(blank_float());
    }
  }
}

// A rig of several heads under Cartesian control: in mode 3 the tracked
// axes jump to the kinematics' positions, in mode 2 they walk there; in
// mode 1 the master head's pan is jogged by hand; a head's focus of
// control kind 2 follows its head's target distance; a zoom of kind 1
// holds; and an axis driven by hand stops at its soft limit.
TEST_F(CartFixture, ARigOfSeveralHeadsTakesItsKinematicsPositionsByTheCartesianMode) {
  Rigdata& rig = s.rec.rig;
  rig.set_i32(rig::kModel, 9);
  rig.set_i32(rig::kMasterHead, 0);
  rig.set_i32(rig::kMultiHeadFirst + 0, 3);  // head 0's pan
  rig.set_i32(rig::kMultiHeadFirst + 8, 4);  // head 0's tilt
  rig.set_i32(rig::kMultiHeadFirst + 1, 1);  // head 1's pan
  std::array<float, root::kMaxAxes> units{};
  units[0] = 0.2f;  // 200 counts
  units[3] = 0.1f;
  root::HeadDistances heads{};
  heads.fill(blank_float());
  heads[1] = 3.0f;
  live.set_kinematics_for_test(units, heads);
  s.rec.move.set_i32(kMove, 3);
  EXPECT_EQ(live.hhbrunpos(0), 200) << "mode 3: at once";
  s.rec.move.set_i32(kMove, 2);
  std::int32_t p = s.axes.cmd(0);
  for (int i = 0; i < 300; ++i) {
    s.axes.rotate();
    p = s.axes.cmd(0) = live.hhbrunpos(0);
  }
  EXPECT_NEAR(p, 200, 2) << "mode 2: walked there";
  EXPECT_FLOAT_EQ(moves.axis_target[0], 0.2f);
  moves.axis_target.fill(blank_float());
  // Mode 1: the master head's pan is the operator's; its stick moves it.
  s.rec.move.set_i32(kMove, 1);
  ASSERT_EQ(box.map_stick(3, 0, 5, false), 0);
  box.refresh_tables();
  boards.hhb_analog[2] = 125 + 5 + 10;
  s.axes.axis[3].max_limit = 0.05f;
  for (int i = 0; i < 100; ++i) {
    box.tick(s);
    live.livetick();
    s.axes.rotate();
    s.axes.cmd(3) = live.hhbrunpos(3);
  }
  EXPECT_NEAR(s.axes.cmd(3), 50, 2) << "jogged up to its soft limit, not to the kinematics' 100";
  EXPECT_LE(s.axes.cmd(3), 50);
  boards.hhb_analog[2] = 125;
  // Head 1's pan is not the master's: it walks to its kinematics' place.
  units[1] = 0.15f;
  live.set_kinematics_for_test(units, heads);
  for (int i = 0; i < 300; ++i) {
    s.axes.rotate();
    s.axes.cmd(1) = live.hhbrunpos(1);
  }
  EXPECT_NEAR(s.axes.cmd(1), 150, 2) << "another head's pan follows the kinematics in mode 1";
  moves.axis_target.fill(blank_float());
  // Head 1's focus (control kind 2) follows head 1's target distance.
  Axisdata& f = s.axes.axis[1];
  f.type = kTypeFocus;
  f.control_mode = 2;
  f.control_index = 1;
  s.rec.lens[1].data = s.rec.lens[0].data;
  const float want = root::td2fp(3.0f, s.rec.lens[1].data) / 0.001f;
  for (int i = 0; i < 400; ++i) {
    s.axes.rotate();
    s.axes.cmd(1) = live.hhbrunpos(1);
  }
  EXPECT_NEAR(s.axes.cmd(1), want, 16.0) << "the focus walks to its head's distance";
  // A zoom of control kind 1 holds.
  Axisdata& z = s.axes.axis[2];
  z.type = kTypeZoom;
  z.control_mode = 1;
  s.axes.cmd(2) = 77;
  s.axes.rotate();
  EXPECT_EQ(live.hhbrunpos(2), 77);
}

// Transform mode 6: an auxiliary axis named as the rig's camera X mirrors
// the camera's X under Cartesian control.
TEST_F(CartFixture, AnAuxiliaryAxisMirrorsTheCameraInTransformModeSix) {
  Axisdata& r = s.axes.axis[2];
  r.type = kTypeMinAux;
  s.rec.rig.set_i32(rig::kAxisAuxXV, 2);
  s.rec.move.set_i32(kMove, 1);
  s.axes.cart_values[0] = 1.234f;
  s.axes.cmd(2) = 5;
  s.axes.rotate();
  EXPECT_EQ(live.hhbrunpos(2), 5) << "another transform mode: hand-held as any axis";
  s.rec.move.set_i32(256, 6);
  EXPECT_EQ(live.hhbrunpos(2), 1234);
  s.rec.rig.set_i32(rig::kAxisAuxXV, -1);
  EXPECT_EQ(live.hhbrunpos(2), 5) << "not named: hand-held";
}

// Focus along a track: the track's stick moves the reference while the
// subject stays where it is, so the focus follows to keep it sharp; both
// start from where they stand and rest once the stick is let go.
TEST_F(CartFixture, TheTracksStickKeepsTheSubjectInFocusAlongTheTrack) {
  Lensdata& lens = s.rec.lens[0].data;
  lens.focal_length_sq = 0.0025f;  // 50 mm
  s.rec.focus_axis[0] = 1;
  Axisdata& focus = s.axes.axis[1];
  focus.type = kTypeFocus;
  focus.display_scale = focus.internal_scale = 0.00001f;
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  s.axes.cmd(0) = s.axes.cmd(0, 1) = 300;  // the track at 0.3 m
  s.axes.cmd(1) = s.axes.cmd(1, 1) = 125;  // focused 2 m away
  s.rec.move.set_i32(168, 1);
  auto follow_tick = [&] {
    box.tick(s);
    live.live_inputs();
    s.axes.rotate();
    for (int a = 0; a < 2; ++a) {
      std::int32_t c = s.axes.cmd(a, 1);
      ASSERT_TRUE(live.mimic_controlled(a, 0.0, c));
      s.axes.cmd(a) = c;
    }
  };
  for (int i = 0; i < 5; ++i) follow_tick();
  EXPECT_EQ(s.axes.cmd(0), 300) << "started where it stands";
  EXPECT_EQ(s.axes.cmd(1), 125);
  boards.hhb_analog[2] = 125 + 5 + 10;  // the track's stick
  for (int i = 0; i < 30; ++i) follow_tick();
  boards.hhb_analog[2] = 125;
  for (int i = 0; i < 60; ++i) follow_tick();
  const std::int32_t track = s.axes.cmd(0), fp = s.axes.cmd(1);
  follow_tick();
  EXPECT_EQ(s.axes.cmd(0), track) << "at rest once let go";
  EXPECT_GT(track, 300 + 200);
  // The subject stays 1.7 m before the track's start: the gap grew by the
  // track's travel and the focus position shrank with it.
  const double gap = 2.0 + (track - 300) * 0.001;
  EXPECT_NEAR(fp * 0.00001, 0.0025 / gap, 2e-5);
  s.rec.move.set_i32(168, 0);
  s.rec.focus_axis[0] = -1;
}

// The zoom live mode 1 on a rig of heads: a head's zoom stands at the
// master head's zoom's fraction of its range.
TEST_F(CartFixture, AHeadsZoomKeepsTheMasterZoomsFractionOfItsRange) {
  for (int a : {2, 3}) {
    Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
    r.type = kTypeZoom;
    r.control_mode = 2;
    r.control_index = static_cast<std::int16_t>(a - 2);
  }
  s.axes.axis[2].min_limit = 0.0f;
  s.axes.axis[2].max_limit = 10.0f;
  s.axes.axis[3].min_limit = 100.0f;
  s.axes.axis[3].max_limit = 200.0f;
  s.rec.rig.set_i32(rig::kMasterHead, 0);
  s.rec.rig.set_i32(root::rgf::kZoomTable, 2);
  s.rec.move.set_i32(172, 1);
  s.axes.cmd(2, 1) = 2500;  // the master at a quarter of its range
  std::int32_t c = 0;
  ASSERT_TRUE(live.mimic_controlled(3, 0.0, c));
  EXPECT_NEAR(c, 125000, 1);
  // The master itself is hand-held.
  std::int32_t m = s.axes.cmd(2, 1);
  ASSERT_TRUE(live.mimic_controlled(2, 0.0, m));
  EXPECT_EQ(m, 2500);
  s.rec.move.set_i32(172, 0);
}


// The zoom live mode 2 on a rig of heads in Cartesian mode 3: the master
// head's zoom is moved by its jog at its hand-held speed and sets the live
// field size (Cartesian value 12) from where it stands, at the master head's
// distance; the heads' zooms then frame that field.
TEST_F(CartFixture, AJoggedMasterZoomSetsTheLiveFieldSizeAtItsHeadsDistance) {
  Rigdata& rig = s.rec.rig;
  rig.set_i32(rig::kModel, 9);
  rig.set_i32(rig::kMasterHead, 1);
  rig.set_i32(root::rgf::kZoomTable + 1, 2);  // head 1's zoom: axis 2
  Axisdata& z = s.axes.axis[2];
  z.type = kTypeZoom;
  z.control_mode = 2;
  z.control_index = 1;
  z.internal_scale = 0.0001f;  // lens positions: 0.5 at 5000 counts
  s.axes.cmd(2) = s.axes.cmd(2, 1) = 5000;
  std::array<float, root::kMaxAxes> units{};
  root::HeadDistances heads{};
  heads.fill(blank_float());
  heads[1] = 4.0f;
  live.set_kinematics_for_test(units, heads);
  s.rec.move.set_i32(kMove, 3);
  s.rec.move.set_i32(172, 2);
  s.axes.cart_values[12] = 1.0f;
  ASSERT_EQ(box.map_stick(2, 0, 5, false), 0);
  box.refresh_tables();
  // Through the evaluators' question, as the tick asks it (the zoom live
  // mode's follower included).
  auto jog = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      box.tick(s);
      live.livetick();
      s.axes.rotate();
      std::int32_t c = s.axes.cmd(2, 1);
      ASSERT_TRUE(live.mimic_controlled(2, 0.0, c));
      s.axes.cmd(2) = c;
    }
  };
  jog(3);
  EXPECT_FLOAT_EQ(s.axes.cart_values[12], 1.0f) << "at rest the field size stays";
  EXPECT_EQ(s.axes.cmd(2), 5000) << "and so does the master zoom";
  boards.hhb_analog[2] = 125 + 5 + 10;
  jog(20);
  const std::int32_t at = s.axes.cmd(2);
  jog(20);
  // Full hand-held speed: 2 units/s x 0.99 at 0.001 a count, 39.6 counts a
  // tick (walked toward its own field a tick behind it crept at 4).
  EXPECT_NEAR(s.axes.cmd(2) - at, 20 * 39.6, 1.0) << "the jog moves the master zoom at its speed";
  // Field size = distance x gate / focal length (no zoom table: the lens
  // position is the focal length), at the zoom's new position.
  const double fs = s.axes.cart_values[12];
  EXPECT_NEAR(4.0 * 0.0254 / fs / 0.0001, s.axes.cmd(2), 0.05) << fs;
  boards.hhb_analog[2] = 125;
  jog(30);
  const std::int32_t rest = s.axes.cmd(2);
  jog(30);
  EXPECT_EQ(s.axes.cmd(2), rest) << "let go, it stands";
  EXPECT_NEAR(4.0 * 0.0254 / s.axes.cart_values[12] / 0.0001, rest, 0.05);
  // Mode 2: not the field-size step; the jog moves the zoom.
  s.rec.move.set_i32(kMove, 2);
  boards.hhb_analog[2] = 125 + 5 + 10;
  jog(20);
  EXPECT_GT(s.axes.cmd(2), 5000);
  boards.hhb_analog[2] = 125;
  s.rec.move.set_i32(172, 0);
}


// The zoom live mode 2: every head's zoom frames the master head's field
// size at its own distance, at once in Cartesian mode 1 (the master zoom
// hand-held), walked in mode 3, where the master's jog sets the field. In
// mode 1 a zoom of control kind 4 frames the live field size at its
// head's live distance.
TEST_F(CartFixture, TheHeadsZoomsFrameTheMastersFieldSizeEachAtItsDistance) {
  Rigdata& rig = s.rec.rig;
  rig.set_i32(rig::kModel, 9);
  rig.set_i32(rig::kMasterHead, 1);
  rig.set_i32(root::rgf::kZoomTable + 1, 2);
  for (int a : {2, 3}) {
    Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
    r.type = kTypeZoom;
    r.control_mode = 2;
    r.control_index = static_cast<std::int16_t>(a == 2 ? 1 : 0);
  }
  s.axes.axis[2].internal_scale = 0.0001f;  // the master's lens at 0.5: 5000 counts
  s.axes.cmd(2) = s.axes.cmd(2, 1) = 5000;
  s.axes.cmd(3) = s.axes.cmd(3, 1) = 0;
  std::array<float, root::kMaxAxes> units{};
  root::HeadDistances heads{};
  heads.fill(blank_float());
  heads[0] = 2.0f;
  heads[1] = 4.0f;
  live.set_kinematics_for_test(units, heads);
  s.rec.move.set_i32(172, 2);
  // No zoom table: a lens position is its focal length. The master frames
  // 4 x 0.0254 / 0.5 = 0.2032 m; head 0 frames that at 2 m with 0.25 m.
  auto follow = [&](int a) {
    std::int32_t c = s.axes.cmd(a, 1);
    EXPECT_TRUE(live.mimic_controlled(a, 0.0, c));
    s.axes.cmd(a) = c;
  };
  s.rec.move.set_i32(kMove, 1);
  s.axes.rotate();
  follow(3);
  EXPECT_NEAR(s.axes.cmd(3), 250, 1) << "mode 1: at once";
  follow(2);
  EXPECT_EQ(s.axes.cmd(2), 5000) << "the master zoom is hand-held";
  s.axes.cmd(3) = s.axes.cmd(3, 1) = 0;
  s.rec.move.set_i32(kMove, 3);
  s.axes.cart_values[12] = 0.2032f;
  ASSERT_EQ(box.map_stick(2, 0, 5, false), 0);
  box.refresh_tables();
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      box.tick(s);
      live.livetick();
      s.axes.rotate();
      follow(2);
      follow(3);
    }
  };
  ticks(200);
  // The follower's braking stops it within a few counts of its target.
  EXPECT_NEAR(s.axes.cmd(3), 250, 6) << "mode 3: walked there";
  EXPECT_NEAR(s.axes.cmd(2), 5000, 1) << "the master frames its own field";
  boards.hhb_analog[2] = 125 + 5 + 10;  // the master zoom's stick
  ticks(30);
  boards.hhb_analog[2] = 125;
  ticks(300);
  const float field = s.axes.cart_values[12];
  EXPECT_LT(field, 0.2030f) << "zoomed in";
  EXPECT_GT(s.axes.cmd(2), 5020);
  EXPECT_NEAR(s.axes.cmd(2), 4.0 * 0.0254 / field / 0.0001, 10.0) << "the master stands at its new field";
  EXPECT_NEAR(s.axes.cmd(3), 2.0 * 0.0254 / field / 0.001, 6.0) << "head 0 frames it at its distance";
  boards.hhb_analog[2] = 125;
  // Zoom live mode 1, a zoom of control kind 4: head 0's zoom frames the
  // live field size at the live distance of head 0 (value 11).
  s.rec.move.set_i32(172, 1);
  s.rec.move.set_i32(kMove, 1);
  s.axes.axis[3].control_mode = 4;
  s.axes.cart_values[11] = 4.0f;
  s.axes.cart_values[12] = 0.2032f;
  for (int i = 0; i < 300; ++i) {
    s.axes.rotate();
    follow(3);
  }
  EXPECT_NEAR(s.axes.cmd(3), 500, 6) << "4 x 0.0254 / 0.2032 = 0.5";
  s.axes.axis[3].control_index = -1;
  s.axes.rotate();
  follow(3);
  EXPECT_EQ(s.axes.cmd(3), s.axes.cmd(3, 1)) << "without a head: hand-held, at rest";
  s.rec.move.set_i32(172, 0);
}


// Axes that moved on their curves meanwhile (a run, a go-to) are taken up
// where they stand when hand-held control comes back: no snap back to the
// pose the Cartesian values held before.
TEST_F(CartFixture, AfterARunTheCartesianControlStartsFromWhereTheAxesStand) {
  for (int a = 0; a < 5; ++a) s.axes.cmd(a) = s.axes.cmd(a, 1) = 0;
  cartesian(2);
  for (int i = 0; i < 5; ++i) tick();
  ASSERT_EQ(s.axes.cmd(0), 0);
  // A run moves the track on its curve: nothing asks for hand-held positions.
  for (int i = 0; i < 10; ++i) {
    box.tick(s);
    live.live_inputs();
    live.xyz_control(s.run.r_runstate);
    s.axes.rotate();
    s.axes.cmd(0) += 50;
    ++s.timing.total_ticks;
  }
  const std::int32_t ended = s.axes.cmd(0);
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_NEAR(s.axes.cmd(0), ended, 1) << "the track stays where the run left it";
  EXPECT_NEAR(s.axes.cart_values[0], ended * 0.001, 1e-3);
}

}  // namespace
}  // namespace tavix::hw
