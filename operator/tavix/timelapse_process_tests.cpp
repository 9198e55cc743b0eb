// The time-lapse windows in the real operator program on its own virtual
// screen, the built-in core driving the demo rig: the Timelapse Window shown
// at start, its panel's buttons clicked as the operator would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "operator/tavix/x_session_test_support.h"
#include "testing/api_client.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::wait_until;

// Places on the 1280 x 1024 screen with the Timelapse Window shown over the
// demo rig's eight axes (read off the program's own screen): the panel's
// tabs, the Timing page's Time Lapse field, the Run page's run button (Run
// Move, Goto and Take a Step in one place) and its Stop.
namespace tl {
inline constexpr int kTabY = 562;
inline constexpr int kTimingTabX = 110;
inline constexpr int kRunTabX = 177;
inline constexpr int kFirstRowY = 632;
inline constexpr int kTimeLapseFieldX = 960;
inline constexpr int kButtonRowY = 777;
inline constexpr int kRunButtonX = 88;
// The Timing page's Auto Start box and Start Time field.
inline constexpr int kAutoStartX = 555;
inline constexpr int kAutoStartY = 851;
inline constexpr int kStartTimeX = 1085;
inline constexpr int kStartTimeY = 705;
inline constexpr int kStopX = 251;
// With Interleave chosen the band is twice as high: the job list's fields
// and its Calc Interleave, and the panel lower down.
inline constexpr int kJobFieldX = 554;
inline constexpr int kJobFieldY[3] = {108, 132, 156};
inline constexpr int kCalcX = 434;
inline constexpr int kCalcY = 239;
inline constexpr int kInterleaveX = 139;
inline constexpr int kInterleaveY = 48;
inline constexpr int kLowTabY = 610;
inline constexpr int kLowFirstRowY = 680;
inline constexpr int kLowButtonRowY = 802;
// The TimelapseInput area: the Start and End rows' Goto and their cells
// of the first axis.
inline constexpr int kStartRowY = 95;
inline constexpr int kEndRowY = 120;
inline constexpr int kGotoX = 127;
inline constexpr int kFirstAxisCellX = 336;
}  // namespace tl

class TimelapseWindowProcess : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*TimelapseDisplay: 2\n*Debug: 21\n", true));
  }
  int count(const std::string& what) const {
    const std::string l = log();
    int n = 0;
    for (std::size_t at = l.find(what); at != std::string::npos; at = l.find(what, at + 1)) ++n;
    return n;
  }
  // The port of the command API the program names in its log; 0 before.
  int api_port() const {
    std::smatch m;
    const std::string l = log();
    static const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    return std::regex_search(l, m, line) ? std::stoi(m[1]) : 0;
  }
  // The run button the panel shows last, by its log line.
  bool panel_shows(const std::string& button) const {
    const std::string l = log();
    const std::string line = "Time lapse panel shows ";
    const std::size_t at = l.rfind(line);
    return at != std::string::npos && l.compare(at + line.size(), button.size() + 1, button + "\n") == 0;
  }
};

// The Start and End rows' cells are the editor's: a position typed into
// the first axis's End cell is the last waypoint's, and the End row's Goto
// (then the panel's Goto) takes the rig there; a right click on the Start
// cell stores where the rig stands into the first waypoint, so Goto start
// leaves that axis where it is while the others go back. The rig is read
// through the command API.
TEST_F(TimelapseWindowProcess, ThePositionRowsTakeTypedAndStoredPositions) {
  add_settings("*API: TCP\n*ApiPort: 0\n");
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  ASSERT_TRUE(wait_until([&] { return api_port() != 0; }, seconds(60))) << context();
  tavix::testing::ApiClient api("127.0.0.1", api_port());
  ASSERT_TRUE(api.ok());
  x_.click(tl::kFirstAxisCellX, tl::kEndRowY);
  x_.type("3.25");
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return count("CNumShow key press 13") > 0; }, seconds(30))) << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_positions_typed.png");
  // The rig's position of an axis (0-based) as the API reads it.
  float at = -9999.0f;
  auto axis_reaches = [&](int axis, float where) {
    return wait_until(
        [&] {
          if (!api.send(tavix::testing::api_request(3, 4, axis, {0.0f}))) return false;
          const auto r = api.reply(10000);
          if (!r || tavix::testing::api_error(*r) != 0) return false;
          at = tavix::testing::api_data(*r, 0);
          return std::fabs(at - where) < 0.01f;
        },
        seconds(60));
  };
  x_.click(tl::kGotoX, tl::kEndRowY);
  ASSERT_TRUE(wait_until([&] { return count("Time lapse panel shows Goto") > 0; }, seconds(30))) << context();
  x_.click(tl::kRunTabX, tl::kTabY);
  x_.click(tl::kRunButtonX, tl::kButtonRowY);
  ASSERT_TRUE(axis_reaches(0, 3.25f)) << "axis 1 at " << at << "\n" << context();
  ASSERT_TRUE(axis_reaches(1, 7.5f)) << "axis 2 at " << at << "\n" << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_positions_goto.png");

  // The go-to over: the panel offers Run Move again.
  ASSERT_TRUE(wait_until([&] { return panel_shows("Run Move"); }, seconds(30))) << context();
  x_.click(tl::kFirstAxisCellX, tl::kStartRowY, 3);
  x_.click(tl::kGotoX, tl::kStartRowY);
  ASSERT_TRUE(wait_until([&] { return panel_shows("Goto"); }, seconds(30))) << context();
  x_.click(tl::kRunButtonX, tl::kButtonRowY);
  ASSERT_TRUE(axis_reaches(1, 0.0f)) << "axis 2 at " << at << "\n" << context();
  ASSERT_TRUE(axis_reaches(0, 3.25f)) << "axis 1 at " << at << "\n" << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_positions_start.png");
}

