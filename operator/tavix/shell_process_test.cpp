// Runs the operator program without hardware in a demo home folder and
// checks its heartbeat: the built-in core's axes engaged, the poll writing
// the positions log every 100th pass, and an orderly end that deletes it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/le_bytes.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "testing/wait_until.h"
#include "testing/temp_dir.h"

namespace {

template <class F>
bool wait_for(F done, std::chrono::seconds limit) {
  return ::tavix::testing::wait_until(done, limit, std::chrono::milliseconds(50));
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Its demo homes are written from this process's state, put back before
// each test and after it.
class TavixShellProcess : public ::testing::Test {
 protected:
  tavix::testing::FreshHomeState fresh_home_state_;
};

TEST_F(TavixShellProcess, PollsWritesThePositionsLogAndEndsInOrder) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + "*Debug: 10\n");
  const auto posns = home / "posns.log";

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(TAVIX_PROGRAM, "Tavix", "N", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  // The first poll comes 1.5 s after start-up, the log at the 100th.
  const bool written = wait_for(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended || (std::filesystem::exists(posns) && std::filesystem::file_size(posns) > 0);
      },
      std::chrono::seconds(40));
  std::string log = tavix::testing::read_file(home / "TavixOut.txt");
  ASSERT_FALSE(ended) << "ended by itself, status " << status << "\n" << log;
  ASSERT_TRUE(written) << log;

  // One position per soft axis of the demo rig.
  const std::string bytes = tavix::testing::read_file(posns);
  ASSERT_EQ(bytes.size(), 4u + 4u * tavix::demo::kDemoAxes);
  EXPECT_EQ(tavix::load_i32le(reinterpret_cast<const std::uint8_t*>(bytes.data())), tavix::demo::kDemoAxes);

  kill(pid, SIGTERM);
  const bool exited = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(15));
  if (!exited) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited) << "still running after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Nothing of its process group is left behind.
  EXPECT_EQ(kill(-pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  log = tavix::testing::read_file(home / "TavixOut.txt");
  // Every soft axis was handed to the built-in core and positioned at start-up.
  for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
    EXPECT_EQ(count_of(log, "Position axis " + std::to_string(a) + " at "), 1) << log;
  }
  EXPECT_NE(log.find("Kyb starts in 1.500 seconds\n"), std::string::npos);
  // An orderly end: the shutdown stamped and the positions log gone.
  EXPECT_NE(tavix::testing::read_file(home / "TavixLoad.txt").find("Tavix shutdown at "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(posns));
  // What a plain start, a hundred polls and an end go through is all there.
  for (const char* seam : {"AxisSetupEnv::board_type", "AxisSetupEnv::mimic_mode", "DownloadSeams::setmasters",
                           "EditorLinks::refresh_mimic_states", "JobHooks::set_current_lens",
                           "LensSetupEnv::selected_lens", "LiveControlHooks::reset_last_shown",
                           "PollServices::camera_axis", "PollServices::readout_velocity",
                           "PollServices::robot_high_speed", "ShutdownServices::delete_display_areas",
                           "PollServices::readout_mapping", "PollServices::mimic_counters_step",
                           "PollServices::spin_rig_step", "XmlHooks::now_text"}) {
    EXPECT_EQ(log.find(std::string(seam) + " is not part of this build"), std::string::npos) << seam << "\n" << log;
  }
}

}  // namespace
