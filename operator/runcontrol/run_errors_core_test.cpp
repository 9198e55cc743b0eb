// A refused run against the controller core built into the program: the
// move is prepared, the engine's limit check refuses it, the error window
// opens under the real window layer and nothing reaches the rig.

#include <gtest/gtest.h>

#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/job_host.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "root/builtin/controller_reset.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

class CoreRun : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    reset_run_error_state();
    builtin::reset_controller_process();
    link::reset_link_state();
    link::set_link_host(&link_host);
    link::LinkSettings s;
    s.controller_type = link::CT_NONE;
    ASSERT_TRUE(link::link_open(s));
    ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
    engine::set_job_host(&core_job_host);
    for (auto& ax : host.axes) {
      ax.max_limit = blank_float();
      ax.min_limit = blank_float();
      ax.max_velocity = 1e9f;
      ax.max_acceleration = 1e9f;
      ax.run_factor = 1.0f;
    }
    engine::move_state().jobflags[13] = 1;  // fairings in percent
    prep_state().hooks.show_hhb_text = [this](const char* t) { hhb.emplace_back(t); };
  }
  void TearDown() override {
    reset_run_error_state();
    ui::process_events();
    link::reset_link_state();
    link::set_link_host(nullptr);
    RunControlTest::TearDown();
  }
  static std::int16_t run_state() {
    std::int16_t state = -1;
    EXPECT_EQ(link::ctl_get_run_state(&state), 0);
    return state;
  }

  link::testing::RecordingHost link_host;
  link::LinkJobHost core_job_host;
  std::vector<std::string> hhb;
};

TEST_F(CoreRun, AMoveThatBreaksALimitOpensTheErrorWindowAndNothingMoves) {
  make_move({0, 50, 100});  // axis 0 travels 0 .. 100
  host.axes[0].max_limit = 50.0f;
  const std::int16_t idle = run_state();

  ASSERT_EQ(prepjob(kForwardRun), 0);
  const EngineStatus built = tio_runjob();
  ASSERT_EQ(built, E_BADMOVE);
  run_error_analysis(built, kForwardRun);

  auto* w = static_cast<RunErrorWindow*>(run_error_state().move_error);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->shown());
  EXPECT_EQ(w->text(), "Axes Move Error");
  EXPECT_EQ(w->labels()[11]->text(), "Axis 1");
  EXPECT_EQ(w->labels()[12]->text(), "100");  // furthest past its limit at the end
  EXPECT_FALSE(w->button(10507)->enabled());  // "Run It"
  EXPECT_FALSE(w->button(10508)->enabled());  // "Step it"

  // Nothing reached the controller: no curve, still idle.
  EXPECT_EQ(root::core_state().plan.movecurve[0].get(), nullptr);
  EXPECT_EQ(run_state(), idle);

  // "Exit" closes it.
  ui::Button* exit = w->button(10502);
  ::tavix::testing::mouse_click(*exit, ui::MouseButton::Left, ::tavix::testing::centre_of(*exit));
  ui::process_events();
  EXPECT_EQ(run_error_state().move_error, nullptr);
  EXPECT_EQ(run_state(), idle);
}

TEST_F(CoreRun, AGotoWithNothingListedStillShowsItsTimeAndButtons) {
  make_move({0, 100});
  show_goto_limits_dialog();
  auto* w = static_cast<RunErrorWindow*>(run_error_state().goto_error);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Axes Goto Error");
  ASSERT_EQ(w->labels().size(), 5u);
  EXPECT_EQ(w->labels()[4]->text(), "Goto would take  0.0 seconds");
  for (int command : {10501, 10507, 10502}) EXPECT_NE(w->button(command), nullptr);
}

}  // namespace
}  // namespace tavix::runcontrol
