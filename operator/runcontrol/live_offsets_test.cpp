// "Make This" and "Make This 3D" on the real move engine: the ticked axes
// take the offset that makes the rig's present position the move's position
// at the current frame; the rest, and axes that record or play a mimic, keep
// their values.
#include "operator/runcontrol/live_offsets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "operator/jobs/undo_snapshots.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "root/builtin/controller_reset.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

using V = std::vector<float>;

class LiveOffsets : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    // No controller answers unless a test opens one (an earlier test's core
    // is ended).
    builtin::reset_controller_process();
    link::reset_link_state();
    jobs::reset_undo_state();
  }
  void TearDown() override {
    if (road_open) link::testing::close_builtin_road();
    link::reset_link_state();
    jobs::reset_undo_state();
    RunControlTest::TearDown();
  }
  // The rig's present position comes from the controller: the built-in
  // core with the fixture's axes, one count a thousandth of a unit.
  void open_controller() {
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(temp.path()));
    road_open = true;
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    for (int a = 0; a < kAxes; ++a) {
      Axisdata c = root::testing::run_axis(300.0f);
      c.display_scale = c.internal_scale = 0.001f;
      ASSERT_EQ(link::ctl_send_axis_data(a, &c), 0);
    }
  }
  // Puts axis `a` at `v` in the controller and waits until it reads so.
  static void stand_at(int a, float v) {
    ASSERT_EQ(link::ctl_set_axis_position(a, v), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    float at = 0;
    while (link::ctl_get_axis_position(1, a, &at) != 0 || std::fabs(at - v) > 0.0005f) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "axis " << a << " never stood at " << v;
      std::this_thread::yield();
    }
  }
  static V axis(int a) {
    V out;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
      out.push_back(w->pos[static_cast<std::size_t>(a)]);
    }
    return out;
  }
  ::tavix::testing::TempDir temp;
  bool road_open = false;
};

// Waypoint values read back through the controller's counts of 0.001.
void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << "waypoint " << k;
}

TEST_F(LiveOffsets, TickedAxesTakeThePresentPositionAtTheCurrentFrame) {
  // Where the rig stands is asked of the controller (the host keeps no copy).
  ASSERT_NO_FATAL_FAILURE(open_controller());
  make_move({0, 50, 100});
  ASSERT_EQ(prepjob(kPrepareOnly), 0);
  job().set_f32(jobf::kCurrentFrame, 50.0f);
  link::LinkState& st = link::link_state();
  ASSERT_NO_FATAL_FAILURE(stand_at(0, 60.0f));  // 10 past the move's 50
  ASSERT_NO_FATAL_FAILURE(stand_at(1, 0.0f));   // where the move is: no offset
  ASSERT_NO_FATAL_FAILURE(stand_at(2, 5.0f));   // not ticked
  const std::vector<int> ticked{1, 1, 0};
  ASSERT_EQ(apply_axis_offsets(ticked), 0);
  // The present position comes back from the controller through its counts.
  expect_near(axis(0), V{10, 60, 110});
  EXPECT_EQ(axis(1), (V{0, 0, 0}));
  EXPECT_EQ(axis(2), (V{0, 0, 0}));
  ASSERT_EQ(jobs::undo_state().undo.size(), 1u);
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoMakeThis2D);

  // An axis that plays back a mimic keeps its waypoints; its recorded curve
  // is shifted instead.
  st.axis_mimic[0] = 3;
  host.mimic[0] = 3;
  engine::move_state().curves.mimic[0] = root::cseg_new(0.0f, 1.0f, 5.0f, 10.0f, 0.0f, 0.0f);
  ASSERT_NO_FATAL_FAILURE(stand_at(0, 70.0f));
  ASSERT_EQ(apply_axis_offsets(ticked), 0);
  expect_near(axis(0), V{10, 60, 110});
  // Shifted by the present position less the move's position at the
  // current frame, as the engine gives it.
  float planned = 0;
  ASSERT_EQ(link::tio_get_run_position(0.5f, &planned, 0, 1), 0);
  EXPECT_FLOAT_EQ(engine::move_state().curves.mimic[0]->coef[0], 5.0f + 70.0f - planned);
  EXPECT_FALSE(log.has("Mimic start at axis 0 by"));
  // With no recorded curve to shift, the failure is logged.
  host.mimic[0] = 0;
  ASSERT_EQ(apply_axis_offsets(ticked), 0);
  EXPECT_TRUE(log.has("Mimic start at axis 0 by"));
}

TEST_F(LiveOffsets, RefusalsLeaveTheMoveAndTheUndoListAlone) {
  make_move({0, 50, 100});
  // Without target tracking there are no Cartesian values to offset.
  EXPECT_NE(apply_cart_offsets(std::vector<int>(16, 1)), 0);
  EXPECT_TRUE(messages.has("error:Only works in Target Tracking"));
  // A move that does not prepare is not offset.
  engine::move_state().firstwayp->next->time = 200.0f;  // out of order
  EXPECT_FALSE(offsets_can_start());
  EXPECT_TRUE(messages.has("error:Invalid move to adjust, correct and try again"));
  EXPECT_NE(apply_axis_offsets(std::vector<int>{1, 1, 1}), 0);
  EXPECT_EQ(axis(0), (V{0, 50, 100}));
  EXPECT_TRUE(jobs::undo_state().undo.empty());
}

}  // namespace
}  // namespace tavix::runcontrol
