#include "operator/moveengine/axis_retime.h"

#include <gtest/gtest.h>

#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

class AxisRetimeTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Axisdata& a = host.axes[2];
    a.display_scale = 1.0f;
    a.max_velocity = 10.0f;
    a.run_factor = 1.0f;
    a.max_acceleration = 20.0f;
    job_state().record.set_f32(20, 25.0f);  // frames a second
  }
};

TEST_F(AxisRetimeTest, EachSegmentTakesTheFairingsAndTheRunAtSpeed) {
  make_move({10, 20, 30, 300, 310});
  const float pos[] = {0, 3, 33, 33, 34};  // 3 units, 30 units, a hold of 270 frames, 1 unit
  for (int i = 0; i < 5; ++i) nth(i)->pos[2] = pos[i];
  ASSERT_EQ(axisretime(2), 0);
  // T = 1 s, E = 25 frames, D = 5: 3 units in 2E = 50, 30 units in 50 + 50 = 100.
  const float want[] = {10, 60, 160, 430, 480};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(nth(i)->time, want[i]) << "waypoint " << i;
    EXPECT_EQ(nth(i)->upfair[2], 25.0f);
    EXPECT_EQ(nth(i)->downfair[2], 25.0f);
  }
  EXPECT_EQ(nth(0)->upfair[1], 0.0f);  // other axes untouched
  EXPECT_EQ(move_state().recalc.needmove, 1);
}

TEST_F(AxisRetimeTest, OneWaypointOnlyGetsItsFairings) {
  make_move({40});
  ASSERT_EQ(axisretime(2), 0);
  EXPECT_EQ(nth(0)->time, 40.0f);
  EXPECT_EQ(nth(0)->upfair[2], 25.0f);
}

TEST_F(AxisRetimeTest, RefusalsChangeNothing) {
  make_move({0, 100});
  nth(1)->pos[2] = 50.0f;
  struct Case {
    const char* what;
    std::int16_t axis;
    void (*setup)(Axisdata&);
    std::uint16_t status;
  };
  const Case cases[] = {
      {"axis naxes", kAxes, [](Axisdata&) {}, 2},
      {"axis below 0", -1, [](Axisdata&) {}, 2},
      {"no velocity", 2, [](Axisdata& a) { a.max_velocity = 0; }, 12},
      {"no run factor", 2, [](Axisdata& a) { a.run_factor = 0; }, 12},
      {"no acceleration", 2, [](Axisdata& a) { a.max_acceleration = 0; }, 12},
      {"no frame rate", 2, [](Axisdata&) { job_state().record.set_f32(20, 0.0f); }, 12},
      {"running", 2, [](Axisdata&) { move_state().runstate = 7; }, 10},
      {"locked", 2, [](Axisdata&) { move_state().movelocked = 1; }, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    make_move({0, 100});
    nth(1)->pos[2] = 50.0f;
    c.setup(host.axes[2]);
    EXPECT_EQ(axisretime(c.axis), c.status);
    EXPECT_EQ(nth(1)->time, 100.0f);
    EXPECT_EQ(nth(0)->upfair[2], 0.0f);
  }
}

}  // namespace
}  // namespace tavix::engine
