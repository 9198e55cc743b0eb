/*
 * Checks initlargeangle and refscan on a small waypoint list, with a rig record owned by the
 * fixture and a run-time callback that only logs the times it is given. The references asserted
 * therefore come from stored waypoint positions alone. unwrap_context copies the job flags, the
 * current waypoint and the scales, so a test sets those before calling ctx() and builds a new
 * context after changing them. Rig words and waypoint fields are read through pointers at each
 * call and may change in between.
 */
#include "operator/moveengine/unwrap.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "operator/moveengine/test_move.h"

namespace tavix::engine {
namespace {

using namespace unwrap_word;

// Frames 0, 50, 100; axis 1 pan, axis 2 tilt, axis 3 roll, axis 4 rotate.
class Unwrap : public MoveTest {
 protected:
  Rigdata rig;
  // Starts at a value that no waypoint here yields, so a missing write shows.
  float roll_ref = -1.0f;
  // A member, since the context keeps a span into it.
  std::array<float, kAxes> scales{};
  std::vector<float> runtime_calls;

  void SetUp() override {
    MoveTest::SetUp();
    rig.set_i32(rig::kModel, 1);
    rig.set_i32(rig::kAxisPan, 1);
    rig.set_i32(rig::kAxisTilt, 2);
    rig.set_i32(rig::kAxisRoll, 3);
    rig.set_i32(rig::kAxisRotate, 4);
    rig.set_i32(kScaledRefs, 0);
    host.axes[1].internal_scale = 0.5f;
    make_move({0.0f, 50.0f, 100.0f});
    // The pan turns through 400 degrees between the first two waypoints.
    const float pan[] = {0.0f, 6.981317f, 7.0f};
    for (int i = 0; i < 3; ++i) {
      // Divided by the axis's Internal Scale of 0.5, so the reference comes back as pan[i]:
      // 13.962634 stored, 6.981317 read.
      nth(i)->pos[1] = pan[i] / 0.5f;
      nth(i)->pos[2] = 0.1f * static_cast<float>(i);
      nth(i)->pos[3] = -0.2f * static_cast<float>(i);
    }
  }
  UnwrapContext ctx() {
    return unwrap_context(rig, roll_ref, scales, [this](float u) { runtime_calls.push_back(u); });
  }
};

TEST_F(Unwrap, ReferencesFollowStoredPositionsUpToTheTime) {
  UnwrapContext c = ctx();
  // The waypoints lie at 0, 0.5 and 1.0, so 0.6 takes the first two and stops.
  initlargeangle(0.6f, c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 6.981317f);  // near 400 degrees, not 40
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot7), 0.1f);
  EXPECT_FLOAT_EQ(rig.f32(kRefRoll), -0.2f);
  EXPECT_FLOAT_EQ(rig.f32(kRefRoll2), -0.2f);
  EXPECT_FLOAT_EQ(roll_ref, -0.2f);
  // Copied for the tracking run-time.
  EXPECT_FLOAT_EQ(rig.f32(kTtSlot6), 6.981317f);
  EXPECT_FLOAT_EQ(rig.f32(kTtSlot7), 0.1f);
  EXPECT_FLOAT_EQ(rig.f32(kTtSlot8), -0.2f);
  EXPECT_TRUE(runtime_calls.empty());  // tracking is off
}

TEST_F(Unwrap, TrackingRunTimeSteppedFromTheLastWaypointTaken) {
  move_state().jobflags[kFlagTargetTracking] = 1;
  UnwrapContext c = ctx();
  initlargeangle(0.53f, c);
  ASSERT_EQ(runtime_calls.size(), 3u);  // 0.50, 0.51, 0.52
  EXPECT_FLOAT_EQ(runtime_calls.front(), 0.5f);
  EXPECT_LT(runtime_calls.back(), 0.53f);

  runtime_calls.clear();
  initlargeangle(1.0f, c);  // the last waypoint is at 1.0: nothing to step
  EXPECT_TRUE(runtime_calls.empty());
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 7.0f);
}

TEST_F(Unwrap, BeforeTheFirstActiveWaypointTheMoveStartsFromTheFirst) {
  move_state().jobflags[kFlagTargetTracking] = 1;
  // The next waypoint lies at 0.5, past 0.25, so none is taken and the skipped first one still
  // supplies the references; stepping then runs from 0.
  nth(0)->skip = 1;
  UnwrapContext c = ctx();
  initlargeangle(0.25f, c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 0.0f);
  EXPECT_FLOAT_EQ(rig.f32(kRefRoll), 0.0f);
  ASSERT_EQ(runtime_calls.size(), 25u);
  EXPECT_EQ(runtime_calls.front(), 0.0f);
}

TEST_F(Unwrap, BlankPositionKeepsTheEarlierReference) {
  // The tilt stays at the first waypoint's 0 while the pan still advances to the second's value.
  nth(1)->pos[2] = blank();
  UnwrapContext c = ctx();
  initlargeangle(0.6f, c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot7), 0.0f);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 6.981317f);
}

TEST_F(Unwrap, ScalingWithoutKeptReferencesClearsThem) {
  move_state().jobflags[19] = 1;
  rig.set_f32(kRefSlot6, 3.0f);
  UnwrapContext c = ctx();
  initlargeangle(0.6f, c);
  EXPECT_EQ(rig.f32(kRefSlot6), 0.0f);
  EXPECT_EQ(roll_ref, 0.0f);
  rig.set_i32(kScaledRefs, 1);  // the rig keeps them
  initlargeangle(0.6f, c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 6.981317f);
}

TEST_F(Unwrap, SingleWaypointMoveUsesUnitSpan) {
  reset_move_state(kAxes);
  set_engine_host(&host);
  make_move({40.0f});
  nth(0)->pos[1] = 2.0f;
  move_state().jobflags[kFlagTargetTracking] = 1;
  UnwrapContext c = ctx();
  // With first and last the same, the span is 1 and the time counts plain frames from that
  // waypoint.
  initlargeangle(0.055f, c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 1.0f);
  EXPECT_EQ(runtime_calls.size(), 6u);  // 0.00 .. 0.05
}

TEST_F(Unwrap, RefscanTakesWaypointsUpToTheCurrentOne) {
  move_state().cwayp = nth(1);
  UnwrapContext c = ctx();
  refscan(c);
  EXPECT_FLOAT_EQ(rig.f32(kRefSlot6), 6.981317f);
  move_state().cwayp = nullptr;
  // Rebuilt because the earlier context still holds the old current waypoint.
  c = ctx();
  rig.set_f32(kRefSlot6, 9.0f);
  refscan(c);
  EXPECT_EQ(rig.f32(kRefSlot6), 9.0f);
}

TEST_F(Unwrap, HeadReferencesOnlyOnAMultiHeadRig) {
  rig.set_i32(kHeadSlots, 2);  // a word of the rig's own model
  rig.set_f32(kHeadRefs, 5.0f);
  UnwrapContext c = ctx();
  initlargeangle(1.0f, c);
  EXPECT_EQ(rig.f32(kHeadRefs), 5.0f);  // untouched

  rig.set_i32(rig::kModel, kRigMultiHead);
  initlargeangle(1.0f, c);
  // Head slot 0 names axis 2, whose last stored position is 0.2.
  EXPECT_FLOAT_EQ(rig.f32(kHeadRefs), 0.2f);
}

}  // namespace
}  // namespace tavix::engine
