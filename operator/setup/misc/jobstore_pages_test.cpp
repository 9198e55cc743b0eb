// The "Jobstore Settings" page with real clicks: the job's three flags wait
// for Apply (Exit keeps the job as it was), the program's flags change as
// the box is clicked, and a folder typed becomes the auto-store folder.
#include "operator/setup/misc/jobstore_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "operator/jobs/job_record.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

namespace tui = ::tavix::testing;

class JobstorePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    widgets::window_metrics().screen_width = 1280;
    storage::main_settings() = storage::MainSettings{};
    jobs::reset_job_state();
    jobs::reset_job_store();
  }
  void TearDown() override {
    close_jobstore_pages();
    ui::process_events();
    jobs::reset_job_store();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
  }
  static void click(std::string_view label) {
    ui::Window* w = jobstore_settings_control(label);
    ASSERT_NE(w, nullptr) << label;
    const ui::Size size = w->client_size();
    // A box is ticked at its square, at the right end of its row.
    tui::mouse_click(*w, ui::MouseButton::Left, ui::Point{size.width - size.height / 2, size.height / 2});
    ui::process_events();
  }
};

TEST_F(JobstorePages, TheJobsFlagsWaitForApplyTheProgramsChangeAtOnce) {
  link::set_job_i32(jobs::jobf::kAutoExport, 1);
  show_jobstore_settings();
  ASSERT_NE(jobstore_settings_page(), nullptr);
  click("Auto Store after Run  ");
  click("Auto Export with Store  ");
  click("Open File Dialog in Details mode  ");
  EXPECT_FALSE(jobs::job_store().details_mode);  // on at start, off at the click
  EXPECT_EQ(link::job_i32(jobs::jobf::kAutoStore), 0);  // not before Apply
  click("Apply");
  EXPECT_EQ(jobstore_settings_page(), nullptr);
  EXPECT_EQ(link::job_i32(jobs::jobf::kAutoStore), 1);
  EXPECT_EQ(link::job_i32(jobs::jobf::kAutoExport), 0);
  EXPECT_EQ(link::job_i32(jobs::jobf::kReadCgi), 0);

  // Opened again, the page starts from the job; Exit throws its copies away.
  show_jobstore_settings();
  click("Read CGI Import/Export settings from job  ");
  click("Read Goto Positions from job  ");
  EXPECT_EQ(storage::main_settings().ReadGotoPositions, 1);
  click("Exit");
  EXPECT_EQ(jobstore_settings_page(), nullptr);
  EXPECT_EQ(link::job_i32(jobs::jobf::kReadCgi), 0);
  EXPECT_EQ(link::job_i32(jobs::jobf::kAutoStore), 1);
}

TEST_F(JobstorePages, AFolderTypedIsTheAutoStoreFolderEndingInASeparator) {
  show_jobstore_settings();
  ui::Window* field = jobstore_settings_control("Auto Store Job Path");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(tui::give_focus(*field));
  tui::type_text(*field, "/tmp/takes");
  click("Apply");  // the field is taken with the job's flags
  EXPECT_EQ(jobs::job_store().auto_store_folder, "/tmp/takes/");
}

}  // namespace
}  // namespace tavix::setup
