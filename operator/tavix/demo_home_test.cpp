#include "operator/tavix/demo_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/ini_file.h"
#include "operator/storage/paths.h"
#include "operator/tavix/demo_home_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::demo {
namespace {

// Its demo homes are written from this process's state, put back before
// each test and after it.
class DemoHome : public ::testing::Test {
 protected:
  testing::FreshHomeState fresh_home_state_;
};

TEST_F(DemoHome, WritesAConfigurationTheProgramAcceptsAndKeepsOperatorChanges) {
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(prepare_demo_home(home), "");
  EXPECT_TRUE(std::filesystem::exists(home / "configs" / "config.dbf"));
  EXPECT_TRUE(std::filesystem::exists(home / "configs" / "axis.dbf"));

  storage::set_home_folder(home.string() + "/");
  storage::main_settings().SoftAxes = -1;
  EXPECT_GE(storage::read_main_ini(), 0);  // read (the count of rejected lines is the reader's concern)
  EXPECT_EQ(storage::main_settings().SoftAxes, kDemoAxes);
  EXPECT_EQ(storage::main_settings().Boards, kDemoBoards);  // enough for the start-up checks
  EXPECT_EQ(storage::main_settings().TimelapseDisplay, 1);  // a default

  std::string changed = testing::read_file(home / "Tavix.ini") + "*Debug: 3\n";
  testing::write_file(home / "Tavix.ini", changed);
  ASSERT_EQ(prepare_demo_home(home), "");
  EXPECT_EQ(testing::read_file(home / "Tavix.ini"), changed);
  storage::set_home_folder("");
}

TEST_F(DemoHome, ReportsAFolderThatCannotBeMade) {
  testing::TempDir dir;
  testing::write_file(dir.file("plain"), "x");
  EXPECT_NE(prepare_demo_home(dir.file("plain") / "home"), "");
}

// The tool the README runs: a folder makes a home, an option is never taken
// for a folder name.
TEST_F(DemoHome, TheToolMakesAHomeAndTakesNoOptionForAFolder) {
  testing::TempDir dir;
  const std::string tool = DEMO_HOME_TOOL;
  auto run = [&](const std::string& args) {
    const std::string line = "cd '" + dir.path().string() + "' && '" + tool + "' " + args + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(run("-x"), 2);
  EXPECT_EQ(run("home extra"), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(run("home --simulated-axes"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "home" / "configs" / "axis.dbf"));
}

// The demo job: three waypoints over 100 frames on every axis, the same in
// "demo.job" and "autoread.job"; a job the operator changed is kept.
TEST_F(DemoHome, WritesTheDemoJobOnceAndReadsItBack) {
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(prepare_demo_home(home), "");
  ASSERT_EQ(prepare_demo_job(home), "");
  const auto jobs = home / "jobs";
  const std::string demo = testing::read_file(jobs / "demo.job");
  ASSERT_FALSE(demo.empty());
  EXPECT_EQ(testing::read_file(jobs / "autoread.job"), demo);

  engine::reset_move_state(kDemoAxes);
  std::vector<Axisdata> records;
  jobs::job_state().hooks.set_axis_records = [&records](const std::vector<Axisdata>& r) { records = r; };
  ASSERT_EQ(jobs::read_job(jobs::Bytes(reinterpret_cast<const std::uint8_t*>(demo.data()), demo.size()), false), 0);
  const engine::MoveState& m = engine::move_state();
  ASSERT_NE(m.lastwayp, nullptr);
  EXPECT_EQ(m.lastwayp->time, static_cast<float>(kDemoFrames));
  EXPECT_EQ(m.lastwayp->pos[kDemoAxes - 1], 0.5f * (10.0f + 5.0f * (kDemoAxes - 1)));
  EXPECT_EQ(jobs::job_state().job.f32(jobs::jobf::kMoveSpeed), kDemoFrameRate);
  // The job's axis records are whole: a rig can be driven from them.
  ASSERT_EQ(records.size(), static_cast<size_t>(kDemoAxes));
  EXPECT_EQ(records[kDemoAxes - 1].port, 4);
  EXPECT_EQ(records[kDemoAxes - 1].trip_limit, 250);
  jobs::job_state().hooks.set_axis_records = nullptr;
  engine::reset_move_state();

  testing::write_file(jobs / "demo.job", "changed");
  ASSERT_EQ(prepare_demo_job(home), "");
  EXPECT_EQ(testing::read_file(jobs / "demo.job"), "changed");
}

// The demo job is a new job: the job this process held (hold frames that
// would rebuild the waypoints' times, a current frame) stays out of it, and
// is there again afterwards.
TEST_F(DemoHome, TheDemoJobCarriesNothingOfTheJobHeldBefore) {
  testing::TempDir dir;
  ASSERT_EQ(prepare_demo_home(dir.path() / "clean"), "");
  ASSERT_EQ(prepare_demo_job(dir.path() / "clean"), "");
  jobs::JobRecord& held = jobs::job_state().job;
  const jobs::JobRecord before = held;
  held.set_i32(jobs::jobf::kHoldFrames, 1);
  held.set_f32(jobs::jobf::kCurrentFrame, 30.0f);
  const jobs::JobRecord holding = held;
  ASSERT_EQ(prepare_demo_home(dir.path() / "held"), "");
  ASSERT_EQ(prepare_demo_job(dir.path() / "held"), "");
  EXPECT_EQ(held.bytes, holding.bytes);
  held = before;
  // Past the header, whose time stamp differs.
  const std::string clean = testing::read_file(dir.path() / "clean" / "jobs" / "demo.job");
  const std::string other = testing::read_file(dir.path() / "held" / "jobs" / "demo.job");
  ASSERT_GT(clean.size(), 256u);
  EXPECT_TRUE(clean.substr(256) == other.substr(256));
}

}  // namespace
}  // namespace tavix::demo
