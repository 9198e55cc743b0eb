#include "root/curves/axis_eval.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "root/curves/curve_test_support.h"

namespace tavix::root {
namespace {

constexpr int kN = 8;
constexpr std::int32_t kPrev = 100;  // every axis's previous demand
constexpr float kIs = 1.0f / 1024.0f;  // internal scale: 1024 counts a unit, exact in binary

// Records, curves and services of a small rig: lift 1, outer arm 2, pan 3,
// tilt 4, roll 5, track 6, focus 7 (lens slot 0).
class RecordingServices : public EvalServices {
 public:
  double warped_time(double t) override { return t * 0.5; }
  float horizon_roll(float pan, float tilt, float roll, float arm, float outer, float horizon,
                     float* second) override {
    args = {pan, tilt, roll, arm, outer, horizon};
    if (second) *second = 7.0f;
    return 0.25f;
  }
  float live_adjust(int) override { return 2.0f; }
  bool mimic_controlled(int axis, double, std::int32_t& counts) override {
    if (axis != 0) return false;
    counts = 4242;
    return true;
  }
  std::array<float, 6> args{};
};

class AxisEvalTest : public testing::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    rig.words.fill(static_cast<std::uint32_t>(-1));
    rig.set_i32(rig::kModel, 1);
    rig.set_i32(rig::kAxisLift, 1);
    rig.set_i32(rig::kAxisOuterArm, 2);
    rig.set_i32(rig::kAxisPan, 3);
    rig.set_i32(rig::kAxisTilt, 4);
    rig.set_i32(rig::kAxisRoll, 5);
    rig.set_i32(rig::kAxisTrack, 6);
    rig.set_i32(rig::kLiftType, 3);  // the lift axis is the arm angle itself
    rig.set_f32(rig::kHeadAngle, 90.0f);
    for (Axisdata& a : axes) {
      a.internal_scale = kIs;
      a.display_scale = 0.01f;
      a.type = 1;
      a.lookup_control_axis = -1;
      a.mimic_controller = -1;
    }
    prev.fill(kPrev);
    st.reset();
  }
  void TearDown() override {
    for (auto* set : {&move, &pre, &post}) {
      for (CsegChain& c : *set) c.reset();
    }
    st.reset();
    lens.iris_curve.reset();
    CurveTest::TearDown();
  }

  EvalContext ctx(EvalServices* svc = nullptr) {
    EvalInputs in;
    in.axis = axes;
    in.prev_demand = prev.data();
    in.move_curve = move;
    in.preroll_curve = pre;
    in.postroll_curve = post;
    in.camera_base_speed = base_speed;
    in.mimic_state = mimic;
    in.cart_mimic_state = cart_mimic;
    in.move = &m;
    in.rig = &rig;
    in.lens0 = &lens;
    in.camaxis = camaxis;
    in.tick_s = 0.02f;
    in.tick_in_second = tick_in_second;
    in.runstate = runstate;
    return make_eval_context(st, in, 7, svc);
  }
  // p0 + v (t - start) over [start, start + length].
  static CsegChain line(float p0, float v, float start = 0.0f, float length = 1.0f) {
    return cseg_new(start, length, p0, v, 0.0f, 0.0f);
  }

  std::array<Axisdata, kN> axes{};
  std::array<std::int32_t, kN> prev{};
  std::array<std::int16_t, kN> mimic{};
  std::array<std::int16_t, kEvalCartValues> cart_mimic{};
  std::array<CsegChain, kN> move, pre, post;
  Movedata m;
  Rigdata rig;
  LensModel lens;
  EvalState st;
  float base_speed = 0.0f;
  int camaxis = -1;
  int tick_in_second = 5;
  int runstate = 7;
};

TEST_F(AxisEvalTest, CurvePlaysTruncatedTowardZeroAndHoldsOffTheCurve) {
  move[0] = line(1000.7f, 2000.0f);
  move[1] = line(-5.7f, 0.0f);
  EvalContext c = ctx();
  EXPECT_EQ(eval_curve(c, 0, 0.5), 2000);
  EXPECT_FLOAT_EQ(st.demand_units[0], 2000 * kIs);
  EXPECT_EQ(eval_curve(c, 1, 0.5), -5);
  EXPECT_EQ(eval_curve(c, 0, 1.5), kPrev) << "a curve that ends before t holds";
  EXPECT_EQ(eval_curve(c, 2, 0.5), kPrev) << "no curve holds";
}

