// The operator program with the pan-and-tile tool on: it reads the gate
// list and the last job at start-up and writes the job back at its end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Its demo home is written from this process's state, put back before the
// test and after it.
class TavixPanAndTile : public ::testing::Test {
 protected:
  tavix::testing::FreshHomeState fresh_home_state_;
};

TEST_F(TavixPanAndTile, TheLastJobIsReadAtStartAndWrittenWholeAtTheEnd) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  tavix::testing::write_file(home / "Tavix.ini",
                             tavix::testing::read_file(home / "Tavix.ini") + "*Hardware: None\n*Drovane: TRUE\n");
  const auto config = home / tavix::storage::native_path(tavix::storage::main_settings().ConfigDir);
  const auto jobs = home / tavix::storage::native_path(tavix::storage::main_settings().JobsDir);
  std::filesystem::create_directories(jobs);
  tavix::testing::write_file(config / "GateDefs.ini", "Academy, 22.0, 16.0\r\n");
  // A hand-written job: LF lines, a comment, no LF at its end.
  tavix::testing::write_file(jobs / "LastJob.Dvj",
                             "Num Tiles Pan, 7 ; by hand\nTotal Area Pan Origin,-12.5\nGate,Academy");

  const std::string shot = (dir.path() / "shot.png").string();
  tavix::testing::ProgramProcess program(TAVIX_PROGRAM, home, dir.path() / "mbx", shot);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_while_running([&] { return std::filesystem::exists(shot); }, 90s))
      << "status " << program.status();
  program.stop();

  const std::string job = tavix::testing::read_file(jobs / "LastJob.Dvj");
  EXPECT_EQ(job.rfind("Total Area Pan,\f\t179.199997\r\nTotal Area Pan Origin,\f\t-12.500000\r\n", 0), 0u) << job;
  EXPECT_TRUE(has(job, "\r\nNum Tiles Pan,\t\t7\r\n")) << job;
  EXPECT_TRUE(has(job, "\r\nGate,\t\tAcademy\r\n")) << job;
  EXPECT_TRUE(has(job, "\r\nCustom Gate Pan,\t\t22.000000\r\n")) << job;
  EXPECT_FALSE(std::filesystem::exists(jobs / "LastJob.Dvj.tmp"));
  const std::string log = tavix::testing::read_file(home / "TavixOut.txt");
  EXPECT_FALSE(has(log, "Failed to open Gate Definition")) << log;
  EXPECT_FALSE(has(log, "numeric editor, pan and tile is not part of this build")) << log;
}

}  // namespace
