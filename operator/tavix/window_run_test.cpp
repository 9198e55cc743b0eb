// A move run from the real window of the operator program, on both
// controller roads (the core built into the program, and Keldrun as a
// process of its own): the demo job opened from the File menu, a waypoint
// changed and the job stored, the move run through the run-control bar (to
// its start, then shot), and a second run stopped while shooting. Checked
// from outside: the run states in the program's log, the rig's positions
// stored into a waypoint by the editor's own store command and saved, and
// the stored job read back.

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "operator/storage/fresh_settings.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using tavix::testing::demo_position;
using std::chrono::seconds;
using namespace tavix::testing::run_state;

// The waypoints of a job file as the program would read them: a position
// per axis for each waypoint; empty when the file does not read.
std::vector<std::vector<float>> read_waypoints(const std::filesystem::path& path) {
  std::vector<std::vector<float>> lines;
  for (const tavix::testing::SavedWaypoint& w : tavix::testing::read_saved_job(path).lines) lines.push_back(w.pos);
  return lines;
}

class WindowRun : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The demo rig's axes are dummy axes the controller simulates, on either
  // road: where they stand is where they were told to go. The program starts
  // on an empty editor; the demo job is opened by hand. The run monitor logs
  // every run state it sees at this level.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n")); }

  // Answers the next question box of the program (its caption "Tavix") with
  // the key `key` ("y" Yes, "n" No); `answered` holds the boxes answered
  // before.
  void answer(const std::string& key, std::vector<std::string>& answered) {
    const std::string box = x_.window("^Tavix$", answered, seconds(60));
    ASSERT_FALSE(box.empty()) << context();
    answered.push_back(box);
    x_.focus(box);
    x_.key(key);
  }

  // Types `value` into the editor's cell of `axis` on waypoint `line`.
  void type_cell(int axis, int line, const std::string& value) {
    x_.focus(main_);
    x_.click(screen::cell_x(axis), screen::cell_y(line));
    x_.type(value);
    x_.key("Return");
  }

  // File, Save Job over the job's own file ("Overwrite ...?" Yes).
  void save_job(const std::filesystem::path& job) {
    const auto before = std::filesystem::last_write_time(job);
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("s");  // "Save Job", the first of two entries on S
    const std::vector<std::string> menus = x_.windows("^Tavix$");
    x_.key("Return");
    const std::string question = x_.window("^Tavix$", menus);
    ASSERT_FALSE(question.empty()) << context();
    x_.focus(question);
    x_.key("Return");
    ASSERT_TRUE(tavix::testing::wait_until([&] { return std::filesystem::last_write_time(job) != before; },
                                           seconds(20)))
        << context();
  }

  // Where the rig is, as the operator learns it: stored into the first
  // waypoint, the job saved as `name` and read back. The editor then holds
  // that job.
  std::vector<float> rig_positions(const std::string& name) {
    const auto lines =
        tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); }).lines;
    return lines.empty() ? std::vector<float>{} : lines.front().pos;
  }

  // Clicks the bar's run button (FWD RUN, GOTO or SHOOT by the run state).
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }
  void press_stop() { x_.click(screen::kStopButtonX, screen::kStopButtonY); }

  // Waits until the monitor has logged `state` among the states after the
  // first `from`; wait_idle_after also until the controller is idle again.
  bool wait_state(int state, std::size_t from) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from);
  }
  bool wait_idle_after(int state, std::size_t from) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, true);
  }

  // The whole first run of a user (see the top of this file) on `road`;
  // returns the rig's positions at the end of the first run and after the
  // stopped second run.
  void run_the_demo_move(Road road, std::vector<float>& end, std::vector<float>& stopped);};

void WindowRun::run_the_demo_move(Road road, std::vector<float>& end, std::vector<float>& stopped) {
  ASSERT_NO_FATAL_FAILURE(start(road));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));

  // The move starts with axis 1 at 7.5: the rig, at 0, has to go there first.
  type_cell(0, 0, "7.5");
  const auto job = home_ / "jobs" / "demo.job";
  ASSERT_NO_FATAL_FAILURE(save_job(job));
  const auto stored = read_waypoints(job);
  ASSERT_EQ(stored.size(), 3u);
  for (int line = 0; line < 3; ++line) {
    for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
      EXPECT_EQ(stored[static_cast<std::size_t>(line)][static_cast<std::size_t>(a)],
                line == 0 && a == 0 ? 7.5f : demo_position(line, a))
          << "waypoint " << line << " axis " << a;
    }
  }

  // Run: ready to go to the start; go there; shoot.
  std::size_t from = states().size();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(wait_idle_after(kShooting, from)) << context();
  const std::vector<int> all = states();
  const std::vector<int> run(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  EXPECT_TRUE(tavix::testing::passes_through(
      run, {kReadyToGoto, kGoingTo, kReadyToShoot, kPrerolling, kShooting, kPostRolling, kStopped}))
      << tavix::testing::states_text(run);
  end = rig_positions("end.job");

  // The stored move again, run again and stopped while shooting.
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  from = states().size();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from)) << context();
  press_stop();
  ASSERT_TRUE(wait_idle_after(kShooting, from)) << context();
  stopped = rig_positions("stop.job");
  // At rest: a second look finds the rig where the first one did.
  EXPECT_EQ(rig_positions("rest.job"), stopped);
}