TEST_F(AxisEvalTest, VelocityOutputAxisNeverLeavesItsDemand) {
  move[0] = line(500.0f, 0.0f);
  pre[0] = line(600.0f, 0.0f, -1.0f);
  post[0] = line(700.0f, 0.0f);
  axes[0].motor_type = 8;
  EvalContext c = ctx();
  EXPECT_EQ(eval_curve(c, 0, 0.5), kPrev);
  EXPECT_EQ(eval_preroll(c, 0, -0.5), kPrev);
  EXPECT_EQ(eval_postroll(c, 0, 0.5), kPrev);
  axes[0].motor_type = 0;
  EXPECT_EQ(eval_preroll(c, 0, -0.5), 600);
  EXPECT_EQ(eval_postroll(c, 0, 0.5), 700);
  EXPECT_EQ(eval_postroll(c, 0, 1.5), kPrev);
}

TEST_F(AxisEvalTest, ValueNoCountHoldsHoldsTheAxisAndLogsOnce) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const float values[] = {kNan, kInf, -kInf, 3.0e9f, -3.0e9f};
  for (float v : values) {
    SCOPED_TRACE(v);
    move[3] = line(v, 0.0f);
    st.prepare_move();
    clear_lines();
    EvalContext c = ctx();
    EXPECT_EQ(eval_curve(c, 3, 0.5), kPrev);
    EXPECT_EQ(eval_curve(c, 3, 0.6), kPrev);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("Axis 3"), std::string::npos);
  }
  // A zero internal scale leaves a units value no count either.
  axes[6].internal_scale = 0.0f;
  st.tracking_output[6] = 1.0f;
  EvalContext c = ctx();
  EXPECT_EQ(eval_tt(c, 6, 0.5), kPrev);
}

TEST_F(AxisEvalTest, CameraRunsAtSpeedOrPlaysItsCurve) {
  base_speed = 25.0f;
  axes[0].internal_scale = 0.02f;
  st.camera.run_mode = 1;
  m.set_i32(252, 9);
  EvalContext c = ctx();
  EXPECT_EQ(eval_camera(c, 0, 0.5), kPrev + 25) << "25 / 0.02 x 0.02 + 0.5 counts a tick";
  // Modes 5..8 take the variable camera speed: curve 3 at 50 fps, 100 %.
  m.set_i32(252, 6);
  m.set_f32(84, 100.0f);
  st.curves.notional[notional::kCameraSpeed] = line(50.0f, 0.0f);
  c = ctx();
  EXPECT_EQ(eval_camera(c, 0, 0.5), kPrev + 50);
  // Without the run bit the camera plays its move curve; run alone, it holds.
  st.camera.run_mode = 0;
  move[0] = line(300.0f, 0.0f);
  EXPECT_EQ(eval_camera(c, 0, 0.5), 300);
  st.camera.run_alone = true;
  EXPECT_EQ(eval_camera(c, 0, 0.5), kPrev);
}

TEST_F(AxisEvalTest, ShutterAndIrisCompensateForCameraSpeed) {
  m.set_f32(84, 100.0f);
  m.set_f32(88, 4.0f);     // base f-stop
  m.set_f32(92, 180.0f);   // base shutter
  m.set_f32(96, 25.0f);    // base speed
  st.curves.notional[notional::kCameraSpeed] = line(50.0f, 0.0f);
  axes[0].display_scale = 1.0f;
  const float fx[] = {2.0f, 4.0f, 8.0f};
  const float fy[] = {1.0f, 3.0f, 5.0f};
  lens.iris_curve = tablecurve(fx, fy, 3);
  struct Case {
    int mode;
    std::int32_t shutter;
    float fstop;  // 0: the iris plays its curve
  } const cases[] = {
      {2, 360, 0.0f},
      {6, 360, 0.0f},
      {4, static_cast<std::int32_t>(180.0 * std::sqrt(2.0)), 4.0f / std::sqrt(std::sqrt(2.0f))},
      {3, kPrev, 4.0f / std::sqrt(2.0f)},
  };
  m.set_i32(196, 1);  // iris control
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    m.set_i32(252, k.mode);
    EvalContext c = ctx();
    EXPECT_EQ(eval_shutter(c, 0, 0.5), k.shutter);
    if (k.fstop != 0.0f) {
      const auto want = static_cast<std::int32_t>(static_cast<double>(fstop2iris(k.fstop, lens)) / kIs);
      EXPECT_NEAR(eval_iris(c, 1, 0.5), want, 1);
    }
  }
  // No base speed: no compensation to ask for, the iris holds and the
  // shutter plays its curve.
  m.set_f32(96, 0.0f);
  m.set_i32(252, 3);
  move[0] = line(77.0f, 0.0f);
  EvalContext c = ctx();
  EXPECT_EQ(eval_iris(c, 1, 0.5), kPrev);
  EXPECT_EQ(eval_shutter(c, 0, 0.5), 77);
  // Without compensation the iris follows the f-stop curve, else holds.
  m.set_i32(252, 0);
  c = ctx();
  EXPECT_EQ(eval_iris(c, 1, 0.5), kPrev);
  st.curves.notional[notional::kFstop] = line(8.0f, 0.0f);
  EXPECT_EQ(eval_iris(c, 1, 0.5), 5 * 1024);
  m.set_i32(196, 0);
  c = ctx();
  move[1] = line(12.0f, 0.0f);
  EXPECT_EQ(eval_iris(c, 1, 0.5), 12);
}

