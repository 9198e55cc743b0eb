/*
 * Tests the progress windows in two parts: the scaling of steps onto the bar as plain arithmetic,
 * then the windows themselves with real child controls, a recording log and a recording
 * controller. The fixture replaces the steady clock with now_, so a test decides how much time
 * passes between steps and thereby whether a step handles waiting events itself. Return values of
 * the step calls (1, 0 or -1) are checked along with the window state, since callers learn from
 * them that the window was closed or the progress stopped.
 */
#include "operator/shell/progress_windows.h"

#include <gtest/gtest.h>

#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/shell_test_support.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/list_controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

// Division rounds down: 20000 of 40000 steps gives 20000 x 32767 / 40000 = 16383.5, shown as
// 16383, and step 1 of 100000 still shows 0. Steps outside the count are clamped to its ends, and
// a count of 0 or less gives 0 for both values.
TEST(ProgressScale, CountsBeyondSixteenBitsAreScaledOntoTheBar) {
  struct Case {
    int steps, step, range, position;
  };
  const Case cases[] = {
      {201, 100, 201, 100},        {32767, 32767, 32767, 32767}, {40000, 20000, 32767, 16383},
      {100000, 100000, 32767, 32767}, {100000, 1, 32767, 0},      {40000, 50000, 32767, 32767},
      {40000, -3, 32767, 0},       {0, 5, 0, 0},                 {-1, 5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_range(c.steps), c.range) << c.steps;
    EXPECT_EQ(progress_position(c.step, c.steps), c.position) << c.steps << " " << c.step;
  }
}

class ProgressWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1024;
    m.screen_height = 768;
    // Window and child sizes are multiples of this height, so the expected rectangles depend on
    // it.
    m.row_height = 23;
    reset_progress_windows();
    // Must follow the reset, which replaces the whole state and would drop this clock.
    progress_state().now_ms = [this] { return now_; };
    // Steps are logged at level 30; at a lower verbosity the expected step lines would be missing.
    set_log_verbosity(30);
  }
  void TearDown() override {
    // Also drops the clock hook, which holds a pointer to this fixture. The events still queued
    // are handled afterwards.
    reset_progress_windows();
    set_log_verbosity(0);
    ui::process_events();
  }
  static widgets::CDialogWindow* general() { return progress_state().general.window; }
  // The cast holds for both windows, as they create their bar under the same child id.
  static ui::ProgressBar& bar_of(widgets::CDialogWindow* w) {
    return *static_cast<ui::ProgressBar*>(w->child(kProgressBarId));
  }

  std::int64_t now_ = 1000;
  RecordingLog log_;
  testing::RecordingController controller_;
};

TEST_F(ProgressWindowsTest, StartStepAndEndReuseOneWindow) {
  progress_start(" Moving to Position ", 201);
  widgets::CDialogWindow* w = general();
  ASSERT_NE(w, nullptr);
  const int u = 23;
  EXPECT_EQ(w->text(), "Progress");
  EXPECT_TRUE(w->shown());
  EXPECT_EQ(w->client_size(), (ui::Size{18 * u, 5 * u}));
  EXPECT_EQ(w->child(kProgressCaptionId)->text(), " Moving to Position ");
  EXPECT_EQ(w->child(kProgressCaptionId)->rect(), (ui::Rect{0, u / 2, 18 * u, u / 2 + u}));
  EXPECT_EQ(w->child(kProgressBarId)->rect(), (ui::Rect{3 * u, 2 * u, 15 * u, 3 * u}));
  EXPECT_EQ(bar_of(w).maximum(), 201);
  EXPECT_EQ(bar_of(w).position(), 0);
  ui::Window* stop = w->child(kProgressStopId);
  ASSERT_NE(stop, nullptr);
  // With u = 23 the left edge is (414 - 69) / 2 = 172 and the top 161 / 2 = 80, both rounded down.
  EXPECT_EQ(stop->rect(), (ui::Rect{172, 80, 172 + 3 * u, 80 + u}));

  EXPECT_EQ(progress_step(50), 1);
  EXPECT_EQ(bar_of(w).position(), 50);

  // A second start while shown: the same window, the bar back at 0 with the new range.
  progress_start("Storing a job", 40000);
  EXPECT_EQ(general(), w);
  EXPECT_EQ(w->child(kProgressCaptionId)->text(), "Storing a job");
  EXPECT_EQ(bar_of(w).maximum(), kProgressRangeMax);
  EXPECT_EQ(bar_of(w).position(), 0);
  EXPECT_EQ(progress_step(30000), 1);
  // 30000 x 32767 / 40000 = 24575.25, rounded down.
  EXPECT_EQ(bar_of(w).position(), 24575);  // three quarters of the way, not a wrapped count

  EXPECT_TRUE(progress_running());
  EXPECT_EQ(progress_end(), 1);
  EXPECT_FALSE(progress_running());
  EXPECT_EQ(general(), w);  // kept for reuse
  EXPECT_FALSE(w->shown());
  EXPECT_EQ(progress_step(1), -1);
  EXPECT_EQ(progress_end(), 0);

  // The log shows the caller's step, 30000, not the scaled position. The step after the end left
  // no line, because it returns before logging.
  const std::vector<std::string> want = {"I Start progressing the  Moving to Position  of 201 steps\n",
                                         "I progressing step 50\n",
                                         "I Start progressing the Storing a job of 40000 steps\n",
                                         "I progressing step 30000\n"};
  EXPECT_EQ(log_.lines, want);
}