TEST_F(TimelapseWindowProcess, RunMoveThenTakeAStepShootsFramesWithTheDelay) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  // The start-up's welcome box first.
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  tavix::testing::grab_for_review(x_.display(), "timelapse_0_start.png");

  // A delay of one second between frames, typed into the Timing page.
  x_.click(tl::kTimingTabX, tl::kTabY);
  x_.click(tl::kTimeLapseFieldX, tl::kFirstRowY);
  x_.key("ctrl+a");
  x_.type("1");
  x_.key("Return");
  tavix::testing::grab_for_review(x_.display(), "timelapse_1_timing.png");

  // Run Move arms the first step; the same place then shows Take a Step.
  x_.click(tl::kRunTabX, tl::kTabY);
  x_.click(tl::kRunButtonX, tl::kButtonRowY);
  ASSERT_TRUE(wait_until([&] { return count("Time lapse panel shows Take a Step") > 0; }, seconds(30))) << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_2_armed.png");
  x_.click(tl::kRunButtonX, tl::kButtonRowY);
  // Frames follow a second apart until Stop.
  ASSERT_TRUE(wait_until([&] { return count("Timelapse Frame ") >= 4; }, seconds(60))) << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_3_running.png");
  x_.click(tl::kStopX, tl::kButtonRowY);
  // Stopped: the panel offers Run Move again.
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string l = log();
        const std::size_t at = l.rfind("Time lapse panel shows ");
        return at != std::string::npos && l.compare(at, 31, "Time lapse panel shows Run Move") == 0;
      },
      seconds(30)))
      << context();
  // Every frame was shot within its second from the time it was due: the
  // first is due at the press, each next one a second after the one
  // before, so none waits in a backlog however long the operator took
  // between Run Move and Take a Step.
  const std::string l = log();
  int frames = 0;
  for (std::size_t at = l.find("Timelapse Frame "); at != std::string::npos; at = l.find("Timelapse Frame ", at + 1)) {
    int frame = 0;
    double took = 0;
    ASSERT_EQ(std::sscanf(l.c_str() + at, "Timelapse Frame %d took %lf", &frame, &took), 2);
    EXPECT_EQ(frame, ++frames);
    EXPECT_LT(took, 1.0) << l.substr(at, 60);
  }
  EXPECT_GE(frames, 4);
}

// Auto Start on, the Start Time set to the present minute by its right
// click: Run Move arms the run and the first idle poll of the run monitor
// finds the minute come and presses Take a Step.
TEST_F(TimelapseWindowProcess, AnAutoStartAtThePresentMinuteFiresOnTheFirstIdlePoll) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  // Well inside a minute, so that the minute set is the minute of the run.
  ASSERT_TRUE(wait_until(
      [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_sec < 40;
      },
      seconds(30)));
  x_.click(tl::kTimingTabX, tl::kTabY);
  x_.click(tl::kAutoStartX, tl::kAutoStartY);
  x_.click(tl::kStartTimeX, tl::kStartTimeY, 3);
  x_.key("Escape");  // the panel's context menu comes with the right click
  tavix::testing::grab_for_review(x_.display(), "timelapse_autostart_0_timing.png");
  x_.click(tl::kRunTabX, tl::kTabY);
  x_.click(tl::kRunButtonX, tl::kButtonRowY);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return count("so starting autostart timelapse move") > 0; }, seconds(30)))
      << context();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, seconds(5)) << context();
  ASSERT_FALSE(x_.window("^Information$", {}, seconds(30)).empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "timelapse_autostart_1_started.png");
  EXPECT_EQ(count("so starting autostart timelapse move"), 1) << context();
  // It stepped: the run goes on from the first frame.
  EXPECT_TRUE(wait_until([&] { return count("Single step from frame ") > 0; }, seconds(30))) << context();
}

