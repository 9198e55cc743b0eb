// Go-to, steps, back to one and browse through the real operator program's
// window against the controller core built into it: real key presses and
// clicks on a virtual screen, and the dummy axes' positions read back from
// outside, as an operator would keep them: stored into a waypoint of the
// move and written to the temporary job file ("Temp Save").

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/jobs/job_file.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

using tavix::testing::run_states;
using tavix::testing::wait_until;
using tavix::testing::XSession;
using namespace std::chrono_literals;

constexpr int kAxes = tavix::demo::kDemoAxes;

// Places on the 1280 x 1024 screen (numeric editor, run-control bar and
// status block of the fresh settings).
constexpr int kWelcomeOkX = 640, kWelcomeOkY = 634;
constexpr int kPosnsX = 134;  // the waypoint-number column: a right click stores the rig there
int line_y(int line) { return 88 + 32 * line; }
constexpr int kRunButtonX = 106, kRunButtonY = 818;  // FWD RUN, GOTO and SHOOT in one place
constexpr int kFwdStepX = 319, kFwdStepY = 818;
constexpr int kBackToOneX = 531, kBackToOneY = 854;
constexpr int kStopX = 1166, kStopY = 854;
constexpr int kBrowseRightX = 1187, kBrowseY = 906;  // "<< >>" by "To"
constexpr int kTempSaveX = 862, kMenuY = 11;
// The "Goto Frame" dialog, centred on the screen.
constexpr int kGotoButtonX = 467, kGotoButtonY = 585;
constexpr int kExitButtonX = 581, kExitButtonY = 585;

class WindowSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no virtual X server (Xvfb)";
    home_ = dir_.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home_, tavix::demo::DemoAxes::Simulated), "");
    ASSERT_EQ(tavix::demo::prepare_demo_job(home_, tavix::demo::DemoAxes::Simulated), "");
    // The run monitor logs each run state it sees from Debug level 21 on.
    const std::filesystem::path ini = home_ / "Tavix.ini";
    std::string text = tavix::testing::read_file(ini);
    const std::size_t at = text.find("\n*Debug:");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, "*Debug:\t\t\t\t\t\t25");
    tavix::testing::write_file(ini, text);
  }
  void TearDown() override { tavix::engine::reset_move_state(); }

  static bool read_job(const std::filesystem::path& path) { return tavix::testing::read_demo_job(path); }

  std::string log() const { return tavix::testing::read_file(home_ / "TavixOut.txt"); }
  std::size_t states_seen() const { return run_states(log()).size(); }
  // Waits for run state `state` among those logged after the first `after`.
  bool reach(int state, std::size_t after, std::chrono::milliseconds limit = 20s) const {
    return wait_until(
        [&] {
          const std::vector<int> s = run_states(log());
          for (std::size_t i = after; i < s.size(); ++i) {
            if (s[i] == state) return true;
          }
          return false;
        },
        limit);
  }
  // Waits for run state `first` and then `then` after it, among those
  // logged after the first `after` (a motion and its end, say).
  bool reach_then(int first, int then, std::size_t after, std::chrono::milliseconds limit = 30s) const {
    return wait_until(
        [&] {
          const std::vector<int> s = run_states(log());
          std::size_t i = after;
          while (i < s.size() && s[i] != first) ++i;
          for (++i; i < s.size(); ++i) {
            if (s[i] == then) return true;
          }
          return false;
        },
        limit);
  }
  std::string states() const { return tavix::testing::states_text(run_states(log())); }
  // The window holding the keyboard.
  std::string focused() const {
    std::string id = x_.xdo("getwindowfocus -f");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // Goto Frame from the Goto menu by the keyboard, `frame` typed over the
  // number once the dialog holds the keyboard (keys typed before the menu
  // command has brought it up would go astray), and its Goto button.
  void goto_frame(const std::string& frame) {
    x_.focus(main_);
    x_.key("alt+g");
    x_.key("Down");
    x_.key("Return");
    if (dialog_.empty()) {
      dialog_ = x_.window("^Goto Frame$", {}, 10s);
      ASSERT_FALSE(dialog_.empty()) << x_.titles() << log();
    }
    ASSERT_TRUE(wait_until([&] { return focused() == dialog_; }, 10s))
        << "the dialog holds the keyboard: " << focused() << " " << dialog_;
    x_.type(frame);
    x_.key("Return");
    const std::size_t before = states_seen();
    x_.click(kGotoButtonX, kGotoButtonY);
    ASSERT_TRUE(reach(3, before)) << "READY TO GOTO: " << states() << log();
  }

  // The rig's positions as the operator keeps them: stored into waypoint
  // `line` (a right click on its number), the job written to temp.job by
  // "Temp Save", and read back. The store is undone afterwards (Ctrl+Z)
  // when `undo` is set, so the move stays the one being run.
  std::vector<float> rig_positions(int line, bool undo) {
    const std::filesystem::path temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    x_.focus(main_);
    x_.click(kPosnsX, line_y(line), 3);
    x_.click(kTempSaveX, kMenuY);
    std::vector<float> at;
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(temp) && read_job(temp); }, 10s)) << log();
    const tavix::engine::wayp* w = tavix::engine::move_state().firstwayp;
    for (int n = 0; n < line && w != nullptr; ++n) w = w->next;
    if (w != nullptr) at.assign(w->pos.get(), w->pos.get() + kAxes);
    if (undo) {
      x_.focus(main_);
      x_.key("ctrl+z");
    }
    return at;
  }
  // The demo move takes every axis through the same shape, scaled by the
  // axis's swing (10 + 5 x axis units): its waypoints at frames 0, 50 and
  // 100 put each axis at 0, the whole swing and half of it. So at any frame
  // every axis stands at one common fraction of its swing; that fraction is
  // returned (NaN when the axes disagree, which no frame of the move gives).
  static float share_of_swing(const std::vector<float>& at) {
    if (at.size() != static_cast<std::size_t>(kAxes)) return NAN;
    const float share = at[0] / swing(0);
    for (int a = 1; a < kAxes; ++a) {
      if (std::fabs(at[static_cast<std::size_t>(a)] - share * swing(a)) > 0.01f) return NAN;
    }
    return share;
  }
  static float swing(int axis) { return 10.0f + 5.0f * static_cast<float>(axis); }

  // Presses the right mouse button on the browse button "<< >>" by "To" and
  // keeps it down until the browse is armed (READY TO GOTO, or the short
  // go-to to the browse position, or BROWSING); the index of that state
  // among those logged.
  std::size_t hold_browse_button() {
    x_.focus(main_);
    const std::size_t before = states_seen();
    x_.xdo("mousemove --sync " + std::to_string(kBrowseRightX) + " " + std::to_string(kBrowseY) + " mousedown 3");
    EXPECT_TRUE(wait_until([&] { return states_seen() > before; }, 20s)) << "browse armed: " << states() << log();
    const std::vector<int> s = run_states(log());
    EXPECT_TRUE(s.back() == 3 || s.back() == 5 || s.back() == 40 || s.back() == 41) << states();
    return s.size() - 1;
  }

  // Before the home's folder: its state put back before it is made and after the test.
  tavix::testing::FreshHomeState fresh_home_state_;
  XSession x_;
  tavix::testing::TempDir dir_;
  std::filesystem::path home_;
  std::string main_;
  std::string dialog_;
};

