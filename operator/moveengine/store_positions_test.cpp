/*
 * Checks what store and sstore write into a waypoint, and the convlens conversions, against a fake
 * rig whose positions, scales and lens are set by hand. Each test sets job flags and positions,
 * calls the function, then compares the waypoint with a value worked out from the same scales.
 * Fields expected to stay unchanged are given marker values or blanks beforehand, so a stray write
 * shows.
 */
#include "operator/moveengine/store_positions.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

class StorePositionsTest : public JobTest {
 protected:
  // Axis a reads 10 * (a + 1), so axis 0 stands at 10 and axis 2 at 30. The node axis is -1, which
  // keeps the node case out of these tests.
  void SetUp() override {
    JobTest::SetUp();
    // A 50 mm lens focused by its extension (focus axis 0, metres of
    // extension per internal unit 0.001).
    lens.data.focal_length = 0.05f;
    lens.data.focal_length_sq = 0.05f * 0.05f;
    host.lenses[0].focus_axis = 0;
    host.lenses[0].iris_axis = 2;
    host.lenses[0].lens = &lens;
    host.axes[0].type = 0x20;
    host.axes[0].display_scale = 10.0f;   // display units per internal unit
    host.axes[0].internal_scale = 0.001f;
    host.axes[2].type = 0x80;
    host.rig.set_i32(rig::kAxisTrack, -1);
    for (int a = 0; a < kAxes; ++a) job.positions[a] = 10.0f * static_cast<float>(a + 1);
  }
  root::LensModel lens;
};

TEST_F(StorePositionsTest, StoreTakesEveryActiveAxisAsItIs) {
  make_move({0, 100});
  MoveState& m = move_state();
  job.positions[3] = 10.7f;
  m.axis_inactive[4] = 1;
  m.cwayp->pos[4] = -1.0f;
  // Unlike the de-activated axis 4, axis 5 is active but has no reading; both must keep their
  // markers, for different reasons.
  job.positions.erase(5);  // no reading for this axis
  m.cwayp->pos[5] = -2.0f;
  ASSERT_EQ(store(), 0);
  EXPECT_FLOAT_EQ(m.cwayp->pos[3], 10.7f);
  EXPECT_FLOAT_EQ(m.cwayp->pos[0], 1.0f);  // 10 / Display Scale 10
  EXPECT_EQ(m.cwayp->pos[4], -1.0f);       // de-activated
  EXPECT_EQ(m.cwayp->pos[5], -2.0f);       // kept
  EXPECT_TRUE(m.recalc.needmove && m.recalc.needbez);

  m.caxis = 3;
  ASSERT_EQ(sstore(), 0);
  EXPECT_EQ(m.cwayp->pos[3], 10.0f);  // whole internal units
  m.cwayp = nullptr;
  EXPECT_EQ(store(), 2);
  // The current waypoint is still null here, so 57 instead of 2 also shows that the lock is tested
  // first.
  m.movelocked = 1;
  EXPECT_EQ(store(), 57);
}

TEST_F(StorePositionsTest, ComputerFocusStoresTheMeasuredDistance) {
  make_move({0, 100});
  wayp& w = *move_state().cwayp;
  const float focus_pos = 1.25f;  // internal units: 1.25 mm of extension
  // 12.5 display units over scale 10 give 1.25 internal, and times 0.001 the 0.00125 passed to
  // fp2md below.
  job.positions[0] = focus_pos * 10.0f;
  const float md = root::fp2md(focus_pos * 0.001f, lens.data);
  move_state().jobflags[kFlagComputerFocus] = 1;
  ASSERT_EQ(store(), 0);
  EXPECT_FLOAT_EQ(w.foc_target, md);
  EXPECT_TRUE(is_blank_value(w.target));
  move_state().jobflags[kFlagComputerFocus] = 2;
  // Blanking the field from the first pass shows that mode 2 writes target alone.
  w.foc_target = blank_float();
  ASSERT_EQ(store(), 0);
  EXPECT_FLOAT_EQ(w.target, md);
  EXPECT_TRUE(is_blank_value(w.foc_target));
}

