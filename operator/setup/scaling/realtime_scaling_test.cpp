// The real-time scaling page's preview: scale, rotation and adjustments of
// the incoming position, then the roll or reflection the controller gets
// (the engine's own transform), and the status line of each run state.

#include "operator/setup/scaling/realtime_scaling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/setup/scaling/scaling_sets.h"

namespace tavix::setup {
namespace {

class RealTimePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_scaling_state();
    reset_realtime_scale_state();
    engine_axes_before = engine::move_state().naxes;
    engine::reset_move_state(6);
    create_scaling_page_fields(6);
  }
  void TearDown() override {
    reset_scaling_state();
    reset_realtime_scale_state();
    engine::reset_move_state(engine_axes_before);
  }
  int engine_axes_before = 0;
  static auto& set4() { return scaling_state().sets[kAdjustSet]; }
  static auto& set5() { return scaling_state().sets[5]; }
  // The roll transform as the upload builds it from set 5 and the mode.
  static std::array<float, 16> transform() {
    auto& v5 = engine::move_state().scaling.scalevec[engine::kRealTimeSettings];
    for (std::size_t i = 0; i < 6; ++i) v5[i] = set5()[i];
    v5[6] = static_cast<float>(realtime_scale_state().rt_mode);
    (void)engine::rtscalematrix();
    std::array<float, 16> m{};
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t c = 0; c < 4; ++c) m[4 * r + c] = engine::move_state().scaling.rtmatrix[r][c];
    }
    return m;
  }
  static void expect_row(const RtRow& got, const RtRow& want, const char* what) {
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " column " << i;
  }
};

TEST_F(RealTimePreview, ScaleRotateAndAdjustGiveTheScaledRow) {
  struct Case {
    const char* name;
    float scale, rotate;
    std::array<float, 3> adjust;
    RtRow in, scaled;
  };
  const Case cases[] = {
      {"rotate 90 takes x onto y and adds to the pan", 1.0f, 90.0f, {0, 0, 0}, {1, 0, 0, 10, 5, 0, 40}, {0, 1, 0, 100, 5, 0, 40}},
      {"scale 2 then the adjustments", 2.0f, 0.0f, {1, -2, 0.5f}, {1, 2, 3, 0, 0, 0, 0}, {3, 2, 6.5f, 0, 0, 0, 0}},
      {"scale 2, rotate 90", 2.0f, 90.0f, {0, 0, 0}, {1, 0, 1, 0, 0, 0, 0}, {0, 2, 2, 90, 0, 0, 0}},
      {"no scale set: shown as it comes", 0.0f, 90.0f, {5, 5, 5}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set4()[7] = c.scale;
    set4()[3] = c.rotate;
    for (std::size_t i = 0; i < 3; ++i) set4()[i] = c.adjust[i];
    std::array<RtRow, 3> rows{};
    rt_preview(c.in, transform(), rows);
    expect_row(rows[0], c.in, "incoming");
    expect_row(rows[1], c.scaled, "scaled");
    expect_row(rows[2], c.scaled, "with no roll the last row is the scaled one");
  }
}

// A reflection in the horizontal plane through the roll position's height;
// a half-turn roll about the x axis through it. The new pan and tilt come
// from the point two units ahead, transformed too.
TEST_F(RealTimePreview, RollAndReflectUseTheTransformTheControllerGets) {
  set5() = {};
  set5()[2] = 1.0f;  // roll position (0, 0, 1), pan 0, tilt 0
  set5()[5] = 180.0f;
  const RtRow in{0, 2, 3, 30, 20, 5, 50};

  realtime_scale_state().rt_mode = 2;
  std::array<RtRow, 3> rows{};
  rt_preview(in, transform(), rows);
  expect_row(rows[2], {0, 2, -1, 30, -20, -5, 50}, "reflected");

  realtime_scale_state().rt_mode = 1;
  rt_preview(in, transform(), rows);
  // About the x axis at height 1: y and z mirror through (0, 1); the view
  // direction (cos 20 cos 30, cos 20 sin 30, sin 20) has its y and z negated.
  expect_row(rows[2], {0, -2, -1, -30, -20, 185, 50}, "rolled");

  realtime_scale_state().rt_mode = 0;
  rt_preview(in, transform(), rows);
  expect_row(rows[2], rows[1], "no roll");
}

TEST_F(RealTimePreview, StatusLineFollowsTheRunStateAndFlag) {
  struct Case {
    int run_state, flag;
    float goto_secs, move_secs;
    int status;
  };
  const Case cases[] = {
      {3, 0, 0, 0, 5},   {5, 9, 0, 0, 1},   {1, 9, 4.0f, 2.0f, 1}, {1, 9, 1.0f, 2.0f, 2},
      {2, 0, 9.0f, 1.0f, 0}, {7, 9, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt_status_of(c.run_state, c.flag, c.goto_secs, c.move_secs), c.status)
        << "run state " << c.run_state << " flag " << c.flag;
  }
  EXPECT_STREQ(rt_status_text(2), " Locked to data");
  EXPECT_STREQ(rt_status_text(5), " Ready to Go To ");
}

}  // namespace
}  // namespace tavix::setup
