/*
 * Tests how an evaluator is chosen for an axis and what the host's own two evaluators return. The
 * parameterized part sets up one axis per row, rebuilds the table and compares a single entry. The
 * playback part fits real curves and reads positions through a fake source, which also records the
 * requests passed on to it. Where evaluate_axis is used, the table has to be built first, because
 * an axis beyond its count yields 0.
 */
#include "operator/moveengine/evaluators.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "operator/moveengine/fit_move.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

// Axis 0 the roll axis, 1 the arm (slot 5), 2 the autofocus track axis,
// 3 the lens focus axis; axis 4 is the one under test unless a case says.
struct Case {
  const char* name;
  std::int32_t type;
  int axis = 4;
  // Pairs of job flag index and value, applied on top of the fixture's defaults.
  std::vector<std::pair<int, std::int16_t>> flags = {};
  std::int16_t mimic = 0;
  std::int16_t inactive = 0;
  EvalKind want = EvalKind::Curve;
};

// Gives axes 0 to 3 their rig and lens roles, so a row on axis 4 is decided by type, flags and
// mimic state alone.
class Evaluators : public MoveTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    host.rig.set_i32(rig::kAxisRoll, 0);
    host.rig.set_i32(rig::kAxisOuterArm, 1);
    host.rig.set_i32(rig::kAxisTrack, 2);
    host.lenses[0].focus_axis = 3;
    // The table is a function-level static that outlives a test, so entries left by an earlier one
    // are dropped here.
    evaluator_table().reset();
  }
};

TEST_P(Evaluators, FirstMatchingRowDecides) {
  const Case& c = GetParam();
  host.axes[static_cast<std::size_t>(c.axis)].type = c.type;
  host.mimic[static_cast<std::size_t>(c.axis)] = c.mimic;
  move_state().axis_inactive[static_cast<std::size_t>(c.axis)] = c.inactive;
  for (auto [flag, value] : c.flags) move_state().jobflags[static_cast<std::size_t>(flag)] = value;
  // The record names axis 5 as interocular with stereo mode 1. That is why the Interocular row
  // needs no flags, and why rows on other axes are unaffected by it.
  EXPECT_EQ(hostevaluators(EvaluatorRecord{5, 1}), kAxes);
  EXPECT_EQ(evaluator_table().kind[static_cast<std::size_t>(c.axis)], c.want);
}

