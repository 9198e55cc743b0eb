// "Move Axis to Position" under real keys and clicks: the typed position
// goes to the chosen axis alone, and reopened for another axis the dialog
// is that axis's.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/blank.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

class GotoAxisDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    jobs::reset_job_state();
    engine::reset_move_state(3);
    reset_run_calls();
    RunCalls& c = run_calls();
    c.set_goto_target = [this](int axis, float v) { return targets.emplace_back(axis, v), 0; };
    c.ctl_goto_positions = [this](int) { return ++gotos, refuse; };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
  }
  void TearDown() override {
    if (widgets::CDialogWindow* d = goto_axis_dialog()) d->destroy();
    ui::process_events();
    reset_run_calls();
    engine::reset_move_state();
  }
  std::vector<std::pair<int, float>> targets;
  int gotos = 0;
  int refuse = 0;
};

TEST_F(GotoAxisDialog, TheTypedPositionGoesToTheDialogsAxisOnly) {
  show_goto_axis_dialog(0);
  widgets::CDialogWindow* first = goto_axis_dialog();
  ASSERT_NE(first, nullptr);
  show_goto_axis_dialog(2);  // built again for axis 2
  widgets::CDialogWindow* d = goto_axis_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(goto_axis_dialog_axis(), 2);
  ui::process_events();
  ui::Window* field = goto_dialog_field(d);
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(testing::give_focus(*field));
  testing::type_text(*field, "-12.5");
  d->update_now();
  testing::key_click(*field, ui::kKeyReturn);
  ui::Window* go = d->child(widgets::kCmdApply);
  ASSERT_NE(go, nullptr);
  testing::mouse_click(*go, ui::MouseButton::Left, testing::centre_of(*go));
  ASSERT_EQ(gotos, 1);
  ASSERT_EQ(targets.size(), 3u);
  for (const auto& [axis, v] : targets) {
    if (axis == 2) {
      EXPECT_FLOAT_EQ(v, -12.5f);
    } else {
      EXPECT_TRUE(is_blank_value(v)) << "axis " << axis << " must stay still";
    }
  }
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusGoto);
  ui::process_events();
  EXPECT_EQ(goto_axis_dialog(), nullptr) << "a go-to under way closes it";
}

TEST_F(GotoAxisDialog, ARefusedGotoKeepsTheDialogAndArmsNothing) {
  refuse = 18;
  show_goto_axis_dialog(1);
  goto_axis_target(1) = 4.0f;
  EXPECT_FALSE(goto_axis_position());
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  EXPECT_NE(goto_axis_dialog(), nullptr);
}

}  // namespace
}  // namespace tavix::runcontrol
