#include "operator/shell/output_log.h"

#include <gtest/gtest.h>

#include "operator/storage/paths.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

struct RecordingEcho : LogEcho {
  std::vector<std::string> seen;
  void show_status(std::string_view t) override { seen.push_back("status:" + std::string(t)); }
  void add_monitor_line(std::string_view t, bool info) override {
    seen.push_back(std::string(info ? "info:" : "error:") + std::string(t));
  }
  void console_line(std::string_view t) override { seen.push_back("console:" + std::string(t)); }
};

class OutputLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::set_home_folder(dir_.path().string());
    reset_output_log();
    output_log().add_echo(&echo_);
    old_ = set_log_sink(&output_log());
    set_log_verbosity(0);
  }
  void TearDown() override {
    set_log_sink(old_);
    reset_output_log();
    storage::set_home_folder("");
  }
  testing::TempDir dir_;
  RecordingEcho echo_;
  LogSink* old_ = nullptr;
};

TEST_F(OutputLogTest, FirstLineTruncatesLaterLinesAppend) {
  testing::write_file(dir_.file("TavixOut.txt"), "left from the last run\n");
  log_info("Home path is %s\n", "/rig/");
  EXPECT_EQ(testing::read_file(dir_.file("TavixOut.txt")), "Home path is /rig/\n");
  log_error("no newline");
  EXPECT_EQ(testing::read_file(dir_.file("TavixOut.txt")), "Home path is /rig/\nno newline");
  EXPECT_EQ(echo_.seen, (std::vector<std::string>{"status:Home path is /rig/", "info:Home path is /rig/",
                                                  "console:Home path is /rig/\n", "status:no newline",
                                                  "error:no newline", "console:no newline\n"}));
}

// A second copy started in the same home (the operator answered OK to
// "Program is already running"): the first copy's lines all stay.
TEST_F(OutputLogTest, ASecondCopyAddsItsLinesAfterTheFirstCopysAndEmptiesNothing) {
  testing::write_file(dir_.file("TavixOut.txt"), "left from the last run\n");
  log_info("first copy\n");
  {
    OutputLog second;
    second.write(LogClass::Info, "second copy\n");
    log_info("first copy still\n");
    second.write(LogClass::Error, "second copy again\n");
    EXPECT_TRUE(output_log().started());
    EXPECT_TRUE(second.started());
  }
  EXPECT_EQ(testing::read_file(dir_.file("TavixOut.txt")),
            "first copy\nsecond copy\nfirst copy still\nsecond copy again\n");
  // Once the first copy has ended, the next run starts the file afresh.
  reset_output_log();
  log_info("next run\n");
  EXPECT_EQ(testing::read_file(dir_.file("TavixOut.txt")), "next run\n");
}

TEST_F(OutputLogTest, StatusLevelNeverReachesTheFileOrMonitor) {
  log_level(-1, "word\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("TavixOut.txt")));
  EXPECT_EQ(echo_.seen, (std::vector<std::string>{"status:word", "console:word\n"}));
}

// Every entry ends its line: one whose text ends without a line end (the
// link's fatal failure) does not run into the next (the shutdown).
TEST_F(OutputLogTest, LoadLogAppendsEachEntryOnItsOwnLine) {
  testing::write_file(dir_.file("TavixLoad.txt"), "Tavix started before\n");
  EXPECT_NE(log_load("Tavix started %s", "now\n"), 0);
  EXPECT_NE(log_load("Tavix Fatal Comms failure  %s", "Thu Dec 17 03:20:00 2026"), 0);
  EXPECT_NE(log_load("Tavix shutdown at %s", "Thu Dec 17 03:20:01 2026\n"), 0);
  EXPECT_EQ(testing::read_file(dir_.file("TavixLoad.txt")),
            "Tavix started before\nTavix started now\nTavix Fatal Comms failure  Thu Dec 17 03:20:00 2026\n"
            "Tavix shutdown at Thu Dec 17 03:20:01 2026\n");
}

TEST_F(OutputLogTest, UnwritableFolderStillEchoes) {
  storage::set_home_folder((dir_.path() / "missing").string());
  log_info("still shown\n");
  EXPECT_FALSE(output_log().started());
  EXPECT_EQ(echo_.seen.size(), 3u);
  EXPECT_EQ(log_load("x\n"), 0);
}

}  // namespace
}  // namespace tavix::shell
