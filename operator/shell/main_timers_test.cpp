/*
 * Checks the timer dispatcher on a real window, mostly by calling OnTimer directly so that no test
 * has to wait for a period to pass. Lambdas placed in the shared TimerServices table record what
 * ran and in which order, and the tests compare those records or ask the window which timers are
 * still active. One test runs the event loop instead, to see a re-armed timer really tick. The
 * fixture empties the table around each test because it outlives them.
 */
#include "operator/shell/main_timers.h"

#include <gtest/gtest.h>

#include "operator/shell/shell_test_support.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace tavix::shell {
namespace {

// A main window whose timer messages go to the dispatcher, as the frame's do.
struct TimerWindow : ui::Window {
  // Needed for the test that runs the event loop; the others go straight to OnTimer.
  void on_timer(int id) override { OnTimer(*this, id); }
};

class MainTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before the window is created.
    ui::ensure_application();
    reset_timer_services();
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 100, 100}, 0, "Main", ui::WindowKind::Main));
  }
  // The installed lambdas capture locals of the test body by reference. Those locals are gone once
  // the body returns, so the lambdas must not stay in the shared table.
  void TearDown() override { reset_timer_services(); }
  TimerWindow main_;
};

TEST_F(MainTimersTest, IdsWithoutWorkAreReportedAndElevenTwelveAccepted) {
  RecordingLog log;
  // 13, 18, 20 and 36 are gaps inside the id range, while 42 and -1 lie just outside its two ends.
  for (int id : {13, 18, 20, 36, 42, -1}) OnTimer(main_, id);
  OnTimer(main_, 11);
  OnTimer(main_, 12);
  // The whole log is compared, so a line written for 11 or 12 would fail here too.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"E Invalid timer values 13\n", "E Invalid timer values 18\n",
                                                 "E Invalid timer values 20\n", "E Invalid timer values 36\n",
                                                 "E Invalid timer values 42\n",
                                                 "E Invalid timer values -1\n"}));
}

TEST_F(MainTimersTest, ApiDeadManRunsOnceAndKillsItself) {
  int stops = 0;
  timer_services().api_jog_timeout = [&] { ++stops; };
  main_.set_timer(TIMER_API, 500);
  // Called directly, so the period of 500 plays no part.
  OnTimer(main_, TIMER_API);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(main_.timer_active(TIMER_API));
}

TEST_F(MainTimersTest, KeyboardPollRunsItsStepsInOrder) {
  std::vector<std::string> steps;
  TimerServices& s = timer_services();
  s.kyb_poll = [&] { steps.push_back("poll"); };
  s.cartesian_mode_active = [] { return true; };
  s.targets_live_refresh = [&] { steps.push_back("targets"); };
  s.hid_device_count = [] { return 12; };  // at most ten are served
  s.hid_update_display = [&](int d) { steps.push_back("hid " + std::to_string(d)); };
  s.hid_clear_full_refresh = [&] { steps.push_back("clear"); };
  OnTimer(main_, TIMER_KYB);
  // Poll and targets, then two steps for each of ten devices, make 22.
  ASSERT_EQ(steps.size(), 2u + 2 * kMaxHidDevices);
  EXPECT_EQ(steps[0], "poll");
  EXPECT_EQ(steps[1], "targets");
  EXPECT_EQ(steps[2], "hid 0");
  EXPECT_EQ(steps[3], "clear");
  EXPECT_EQ(steps.back(), "clear");
  // Devices count from 0, so 9 is the tenth and last one served; 10 and 11 get no step.
  EXPECT_EQ(steps[steps.size() - 2], "hid 9");
}

TEST_F(MainTimersTest, OneShotsKillThemselvesBeforeTheirWork) {
  std::vector<std::string> steps;
  TimerServices& s = timer_services();
  // Asks for the timer's state while the job runs. Killing the timer after the work would record
  // "status armed" and fail the comparison below.
  s.show_run_status = [&] { steps.push_back(main_.timer_active(TIMER_STATUS_RESET) ? "status armed" : "status"); };
  s.soft_axes = [] { return 3; };
  s.ctl_restore_limits = [&](int axis) { steps.push_back("limits " + std::to_string(axis)); };
  // Head 2: tables give axes 4 and 7 (the others none); each is set to 0.
  s.head_axis = [](int table, int head) { return head == 2 && table == 1 ? 4 : head == 2 && table == 5 ? 7 : -1; };
  s.ctl_set_axis_position = [&](int axis, float pos) {
    steps.push_back("zero " + std::to_string(axis) + " " + std::to_string(static_cast<int>(pos)));
  };

  // The braces turn the enum values into int, because a braced list in a range loop needs one
  // element type and the sums are int already.
  for (int id : {int{TIMER_STATUS_RESET}, int{TIMER_UNOVERRIDE}, TIMER_HEAD_SELECT + 2, TIMER_HEAD_SELECT + 3}) {
    main_.set_timer(id, 60000);
  }
  OnTimer(main_, TIMER_STATUS_RESET);
  OnTimer(main_, TIMER_UNOVERRIDE);
  OnTimer(main_, TIMER_HEAD_SELECT + 2);
  EXPECT_EQ(steps, (std::vector<std::string>{"status", "limits 0", "limits 1", "limits 2", "zero 4 0", "zero 7 0"}));
  EXPECT_FALSE(main_.timer_active(TIMER_STATUS_RESET));
  EXPECT_FALSE(main_.timer_active(TIMER_UNOVERRIDE));
  EXPECT_FALSE(main_.timer_active(TIMER_HEAD_SELECT + 2));
  EXPECT_TRUE(main_.timer_active(TIMER_HEAD_SELECT + 3));  // the other head's timer still runs

  // Head 3's timer never ticked, so only this call can have stopped it.
  kill_main_timers(main_);
  EXPECT_FALSE(main_.timer_active(TIMER_HEAD_SELECT + 3));
}

TEST_F(MainTimersTest, ReArmedMainTimerTicksAtTheNewPeriod) {
  int polls = 0;
  timer_services().kyb_poll = [&] { ++polls; };
  main_.set_timer(TIMER_KYB, 1500 * 1000);  // the start-up's first delay, stretched out of reach
  main_.set_timer(TIMER_KYB, 2);            // re-armed by a completed poll
  EXPECT_EQ(main_.timer_period(TIMER_KYB), 2);
  // Three polls within the limit are possible only if the second set_timer replaced the long first
  // period.
  ASSERT_TRUE(ui::run_until([&] { return polls >= 3; }, 10000));
  kill_main_timers(main_);
  EXPECT_FALSE(main_.timer_active(TIMER_KYB));
}

TEST_F(MainTimersTest, StartMinimisedMinimisesOnce) {
  main_.show();
  main_.set_timer(TIMER_START_MINIMISED, 1500);
  OnTimer(main_, TIMER_START_MINIMISED);
  // An inactive timer means no later tick can minimise the window again after the operator
  // restores it.
  EXPECT_FALSE(main_.timer_active(TIMER_START_MINIMISED));
}

}  // namespace
}  // namespace tavix::shell