// A rig stopped during the demo move (axis 1 starting at `first_start`)
// stands inside what the move spans, widened by the distance an axis needs
// to stop from its speed limit at the acceleration its stop may use.
void expect_inside_the_move(const std::vector<float>& at, float first_start) {
  ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes));
  const tavix::Axisdata limits = tavix::storage::default_axis_record(0);
  const float stop_distance =
      limits.max_velocity * limits.max_velocity / (2.0f * limits.max_acceleration * limits.postroll_factor);
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    const float start = a == 0 ? first_start : demo_position(0, a);
    const float low = std::min({start, demo_position(1, a), demo_position(2, a)});
    const float high = std::max({start, demo_position(1, a), demo_position(2, a)});
    EXPECT_GE(at[static_cast<std::size_t>(a)], low - stop_distance) << "axis " << a;
    EXPECT_LE(at[static_cast<std::size_t>(a)], high + stop_distance) << "axis " << a;
  }
}

// The checks both roads share: the first run ends on the last waypoint; the
// stopped one comes to rest short of it, inside the move.
void check_positions(const std::vector<float>& end, const std::vector<float>& stopped) {
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes));
  ASSERT_EQ(stopped.size(), end.size());
  bool short_of_the_end = false;
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    EXPECT_NEAR(end[i], demo_position(2, a), 1e-3) << "axis " << a;
    if (std::fabs(stopped[i] - end[i]) > 0.01f) short_of_the_end = true;
  }
  expect_inside_the_move(stopped, 7.5f);
  EXPECT_TRUE(short_of_the_end) << "the stopped run ran to its end";
}

TEST_F(WindowRun, TheDemoMoveRunsAndStopsOnTheBuiltInCore) {
  std::vector<float> end, stopped;
  run_the_demo_move(Road::BuiltInCore, end, stopped);
  if (HasFatalFailure()) return;
  check_positions(end, stopped);
}

// The same with Keldrun as a process of its own: the same states, the same
// positions.
TEST_F(WindowRun, TheDemoMoveRunsAndStopsOnAKeldrunProcess) {
  std::vector<float> end, stopped;
  run_the_demo_move(Road::KeldrunProcess, end, stopped);
  if (HasFatalFailure()) return;
  check_positions(end, stopped);
}

// The program is killed while Keldrun shoots the move: Keldrun keeps
// serving, and the next program, told "No" to running without hardware and
// "Yes" to a hot boot, takes the same process over and finds the rig at rest.
TEST_F(WindowRun, AProgramKilledWhileKeldrunShootsLeavesItServingAndTheNextTakesItOver) {
  ASSERT_NO_FATAL_FAILURE(start(Road::KeldrunProcess));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  // The rig stands at the move's start: no go-to comes first.
  const std::size_t from = states().size();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from)) << context();
  const pid_t controller = tavix::testing::keldrun_pid(mailboxes());
  // Killed outright, alone: what it started lives on.
  ::kill(x_.program(), SIGKILL);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return x_.program_ended(); }, seconds(20)));
  EXPECT_EQ(tavix::testing::keldrun_pid(mailboxes()), controller) << "the controller ended with the program";

  // The next program's log starts empty.
  std::filesystem::remove(home_ / "TavixOut.txt");
  ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {}, home_));
  std::vector<std::string> answered;
  ASSERT_NO_FATAL_FAILURE(answer("n", answered));  // "Keldrun Process Already Running, Run without hardware?"
  ASSERT_NO_FATAL_FAILURE(answer("y", answered));  // "Keldrun Process Already Running, Hotboot?"
  ASSERT_NO_FATAL_FAILURE(wait_started());
  const std::string next_log = log();
  EXPECT_EQ(tavix::testing::keldrun_pid(mailboxes()), controller) << "another controller serves the next program";
  EXPECT_NE(next_log.find("Hotboot flags Try 0 is 1"), std::string::npos) << next_log;
  EXPECT_EQ(next_log.find("Program was loaded from a debugger"), std::string::npos) << next_log;
  EXPECT_EQ(x_.titles().find("NO HARDWARE"), std::string::npos) << x_.titles();

  // The rig at rest (two looks find it in the same place) inside the move.
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  const std::vector<float> taken = rig_positions("taken1.job");
  EXPECT_EQ(rig_positions("taken2.job"), taken);
  expect_inside_the_move(taken, demo_position(0, 0));
}

// A move past an axis's limit is refused before anything moves: the run
// button opens the run error window and the controller never leaves idle.
TEST_F(WindowRun, AMovePastALimitOpensTheErrorWindowAndNothingMoves) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  type_cell(1, 1, "150");  // axis 2's limit is +100
  const std::size_t from = states().size();
  const std::vector<std::string> open = x_.windows(".");
  press_run();
  EXPECT_FALSE(x_.window("^Axes Move Error$", open, seconds(20)).empty()) << context();
  // The move was refused before anything reached the controller: it never
  // left idle.
  EXPECT_EQ(states().size(), from) << tavix::testing::states_text(states());
}

}  // namespace