// The start is logged before the count is checked; nothing is then marked as running, so a step
// answers -1.
TEST_F(ProgressWindowsTest, NoStepsShowsNothingButTheLogLine) {
  progress_start(" No ", 0);
  EXPECT_EQ(general(), nullptr);
  EXPECT_EQ(progress_step(0), -1);
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"I Start progressing the  No  of 0 steps\n"}));
}

TEST_F(ProgressWindowsTest, StopButtonStopsTheRigAndEndsTheProgress) {
  progress_start("Printing", 100);
  widgets::CDialogWindow* w = general();
  ASSERT_NE(w, nullptr);
  ui::Window* stop = w->child(kProgressStopId);
  ASSERT_NE(stop, nullptr);
  tavix::testing::mouse_click(*stop, ui::MouseButton::Left, tavix::testing::centre_of(*stop));
  EXPECT_EQ(controller_.count("operator_stop"), 1);
  EXPECT_FALSE(w->shown());
  EXPECT_EQ(progress_step(2), -1);
}

TEST_F(ProgressWindowsTest, ClosingTheWindowLeavesTheProgressRunningWithoutIt) {
  progress_start("Printing", 100);
  ASSERT_NE(general(), nullptr);
  general()->send_command(widgets::kCmdExit);
  EXPECT_EQ(general(), nullptr);
  // Closing clears the window pointer but not the running flag, hence 0 and not -1. progress_end
  // needs a window, so it answers 0 as well.
  EXPECT_EQ(progress_step(3), 0);
  EXPECT_EQ(progress_end(), 0);
  ui::process_events();
  progress_start("Again", 10);
  ASSERT_NE(general(), nullptr);
  EXPECT_EQ(progress_step(3), 1);
}

TEST_F(ProgressWindowsTest, NetworkWindowHasNoButtonAndGoesAtItsEnd) {
  net_progress_start("Booting nodes", 0);
  EXPECT_EQ(progress_state().network.window, nullptr);
  // The start with 0 steps never set the running flag; compare the 0 after a real start and end
  // below.
  EXPECT_EQ(net_progress_step(1), -1);

  net_progress_start("Booting nodes", 8);
  widgets::CDialogWindow* w = progress_state().network.window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Progress");
  EXPECT_EQ(w->child(kProgressStopId), nullptr);
  EXPECT_EQ(net_progress_step(4), 1);
  EXPECT_EQ(bar_of(w).position(), 4);
  net_progress_end();
  EXPECT_EQ(progress_state().network.window, nullptr);
  EXPECT_EQ(net_progress_step(5), 0);  // its running flag stays set
  EXPECT_EQ(log_.lines, (std::vector<std::string>{"I Net progressing step 4\n"}));
}

// At namespace scope so that the click handler can count without a capture. It outlives a test, so
// it is set to 0 before use.
int other_clicks = 0;

TEST_F(ProgressWindowsTest, ALongLoopSeesTheStopPressedWhileItRuns) {
  // Another window with a button the operator also clicks meanwhile.
  ui::Window other;
  ASSERT_TRUE(other.create(nullptr, ui::Rect{0, 0, 200, 100}, 0, "Other", ui::WindowKind::TopLevel));
  widgets::CPushButton button;
  button.Create("Store", ui::Rect{10, 10, 90, 40}, &other, 5, false);
  button.SetOnClick([](ui::Window*, int) { ++other_clicks; });
  other.show();
  other_clicks = 0;

  progress_start("Printing", 1000);
  ui::Window* stop = general()->child(kProgressStopId);
  ASSERT_NE(stop, nullptr);
  // The operator clicks while the loop holds the window thread: only the
  // progress window's Stop is taken.
  tavix::testing::post_mouse_click(button, ui::MouseButton::Left, tavix::testing::centre_of(button));
  tavix::testing::post_mouse_click(*stop, ui::MouseButton::Left, tavix::testing::centre_of(*stop));
  int last = 0;
  int result = 1;
  for (int i = 1; i <= 1000 && result == 1; ++i) {
    // Step 1 posts the marker at 1010. Step 6 comes at 1060, when the marker has waited the full
    // 50 ms, so that step handles the events, meets the Stop click and returns -1.
    now_ += 10;
    result = progress_step(i);
    last = i;
  }
  EXPECT_EQ(result, -1);
  EXPECT_LT(last, 20);
  EXPECT_EQ(controller_.count("operator_stop"), 1);
  EXPECT_EQ(progress_state().pumps, 1);
  EXPECT_EQ(other_clicks, 0);
}

TEST_F(ProgressWindowsTest, AStepperThatReturnsToTheEventLoopIsNotPumped) {
  progress_start(" Prerolling ", 100);
  for (int i = 1; i <= 5; ++i) {
    // Each gap is longer than the 50 ms limit, but process_events delivers the marker before the
    // next step. That step posts a new one with a fresh time, so the limit is not reached.
    now_ += 100;
    EXPECT_EQ(progress_step(i), 1);
    ui::process_events();  // the timer tick returns to the event loop
  }
  EXPECT_EQ(progress_state().pumps, 0);
}

}  // namespace
}  // namespace tavix::shell