TEST_F(AxisEvalTest, FocusAndZoomGoThroughTheLens) {
  lens.data.focal_length_sq = 0.0025f;
  m.set_i32(188, 1);
  st.curves.notional[notional::kMeasuredDistance] = line(3.0f, 0.0f);
  EvalContext c = ctx();
  EXPECT_EQ(eval_focus(c, 7, 0.5), static_cast<std::int32_t>(static_cast<double>(md2fp(3.0f, lens.data)) / kIs));
  // Focus from tracking: head 0, or on a multi-head rig the axis's own head.
  m.set_i32(188, 2);
  st.tracking_focus_counts = {11.9f, 22.0f, 33.0f};
  c = ctx();
  EXPECT_EQ(eval_focus(c, 7, 0.5), 11);
  rig.set_i32(rig::kModel, 9);
  rig.set_i32(190 + 2, 7);
  c = ctx();
  EXPECT_EQ(eval_focus(c, 7, 0.5), 33);
  // Zoom from a focal length (a lens without tables keeps the value).
  m.set_i32(192, 2);
  c = ctx();
  EXPECT_EQ(eval_zoom(c, 0, 0.5), 2048) << "no zoom curve: the value 2.0";
  st.curves.notional[notional::kZoomValue] = line(0.0625f, 0.0f);
  EXPECT_EQ(eval_zoom(c, 0, 0.5), 64);
  cart_mimic[12] = 3;  // the Cartesian zoom is under mimic control
  st.curves.cart[12] = line(0.125f, 0.0f);
  EXPECT_EQ(eval_zoom(c, 0, 0.5), 128);
  m.set_i32(192, 5);
  c = ctx();
  move[0] = line(9.0f, 0.0f);
  EXPECT_EQ(eval_zoom(c, 0, 0.5), 9) << "other modes play the curve";
}

TEST_F(AxisEvalTest, HorizonLevelsTheRollThroughTheRollModel) {
  RecordingServices svc;
  st.demand_units[1] = 0.3f;   // lift: the arm angle
  st.demand_units[2] = 0.4f;   // outer arm
  st.demand_units[3] = 0.1f;   // pan
  st.demand_units[4] = -0.2f;  // tilt
  m.set_i32(156, 1);
  EvalContext c = ctx(&svc);
  EXPECT_EQ(eval_horizon(c, 5, 0.5), 256);
  EXPECT_EQ(svc.args, (std::array<float, 6>{0.1f, -0.2f, 0.0f, 0.3f, 0.4f, 0.0f}));
  EXPECT_FLOAT_EQ(st.report.horizon_second, 7.0f);
  // Mode 2 takes the horizon angle from its curve at the warped time.
  m.set_i32(156, 2);
  m.set_i32(180, 1);
  m.set_i32(200, 2);
  st.curves.notional[notional::kHorizonAngle] = line(0.0f, 1.0f);
  rig.set_i32(rig::kAxisRoll, -1);  // tracking roll: the roll axis keeps its curve
  c = ctx(&svc);
  st.tracking_output[5] = 0.5f;
  EXPECT_EQ(eval_horizon(c, 5, 0.5), 512) << "under tracking mode 2 follows the tracking output";
  m.set_i32(180, 0);
  rig.set_i32(rig::kAxisOuterArm, -1);
  c = ctx(&svc);
  (void)eval_horizon(c, 5, 0.5);
  EXPECT_FLOAT_EQ(svc.args[5], 0.5f) << "the curve at t, warping only under tracking";
  // As the forward model holds it: the head at the head angle to the world,
  // so the outer arm at the head angle less the arm's angle.
  EXPECT_FLOAT_EQ(svc.args[4], static_cast<float>(90.0 / 57.29577951308232) - 0.3f)
      << "no outer arm: the head angle less the arm";
  // Mode 0 plays the curve.
  m.set_i32(156, 0);
  c = ctx(&svc);
  move[5] = line(-40.0f, 0.0f);
  EXPECT_EQ(eval_horizon(c, 5, 0.5), -40);
}