// Several rows set more than one condition to pin down the order of the tests. The inactive row
// also has the zoom flag and mimic state 3, yet must hold. Type 5 contains the bit of type 1
// without being equal to it, so it follows target tracking while plain type 1 stays on its curve.
// Type 2 matches no test and reaches the final Hold.
INSTANTIATE_TEST_SUITE_P(
    Rows, Evaluators,
    ::testing::Values(
        Case{"InactiveHoldsWhateverItsType", 64, 4, {{23, 1}}, 3, 1, EvalKind::Hold},
        Case{"Copy", 16384, 4, {}, 0, 0, EvalKind::Copy},
        Case{"Live", 32768, 4, {}, 0, 0, EvalKind::Hold},
        Case{"ZoomLensFlag", 64, 4, {{23, 1}}, 0, 0, EvalKind::Zoom},
        Case{"ZoomMimicThreePlaysMimic", 64, 4, {}, 3, 0, EvalKind::MimicMove},
        Case{"ZoomOtherMimicPlaysCurve", 64, 4, {}, 2, 0, EvalKind::Curve},
        Case{"MimicBeforeType", 1, 4, {}, 1, 0, EvalKind::MimicMove},
        Case{"IndependentCurve", 1, 4, {{0, 1}}, 0, 0, EvalKind::Curve},
        Case{"MasterTracks", 5, 4, {{0, 1}}, 0, 0, EvalKind::TT},
        Case{"MasterWithoutTracking", 5, 4, {}, 0, 0, EvalKind::Curve},
        Case{"FdxTracks", 512, 4, {{0, 1}}, 0, 0, EvalKind::TT},
        Case{"RollAxisHorizon", 1, 0, {}, 0, 0, EvalKind::Horizon},
        Case{"ArmKeepsHeadLevel", 1, 1, {{9, 1}}, 0, 0, EvalKind::HeadLevel},
        Case{"ArmWithoutHeadLevel", 1, 1, {}, 0, 0, EvalKind::Curve},
        Case{"Interocular", 1, 5, {}, 0, 0, EvalKind::Interocular},
        Case{"TrackingAxisTracks", 4, 4, {{0, 1}}, 0, 0, EvalKind::TT},
        Case{"TrackingAxisOff", 4, 4, {}, 0, 0, EvalKind::Curve},
        Case{"TrackingRollOff", 4, 0, {}, 0, 0, EvalKind::Horizon},
        Case{"AutofocusTrackAxis", 4, 2, {{0, 1}, {25, 1}}, 0, 0, EvalKind::Autofocus},
        Case{"Camera", 8, 4, {}, 0, 0, EvalKind::Camera},
        Case{"ComputerFocus", 32, 4, {{1, 1}}, 0, 0, EvalKind::Focus},
        Case{"FocusCurve", 32, 4, {}, 0, 0, EvalKind::Curve},
        Case{"AutofocusFocusAxis", 32, 3, {{1, 1}, {25, 1}}, 0, 0, EvalKind::Autofocus},
        Case{"IrisMode", 128, 4, {{24, 1}}, 0, 0, EvalKind::Iris},
        Case{"IrisCameraSpeedThree", 128, 4, {{6, 3}}, 0, 0, EvalKind::Iris},
        Case{"IrisCurve", 128, 4, {{6, 2}}, 0, 0, EvalKind::Curve},
        Case{"Shutter", 4096, 4, {{6, 1}}, 0, 0, EvalKind::Shutter},
        Case{"ShutterCurve", 4096, 4, {}, 0, 0, EvalKind::Curve},
        Case{"AuxScaled", 8192, 4, {{0, 1}, {19, 6}}, 0, 0, EvalKind::AuxScaled},
        Case{"AuxCurve", 8192, 4, {{19, 6}}, 0, 0, EvalKind::Curve},
        Case{"LookupHolds", 2, 4, {}, 0, 0, EvalKind::Hold}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Current positions in display units; other evaluators answer -1.
struct Sources : PlaybackEvaluators {
  std::vector<float> pos = std::vector<float>(8, 0.0f);
  // Kinds passed on to this source, in call order; Hold and Curve are answered by the host and
  // must not appear.
  std::vector<EvalKind> asked;
  float current_position(int axis) override { return pos[static_cast<std::size_t>(axis)]; }
  std::int32_t evaluate(EvalKind kind, int, float) override {
    asked.push_back(kind);
    return -1;
  }
};

class Playback : public MoveTest {};

// Covers the ways evaluate_axis can answer: from the curve, by holding, through the source, and
// with 0 for an axis outside the table.
TEST_F(Playback, CurvePlaysTheFittedCurveAndHoldsOutsideIt) {
  make_move({0.0f, 100.0f});
  nth(0)->pos[1] = 0.0f;
  nth(1)->pos[1] = 1000.0f;
  ASSERT_EQ(refit_axis(1), E_OK);
  host.axes[1].display_scale = 0.5f;
  host.axes[2].type = 8;
  // Must follow the type change on axis 2, since the kinds are fixed when the table is built.
  hostevaluators();
  Sources src;
  src.pos[1] = 21.0f;
  // The curve runs straight from 0 to 1000, so a quarter of the way gives 250.
  EXPECT_EQ(evaluate_axis(1, 0.25f, src), 250);
  // 21 divided by the scale of 0.5 gives 42.
  EXPECT_EQ(evaluate_axis(1, 1.5f, src), 42);  // no segment: current position / display scale
  EXPECT_EQ(evaluate_axis(2, 0.5f, src), -1);
  ASSERT_EQ(src.asked.size(), 1u);
  EXPECT_EQ(src.asked[0], EvalKind::Camera);
  // kAxes equals the table's count, so this is the first index past the end.
  EXPECT_EQ(evaluate_axis(kAxes, 0.5f, src), 0);
}

TEST_F(Playback, HoldTruncatesAndSurvivesAZeroScale) {
  Sources src;
  src.pos[3] = -7.9f;
  host.axes[3].display_scale = 2.0f;
  // -7.9 / 2 is -3.95, which truncates toward zero to -3 and does not round to -4.
  EXPECT_EQ(eval_hold(3, 0.0f, src), -3);
  host.axes[3].display_scale = 0.0f;
  // With a scale of 0 the reading is used undivided, so -7.9 becomes -7. The scale stays 0 for the
  // two large readings that follow.
  EXPECT_EQ(eval_hold(3, 0.0f, src), -7);
  // Beyond the int32 range a reading saturates with its sign instead of
  // wrapping round to the other end.
  src.pos[3] = 1e12f;
  EXPECT_EQ(eval_hold(3, 0.0f, src), std::numeric_limits<std::int32_t>::max());
  src.pos[3] = -1e12f;
  EXPECT_EQ(eval_hold(3, 0.0f, src), std::numeric_limits<std::int32_t>::min());
}

// The same curve is playable at one time and not at another, because the range check is made on
// each value and not on the curve as a whole.
TEST_F(Playback, CurveValuePastAnAxisPositionHoldsTheAxis) {
  make_move({0.0f, 100.0f});
  nth(0)->pos[1] = 0.0f;
  nth(1)->pos[1] = 6e9f;  // past what an int32 position holds
  ASSERT_EQ(refit_axis(1), E_OK);
  host.axes[1].display_scale = 1.0f;
  hostevaluators();
  Sources src;
  src.pos[1] = 17.0f;
  // The value here is 0, which fits, so the curve is used and not the current position of 17.
  EXPECT_EQ(evaluate_axis(1, 0.0f, src), 0);
  // The curve gives about 5.4e9, above the int32 limit of 2147483647, so the axis holds at 17 /
  // 1.0.
  EXPECT_EQ(evaluate_axis(1, 0.9f, src), 17);
}

}  // namespace
}  // namespace tavix::engine
