#include "operator/moveengine/axis_params.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

using AxisParamsTest = JobTest;

TEST_F(AxisParamsTest, FairingDefaultPropagatesOnlyWhenAsked) {
  make_move({0, 50, 100});
  MoveState& m = move_state();
  m.caxis = 2;
  ASSERT_EQ(setaxparm(0, 7.0f), 0);
  EXPECT_EQ(m.Fairup[2], 7.0f);
  EXPECT_NE(nth(0)->upfair[2], 7.0f);
  ASSERT_EQ(setaxparm(20, 1.9f), 0);  // truncated to 1
  EXPECT_EQ(m.fairpropagate, 1);
  ASSERT_EQ(setaxparm(0, 8.0f), 0);
  ASSERT_EQ(setaxparm(9, 2.7f), 0);
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(nth(w)->upfair[2], 8.0f) << w;
    EXPECT_EQ(nth(w)->upfair[1], nth(w)->upfair[3]);  // other axes untouched
    EXPECT_EQ(nth(w)->fairflag[2], 2);
  }
  EXPECT_EQ(m.Flags[2], 2);
  // Virtual axes reach past the real ones.
  m.caxis = 20;
  ASSERT_EQ(setaxparm(10, 3.0f), 0);
  EXPECT_EQ(nth(1)->vupfair[20], 3.0f);
  EXPECT_EQ(setaxparm(0, 1.0f), 2);  // not a real axis
}

TEST_F(AxisParamsTest, CurrentWaypointParametersAndRefusals) {
  MoveState& m = move_state();
  m.caxis = 1;
  m.recalc = {};
  EXPECT_EQ(setaxparm(6, 4.0f), 0);  // no waypoint: nothing to change
  EXPECT_TRUE(m.recalc.needmove);
  float f = 0;
  EXPECT_EQ(getaxparm(6, &f), 2);
  make_move({0, 100});
  ASSERT_EQ(setaxparm(6, 4.0f), 0);
  ASSERT_EQ(setaxparm(8, 1.0f), 0);
  EXPECT_EQ(m.cwayp->upfair[1], 4.0f);
  ASSERT_EQ(getaxparm(8, &f), 0);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(m.valkind, 0x80);
  m.recalc = {};
  EXPECT_EQ(setaxparm(21, 1.0f), 8);
  EXPECT_TRUE(m.recalc.needmove);
  EXPECT_EQ(getaxparm(20, &f), 2);
  EXPECT_EQ(setmoveparams(4, 0, 1.0f), 8);
  EXPECT_TRUE(host.logged("Z:\tsetmoveparams called with illegal parm 4 \n"));
  m.movelocked = 1;
  EXPECT_EQ(setaxparm(0, 1.0f), 57);
}

TEST_F(AxisParamsTest, ActivityFlags) {
  make_move({0, 50, 100});
  MoveState& m = move_state();
  m.cwayp = m.firstwayp;
  m.recalc = {};
  EXPECT_EQ(setactive(0, 1), 0);  // the first waypoint always takes part
  EXPECT_EQ(m.firstwayp->skip, 0);
  EXPECT_FALSE(m.recalc.needmove);
  m.cwayp = nth(1);
  ASSERT_EQ(setactive(0, 1), 0);
  EXPECT_EQ(nth(1)->skip, 1);
  EXPECT_TRUE(m.recalc.needmove);

  m.caxis = 3;
  m.recalc = {};
  ASSERT_EQ(setactive(1, 1), 0);
  ASSERT_EQ(job.active_tables.size(), 1u);
  EXPECT_EQ(job.active_tables[0], (std::vector<std::int16_t>{0, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(m.recalc.needmove);
  std::int16_t v = 0;
  ASSERT_EQ(getactive(1, &v), 0);
  EXPECT_EQ(v, 1);
  // A controller that refuses the table leaves the host's flag as it was.
  job.link_status = 7;
  m.recalc = {};
  EXPECT_EQ(setactive(1, 0), 7);
  ASSERT_EQ(job.active_tables.size(), 2u);
  EXPECT_EQ(job.active_tables[1], (std::vector<std::int16_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(getactive(1, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(m.recalc.needmove);
  job.link_status = 0;
  EXPECT_EQ(setactive(3, 1), 2);
  EXPECT_TRUE(host.logged("Z:\tInvalid\targ\tto setactive 3\t\n"));
  EXPECT_EQ(getactive(-1, &v), 2);
  EXPECT_TRUE(host.logged("Z:\tInvalid\targ\tto getactive -1\t\n"));
  m.cwayp = nullptr;
  EXPECT_EQ(setactive(0, 1), 2);
}

}  // namespace
}  // namespace tavix::engine
