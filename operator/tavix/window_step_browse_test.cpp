// Stepping along an armed run, a browse from off the path, the frame shown
// after a stop and a held jog key under Ctrl, through the real window of the
// operator program on both controller roads: real key presses and clicks on
// a virtual screen. Checked from outside: the program's log (run states and
// jog requests from Debug 21, the axis readouts it shows from Debug 30) and
// the job it saves.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using tavix::testing::count_of;
using std::chrono::seconds;
using namespace tavix::testing::run_state;
constexpr int kBrowsing = 40;
constexpr int kGotoBrowsing = 41;
constexpr int kAxes = tavix::demo::kDemoAxes;

int readout_y() { return screen::cell_y(0) - 52; }
constexpr int kTempSaveX = 862, kMenuY = 11;

class WindowStepBrowse : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    tavix::jobs::reset_job_state();
    tavix::engine::reset_move_state();
    // Run states and jog requests (21), the readouts shown (30).
    prepare_home("*Debug: 30\n");
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    tavix::jobs::reset_job_state();
    tavix::engine::reset_move_state();
  }
  void start() {
    ASSERT_NO_FATAL_FAILURE(ProgramWindowTest::start(GetParam()));
    ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
    x_.focus(main_);
  }
  bool logged(const std::string& text, std::size_t before, seconds limit = seconds(30)) const {
    return tavix::testing::wait_until([&] { return count_of(log(), text) > before; }, limit);
  }
  bool wait_state(int state, std::size_t from) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }
  void reach_ready(int ready, std::size_t from) {
    ASSERT_TRUE(tavix::testing::wait_until(
        [&] {
          const std::vector<int> s = states();
          return s.size() > from && (s.back() == kReadyToGoto || s.back() == ready);
        },
        seconds(30)))
        << context();
    if (states().back() == kReadyToGoto) press_run();
    ASSERT_TRUE(wait_state(ready, from)) << context();
  }
  void keyboard_to_readout() { x_.click(screen::cell_x(kAxes - 1), readout_y(), 2); }

  // The readouts the window shows now, one text per axis ("Buffer is ...
  // for axis N", logged on each change).
  std::vector<std::string> readouts() const {
    const std::string text = log();
    std::vector<std::string> out;
    for (int a = 0; a < kAxes; ++a) {
      const std::string tail = " for axis " + std::to_string(a) + "\n";
      const std::size_t end = text.rfind(tail);
      const std::size_t at = end == std::string::npos ? end : text.rfind("Buffer is ", end);
      out.push_back(at == std::string::npos ? "" : text.substr(at + 10, end - at - 10));
    }
    return out;
  }
  static std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& t : v) s += "[" + t + "]";
    return s;
  }

  // The job as "Temp Save" writes it, read back into this process.
  tavix::testing::SavedJob temp_saved() {
    const auto temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    tavix::testing::SavedJob job;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          job = tavix::testing::read_saved_job(temp);
          return !job.lines.empty();
        },
        seconds(20)))
        << context();
    return job;
  }
  // Where the rig comes to rest: the readouts the window shows, once none
  // has changed for a second (each is logged when it changes, and a moving
  // rig changes them at every poll). Read from the window, not stored into
  // a waypoint: a store would edit the move (put its start where the rig
  // stands, or change the move an armed browse holds).
  std::vector<float> rest_positions() const {
    std::vector<std::string> last = readouts();
    auto since = std::chrono::steady_clock::now();
    const bool rested = tavix::testing::wait_until(
        [&] {
          std::vector<std::string> now = readouts();
          const auto at = std::chrono::steady_clock::now();
          if (now != last) {
            last = std::move(now);
            since = at;
          }
          return at - since >= std::chrono::seconds(1);
        },
        seconds(30));
    std::vector<float> out;
    for (const std::string& text : last) {
      float v = NAN;
      if (!rested || std::sscanf(text.c_str(), "%f", &v) != 1) return {};
      out.push_back(v);
    }
    return out;
  }
  // The demo move puts every axis at one share of its swing (10 + 5 x axis
  // units) at any frame: that share, NaN when the axes disagree (the rig is
  // off the move).
  static float share_of_swing(const std::vector<float>& at) {
    if (at.size() != static_cast<std::size_t>(kAxes)) return NAN;
    const float share = at[0] / 10.0f;
    for (int a = 1; a < kAxes; ++a) {
      if (std::fabs(at[static_cast<std::size_t>(a)] - share * (10.0f + 5.0f * static_cast<float>(a))) > 0.01f) return NAN;
    }
    return share;
  }
};

