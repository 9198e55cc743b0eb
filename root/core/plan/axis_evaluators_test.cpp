#include "root/core/plan/axis_evaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "root/core/tick/tick_eval.h"

namespace tavix::root {
namespace {

constexpr float kIs = 1.0f / 1024.0f;  // 1024 counts a unit, exact in binary
constexpr std::int32_t kPrev = 100;

class CoreEvaluatorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reset();
    s.start_system(4, 1);
    s.rec.rig.words.fill(static_cast<std::uint32_t>(-1));
    s.rec.rig.set_i32(tavix::rig::kLiftType, 1);  // a vertical lift: the arm stays level
    for (Axisdata& a : s.axes.axis) {
      a.internal_scale = kIs;
      a.type = 1;
      a.lookup_control_axis = -1;
    }
    for (int a = 0; a < 4; ++a) s.axes.cmd(a) = kPrev;
  }
  // One tick's evaluation: the ring turns, every axis is asked.
  void tick() {
    RunSeams seams;
    seams.evals = &evals;
    ResolvedSeams x(seams);
    evaluate_axes(s, x);
  }
  void bind(int axis, MoveEvaluator e) {
    s.plan.binding[static_cast<std::size_t>(axis)] = e;
    s.axes.active_eval[static_cast<std::size_t>(axis)] = EvalKind::Move;
  }

  CoreState s;
  CoreAxisEvaluators evals{s};
};

// Every binding of the move played through the tick: each row sets up what
// tells its evaluator from the plain curve (1234 counts on axis 1).
TEST_F(CoreEvaluatorsTest, EachBindingPlaysItsEvaluatorOnTheTick) {
  struct Row {
    MoveEvaluator binding;
    void (*setup)(CoreState&);
    std::int32_t want;
  };
  auto none = [](CoreState&) {};
  const Row rows[] = {
      {MoveEvaluator::Curve, none, 1234},
      {MoveEvaluator::Copy, [](CoreState& c) { c.axes.cmd(0) = 77; }, 77},
      {MoveEvaluator::Camera, none, 1234},
      {MoveEvaluator::MimicMove, [](CoreState& c) { c.eval.curves.recorded[1] = cseg_new(0, 1, 555, 0, 0, 0); }, 555},
      {MoveEvaluator::Horizon, none, 1234},
      {MoveEvaluator::HeadLevel, [](CoreState& c) { c.rec.move.set_i32(152, 2); },
       static_cast<std::int32_t>(std::numbers::pi / 2.0 * 1024.0)},
      {MoveEvaluator::Interocular, none, 0},
      {MoveEvaluator::Tracking, [](CoreState& c) { c.eval.tracking_output[1] = 0.5f; }, 512},
      {MoveEvaluator::Autofocus, none, 1234},
      {MoveEvaluator::Focus, none, 1234},
      {MoveEvaluator::Zoom, none, 1234},
      {MoveEvaluator::Iris, none, 1234},
      {MoveEvaluator::Shutter, none, 1234},
      {MoveEvaluator::AuxScaled, none, kPrev},
      {MoveEvaluator::Mimic, none, kPrev},
  };
  static_assert(std::size(rows) == kMoveEvaluatorCount);
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.binding));
    SetUp();
    s.plan.movecurve[1] = cseg_new(0, 1, 1234, 0, 0, 0);
    bind(1, r.binding);
    r.setup(s);
    tick();
    EXPECT_EQ(s.axes.cmd(1), r.want);
  }
}

