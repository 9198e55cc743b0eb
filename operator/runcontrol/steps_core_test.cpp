// Go-to, steps, back to one and browse against the controller core built
// into the program, ticking on its own thread with dummy axes: after each
// command the rig stops where the move says.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/blank.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/job_host.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/run_positions.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/dummy_rig_test_support.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/steps.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "root/builtin/builtin_core.h"
#include "root/core/testing/core_run_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

constexpr float kScale = 0.001f;  // units per count, both sides

// The run monitor's timer: a window timer, so that it runs while the
// commands wait for the rig as it does in the program.
struct MonitorTimer : ui::Window {
  void on_timer(int) override { link::status_timer_tick(); }
};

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
    ASSERT_NO_FATAL_FAILURE(testing::set_up_dummy_rig(host, kAxes, kScale));
    engine::set_job_host(&core_job_host);
    install_run_monitor();
    job().set_i32(jobf::kStepSize, 1);
  }
  void TearDown() override {
    ui::process_events();
    monitor_timer.destroy();
    link::reset_monitor_services();
    (void)link::ctl_stop();
    link::set_builtin_started({});
    builtin::stop_builtin_core();
    link::reset_link_state();
    link::set_link_host(nullptr);
    reset_run_calls();
    RunControlTest::TearDown();
  }

  // The run monitor follows each run from its start, on a timer of its own.
  void install_run_monitor() {
    link::reset_monitor_state();
    link::reset_monitor_services();
    link::reset_run_job();
    link::monitor_options() = link::MonitorOptions{};
    storage::main_settings().TuAxNo = -1;
    monitor_timer.create(nullptr, ui::Rect{0, 0, 10, 10}, 0, "Monitor", ui::WindowKind::TopLevel);
    link::MonitorServices& sv = link::monitor_services();
    sv.arm_timer = [this](int ms) { monitor_timer.set_timer(1, ms); };
    sv.kill_timer = [this] { monitor_timer.kill_timer(1); };
    sv.prepjob = [](int kind) { return static_cast<int>(prepjob(static_cast<RunKind>(kind))); };
    sv.runjob = [] { return static_cast<int>(tio_runjob()); };
    sv.step_prep = [](int direction, int go) { (void)StepPrep(direction, go); };
    sv.camera_axis = [] { return -1; };
    sv.command_working = [] { return motion_command_working(); };
    run_calls().start_status_timer = [] { link::start_status_timer(); };
  }
  bool monitor_running() const { return monitor_timer.timer_active(1); }
  // Waits until the run monitor has seen the run end.
  bool monitor_ends() {
    return ui::run_until([this] { return !monitor_running(); }, 20000);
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

  MonitorTimer monitor_timer;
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

  // The run monitor saw the go-to end and disarmed it.
  ASSERT_TRUE(monitor_ends());
  EXPECT_EQ(job_i(jobf::kStatus), 0);

  // "Step it" arms a step-only run, here forward over the whole move (the
  // run direction and range a refused forward run leaves; the frame the
  // go-to reached stays current); stepped forward twice, one frame at a
  // time. The run monitor ends each step and keeps the run ready to step.
  job().set_i32(jobf::kDirection, 0);
  job().set_f32(jobf::kRunFrom, 0);
  job().set_f32(jobf::kRunTo, 100);
  on_step_it(nullptr);
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  ASSERT_TRUE(ui::run_until([] { return link::job_run_status() == link::RS_READY_TO_STEP; }, 20000));
  for (float frame : {51.0f, 52.0f}) {
    SCOPED_TRACE(frame);
    step_move(0);
    EXPECT_FLOAT_EQ(job_f(jobf::kStepStop), frame);
    ASSERT_TRUE(ui::run_until([frame] { return job_f(jobf::kCurrentFrame) == frame; }, 20000))
        << "current frame " << job_f(jobf::kCurrentFrame);
    ASSERT_TRUE(ui::run_until([] { return link::job_run_status() == link::RS_READY_TO_STEP; }, 20000));
    ASSERT_TRUE(run_to_stop()) << "state " << state();
    expect_rig_at(frame);
    EXPECT_EQ(job_i(jobf::kStatus), 1);
  }
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();

  // Back to one: stopped first (the operator's STOP ends the step-only
  // run), a short go-to to the move's end, then the move run back to its
  // start at the back-to-one speed.
  (void)link::tio_stop();
  ASSERT_TRUE(monitor_ends());
  EXPECT_EQ(job_i(jobf::kStatus), 0);
  job().set_f32(jobf::kBackToOneSpeed, 100.0f);
  back_to_one();
  EXPECT_EQ(job_i(jobf::kStatus), 1);
  EXPECT_EQ(job_i(jobf::kRunStatus), kRunStatusBackToOne);
  ASSERT_TRUE(run_to_stop()) << "state " << state();
  ASSERT_TRUE(monitor_ends());
  expect_rig_at(0);
  EXPECT_TRUE(messages.shown.empty());

  // Browse forward on the browse button, then let go: the press arms the
  // browse, the release stops the controller where the browse position is,
  // and the run monitor ends the run.
  EXPECT_EQ(job_i(jobf::kStatus), 0);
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
  ASSERT_TRUE(monitor_ends());
  EXPECT_EQ(job_i(jobf::kStatus), 0);
}

}  // namespace
}  // namespace tavix::runcontrol