TEST_F(AxisEvalTest, OuterArmKeepsTheHeadAgainstTheArm) {
  st.demand_units[1] = 0.25f;  // arm angle (lift type 3)
  struct Case {
    int mode;
    double units;
  } const cases[] = {{1, -0.25}, {2, std::acos(0.0) - 0.25}, {4, 2.0 * std::acos(0.0) - 0.25}, {3, 0.5 - 0.25}};
  move[2] = line(512.0f, 0.0f);  // 0.5 units
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    m.set_i32(152, k.mode);
    EvalContext c = ctx();
    EXPECT_EQ(eval_outerarm(c, 2, 0.5), static_cast<std::int32_t>(k.units * 1024.0));
    EXPECT_NEAR(st.demand_units[2], k.units, 1e-6);
  }
  EXPECT_FLOAT_EQ(st.report.outer_arm_curve, 0.5f);
  m.set_i32(152, 7);
  EvalContext c = ctx();
  EXPECT_EQ(eval_outerarm(c, 2, 0.5), 512);
}

TEST_F(AxisEvalTest, FocusAlongATrackGivesTrackAndFocusTheirShares) {
  lens.data.focal_length_sq = 0.01f;
  m.set_i32(144, 1);
  st.curves.notional[notional::kTrackReference] = line(1.0f, 0.0f);
  st.curves.notional[notional::kTrackSubject] = line(3.0f, 0.0f);
  float node = 0.0f, fp = 0.0f;
  dist2fp(1.0f, 3.0f, lens.data, node, fp);
  EvalContext c = ctx();
  EXPECT_EQ(eval_trackfocus(c, 6, 0.5), static_cast<std::int32_t>(static_cast<double>(node) / kIs));
  EXPECT_EQ(eval_trackfocus(c, 7, 0.5), static_cast<std::int32_t>(static_cast<double>(fp) / kIs));
  EXPECT_EQ(eval_trackfocus(c, 0, 0.5), 0);
  EXPECT_FLOAT_EQ(st.report.track_subject, 3.0f);
  // Under tracking the distances are tracking's Cartesian values 2 and 5.
  m.set_i32(180, 1);
  st.tracking_cart[2] = 2.0f;
  st.tracking_cart[5] = 2.5f;
  dist2fp(2.0f, 2.5f, lens.data, node, fp);
  c = ctx();
  EXPECT_EQ(eval_trackfocus(c, 6, 0.5), static_cast<std::int32_t>(static_cast<double>(node) / kIs));
  m.set_i32(144, 0);
  c = ctx();
  move[6] = line(31.0f, 0.0f);
  EXPECT_EQ(eval_trackfocus(c, 6, 0.5), 31);
}

TEST_F(AxisEvalTest, CopyFollowsItsSourceInItsOwnScale) {
  prev[1] = 1000;
  prev[4] = 3000;
  axes[1].internal_scale = 2.0f * kIs;
  axes[2].lookup_control_axis = 4;
  EvalContext c = ctx();
  EXPECT_EQ(eval_copy(c, 2, 0.5), 3000);
  EXPECT_EQ(eval_copy(c, 0, 0.5), kPrev) << "axis 0 without a valid source holds";
  axes[2].lookup_control_axis = 99;  // not an axis: the axis before
  EXPECT_EQ(eval_copy(c, 2, 0.5), 2000);
}

TEST_F(AxisEvalTest, TrackingAuxInteraxialAndMimicAxes) {
  RecordingServices svc;
  st.tracking_output[3] = 0.25f;
  EvalContext c = ctx(&svc);
  EXPECT_EQ(eval_tt(c, 3, 0.5), 256);
  // Aux: the named auxiliary axes take tracking's value, plus their curve
  // as an offset when the move asks for it; other aux axes hold.
  rig.set_i32(rig::kAxisAuxXV + 1, 4);
  st.tracking_output[4] = 0.125f;
  move[4] = line(10.0f, 0.0f, 0.0f, 2.0f);
  c = ctx(&svc);
  EXPECT_EQ(eval_aux(c, 4, 1.0), 128);
  m.set_i32(404, 1);
  c = ctx(&svc);
  EXPECT_EQ(eval_aux(c, 4, 1.0), 138);
  EXPECT_EQ(eval_aux(c, 0, 1.0), kPrev);
  // Interaxial: the left eye has none, the right plays the curve.
  move[0] = line(66.0f, 0.0f);
  EXPECT_EQ(eval_interaxial(c, 0, 0.5), 0);
  m.set_i32(428, 1);
  c = ctx(&svc);
  EXPECT_EQ(eval_interaxial(c, 0, 0.5), 66);
  // Mimic-controlled: live control's demand, else the axis holds.
  EXPECT_EQ(eval_mimic(c, 0, 0.5), 4242);
  EXPECT_EQ(eval_mimic(c, 1, 0.5), kPrev);
  c = ctx();
  EXPECT_EQ(eval_mimic(c, 0, 0.5), kPrev);
}

