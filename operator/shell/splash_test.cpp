/*
 * Drives the splash through its OK button and its timer, and checks that either way ends it with
 * one command. The fixture fixes the screen size and catches the commands in a vector in place of
 * the main window. The progress window is checked by reading back what was set.
 */
#include "operator/shell/splash.h"

#include <gtest/gtest.h>

#include <vector>

#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

// Makes on_timer public, so that a test can deliver a tick by hand without waiting six seconds.
struct TimedSplash : CSplash {
  TimedSplash() : CSplash("Tavix started %s", "cold") {}
  using CSplash::on_timer;
};

struct SplashFixture : ::testing::Test {
  void SetUp() override {
    ui::ensure_application();
    widgets::window_metrics().screen_width = 1920;
    widgets::window_metrics().screen_height = 1080;
    splash_command_target() = [this](int c) { commands.push_back(c); };
  }
  void TearDown() override {
    // The target holds a pointer to this fixture, so it is emptied before the fixture goes.
    splash_command_target() = {};
    ui::process_events();
  }
  std::vector<int> commands;
};

TEST_F(SplashFixture, OkClosesAtOnceRunsTheBadResourcesCommandOnceAndKillsTheTimer) {
  TimedSplash s;
  ASSERT_TRUE(s.created());
  // 960 - 175 = 785 and 540 - 132 = 408; the far corner is 350 x 274 further on.
  EXPECT_EQ(s.rect(), (ui::Rect{785, 408, 1135, 682}));
  EXPECT_EQ(s.message(), "Tavix started cold");
  EXPECT_EQ(s.timer_period(kSplashTimer), kSplashMs);
  testing::mouse_click(*s.child(kCmdSplashOk), ui::MouseButton::Left, ui::Point{5, 5});
  EXPECT_TRUE(s.closed());
  EXPECT_FALSE(s.created());
  EXPECT_FALSE(s.timer_active(kSplashTimer));
  s.on_timer(kSplashTimer);  // a late tick changes nothing
  EXPECT_EQ(commands, std::vector<int>{kCmdBadResources});
}

TEST_F(SplashFixture, TheTimerClosesItOnceAndOtherTimersAreIgnored) {
  TimedSplash s;
  s.on_timer(1);
  EXPECT_FALSE(s.closed());
  s.on_timer(kSplashTimer);
  s.on_timer(kSplashTimer);
  EXPECT_TRUE(s.closed());
  EXPECT_EQ(commands, std::vector<int>{kCmdBadResources});
}

TEST(ProgressWindow, ShowsTextAndPosition) {
  ui::ensure_application();
  CProgressDlg p;
  ASSERT_TRUE(p.CreateProgress());
  EXPECT_EQ(p.text(), "");
  p.SetPos(0);
  p.SetText("Sending report...");
  p.SetPos(100);
  EXPECT_EQ(p.text(), "Sending report...");
  EXPECT_EQ(p.position(), 100);
  p.destroy();
}

}  // namespace
}  // namespace tavix::shell
