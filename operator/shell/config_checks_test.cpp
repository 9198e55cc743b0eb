/*
 * Runs the configuration check and folder resolution against the program-wide settings object and
 * compares corrected values, derived counts, message texts and log lines. Since that object is
 * shared, each test first loads the resource defaults and then changes only the keys it needs. Log
 * sinks and message windows are swapped in for a test and put back afterwards. Folder tests use a
 * real temporary directory, and a last test covers the status text tables.
 */
#include "operator/shell/config_checks.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/paths.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

using storage::MainSettings;

// Collects log lines for as long as it lives and then restores the previous sink. `text` is
// declared before `old`, so the string exists by the time the sink is installed.
struct LogText : LogSink {
  std::string text;
  LogSink* old = set_log_sink(this);
  ~LogText() override { set_log_sink(old); }
  void write(LogClass, std::string_view l) override { text.append(l); }
};

// `s` refers to the shared settings, while `d` and `bad` are new for each test. Ten soft axes keep
// the check from stopping at the missing axis count.
class ConfigChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::set_resource_defaults(storage::main_resources());
    s.SoftAxes = 10;
    reset_messages();
  }
  ConfigCheck check(bool with_job = false) { return check_configuration(s, d, bad, with_job, "/rig/"); }
  MainSettings& s = storage::main_settings();
  DerivedConfig d;
  int bad = 0;
};

// One row: `set` changes the defaults, the other fields are what the check must leave behind,
// `bad` being the number of lines counted.
struct AxisCase {
  const char* name;
  std::function<void(MainSettings&)> set;
  ConfigCheck result;
  int hard_axes;
  int boards;
  int bad;
};

// The rows sit on the limits. Ten axes are raised to 16 and need 4 boards; 28 + 4 + 4 = 36 axes
// need 9 boards and fail, with one count for the raise and one for the limit.
TEST_F(ConfigChecks, HardAxesAndBoards) {
  const AxisCase cases[] = {
      {"minimum", [](auto& m) { m.SoftAxes = 10; }, ConfigCheck::Ok, 16, 4, 1},
      {"enough boards", [](auto& m) { m.SoftAxes = 10; m.Boards = 6; }, ConfigCheck::Ok, 16, 6, 0},
      {"camera, mimic, take-up",
       [](auto& m) { m.SoftAxes = 12; m.CamInternal = true; m.MimicBoard1 = 0; m.TuAxNo = 3; },
       ConfigCheck::Ok, 18, 5, 1},
      {"two mimic boards too many", [](auto& m) { m.SoftAxes = 28; m.MimicBoard1 = 0; m.AuxMimicBoard1 = 1; },
       ConfigCheck::TooManyAxes, 36, 9, 2},
      {"seventeen boards", [](auto& m) { m.SoftAxes = 16; m.Boards = 17; }, ConfigCheck::TooManyAxes, 16, 17, 1},
      {"exactly 32 axes", [](auto& m) { m.SoftAxes = 32; m.Boards = 16; }, ConfigCheck::Ok, 32, 16, 0},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand for each row, because the settings outlive it: the 6 boards of one row would
    // otherwise still be set in the next.
    SetUp();
    d = DerivedConfig{};
    bad = 0;
    c.set(s);
    EXPECT_EQ(check(), c.result);
    EXPECT_EQ(d.hard_axis_count, c.hard_axes);
    EXPECT_EQ(s.Boards, c.boards);
    EXPECT_EQ(bad, c.bad);
  }
}

// Keeps the text of each box in the order shown and answers OK at once, so no test waits for a
// user.
struct RecordingBoxes : HeadlessMessages {
  std::vector<std::string> texts;
  void message_box(const std::string&, const std::string& t, BoxIcon) override { texts.push_back(t); }
  bool ask_ok_cancel(const std::string&, const std::string& t) override {
    texts.push_back(t);
    return true;
  }
};

TEST_F(ConfigChecks, FatalCasesShowTheirTexts) {
  RecordingBoxes boxes;
  MessageWindows* old = install_message_windows(&boxes);
  LogText log;
  s.SoftAxes = -1;
  EXPECT_EQ(check(), ConfigCheck::NoAxisCount);
  s.SoftAxes = 40;
  EXPECT_EQ(check(), ConfigCheck::TooManyAxes);
  // Put back before the first ASSERT, which may leave the test early: the installed pointer must
  // not outlive the local `boxes`.
  install_message_windows(old);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0],
            "No valid axes count (hard and soft) found in file 'Tavix.ini' found - fatal\n see output file for details");
  EXPECT_EQ(boxes.texts[1],
            "Fatal Configuration file error \n More than 8 Boards required for this \n set up.  Maximum axes is 32");
  EXPECT_NE(log.text.find("No valid axes count (hard 0 soft -1) found"), std::string::npos);
  EXPECT_NE(log.text.find("Error. More than 8 boards or 32 Axes needed"), std::string::npos);
}