TEST_F(AxisEvalTest, RecordedMovePlaysAheadAndCarriesItsAdjustment) {
  RecordingServices svc;
  st.curves.recorded[2] = line(0.5f, 1000.0f);
  axes[2].mimic_controller = 2;
  m.set_i32(372, 10);  // ten ticks ahead: 0.2 on this curve's clock
  EvalContext c = ctx(&svc);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.5), 700);
  m.set_i32(560, 1);
  c = ctx(&svc);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.5), 702);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.5), 704) << "the live adjustment accumulates";
  EXPECT_EQ(eval_mimicplay(c, 2, 0.9), kPrev) << "off the recording the axis holds, adjustment and all";
  EXPECT_TRUE(lines().empty()) << "the per-tick lines wait for the first tick of a second";
  tick_in_second = 0;
  c = ctx(&svc);
  (void)eval_mimicplay(c, 2, 0.5);
  EXPECT_EQ(lines().size(), 2u);  // A recording that begins after the move's start stands at its first
  // value before it, not where the axis happens to be.
  st.curves.recorded[2] = line(50.0f, 1000.0f, 0.25f, 0.75f);
  m.set_i32(560, 0);
  m.set_i32(372, 0);
  c = ctx(&svc);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.0), 50);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.25), 50);
  EXPECT_EQ(eval_mimicplay(c, 2, 0.5), 300);
}

TEST_F(AxisEvalTest, CameraSpeedAndItsRatio) {
  m.set_f32(84, 50.0f);
  st.curves.notional[notional::kCameraSpeed] = line(40.0f, 0.0f);
  EvalContext c = ctx();
  EXPECT_FLOAT_EQ(varicamspeed(c, 0.5), 20.0f);
  // A camera driven by its mimic controller: base plus the controller's motion.
  camaxis = 0;
  base_speed = 25.0f;
  axes[0].mimic_controller = 3;
  axes[0].mimic_scaling = 2.0f;
  mimic[0] = 4;
  c = ctx();
  EXPECT_FLOAT_EQ(varicamspeed(c, 0.5), 0.5f * (25.0f + kPrev * kIs * 2.0f));
  // The ratio: run span over the move's ticks, times speed over base.
  camaxis = -1;
  m.set_f32(0, 0.2f);
  m.set_f32(4, 0.6f);
  m.set_f32(20, 25.0f);
  m.set_f32(52, 0.125f);
  m.set_f32(56, 100.0f);
  struct Case {
    int mode;
    float want;
  } const cases[] = {{1, 0.4f / 100.0f * 20.0f / 25.0f}, {7, 0.4f / 100.0f * 0.5f}, {0, 0.125f}};
  for (const Case& k : cases) {
    m.set_i32(252, k.mode);
    c = ctx();
    EXPECT_FLOAT_EQ(camspeedratio(c, 0.5), k.want) << k.mode;
  }
  // A move without ticks or a zero base gives the default, never inf or NaN.
  m.set_i32(252, 1);
  m.set_f32(56, 0.0f);
  c = ctx();
  EXPECT_FLOAT_EQ(camspeedratio(c, 0.5), 0.125f);
}

TEST_F(AxisEvalTest, DispatchReachesEveryEvaluatorAndRefusesStrangers) {
  move[0] = line(321.0f, 0.0f);
  EvalContext c = ctx();
  EXPECT_EQ(evaluate_axis(c, AxisEval::Curve, 0, 0.5), 321);
  EXPECT_EQ(evaluate_axis(c, AxisEval::Curve, kN, 0.5), 0) << "an axis without a record";
  EXPECT_EQ(evaluate_axis(c, AxisEval::Curve, -1, 0.5), 0);
  for (int e = 0; e < kAxisEvalCount; ++e) {
    // Nothing set up to play: every evaluator gives a number, most hold.
    (void)evaluate_axis(c, static_cast<AxisEval>(e), 3, 0.5);
  }
}

}  // namespace
}  // namespace tavix::root