// Three jobs typed into the list, tested, then shot in turn at each frame.
TEST_F(TimelapseWindowProcess, InterleaveShootsEachJobInTurn) {
  for (const char* name : {"a.job", "b.job", "c.job"}) {
    std::filesystem::copy_file(home_ / "jobs" / "demo.job", home_ / "jobs" / name);
  }
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  x_.click(tl::kInterleaveX, tl::kInterleaveY);
  int row = 0;
  for (const char* name : {"a.job", "b.job", "c.job"}) {
    x_.click(tl::kJobFieldX, tl::kJobFieldY[row++]);
    x_.type((home_ / "jobs" / name).string());
    x_.key("Return");
  }
  tavix::testing::grab_for_review(x_.display(), "interleave_0_list.png");

  // Calc Interleave reads the three jobs (the delay of the demo job is
  // none: the gotos do not fit), then again with five seconds.
  x_.click(tl::kCalcX, tl::kCalcY);
  std::string box = x_.window("^(Information|Error)$", {}, seconds(60));
  ASSERT_FALSE(box.empty()) << context();
  EXPECT_EQ(count("The exposure time plus the time needed to do the gotos at frame"), 1) << context();
  x_.focus(box);
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return x_.windows("^(Information|Error)$").empty(); }, seconds(30)));
  x_.click(tl::kTimingTabX, tl::kLowTabY);
  x_.click(tl::kTimeLapseFieldX, tl::kLowFirstRowY);
  x_.key("ctrl+a");
  x_.type("5");
  x_.key("Return");
  x_.click(tl::kCalcX, tl::kCalcY);
  box = x_.window("^(Information|Error)$", {}, seconds(60));
  ASSERT_FALSE(box.empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "interleave_1_calc.png");
  EXPECT_FALSE(x_.window("^Information$", {}, seconds(5)).empty()) << context();
  x_.focus(box);
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return x_.windows("^(Information|Error)$").empty(); }, seconds(30)));

  // Run Move (the first job's frame 0 armed), Take a Step: the jobs in turn.
  x_.click(tl::kRunTabX, tl::kLowTabY);
  x_.click(tl::kRunButtonX, tl::kLowButtonRowY);
  tavix::testing::grab_for_review(x_.display(), "interleave_2_armed.png");
  ASSERT_TRUE(wait_until([&] { return count("Time lapse panel shows Take a Step") > 0; }, seconds(30))) << context();
  x_.click(tl::kRunButtonX, tl::kLowButtonRowY);
  ASSERT_TRUE(wait_until([&] { return count("Interleave job 1 frame 1") > 0; }, seconds(60))) << context();
  tavix::testing::grab_for_review(x_.display(), "interleave_3_running.png");
  x_.click(tl::kStopX, tl::kLowButtonRowY);
  const std::string l = log();
  std::size_t at = 0;
  for (const char* shot : {"Interleave job 1 frame 0", "Interleave job 2 frame 0", "Interleave job 3 frame 0",
                           "Interleave job 1 frame 1"}) {
    at = l.find(shot, at);
    ASSERT_NE(at, std::string::npos) << shot << "\n" << context();
  }
}

// The run bar's time-lapse layouts, on the numeric editor of the demo job:
// View > Adjust Numeric Controls > Run Control Bar picks them, the delay is
// typed into the Timelapse Setup bar's lower row, and the Timelapse Run
// bar's button place (upper row) shows Run Move, then Take a Step.
namespace bar {
inline constexpr int kRowY = 854;
inline constexpr int kDelayFieldX = 107;
inline constexpr int kTestX = 1166;
inline constexpr int kRunButtonX = 160;
inline constexpr int kRunButtonY = 818;
inline constexpr int kStopX = 1113;
}  // namespace bar

