// The first run of a user, end to end in the real program: the demo job
// opened from the File menu, a waypoint changed in the numeric editor and
// the job stored, all through real key presses and clicks on a virtual
// screen; checked from outside, in the files the program wrote.

#include <gtest/gtest.h>

#include <string>

#include "operator/jobs/job_file.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"

namespace {

using tavix::testing::XSession;

// Where the numeric editor draws a cell on the 1280 x 1024 screen: the
// centre of waypoint line `line` (from 0) in the column of axis `axis`.
int cell_x(int axis) { return 327 + 105 * axis; }
int cell_y(int line) { return 88 + 32 * line; }

// The waypoints of a job file, read back as the program would.
bool read_back(const std::filesystem::path& path) { return tavix::testing::read_demo_job(path); }

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no virtual X server (Xvfb)";
    home_ = dir_.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home_), "");
    ASSERT_EQ(tavix::demo::prepare_demo_job(home_), "");
    // The program starts on an empty editor; the demo job is opened by hand.
    std::filesystem::remove(home_ / "jobs" / "autoread.job");
  }
  std::string log() const { return tavix::testing::read_file(home_ / "TavixOut.txt"); }

  // Before the home's folder: its state put back before it is made and after the test.
  tavix::testing::FreshHomeState fresh_home_state_;
  XSession x_;
  tavix::testing::TempDir dir_;
  std::filesystem::path home_;
};

TEST_F(FirstRun, OpensTheDemoJobChangesAWaypointAndStoresIt) {
  ASSERT_TRUE(x_.start_program(TAVIX_PROGRAM, {"N"}, home_));
  const std::string main = x_.window("^Tavix [0-9]");
  ASSERT_FALSE(main.empty()) << x_.display() << " [" << x_.titles() << "]";

  // File, Open Job..., "demo.job" in the jobs folder.
  x_.focus(main);
  x_.key("alt+f");
  x_.key("o");
  const std::string open = x_.window("^Open Job$");
  ASSERT_FALSE(open.empty()) << x_.titles();
  x_.focus(open);
  x_.type("demo.job");
  x_.key("Return");
  ASSERT_FALSE(x_.window("^Tavix [0-9].*demo.job").empty()) << x_.titles() << log();

  // Axis 1 of the last waypoint becomes 7.5.
  x_.focus(main);
  x_.click(cell_x(0), cell_y(2));
  x_.type("7.5");
  x_.key("Return");

  // File, Save Job: the job file holds the change.
  const std::filesystem::path job = home_ / "jobs" / "demo.job";
  const auto before = std::filesystem::last_write_time(job);
  x_.focus(main);
  x_.key("alt+f");
  x_.key("s");  // "Save Job", the first of two entries on S
  const std::vector<std::string> menus = x_.windows("^Tavix$");
  x_.key("Return");
  // "Overwrite existing file ...?" Yes.
  const std::string question = x_.window("^Tavix$", menus);
  ASSERT_FALSE(question.empty()) << x_.titles();
  x_.focus(question);
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return std::filesystem::last_write_time(job) != before; },
                                         std::chrono::seconds(20)))
      << x_.titles() << log();
  x_.stop_program();

  ASSERT_TRUE(read_back(job));
  const tavix::engine::MoveState& m = tavix::engine::move_state();
  ASSERT_EQ(m.nwayp, 3);
  EXPECT_EQ(m.lastwayp->time, static_cast<float>(tavix::demo::kDemoFrames));
  EXPECT_EQ(m.lastwayp->pos[0], 7.5f);
  EXPECT_EQ(m.lastwayp->pos[1], 7.5f) << "the other axes keep their positions";
  tavix::engine::reset_move_state();
}

}  // namespace
