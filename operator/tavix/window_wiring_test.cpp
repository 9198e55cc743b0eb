// The operator program's wiring seen from outside, on both controller roads
// (the core built into the program, and Keldrun as a process of its own):
// what the hardware start sends and says, the keyboard poll (the box's key
// queue answered; a controller stopped for two seconds holds neither the
// window nor the poll), the function keys pressing
// the run bar's buttons through a whole run.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "operator/storage/dbf_files.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using std::chrono::seconds;
using namespace tavix::testing::run_state;

// Device functions of serial.dbf.
constexpr int kTimecodeDevice = 3;
constexpr int kTrackerDevice = 7;

class WindowWiring : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    // The run monitor's states (level 21) and the poll's readouts (level
    // 30); the demo job opened at start-up.
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 30\n", true));
    // A timecode reader on the first serial port, and a tracker the
    // program has no module for.
    add_settings("*TCReader: Horita\n");
    tavix::storage::settings_state().config_dir = home_ / "configs";
    for (const int function : {kTimecodeDevice, kTrackerDevice}) {
      ASSERT_TRUE(tavix::storage::read_serial_dbf(function));
      tavix::storage::settings_state().serial[static_cast<std::size_t>(function)].mode = 1;
      tavix::storage::settings_state().serial[static_cast<std::size_t>(function)].port = 1;
      ASSERT_TRUE(tavix::storage::write_serial_dbf(function));
    }
  }
  bool wait_state(int state, std::size_t from, bool idle = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, idle);
  }
  void key(const std::string& k) {
    x_.focus(main_);
    x_.key(k);
  }
};

TEST_P(WindowWiring, StartUpPollAndTheRunBarFromTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  // The poll's first pass (its readouts reach the log): the hardware start is done.
  ASSERT_TRUE(
      tavix::testing::wait_until([&] { return log().find("for axis 0") != std::string::npos; }, seconds(30)))
      << context();

  // Start-up: every download whose sender this build holds was made, the
  // job flags went through the engine, and the job read at start agrees
  // with the system's axes.
  const std::string started = log();
  for (const char* step : {"the lens download", "the camera download", "the trigger download",
                           "the move record settings", "the axes' engaged state", "the serial devices"}) {
    EXPECT_EQ(started.find(std::string("Hardware start: ") + step + " is not part of this build"), std::string::npos)
        << step;
  }
  EXPECT_EQ(started.find("Error setting root flag"), std::string::npos) << started;
  EXPECT_EQ(started.find("Mismatch in system hard axes"), std::string::npos) << started;
  // The serial devices whose feature is configured are started (this
  // machine has no port for it: the start may fail), the others are not.
  // Port 1 is the second in the list: "Com2".
  EXPECT_NE(started.find("serial device Timecode on Com2"), std::string::npos) << started;
  EXPECT_EQ(started.find("serial device Tracker"), std::string::npos) << started;

  // The move starts with axis 1 at 7.5: a go-to first. With Keldrun, the
  // number is typed while Keldrun is stopped for two seconds: the window
  // takes it meanwhile, and nothing of the link fails.
  pid_t keldrun = 0;
  std::chrono::steady_clock::time_point stopped_at;
  if (GetParam() == Road::KeldrunProcess) {
    keldrun = tavix::testing::keldrun_pid(mailboxes());
    ASSERT_GT(keldrun, 0) << context();
    ASSERT_EQ(::kill(keldrun, SIGSTOP), 0);
    stopped_at = std::chrono::steady_clock::now();
  }
  const std::size_t typed_from = log().size();
  x_.focus(main_);
  x_.click(screen::cell_x(0), screen::cell_y(0));
  x_.type("7.5");
  x_.key("Return");
  const bool taken = tavix::testing::wait_until(
      [&] { return log().find("Edit Position", typed_from) != std::string::npos; }, seconds(2));
  if (keldrun > 0) {
    // A window held by a request to the stopped controller takes nothing
    // until the link gives up on the request (and then the log says RDFAIL).
    std::this_thread::sleep_until(stopped_at + seconds(2));
    ASSERT_EQ(::kill(keldrun, SIGCONT), 0);
  }
  EXPECT_TRUE(taken) << context();
  const std::size_t resumed = log().size();

  // F1 presses the bar's run button (ready to go to), F5 its GOTO, F1 then its SHOOT.
  const std::size_t from = states().size();
  key("F1");
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  key("F5");
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  key("F1");
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  const std::vector<int> all = states();
  const std::vector<int> run(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  EXPECT_TRUE(tavix::testing::passes_through(run, {kReadyToGoto, kGoingTo, kReadyToShoot, kShooting, kStopped}))
      << tavix::testing::states_text(run);

  // The poll followed the rig after the stop: axis 1's readout showed the
  // start it went to.
  const std::string after = log().substr(resumed);
  EXPECT_NE(after.find("7.500 for axis 0"), std::string::npos) << after;
  // The hand-held box's key queue answers every poll: no "not supported" line.
  EXPECT_EQ(log().find("Command 99"), std::string::npos) << log();
  EXPECT_EQ(log().find("RDFAIL"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(BothRoads, WindowWiring, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