// Feeds a distance through convlens to an axis position, stores that position, and expects the
// same distance in the waypoint and again from the reverse conversion. The tolerance is relative:
// 0.1 %, or 0.008 at distance 8.
TEST_F(StorePositionsTest, FocusDistanceRoundTripsThroughConvlens) {
  move_state().caxis = 0;
  for (float distance : {0.6f, 1.0f, 2.5f, 8.0f}) {
    float v = distance;
    ASSERT_EQ(convlens(0, &v), 0);  // distance -> axis position, display units
    job.positions[0] = v;
    make_move({0});
    move_state().jobflags[kFlagComputerFocus] = 1;
    ASSERT_EQ(store(), 0);
    EXPECT_NEAR(move_state().cwayp->foc_target, distance, distance * 1e-3f) << distance;
    ASSERT_EQ(convlens(1, &v), 0);  // and back
    EXPECT_NEAR(v, distance, distance * 1e-3f);
    EXPECT_EQ(move_state().valkind, 0x80);
  }
}

TEST_F(StorePositionsTest, ConvlensByAxisType) {
  MoveState& m = move_state();
  float v = 1.0f;
  m.caxis = 2;
  EXPECT_EQ(convlens(1, &v), 7);  // iris
  m.caxis = 1;
  EXPECT_EQ(convlens(1, &v), 2);  // plain axis
  // A lookup axis: the controlling position that puts the axis at v.
  host.axes[1].type = 0x02;
  // Everything beyond the three entries set below stays blank, so it does not count as table data.
  host.axes[1].lookup_controller.fill(blank_float());
  host.axes[1].lookup_axis.fill(blank_float());
  const float ctl[] = {0, 10, 20}, pos[] = {0, 5, 20};
  for (int k = 0; k < 3; ++k) {
    host.axes[1].lookup_controller[static_cast<std::size_t>(k)] = ctl[k];
    host.axes[1].lookup_axis[static_cast<std::size_t>(k)] = pos[k];
  }
  // 5 is itself a table entry, so the expected 10 does not depend on how the curve runs between
  // entries.
  v = 5.0f;
  ASSERT_EQ(convlens(0, &v), 0);
  EXPECT_NEAR(v, 10.0f, 1e-4);
}

TEST_F(StorePositionsTest, SingleStoreOfTheRollAxisTakesTheLiveHorizon) {
  make_move({0, 100});
  host.rig.set_i32(rig::kAxisRoll, 4);
  move_state().jobflags[kFlagKeepHorizon] = 2;
  // 90 degrees must arrive as pi / 2, in horizon and in cart[8] alike.
  job.horizon_degrees = 90.0f;
  move_state().caxis = 4;
  ASSERT_EQ(sstore(), 0);
  EXPECT_NEAR(move_state().cwayp->horizon, 1.5707963f, 1e-6);
  EXPECT_EQ(move_state().cwayp->cart[8], move_state().cwayp->horizon);
  // The iris axis follows the f-stop only with the iris mode on.
  lens.data.iris_positions.fill(blank_float());
  lens.data.iris_fstops.fill(blank_float());
  const float ip[] = {0.0f, 0.03f, 0.06f}, fs[] = {2.0f, 4.0f, 8.0f};
  for (int k = 0; k < 3; ++k) {
    lens.data.iris_positions[static_cast<std::size_t>(k)] = ip[k];
    lens.data.iris_fstops[static_cast<std::size_t>(k)] = fs[k];
  }
  // The curves are built only after both iris tables are filled. Position 0.03 is the middle
  // entry, hence the expected f-stop of 4.
  ASSERT_TRUE(root::lens_build_curves(lens));
  move_state().jobflags[kFlagIrisMode] = 1;
  move_state().caxis = 2;  // present 30 display -> 30 internal -> 0.03 kinematic
  host.axes[2].internal_scale = 0.001f;
  ASSERT_EQ(sstore(), 0);
  EXPECT_NEAR(move_state().cwayp->fstop, 4.0f, 1e-3);
}

}  // namespace
}  // namespace tavix::engine
