#include "operator/shell/positions_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/blank.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    reset_axis_tables();
    std::filesystem::create_directories(home_.path() / "home");
    storage::set_home_folder((home_.path() / "home").string() + "/");
  }
  void TearDown() override {
    storage::set_home_folder("");
    reset_axis_tables();
  }
  std::string data_log() const { return tavix::testing::read_file(home_.path() / "home" / "TavixData.txt"); }

  tavix::testing::TempDir home_;
  tavix::testing::WorkingFolder cwd_{home_.path()};  // the home folder is a folder below
};

// The transport log holds each soft axis's Transport setting, its Zero At
// where Transport is blank, and goes into the working folder whatever the
// home folder; a rig with neither hardware nor a network-direct link writes none.
TEST_F(LogFilesTest, TransportLogFromTheAxisSettingsInTheWorkingFolder) {
  struct Case {
    int hardware, network_direct;
    bool written;
  };
  for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 1, true}}) {
    SCOPED_TRACE(c.hardware * 10 + c.network_direct);
    std::filesystem::remove(home_.path() / "transport.log");
    storage::MainSettings& s = storage::main_settings();
    s.Hardware = c.hardware;
    s.NetworkDirect = c.network_direct;
    s.SoftAxes = 3;
    auto& r = axis_tables().records;
    r.assign(5, Axisdata{});
    r[0].transport = 5.5f;
    r[1].transport = blank_float();
    r[1].zero_at = -2.25f;
    r[2].transport = 0.0f;  // a real transport position, not a blank
    r[2].zero_at = 9.0f;
    r[3].transport = 77.0f;  // beyond the soft axes
    ASSERT_TRUE(write_transport_log());
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "home" / "transport.log"));
    ASSERT_EQ(std::filesystem::exists(home_.path() / "transport.log"), c.written);
    if (!c.written) continue;
    const StoredPositions log = read_positions_log(PositionsLog::Transport);
    ASSERT_TRUE(log.count);
    EXPECT_EQ(*log.count, 3);
    EXPECT_EQ(log.positions, (std::vector<float>{5.5f, -2.25f, 0.0f}));
  }
}

// One line per event, appended, each ending with the C library's calendar
// text; float frames are cut to whole ones.
TEST_F(LogFilesTest, DataLogAppendsOneLinePerStoredOrRecordedMove) {
  log_move_record(kMoveSaved, {"take7"});
  log_move_record(kMoveSaved, {"take7"});
  log_move_record(kMoveRecorded, {"scene", 10.9f, 250.5f, 239.99f});
  std::istringstream in(data_log());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << data_log();
  const std::string stamp = R"( at (Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d\d:\d\d:\d\d \d{4})";
  for (int i : {0, 1}) EXPECT_TRUE(std::regex_match(lines[i], std::regex("Save move take7 on disk" + stamp))) << lines[i];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("Recorded move scene from frame 10 to frame 250 frames used 239" + stamp)))
      << lines[2];

  // A home folder that cannot take the file: nothing written, nothing else happens.
  storage::set_home_folder((home_.path() / "gone").string() + "/");
  log_move_record(kMoveSaved, {"take8"});
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "gone"));
}

}  // namespace
}  // namespace tavix::shell
