// Applying the job flags in the program's own windows (offscreen): the link
// host, run monitor and message windows as Tavix installs them, on a link to
// the controller core built into the program. Cartesian control turned on
// with the start flag leaves the job ready to go to, with the run monitor
// following it; with keep horizon on as well the operator is told Cartesian
// control may not be on.

#include <gtest/gtest.h>

#include "operator/jobs/job_state.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/engine_setup.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/move_state.h"
#include "operator/shell/message_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/monitor_wiring.h"
#include "platform/ui/app.h"
#include "root/core/testing/core_reset_test_support.h"
#include "testing/temp_dir.h"

namespace tavix {
namespace {

class JobFlagsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    link::reset_run_ops();
    link::reset_engine_setup_state();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    engine::reset_move_state(2);
    shell::install_message_windows(&messages_);
    install_link(wiring_);
    install_run_monitor();
    link::run_view_watch().shown = [this](int which, bool show) {
      if (show) shown_views_.push_back(which);
    };
    ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir_.path()));
    ASSERT_EQ(link::ctl_start_system(0, 2), 0);
  }
  void TearDown() override {
    link::testing::close_builtin_road();
    root::testing::reset_whole_core();
    uninstall_run_monitor();
    uninstall_link();
    link::reset_run_ops();
    link::reset_engine_setup_state();
    shell::install_message_windows(nullptr);
    ui::process_events();
    link::reset_link_state();
    engine::reset_move_state();
    // The flags turned on here stay out of the next test's settings and job.
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    jobs::reset_job_state();
  }
  std::string error_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kError);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }

  tavix::testing::TempDir dir_;
  shell::DialogMessages messages_;
  LinkWiring wiring_;
  std::vector<int> shown_views_;
};

TEST_F(JobFlagsWindow, CartesianControlWithStartIsReadyToGoAndKeepHorizonWarns) {
  link::job_flags_working()[21] = 1;
  EXPECT_EQ(link::tio_apply_job_flags(0, 1), 1);
  EXPECT_EQ(shown_views_, (std::vector<int>{0, 1}));
  EXPECT_EQ(link::job_status(), 1);
  EXPECT_EQ(link::job_run_status(), link::RS_GOING_TO);
  EXPECT_EQ(storage::settings_state().config.jobflags.flags[21], 1);
  EXPECT_EQ(engine::move_state().jobflags[21], 1);
  EXPECT_EQ(error_text(), "");

  // Keep horizon on as well: the forced apply turns it on after Cartesian
  // control, which the operator is told may not have taken.
  storage::settings_state().config.jobflags.flags[10] = 1;
  (void)link::tio_apply_job_flags(1, 1);
  EXPECT_EQ(error_text(), " Cartesian Control may NOT have been turned on. Try again ");
}

}  // namespace
}  // namespace tavix