// FWD RUN (and its go-to to the start), then three steps forward (F6) and
// two back (F7): each step is taken (none refused, the run stays armed) and
// lands the rig on its frame, the readouts the window shows after a step
// back being those it showed at that frame on the way forward.
TEST_P(WindowStepBrowse, ThreeStepsForwardAndTwoBackEachLandOnItsFrame) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::size_t from = states().size();
  press_run();
  ASSERT_NO_FATAL_FAILURE(reach_ready(kReadyToShoot, from));
  std::vector<std::vector<std::string>> at{readouts()};
  std::vector<float> targets;
  const auto step = [&](const char* key, const char* said) {
    const std::size_t n = count_of(log(), said);
    x_.focus(main_);
    x_.key(key);
    ASSERT_TRUE(logged(said, n)) << key << context();
    // Taken: ready for the next step, three polls of the monitor at rest.
    const auto ready_after = [&] {
      const std::string text = log();
      const std::size_t stepped = text.rfind(said);
      return stepped != std::string::npos && count_of(text.substr(stepped), "Ready to step") >= 3;
    };
    ASSERT_TRUE(tavix::testing::wait_until(ready_after, seconds(30))) << key << context();
    const std::string text = log();
    float to = NAN;
    const std::size_t line = text.rfind(said);
    ASSERT_EQ(std::sscanf(text.c_str() + line + std::string(said).size(), "%f", &to), 1);
    targets.push_back(to);
    at.push_back(readouts());
  };
  for (int k = 0; k < 3; ++k) ASSERT_NO_FATAL_FAILURE(step("F6", "Stepping FORWARDS to"));
  for (int k = 0; k < 2; ++k) ASSERT_NO_FATAL_FAILURE(step("F7", "Stepping BACKWARDS to"));
  const std::string text = log();
  EXPECT_EQ(text.find("Illegal state for stepping"), std::string::npos) << text;
  EXPECT_EQ(text.find("I am disallowing this step"), std::string::npos) << text;
  // Forward: each step further on, the rig moved each time.
  EXPECT_LT(targets[0], targets[1]);
  EXPECT_LT(targets[1], targets[2]);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(at[static_cast<std::size_t>(k)], at[static_cast<std::size_t>(k - 1)]) << k;
  // Back: the frames of the second and the first step again.
  EXPECT_EQ(joined(at[4]), joined(at[2]));
  EXPECT_EQ(joined(at[5]), joined(at[1]));
  EXPECT_EQ(states().back(), kStopped) << "at rest between steps";
}

// Axis 1 jogged off the move, then Ctrl+B: the browse run goes onto the
// path first (GOTO BROWSING). Holding A runs that go-to and then the browse
// (BROWSING); let go, the rig rests on the move and the browse stays armed.
TEST_P(WindowStepBrowse, ABrowseFromOffThePathReachesItWhileHeldAndStopsOnRelease) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string up0 = "Jog axis 0 code 1", stop0 = "Jog axis 0 code 0";
  keyboard_to_readout();
  std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
  const std::size_t changes = count_of(log(), " for axis 0\n");
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  ASSERT_TRUE(logged(" for axis 0\n", changes + 3)) << "axis 0 moved away" << context();
  x_.xdo("keyup a");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  const std::vector<float> off = rest_positions();
  ASSERT_FALSE(off.empty()) << context();
  ASSERT_TRUE(std::isnan(share_of_swing(off))) << "axis 0 off the move at " << off[0];

  // The keyboard to a cell of the editor, as after an edit: while the
  // browse is armed the cell takes no typed value, and the jog keys typed
  // there drive the browse.
  x_.click(screen::cell_x(0), screen::cell_y(1));
  std::size_t from = states().size();
  x_.focus(main_);
  x_.key("ctrl+b");
  ASSERT_TRUE(wait_state(kGotoBrowsing, from)) << tavix::testing::states_text(states()) << context();
  n_up = count_of(log(), up0);
  n_stop = count_of(log(), stop0);
  from = states().size();
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  EXPECT_TRUE(wait_state(kBrowsing, from)) << "onto the path while held: " << tavix::testing::states_text(states())
                                           << context();
  x_.xdo("keyup a");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  const std::vector<float> rest = rest_positions();
  ASSERT_FALSE(rest.empty()) << "at rest once let go\n" << context();
  const float share = share_of_swing(rest);
  EXPECT_GE(share, 0.0f) << "every axis on the move (NaN: one is off it)";
  EXPECT_LE(share, 1.0f);
  EXPECT_EQ(states().back(), kBrowsing) << "still browsing, at rest";
}

// A shot stopped by STOP: the program's current frame (which the frame
// counter and the frame slider show) is the stop frame the run monitor read,
// not the frame the shot last showed.
TEST_P(WindowStepBrowse, AfterStopTheCurrentFrameIsTheStopFrame) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::size_t from = states().size();
  press_run();
  ASSERT_NO_FATAL_FAILURE(reach_ready(kReadyToShoot, from));
  from = states().size();
  press_run();  // SHOOT
  ASSERT_TRUE(wait_state(kShooting, from)) << context();
  ASSERT_TRUE(logged("Runtime returned", 15)) << context();
  x_.click(screen::kStopButtonX, screen::kStopButtonY);
  ASSERT_TRUE(logged("Stop frame is", 0)) << context();
  ASSERT_TRUE(tavix::testing::wait_until([&] { return states().back() == kStopped; }, seconds(30))) << context();
  const std::string text = log();
  float stop = NAN;
  ASSERT_EQ(std::sscanf(text.c_str() + text.rfind("Stop frame is") + 13, "%f", &stop), 1);
  EXPECT_GT(stop, 0.0f);
  EXPECT_LT(stop, 100.0f);
  (void)temp_saved();
  EXPECT_NEAR(tavix::jobs::job_state().job.f32(tavix::jobs::jobf::kCurrentFrame), stop, 0.5f) << context();
}

