// A move built from nothing in the real window of the operator program: it
// starts with no job, on the one empty line the editor gives it; waypoint
// lines are added from the keyboard, frames and four axes' positions typed
// into the cells, and the move run through the run-control bar against the
// core built into the program (to its start, then shot). Checked from
// outside: the run states in the program's log, and the rig's positions
// stored into a waypoint by the editor's own store command, saved with
// File > Save As and read back with the typed lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::XSession;
using std::chrono::seconds;
using tavix::testing::SavedJob;
using tavix::testing::SavedWaypoint;
using namespace tavix::testing::run_state;

// The move typed in: a frame and the positions of axes 1 to 4 on each line
// (the rig's other axes are left blank). It starts away from where the rig
// stands, so the rig must go there first.
struct Line {
  const char* frame;
  std::vector<const char*> axes;
};
const std::vector<Line> kMove = {
    {"0", {"5", "-4", "6", "3"}},
    {"40", {"20", "-10", "15.5", "8"}},
    {"90", {"12", "-6.25", "30", "-4"}},
};
constexpr int kTypedAxes = 4;
// The centre of the frame column ("Frame") on the screen, left of "Posns".
constexpr int kFrameX = 62;

class WindowBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no virtual X server (Xvfb)";
    // Dummy axes the controller simulates: where they stand is where they
    // were told to go. Its jobs folder, with no job the program would read
    // at start-up.
    ASSERT_EQ(tavix::demo::prepare_demo_home(home_, tavix::demo::DemoAxes::Simulated), "");
    ASSERT_EQ(tavix::demo::prepare_demo_job(home_, tavix::demo::DemoAxes::Simulated), "");
    std::filesystem::remove(home_ / "jobs" / "autoread.job");
    // The run monitor logs every run state it sees at this level.
    const auto ini = home_ / "Tavix.ini";
    tavix::testing::write_file(ini, tavix::testing::read_file(ini) + "*Debug: 21\n");
  }

  std::string log() const { return tavix::testing::read_file(home_ / "TavixOut.txt"); }
  std::vector<int> states() const { return tavix::testing::run_states(log()); }
  std::string context() const { return "[" + x_.titles() + "]\n" + log(); }

  // Starts the program with no job: the editor shows one empty line.
  void start() {
    ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {"N"}, home_));
    main_ = x_.window("^Tavix [0-9]", {}, seconds(60));
    ASSERT_FALSE(main_.empty()) << context();
    x_.focus(main_);
  }

  // Types `value` into the cell at (x, y) and ends the entry with `end`.
  void type_at(int x, int y, const std::string& value, const std::string& end = "Return") {
    x_.click(x, y);
    x_.type(value);
    x_.key(end);
  }

  // Types `move` line by line: the frame, then the axes; an arrow down
  // from the last line adds the next one.
  void type_move(const std::vector<Line>& move) {
    for (std::size_t line = 0; line < move.size(); ++line) {
      const int y = screen::cell_y(static_cast<int>(line));
      type_at(kFrameX, y, move[line].frame);
      const std::vector<const char*>& axes = move[line].axes;
      for (std::size_t a = 0; a < axes.size(); ++a) {
        const bool more = a + 1 == axes.size() && line + 1 < move.size();
        type_at(screen::cell_x(static_cast<int>(a)), y, axes[a], more ? "Return Down" : "Return");
      }
    }
  }

  // Where the rig stands: stored into the first waypoint, the job saved as
  // `name` and read back.
  SavedJob save_with_rig_positions(const std::string& name) {
    return tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); });
  }

  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }

  // Before the home's folder: its state put back before it is made and after the test.
  tavix::testing::FreshHomeState fresh_home_state_;
  XSession x_;
  tavix::testing::TempDir dir_;
  const std::filesystem::path home_ = dir_.path() / "home";
  std::string main_;
};

TEST_F(WindowBuild, AFourAxisMoveTypedIntoAnEmptyEditorRunsToItsLastWaypoint) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The first line is no step to undo: Ctrl+Z leaves it there.
  x_.key("ctrl+z");
  type_move(kMove);

  // Run: ready to go to the start; go there; shoot.
  const std::size_t from = states().size();
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  const std::vector<int> all = states();
  const std::vector<int> run(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  // Start-up gives every axis the settings' fairings (30 frames each end):
  // the move starts and ends at rest, so it needs no pre-roll or post-roll.
  EXPECT_TRUE(tavix::testing::passes_through(run, {kReadyToGoto, kGoingTo, kReadyToShoot, kShooting, kStopped}))
      << tavix::testing::states_text(run);

  const SavedJob job = save_with_rig_positions("end.job");
  const std::vector<SavedWaypoint>& saved = job.lines;
  // A job typed from nothing runs at the configured frame rate
  // ("DefaultFps" of the demo settings).
  EXPECT_EQ(job.move_speed, 24.0f);
  // The lines as typed (the first now holds the rig's positions), and the
  // rig on the last waypoint.
  ASSERT_EQ(saved.size(), kMove.size());
  for (std::size_t line = 0; line < kMove.size(); ++line) {
    EXPECT_EQ(saved[line].time, std::stof(kMove[line].frame)) << "line " << line;
    for (std::size_t a = 0; a < kTypedAxes; ++a) {
      const float typed = std::stof(kMove[line].axes[a]);
      if (line > 0) {
        EXPECT_EQ(saved[line].pos[a], typed) << "line " << line << " axis " << a;
      }
      if (line + 1 == kMove.size()) {
        EXPECT_NEAR(saved[0].pos[a], typed, 1e-3) << "rig, axis " << a;
      }
    }
  }
}

// A typed move past an axis's limit is refused before anything moves: the
// run button opens the run error window, pressing it on as for a go-to and
// a shot changes nothing, the controller never leaves its stopped state,
// and the rig is found where it started (0), not at the move's start.
TEST_F(WindowBuild, AMovePastALimitIsRefusedAndTheRigStaysWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(start());
  type_move({{"0", {"0", "5"}}, {"50", {"0", "150"}}});  // axis 2's limit is +100
  const std::size_t from = states().size();
  const std::vector<std::string> open = x_.windows(".");
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  EXPECT_FALSE(x_.window("^Axes Move Error$", open, seconds(20)).empty()) << context();
  x_.click(screen::kRunButtonX, screen::kRunButtonY);
  x_.click(screen::kRunButtonX, screen::kRunButtonY);

  const SavedJob job = save_with_rig_positions("refused.job");
  EXPECT_EQ(states().size(), from) << tavix::testing::states_text(states());
  ASSERT_EQ(job.lines.size(), 2u) << context();
  for (std::size_t a = 0; a < tavix::demo::kDemoAxes; ++a) {
    EXPECT_EQ(job.lines[0].pos[a], 0.0f) << "rig, axis " << a;
  }
  EXPECT_EQ(job.lines[1].pos[1], 150.0f);
}

}  // namespace
