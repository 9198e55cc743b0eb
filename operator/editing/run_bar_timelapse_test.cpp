/*
 * Builds the run bar in the Timelapse Setup layout and checks its heading widths and the settings
 * it takes from the current job. The layout and the job's values are set before the build, and a
 * second build shows that a changed delay is picked up.
 */
#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/run_bar_test_support.h"
#include "operator/link/run_job.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::editing {
namespace {

class RunBarTimelapseTest : public RunBarTest {
 protected:
  // The job's values are not among those reset_bar clears, so they are put back here before the
  // base fixture cleans up.
  void TearDown() override {
    link::set_job_timelapse_secs(0.0f);
    link::run_job().autostart_time = 0;
    RunBarTest::TearDown();
  }
};

// The Timelapse Setup bar: its headings are whole however narrow their
// columns, and its delay and start show the job's (a blank delay as 0).
TEST_F(RunBarTimelapseTest, TheSetupBarShowsWholeHeadingsAndTheJobsDelay) {
  current_bar_layout() = kBarTimelapseSetup;
  link::set_job_timelapse_secs(2.5f);
  link::run_job().autostart_time = 1234;
  build();
  RunBar& b = run_bar();
  const ui::Font& font = widgets::window_metrics().dialog_font;
  for (const ui::Label* l : {&b.timelapse_label, &b.start_label, &b.duration_label, &b.end_label}) {
    ASSERT_TRUE(visible(*l)) << l->text();
    EXPECT_GE(l->rect().width(), ui::measure_text(font, l->text()).width) << l->text();
  }
  EXPECT_FLOAT_EQ(run_bar_state().settings.timelapse_secs, 2.5f);
  EXPECT_EQ(run_bar_state().settings.start_time, 1234);

  // Rebuilds with the sizes the bar already holds, so the delay is the only input changed.
  link::set_job_timelapse_secs(blank_float());
  build_run_control_bar(*b.block, b.total_width, b.column_width, b.upper_top, b.lower_top);
  EXPECT_FLOAT_EQ(run_bar_state().settings.timelapse_secs, 0.0f);
}

}  // namespace
}  // namespace tavix::editing
