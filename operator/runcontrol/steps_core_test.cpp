// Go-to, steps, back to one and browse against the controller core built
// into the program, ticking on its own thread with dummy axes: after each
// command the rig stops where the move says.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/blank.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/job_host.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/run_positions.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/steps.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "root/builtin/builtin_core.h"
#include "root/core/core_run_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

constexpr float kScale = 0.001f;  // units per count, both sides

class CoreSteps : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    reset_run_calls();
    reset_goto_state();
    link::reset_link_state();
    link::set_link_host(&link_host);
    builtin::install_builtin_core(temp.path().string());
    link::set_builtin_started([] { builtin::builtin_core_started(); });
    link::LinkSettings s;
    s.controller_type = link::CT_NONE;
    ASSERT_TRUE(link::link_open(s));
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);  // no safety axes
    storage::main_settings().SoftAxes = kAxes;
    for (int a = 0; a < kAxes; ++a) {
      Axisdata& h = host.axes[static_cast<std::size_t>(a)];
      h.display_scale = kScale;
      h.internal_scale = 1.0f;
      h.max_limit = h.min_limit = blank_float();
      h.max_velocity = 1000.0f;
      h.max_acceleration = 300.0f;
      h.run_factor = 1.0f;
      Axisdata c = root::testing::run_axis(300.0f);
      c.display_scale = c.internal_scale = kScale;
      ASSERT_EQ(link::ctl_send_axis_data(a, &c), 0);
    }
    ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
    for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_enable_axis(a), 0);
    engine::set_job_host(&core_job_host);
    job().set_i32(jobf::kStepSize, 1);
    job().set_f32(jobf::kExposure, 1.0f);
    job().set_f32(jobf::kMoveSpeed, 100.0f);
    job().set_f32(jobf::kCameraSpeed, 100.0f);
  }
  void TearDown() override {
    ui::process_events();
    (void)link::ctl_stop();
    link::set_builtin_started({});
    builtin::stop_builtin_core();
    link::reset_link_state();
    link::set_link_host(nullptr);
    reset_run_calls();
    RunControlTest::TearDown();
  }

  static int state() {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? s : -1;
  }
  // Waits (the window kept alive) for run state `s`.
  static bool reach(int s) { return ui::run_until([s] { return state() == s; }, 20000); }

  // Every axis where the move puts it at `frame`.
  void expect_rig_at(float frame) {
    std::vector<float> want(kAxes);
    ASSERT_EQ(engine::getrunposns(frame / 100.0f, want), 0);
    for (int a = 0; a < kAxes; ++a) {
      float at = -1e9f;
      ASSERT_EQ(link::ctl_get_axis_position(1, a, &at), 0);
      EXPECT_NEAR(at, want[static_cast<std::size_t>(a)], 0.01f) << "axis " << a << " at frame " << frame;
    }
  }

  ::tavix::testing::TempDir temp;
  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
};

// Waits for the motion under way to end in a stop.
bool run_to_stop() {
  return ui::run_until([] {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 && s == runstate::kStop;
  }, 20000);
}

TEST_F(CoreSteps, GotoFrameFiftyStepsAndBackToOne) {
  make_move({0, 100});  // axis 0 runs 0 .. 100 units
  ASSERT_TRUE(reach(runstate::kStop));

  // "Goto Frame": 50 typed and "Goto" clicked; the run waits ready to go to.
  show_goto_frame();
  widgets::CDialogWindow* dialog = goto_frame_dialog();
  ASSERT_NE(dialog, nullptr);
  ui::Window* field = goto_dialog_field(dialog);
  ASSERT_TRUE(::tavix::testing::give_focus(*field));
  ::tavix::testing::type_text(*field, "50");
  ::tavix::testing::key_click(*field, ui::kKeyReturn);
  ui::Window* go = dialog->child(widgets::kCmdApply);
  ::tavix::testing::mouse_click(*go, ui::MouseButton::Left, ::tavix::testing::centre_of(*go));
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  ASSERT_TRUE(reach(runstate::kReadyToGoto)) << "state " << state();
  // The run bar's go-to button (the run, go-to and shoot button).
  link::fgs_button();
  ASSERT_TRUE(ui::run_until([] { return state() != runstate::kReadyToGoto; }, 20000));
  ASSERT_TRUE(run_to_stop()) << "state " << state();
  expect_rig_at(50);

  // A step-only forward run over the move ("Step it"), stepped forward twice
  // one frame at a time.
  job().set_i32(jobf::kStepOnly, 1);
  job().set_i32(jobf::kDirection, 0);
  job().set_f32(jobf::kRunFrom, 0);
  job().set_f32(jobf::kRunTo, 100);
  for (float frame : {51.0f, 52.0f}) {
    SCOPED_TRACE(frame);
    step_move(0);
    EXPECT_FLOAT_EQ(job_f(jobf::kStepStop), frame);
    ASSERT_TRUE(run_to_stop()) << "state " << state();
    expect_rig_at(frame);
    // What the run monitor does when a step ends: the rig's frame becomes current.
    job().set_f32(jobf::kCurrentFrame, frame);
  }
  EXPECT_TRUE(messages.shown.empty());

  // Back to one: a short go-to to the move's end, then the move run back
  // to its start at the back-to-one speed.
  job().set_i32(jobf::kStatus, 0);  // the run monitor disarms a finished step
  job().set_i32(jobf::kStepOnly, 0);
  job().set_f32(jobf::kBackToOneSpeed, 100.0f);
  back_to_one();
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusBackToOne);
  ASSERT_TRUE(run_to_stop()) << "state " << state();
  expect_rig_at(0);
  EXPECT_TRUE(messages.shown.empty());

  // Browse forward on the browse button, then let go: the press arms the
  // browse, the release stops the controller where the browse position is.
  job().set_i32(jobf::kStatus, 0);
  job().set_f32(jobf::kCurrentFrame, 0);
  ui::Window top;
  top.create(nullptr, ui::Rect{0, 0, 200, 80}, 0, "Browse", ui::WindowKind::TopLevel);
  BrowseButton button;
  button.create(&top, ui::Rect{10, 10, 110, 40}, 1, "<< >>");
  button.show();
  top.show();
  ::tavix::testing::mouse_press(button, ui::MouseButton::Right, ::tavix::testing::centre_of(button));
  EXPECT_EQ(state(), runstate::kBrowsing);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  std::array<float, 13> info{};
  ASSERT_EQ(link::ctl_get_run_info(info.data()), 0);
  ::tavix::testing::mouse_release(button, ui::MouseButton::Right, ::tavix::testing::centre_of(button));
  EXPECT_FALSE(button.holding());
  EXPECT_TRUE(run_to_stop()) << "state " << state();
  expect_rig_at(info[1] * 100.0f);
}

}  // namespace
}  // namespace tavix::runcontrol
