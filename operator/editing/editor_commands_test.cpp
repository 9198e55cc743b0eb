// The editor's waypoint commands on a real engine move and the real editor
// window: stores, the holding protection, de-activation, the shift to the
// rig's position and the slider's go-to.

#include "operator/editing/editor_commands.h"

#include "operator/editing/editor_test_support.h"
#include "operator/link/axis_records.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/runcontrol/run_job.h"
#include "operator/widgets/scale_slider.h"

namespace tavix::editing {
namespace {

class EditorCommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    jobs::reset_job_state();
    EditorTest::SetUp();
    runcontrol::reset_run_calls();
    present_position_source() = [this](int axis, float* v) {
      *v = present[static_cast<std::size_t>(axis)];
      return true;
    };
    make_move({0, 50, 100});
    build();
  }
  void TearDown() override {
    present_position_source() = nullptr;
    runcontrol::reset_run_calls();
    EditorTest::TearDown();
  }
  void set_holding(int line) {
    ASSERT_EQ(tio_get_point_v(line), 0);
    const std::int16_t on = 1;
    ASSERT_EQ(engine::setposhold(&on), 0);
  }
  std::array<float, kAxes> present{1.5f, -2.0f, 30.0f, 4.25f};
};

TEST_F(EditorCommandsTest, StoreKeyFrameTakesThePresentPositionsWithOneUndoStep) {
  store_keyframe(1);
  for (int a = 0; a < kAxes; ++a) EXPECT_FLOAT_EQ(position(1, a), present[static_cast<std::size_t>(a)]);
  EXPECT_EQ(undo_steps, std::vector<int>{7});
  store_axis_position(2, 2);
  EXPECT_FLOAT_EQ(position(2, 2), 30.0f);
  EXPECT_NE(position(2, 1), -2.0f);
  EXPECT_EQ(undo_steps, (std::vector<int>{7, 11}));
}

TEST_F(EditorCommandsTest, HoldingWaypointIsNotOverwrittenAndLeavesNoUndoStep) {
  set_holding(1);
  const float before = position(1, 0);
  store_keyframe(1);
  store_axis_position(1, 0);
  EXPECT_FLOAT_EQ(position(1, 0), before);
  EXPECT_TRUE(undo_steps.empty());
  EXPECT_GE(log.count_with("Holding"), 2);
}

TEST_F(EditorCommandsTest, FirstAndLastWaypointsStayActive) {
  storage::main_settings().DisableWayp = true;
  toggle_waypoint_active(0);
  toggle_waypoint_active(2);
  ASSERT_EQ(boxes.size(), 0u);  // the information window is the shell's, not a modal box
  int off = -1;
  ASSERT_EQ(tio_get_point_v(0), 0);
  ASSERT_EQ(tio_get_waypoint_active_v(&off), 0);
  EXPECT_EQ(off, 0);
  toggle_waypoint_active(1);
  ASSERT_EQ(tio_get_point_v(1), 0);
  ASSERT_EQ(tio_get_waypoint_active_v(&off), 0);
  EXPECT_EQ(off, 1);
  toggle_waypoint_active(1);
  ASSERT_EQ(tio_get_point_v(1), 0);
  ASSERT_EQ(tio_get_waypoint_active_v(&off), 0);
  EXPECT_EQ(off, 0);
}

TEST_F(EditorCommandsTest, StartAtRigPositionShiftsEveryWaypointByTheFirstOnesOffset) {
  for (int line = 0; line < 3; ++line) {
    ASSERT_EQ(tio_get_point_v(line), 0);
    for (int a = 0; a < kAxes; ++a) ASSERT_EQ(tio_set_position_v(a, 10.0f * static_cast<float>(line + a)), 0);
  }
  start_move_at_rig_position();
  for (int line = 0; line < 3; ++line) {
    for (int a = 0; a < kAxes; ++a) {
      const float stored = 10.0f * static_cast<float>(line + a);
      const float first = 10.0f * static_cast<float>(a);
      EXPECT_FLOAT_EQ(position(line, a), stored - (first - present[static_cast<std::size_t>(a)]));
    }
  }
  EXPECT_EQ(undo_steps, std::vector<int>{33});
}

TEST_F(EditorCommandsTest, SliderDragStartsOneGotoAtTheRelease) {
  std::vector<std::string> sent;
  runcontrol::RunCalls& c = runcontrol::run_calls();
  c.prepjob = [&](int kind) {
    sent.push_back("prep " + std::to_string(kind));
    runcontrol::set_job_f(runcontrol::jobf::kMoveStart, 0);
    runcontrol::set_job_f(runcontrol::jobf::kMoveEnd, 100);
    return 0;
  };
  c.tio_runjob = [&] { return sent.push_back("runjob"), 0; };
  c.ctl_goto_start = [&](int) { return sent.push_back("goto"), 0; };
  c.tio_get_goto_time = [](int, float* s) { return *s = 1.0f, 0; };
  c.start_status_timer = [&] { sent.push_back("monitor"); };
  c.show_run_views = [] {};
  for (float f : {10.0f, 20.0f, 30.0f}) goto_slider_frame(f, widgets::kSliderCodeDragging);
  EXPECT_TRUE(sent.empty());
  goto_slider_frame(30.0f, 0);
  EXPECT_EQ(sent, (std::vector<std::string>{"prep -1", "prep 2", "runjob", "monitor", "goto"}));
  EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 1);
  EXPECT_FLOAT_EQ(runcontrol::job_f(runcontrol::jobf::kRunStart), 30.0f);

  // A failed build arms nothing.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  sent.clear();
  c.tio_runjob = [&] { return sent.push_back("runjob"), 18; };
  goto_slider_frame(40.0f, 0);
  EXPECT_EQ(sent, (std::vector<std::string>{"prep -1", "prep 2", "runjob"}));
  EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 0);
}

TEST_F(EditorCommandsTest, CameraPositionNeedsACameraAxisAndLogsARefusal) {
  link::reset_axis_table();
  EXPECT_FALSE(set_camera_position(120));
  link::axis_table_state().camera_axis = 2;
  EXPECT_FALSE(set_camera_position(120));  // no controller link here
  EXPECT_EQ(log.count_with("Pos cam at 120.0 FAILED"), 1);
  link::reset_axis_table();
}

}  // namespace
}  // namespace tavix::editing