class RunBarTimelapseProcess : public tavix::testing::ProgramWindowTest<> {
 public:
  using ProgramWindowTest::context;

 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n", true)); }
  // The layout `downs` rows below Default in the run-control-bar menu.
  void choose_bar(int downs) {
    x_.focus(main_);
    x_.key("alt+v");
    x_.key("Up");  // Adjust Numeric Controls, the last of the menu
    x_.key("Right");
    x_.key("Right");
    for (int i = 0; i < downs; ++i) x_.key("Down");
    x_.key("Return");
  }
  void type_delay(const std::string& secs) {
    x_.click(bar::kDelayFieldX, bar::kRowY);
    x_.key("ctrl+a");
    x_.type(secs);
    x_.key("Return");
  }
  int count(const std::string& what) const { return static_cast<int>(tavix::testing::count_of(log(), what)); }
};

// Test on the Timelapse Setup bar judges the demo job's gotos against a
// one-second delay: the shutter warning, then the verdict naming the frame.
TEST_F(RunBarTimelapseProcess, TheSetupBarsTestJudgesTheMoveAgainstTheDelay) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  choose_bar(2);
  type_delay("1");
  tavix::testing::grab_for_review(x_.display(), "runbar_tl_0_setup.png");
  x_.click(bar::kTestX, bar::kRowY);
  ASSERT_FALSE(x_.window("^Error$", {}, seconds(60)).empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "runbar_tl_1_test.png");
  EXPECT_FALSE(x_.windows("^Warning$").empty()) << "the shutter warning\n" << context();
  EXPECT_EQ(count("The exposure time plus the time needed to do the goto at frame "), 1) << context();
  EXPECT_NE(log().find("is longer than the time lapse delay by 0."), std::string::npos) << context();
}

// Run Move, then Take a Step, on the Timelapse Run bar with a one-second
// delay: the frames are due 50 controller ticks apart, each step starts in
// the poll that finds it due, and the count-down counts the second down.
TEST_F(RunBarTimelapseProcess, TheRunBarShootsFramesASecondApart) {
  // The status lines (the wait's count-down, each step's tick) on the console.
  add_settings("*ConsoleWindow: TRUE\n");
  const std::filesystem::path console = dir_.path() / "console.txt";
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore, console));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  choose_bar(2);
  type_delay("1");
  choose_bar(3);
  tavix::testing::grab_for_review(x_.display(), "runbar_tl_2_run_bar.png");
  x_.click(bar::kRunButtonX, bar::kRunButtonY);
  ASSERT_TRUE(wait_until([&] { return count("Ready to step") > 0; }, seconds(30))) << context();
  tavix::testing::grab_for_review(x_.display(), "runbar_tl_2_armed.png");
  x_.click(bar::kRunButtonX, bar::kRunButtonY);
  ASSERT_TRUE(wait_until([&] { return count("Timelapse Frame ") >= 6; }, seconds(60))) << context();
  tavix::testing::grab_for_review(x_.display(), "runbar_tl_3_running.png");
  x_.click(bar::kStopX, bar::kRowY);
  const std::string out = tavix::testing::read_file(console);
  std::vector<int> counts;
  for (std::size_t at = out.find("Time Lapse do step at count "); at != std::string::npos;
       at = out.find("Time Lapse do step at count ", at + 1)) {
    int n = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Time Lapse do step at count %d", &n), 1);
    counts.push_back(n);
  }
  // The steps lie on a grid of 50 ticks (a second): each is taken by the
  // first poll (every 5 ticks) that finds it due, a busy machine's poll a
  // little later, but none pushes the next one back.
  ASSERT_GE(counts.size(), 5u) << out;
  counts.resize(5);
  int first_due = counts[0];
  for (std::size_t i = 0; i < counts.size(); ++i) first_due = std::min(first_due, counts[i] - 50 * static_cast<int>(i));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int late = counts[i] - 50 * static_cast<int>(i) - first_due;
    EXPECT_LE(late, 10) << "frame " << i + 2 << " at tick " << counts[i] << "\n" << out;
  }
  // Each wait was counted down over the polls within it, never more than
  // the delay's one second (and one) left.
  int waits = 0;
  for (std::size_t at = out.find("Wait Lapse countdown "); at != std::string::npos;
       at = out.find("Wait Lapse countdown ", at + 1)) {
    int left = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Wait Lapse countdown %d", &left), 1);
    EXPECT_EQ(left, 1) << out.substr(at, 50);
    ++waits;
  }
  EXPECT_GE(waits, 2 * static_cast<int>(counts.size())) << out;
}

}  // namespace
