// "Make This" and "Make This 3D" on the real move engine: the ticked axes
// take the offset that makes the rig's present position the move's position
// at the current frame; the rest, and axes that record or play a mimic, keep
// their values.
#include "operator/runcontrol/live_offsets.h"

#include <gtest/gtest.h>

#include <vector>

#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_api.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "root/builtin/controller_reset.h"

namespace tavix::runcontrol {
namespace {

using V = std::vector<float>;

class LiveOffsets : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    // No controller answers here (an earlier test's core is ended): where
    // the rig stands is the host's copy of the readings.
    builtin::reset_controller_process();
    link::reset_link_state();
    jobs::reset_undo_state();
  }
  void TearDown() override {
    jobs::reset_undo_state();
    RunControlTest::TearDown();
  }
  static V axis(int a) {
    V out;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
      out.push_back(w->pos[static_cast<std::size_t>(a)]);
    }
    return out;
  }
};

TEST_F(LiveOffsets, TickedAxesTakeThePresentPositionAtTheCurrentFrame) {
  make_move({0, 50, 100});
  ASSERT_EQ(prepjob(kPrepareOnly), 0);
  job().set_f32(jobf::kCurrentFrame, 50.0f);
  link::LinkState& st = link::link_state();
  st.commanded[0] = 60.0f;  // 10 past the move's 50
  st.commanded[1] = 0.0f;   // where the move is: no offset
  st.commanded[2] = 5.0f;   // not ticked
  const std::vector<int> ticked{1, 1, 0};
  ASSERT_EQ(apply_axis_offsets(ticked), 0);
  EXPECT_EQ(axis(0), (V{10, 60, 110}));
  EXPECT_EQ(axis(1), (V{0, 0, 0}));
  EXPECT_EQ(axis(2), (V{0, 0, 0}));
  ASSERT_EQ(jobs::undo_state().undo.size(), 1u);
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoMakeThis2D);

  // An axis that plays back a mimic keeps its waypoints; its recorded curve
  // is shifted instead.
  st.axis_mimic[0] = 3;
  host.mimic[0] = 3;
  engine::move_state().curves.mimic[0] = root::cseg_new(0.0f, 1.0f, 5.0f, 10.0f, 0.0f, 0.0f);
  st.commanded[0] = 70.0f;
  ASSERT_EQ(apply_axis_offsets(ticked), 0);
  EXPECT_EQ(axis(0), (V{10, 60, 110}));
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