TEST_F(WindowSteps, GotoFrameFiftyStepBackToOneAndBrowse) {
  ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {"N"}, home_));
  main_ = x_.window("^Tavix [0-9]");
  ASSERT_FALSE(main_.empty()) << x_.titles();
  // The welcome box, closed with its OK button.
  ASSERT_FALSE(x_.window("^Tavix$").empty()) << x_.titles();
  x_.click(kWelcomeOkX, kWelcomeOkY);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Tavix$").empty(); }, 10s)) << x_.titles();

  // Goto menu, "Goto Frame" (the second entry): 50, Goto.
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  // The bar's go-to button sends the rig there; it stops at frame 50.
  std::size_t before = states_seen();
  x_.click(kRunButtonX, kRunButtonY);
  ASSERT_TRUE(reach_then(5, 1, before)) << states();
  // At frame 50 the move is at its middle waypoint: the whole swing.
  const float at_fifty = share_of_swing(rig_positions(1, false));
  EXPECT_NEAR(at_fifty, 1.0f, 0.001f);

  // A go-to ends its run; a forward run armed now (FWD RUN) first goes back
  // to the move's start (GOTO), from where the rig really is.
  before = states_seen();
  x_.click(kRunButtonX, kRunButtonY);
  ASSERT_TRUE(reach(3, before)) << "READY TO GOTO the start: " << states();
  before = states_seen();
  x_.click(kRunButtonX, kRunButtonY);
  ASSERT_TRUE(reach(4, before)) << "READY TO SHOOT at the start: " << states();
  EXPECT_NEAR(share_of_swing(rig_positions(0, false)), 0.0f, 0.001f);

  // A step forward (FWD STP) moves every axis on along the move; the run
  // stays armed, waiting for the next step.
  before = states_seen();
  x_.click(kFwdStepX, kFwdStepY);
  ASSERT_TRUE(reach_then(5, 1, before)) << states() << log();
  const std::vector<float> step_at = rig_positions(0, true);
  const float stepped = share_of_swing(step_at);
  EXPECT_GT(stepped, 0.001f) << states() << " axis 0 at " << (step_at.empty() ? NAN : step_at[0]);
  EXPECT_LT(stepped, 0.2f) << states();

  // Back to one runs the move back from its end: Goto Frame 100 (the menu
  // brings the open dialog back with its number selected), then BACK->1 at
  // the move's speed (a right click sets it).
  ASSERT_NO_FATAL_FAILURE(goto_frame("100"));
  before = states_seen();
  x_.click(kRunButtonX, kRunButtonY);
  ASSERT_TRUE(reach_then(5, 1, before)) << states();
  EXPECT_NEAR(share_of_swing(rig_positions(2, false)), 0.5f, 0.001f);
  const std::vector<std::string> open = x_.windows(".");
  x_.click(kBackToOneX, kBackToOneY, 3);
  const std::string told = x_.window("^Information$", open, 10s);
  ASSERT_FALSE(told.empty()) << x_.titles();
  x_.focus(told);
  x_.key("Return");
  before = states_seen();
  x_.click(kBackToOneX, kBackToOneY);
  ASSERT_TRUE(reach_then(7, 1, before)) << "running back: " << states() << log();
  EXPECT_NEAR(share_of_swing(rig_positions(0, false)), 0.0f, 0.001f);

  // Browse forward on the browse button held with the right mouse button
  // (the browse run is armed: 3 or 40), then let go: the controller stops
  // (1) and stays stopped, every axis on the move where the browse left it
  // (the box is on: the browse travels while the button asks) and at rest.
  const std::size_t armed = hold_browse_button();
  x_.xdo("mouseup 3");
  ASSERT_TRUE(reach(1, armed)) << "stopped after the release: " << states() << log();
  const std::size_t stopped = states_seen();
  const std::vector<float> left_at = rig_positions(0, false);
  const float share = share_of_swing(left_at);
  EXPECT_GE(share, 0.0f) << "every axis on the move (NaN: one is off its curve)";
  EXPECT_LE(share, 1.0f);
  EXPECT_EQ(rig_positions(0, false), left_at) << "at rest after the release";
  EXPECT_EQ(states_seen(), stopped) << "nothing moves after the release: " << states();
  EXPECT_EQ(run_states(log()).back(), 1) << states();

  // Held again, the pointer dragged off the button stops it too; and held
  // again, the keyboard going to another window (the Goto Frame dialog).
  std::size_t again = hold_browse_button();
  x_.xdo("mousemove --sync " + std::to_string(kBrowseRightX) + " " + std::to_string(kBrowseY - 60));
  EXPECT_TRUE(reach(1, again)) << "stopped on leaving the button: " << states() << log();
  x_.xdo("mouseup 3");
  again = hold_browse_button();
  x_.focus(dialog_);
  EXPECT_TRUE(reach(1, again)) << "stopped on the focus going elsewhere: " << states() << log();
  x_.xdo("mouseup 3");
}

}  // namespace