// -5 becomes -1 in the first pass; in the second, boards 2 and 4 both clash with board 1, which
// keeps its 2. That leaves one board to count.
TEST_F(ConfigChecks, MimicBoardCorrections) {
  LogText log;
  s.MimicBoard1 = 2;
  s.MimicBoard2 = 2;
  s.MimicBoard3 = -5;
  s.MimicBoard4 = 2;
  EXPECT_EQ(check(), ConfigCheck::Ok);
  EXPECT_EQ(s.MimicBoard1, 2);
  EXPECT_EQ(s.MimicBoard2, -1);
  EXPECT_EQ(s.MimicBoard3, -1);
  EXPECT_EQ(s.MimicBoard4, -1);
  EXPECT_EQ(d.mimic_board_count, 1);
  EXPECT_NE(log.text.find("Ini file error, MimicBoard3 set to -5, corrected to -1\n"), std::string::npos);
  EXPECT_NE(log.text.find("Ini file error, MimicBoard2 set to 2, conflicts with exisiting mimic board"),
            std::string::npos);
  EXPECT_EQ(bad, 3 + 1);  // three boards corrected, boards raised to 5
}

// An empty Scode stays empty, Acode1 gets the home folder in front, and a path with a drive letter
// already counts as absolute. A frame rate of 0 takes the fixed frame time.
TEST_F(ConfigChecks, JobValuesFramesAndPaths) {
  s.DefaultFps = 0.0f;
  s.FramesPerFoot = 0.5f;
  s.Scode = "";
  s.Acode1 = "btls\\a1.btl";
  s.ConfigDir = "C:\\configs\\";
  apply_job_defaults(d.job);
  EXPECT_EQ(check(true), ConfigCheck::Ok);
  EXPECT_FLOAT_EQ(d.job.frame_time, 0.02f);
  EXPECT_FLOAT_EQ(s.FramesPerFoot, 1.0f);
  EXPECT_EQ(d.job.run_flags[1], 1);
  EXPECT_EQ(d.job.stereo_axis, -1);
  EXPECT_EQ(s.Scode, "");
  EXPECT_EQ(s.Acode1, "/rig/btls\\a1.btl");
  EXPECT_EQ(s.Rcode, "/rig/btls\\vorn.btl");
  EXPECT_EQ(s.ConfigDir, "C:\\configs\\");
  EXPECT_EQ(d.lists.mimic_modes, 6);

  // Only `d` is renewed; the settings carry over from the first half. With VTRs set, the 30 is
  // overruled by 25.
  d = DerivedConfig{};
  s.VTRs = 1;
  s.DefaultFps = 30.0f;
  EXPECT_EQ(check(), ConfigCheck::Ok);
  EXPECT_FLOAT_EQ(s.DefaultFps, 25.0f);
  EXPECT_FLOAT_EQ(d.job.frame_rate_copy, 25.0f);
  EXPECT_EQ(d.job.whole_fps, 25);
}

TEST(ResolveFolders, FallbacksForMissingFolders) {
  testing::TempDir dir;
  std::string home = dir.path().string() + "/";
  std::filesystem::create_directory(dir.file("Configs"));
  std::filesystem::create_directory(dir.file("jobs"));
  // Matches the archive prefix without regard to case but is a plain file, so the search finds it
  // and must refuse it.
  testing::write_file(dir.file("QRD.ini"), "");
  storage::set_resource_defaults(storage::main_resources());
  MainSettings& s = storage::main_settings();
  s.LensStoreDir = "nowhere\\";
  s.IconicDir = "iconjobs";
  // This folder is never made, yet the result below still names it: the auto-store path is not
  // probed.
  s.AutoStorePath = "stored\\";
  LogText log;
  ResolvedFolders f;
  resolve_folders(s, home, f);
  EXPECT_EQ(f.config, home + "Configs/");  // "configs\" found without regard to case
  EXPECT_EQ(s.ConfigDir, f.config);
  EXPECT_EQ(f.lens_store, f.config);
  EXPECT_EQ(f.text, f.config);
  EXPECT_EQ(f.data, home);  // "data\" is missing
  EXPECT_EQ(f.jobs, home + "jobs/");
  EXPECT_EQ(f.auto_store, home + "stored/");
  EXPECT_EQ(f.archiver, home + "qrd/");  // a file named qrd* is no archive folder
  EXPECT_EQ(f.iconic, home + "iconjobs/");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("iconjobs")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("MultiCamJobs")));
  EXPECT_EQ(f.positions_log, home + "posns.log");
  EXPECT_EQ(f.models, home + "models/");
  EXPECT_NE(log.text.find("Lens storage dir --nowhere\\-- invalid using default --" + home + "Configs/--"),
            std::string::npos);
  EXPECT_NE(log.text.find("Found file " + home + "qrd*, but it is not a directory"), std::string::npos);
  EXPECT_NE(log.text.find("The IconicDir iconjobs specified in the ini file MUST end in a '\\' or a /"),
            std::string::npos);
  // The trial file is written only to a configured lens store that exists, so the fallback folder
  // must not contain one.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Configs") / "Dummy.lns"));
}

// The table has a null entry at 17, and the lookup function gives null for -1, 60 and 61, so a
// caller must be ready for a null text.
TEST(StatusTexts, TableEdges) {
  EXPECT_STREQ(run_status_names[0], "TAVIX MOTION CONTROL");
  EXPECT_EQ(run_status_names[17], nullptr);
  EXPECT_STREQ(run_status_names[59], " Under Zezira Control ");
  EXPECT_EQ(run_status_name(60), nullptr);
  EXPECT_EQ(run_status_name(61), nullptr);
  EXPECT_EQ(run_status_name(-1), nullptr);
  EXPECT_STREQ(axis_message_names[4], " Warning: Limit too close to ZM Pulse ");
}

}  // namespace
}  // namespace tavix::shell