TEST_F(CoreEvaluatorsTest, RollKindsPlayThePlannedCurvesAndTheRestHold) {
  s.plan.precurve[0] = cseg_new(-1, 1, 10, 0, 0, 0);
  s.plan.postcurve[0] = cseg_new(0, 2, 20, 4, 0, 0);
  std::int32_t out = -1;
  ASSERT_TRUE(evals.evaluate_to(EvalKind::Preroll, 0, -0.5, s.axes, out));
  EXPECT_EQ(out, 10);
  EXPECT_EQ(evals.evaluate(EvalKind::Postroll, 0, 0.5, s.axes), 22);
  EXPECT_EQ(evals.evaluate(EvalKind::Goto, 0, 0.5, s.axes), s.axes.cmd(0, 1)) << "go-tos are not played here";
  EXPECT_EQ(evals.evaluate(EvalKind::None, 0, 0.5, s.axes), std::nullopt);
  EXPECT_EQ(evals.evaluate(EvalKind::Move, 9, 0.5, s.axes), std::nullopt) << "no such axis";
  EXPECT_EQ(evals.postroll_first_end(0), 2.0);
  EXPECT_EQ(evals.postroll_first_end(1), std::nullopt);
  EXPECT_DOUBLE_EQ(evals.postroll_value(0, 1.0), 24.0);
  EXPECT_DOUBLE_EQ(evals.postroll_velocity(0, 1.0), 4.0);
}

// Move preparation asks on the host-link thread while the tick holds its
// own context: the other thread sees the record as it is now, the tick the
// record as its tick began.
TEST_F(CoreEvaluatorsTest, OtherThreadsNeverShareTheTicksContext) {
  s.plan.movecurve[2] = cseg_new(0, 1, 900, 0, 0, 0);
  bind(2, MoveEvaluator::Interocular);
  tick();
  EXPECT_EQ(s.axes.cmd(2), 0) << "left eye";
  s.rec.move.set_i32(428, 1);  // the right eye
  std::optional<std::int32_t> elsewhere;
  std::thread([&] { elsewhere = evals.evaluate(EvalKind::Move, 2, 0.5, s.axes); }).join();
  EXPECT_EQ(elsewhere, 900);
  EXPECT_EQ(evals.evaluate(EvalKind::Move, 2, 0.5, s.axes), 0) << "the tick keeps its context to its end";
  tick();
  EXPECT_EQ(s.axes.cmd(2), 900);
}

TEST_F(CoreEvaluatorsTest, PlanningAsksTheCameraSpeedAndClearsTheCaches) {
  struct Base : PlanServices {};
  CurvePlanServices<Base> svc(s);
  s.rec.move.set_f32(84, 100.0f);
  EXPECT_FLOAT_EQ(svc.varicamspeed(s, 0.5, 24.0f), 24.0f) << "no curve: the move's own speed";
  s.eval.curves.notional[notional::kCameraSpeed] = cseg_new(0, 1, 48, 0, 0, 0);
  EXPECT_FLOAT_EQ(svc.varicamspeed(s, 0.5, 24.0f), 48.0f);
  s.plan.movecurve[0] = cseg_new(0, 1, 5, 0, 0, 0);
  bind(0, MoveEvaluator::Curve);
  tick();
  EXPECT_NE(s.eval.curves.move_cache[0], nullptr);
  svc.clear_axis_cache(0);
  EXPECT_EQ(s.eval.curves.move_cache[0], nullptr);
  s.eval.mimic_adjust[3] = 2.0f;
  svc.clear_mimic_adjust();
  EXPECT_EQ(s.eval.mimic_adjust[3], 0.0f);
}

// The run clock's step under a variable camera speed comes from the camera
// speed: a frozen step would stop the shoot where it is.
TEST_F(CoreEvaluatorsTest, RunDevicesGiveTheRunClockItsCameraSpeedStep) {
  CurveRunDevices<RunDevices> devices(s);
  MoveRecord& m = s.rec.move;
  m.set_f32(0, 0.0f);
  m.set_f32(4, 0.5f);
  m.set_f32(20, 25.0f);
  m.set_f32(56, 250.0f);
  m.set_f32(84, 100.0f);
  m.set_i32(252, 1);
  s.plan.r_fps = 25.0f;
  EXPECT_FLOAT_EQ(static_cast<float>(devices.camspeedratio(0.25)), 0.002f);
  s.eval.curves.notional[notional::kCameraSpeed] = cseg_new(0, 1, 50, 0, 0, 0);
  EXPECT_FLOAT_EQ(devices.varicamspeed(0.25), 50.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(devices.camspeedratio(0.25)), 0.004f);
}

}  // namespace
}  // namespace tavix::root
