// The reverse kinematics on a tracking move in the engine: the axis
// positions of every waypoint are rewritten from the path the rig's
// kinematics follows, after one undo step; a move that is not a tracking
// move is refused untouched.

#include <gtest/gtest.h>

#include <vector>

#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/tracking_test_move.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/axis_records.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/storage/settings_state.h"

namespace tavix::editing {
namespace {

class ReverseKinematics : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    graphs::make_tracking_move(host);
    make_move({0, 50, 100});
    graphs::place_tracking_points();
    ASSERT_EQ(link::tio_precalc(), 0);
    storage::reset_settings_state();
    storage::settings_state().config.jobflags.flags[0] = 1;  // target tracking
    link::reset_axis_table();
    link::axis_table_state().table[0].type = 2;  // the tracking axes
    link::axis_table_state().table[1].type = 2;
    jobs::reset_job_state();
    jobs::JobRecord& job = jobs::job_state().job;
    job.set_f32(jobs::jobf::kMoveStart, 0.0f);
    job.set_f32(jobs::jobf::kMoveEnd, 100.0f);
    job.set_f32(jobs::jobf::kMoveLength, 100.0f);
    setup::move_conversion_env().prepjob = [](int) { return 0; };
    setup::move_conversion_env().rig_active = [] { return setup::RigInForce{}; };
    setup::move_conversion_env().display_lines = [] {};
  }
  void TearDown() override {
    setup::move_conversion_env() = setup::MoveConversionEnv{};
    link::reset_axis_table();
    storage::reset_settings_state();
    jobs::reset_job_state();
    root::reset_kinematic_models();
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  graphs::RollModeHost job_host;
};

// The flat rig's path runs through its waypoints: the rewrite gives every
// waypoint the axis positions it had (each read back from the path at the
// waypoint's frame), after one undo step named for it.
TEST_F(ReverseKinematics, ATrackingMoveComesBackOnItsPathAfterOneUndoStep) {
  const std::size_t undo_before = jobs::undo_state().undo.size();
  EXPECT_EQ(setup::reverse_kinematics_on_move(), 1);
  ASSERT_EQ(jobs::undo_state().undo.size(), undo_before + 1);
  EXPECT_EQ(jobs::undo_state().undo.back().action, 37);
  const float xs[3] = {0.0f, 2.0f, 3.0f};
  for (int line = 0; line < 3; ++line) {
    EXPECT_NEAR(position(line, 0), xs[line], 1e-3f) << line;
    EXPECT_NEAR(position(line, 1), static_cast<float>(line), 1e-3f) << line;
    EXPECT_NEAR(frame(line), 50.0f * static_cast<float>(line), 1e-3f) << line;
  }
}

TEST_F(ReverseKinematics, AMoveThatIsNotTrackingIsRefusedUntouched) {
  storage::settings_state().config.jobflags.flags[0] = 0;
  const std::size_t undo_before = jobs::undo_state().undo.size();
  EXPECT_EQ(setup::reverse_kinematics_on_move(), 0);
  EXPECT_EQ(jobs::undo_state().undo.size(), undo_before);
  EXPECT_FLOAT_EQ(position(1, 0), 2.0f);
}

}  // namespace
}  // namespace tavix::editing