// Z (axis 1's jog key) held, then Ctrl pressed: the key's repeats never
// become Ctrl+Z, so the edit made before stays.
TEST_P(WindowStepBrowse, AHeldJogKeyWithCtrlDownUndoesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  // An edit to undo: the rig's positions stored into the middle waypoint.
  x_.click(screen::kPosnsX, screen::cell_y(1), 3, "shift");
  const tavix::testing::SavedJob edited = temp_saved();
  ASSERT_EQ(edited.lines.size(), 3u) << context();
  const std::string down0 = "Jog axis 0 code 2", stop0 = "Jog axis 0 code 0";
  keyboard_to_readout();
  const std::size_t n_down = count_of(log(), down0), n_stop = count_of(log(), stop0);
  x_.xdo("keydown z");
  ASSERT_TRUE(logged(down0, n_down)) << context();
  const std::string swallowed = "Key 90 repeating under Ctrl: no command";
  const std::size_t n_swallowed = count_of(log(), swallowed);
  x_.xdo("keydown ctrl");
  // Held long past the keyboard's repeat delay: Z repeats with Ctrl down,
  // each repeat taken for what it is (a key under Ctrl does not jog, so the
  // jog ends too).
  ASSERT_TRUE(logged(swallowed, n_swallowed + 15)) << context();
  x_.xdo("keyup ctrl");
  x_.xdo("keyup z");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  const tavix::testing::SavedJob after = temp_saved();
  ASSERT_EQ(after.lines.size(), edited.lines.size()) << context();
  EXPECT_EQ(after.lines[1].pos, edited.lines[1].pos) << "the stored positions were undone";
  EXPECT_EQ(count_of(log(), "command 101"), 0u) << context();
  // A Ctrl+Z typed as such still undoes, and the title says the job differs
  // from the one stored.
  x_.focus(main_);
  x_.xdo("key ctrl+z");
  ASSERT_TRUE(logged("command 101", 0)) << context();
  EXPECT_TRUE(tavix::testing::wait_until([&] { return x_.titles().find(" *\n") != std::string::npos; }, seconds(20)))
      << context();
  const tavix::testing::SavedJob undone = temp_saved();
  ASSERT_EQ(undone.lines.size(), edited.lines.size()) << context();
  EXPECT_NE(undone.lines[1].pos, edited.lines[1].pos) << "a typed Ctrl+Z did not undo";
}

// Ctrl+Z with a browse armed: the controller holds the move the run was
// prepared with, so undo is refused with a box and the move stays whole;
// once the run is stopped the same key undoes.
TEST_P(WindowStepBrowse, UndoWithABrowseArmedIsRefusedAndTheMoveStays) {
  ASSERT_NO_FATAL_FAILURE(start());
  x_.click(screen::kPosnsX, screen::cell_y(1), 3, "shift");
  const tavix::testing::SavedJob edited = temp_saved();
  ASSERT_EQ(edited.lines.size(), 3u) << context();
  std::size_t from = states().size();
  x_.focus(main_);
  x_.key("ctrl+b");
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        const std::vector<int> s = states();
        return s.size() > from && (s.back() == kBrowsing || s.back() == kGotoBrowsing);
      },
      seconds(30)))
      << tavix::testing::states_text(states()) << context();
  const std::size_t refused = count_of(log(), "Cannot undo at runtime");
  x_.key("ctrl+z");
  ASSERT_TRUE(logged("Cannot undo at runtime", refused)) << context();
  const std::string box = x_.window("^Error$", {}, seconds(30));
  ASSERT_FALSE(box.empty()) << context();
  x_.focus(box);
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.windows("^Error$").empty(); }, seconds(30))) << context();
  from = states().size();
  x_.click(screen::kStopButtonX, screen::kStopButtonY);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return states().back() == kStopped; }, seconds(30)))
      << tavix::testing::states_text(states()) << context();
  const tavix::testing::SavedJob kept = temp_saved();
  ASSERT_EQ(kept.lines.size(), edited.lines.size()) << context();
  EXPECT_EQ(kept.lines[1].pos, edited.lines[1].pos) << context();
  x_.focus(main_);
  x_.key("ctrl+z");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.titles().find(" *\n") != std::string::npos; }, seconds(20)))
      << context();
  const tavix::testing::SavedJob undone = temp_saved();
  ASSERT_EQ(undone.lines.size(), edited.lines.size()) << context();
  EXPECT_NE(undone.lines[1].pos, edited.lines[1].pos) << "undo after the stop did nothing";
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowStepBrowse, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
