#include "operator/editing/run_bar_monitor.h"

#include <gtest/gtest.h>

#include "operator/editing/run_bar_test_support.h"
#include "operator/link/run_display.h"

namespace tavix::editing {
namespace {

// The editor with its bar and status block, following the monitor's display.
class RunBarMonitorTest : public RunBarTest {
 protected:
  void SetUp() override {
    RunBarTest::SetUp();
    link::reset_run_display();
  }
  void TearDown() override {
    stop_following_run_display(watch);
    link::reset_run_display();
    RunBarTest::TearDown();
  }
  // What the monitor shows for a state: its text and buttons.
  static void monitor_shows(int status, const char* text, link::RunButtons buttons) {
    link::update_run_display([&](link::RunDisplay& d) {
      d.status = status;
      d.status_text = text;
      d.buttons = buttons;
    });
  }
  int watch = 0;
};

TEST_F(RunBarMonitorTest, TheSharedCellAndTheStatusTextFollowEachState) {
  build();
  watch = follow_run_display();
  RunBar& b = run_bar();
  const StatusBlock& s = status_block();
  struct Case {
    int status;
    const char* text;
    link::RunButtons buttons;
    const ui::Window* shown;
  };
  const Case cases[] = {
      {3, "READY TO GOTO", {false, true, false}, &b.go_to},
      {5, "GOING TO POSITION", {false, true, false}, &b.go_to},
      {4, "READY TO SHOOT", {true, false, false}, &b.shoot},
      {7, "SHOOTING", {true, false, false}, &b.shoot},
      {1, " TAVIX MOTION CONTROL ", {false, false, true}, &b.fwd_run},
  };
  for (const Case& c : cases) {
    monitor_shows(c.status, c.text, c.buttons);
    ui::process_events();
    EXPECT_EQ(s.status_text.text(), c.text) << c.status;
    for (const ui::Window* w : {static_cast<const ui::Window*>(&b.fwd_run), static_cast<const ui::Window*>(&b.shoot),
                                static_cast<const ui::Window*>(&b.go_to)}) {
      EXPECT_EQ(visible(*w), w == c.shown) << "state " << c.status;
    }
  }
}

// The frame counters show the run's frame and its end as the monitor gives
// them (after a stop, the stop frame).
TEST_F(RunBarMonitorTest, TheFrameCountersShowTheRunsFrameAndEnd) {
  build();
  watch = follow_run_display();
  const StatusBlock& s = status_block();
  link::update_run_display([](link::RunDisplay& d) {
    d.frame_text = "  50";
    d.end_text = " 100";
  });
  ui::process_events();
  EXPECT_EQ(s.from_label.text(), "  50");
  EXPECT_EQ(s.to_label.text(), " 100");
  // A change of status alone leaves them.
  monitor_shows(1, " TAVIX MOTION CONTROL ", {false, false, true});
  EXPECT_EQ(s.from_label.text(), "  50");
}

TEST_F(RunBarMonitorTest, TheTimelapsePanelTakesTheSameButtonsAndTheCountdown) {
  current_bar_layout() = kBarTimelapseRun;
  // A state shown before the bar exists is on it once it is built.
  monitor_shows(4, "READY TO SHOOT", {true, false, false});
  watch = follow_run_display();
  build();
  RunBar& b = run_bar();
  EXPECT_TRUE(visible(b.take_step));
  EXPECT_FALSE(visible(b.run_move));
  EXPECT_FALSE(visible(b.tl_goto));
  link::update_run_display([](link::RunDisplay& d) {
    d.status = 21;
    d.status_text = "Time Lapse Delay";
    d.buttons = {false, false, true};
    d.countdown = "12";
  });
  ui::process_events();
  EXPECT_TRUE(visible(b.run_move));
  EXPECT_FALSE(visible(b.take_step));
  ASSERT_TRUE(visible(b.countdown_field));
  EXPECT_EQ(run_bar_state().settings.countdown, 12);
  EXPECT_NE(b.countdown_field.text().find("12"), std::string::npos) << b.countdown_field.text();
  EXPECT_EQ(status_block().status_text.text(), "Time Lapse Delay");
}

}  // namespace
}  // namespace tavix::editing
