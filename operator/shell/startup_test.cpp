/*
 * Runs the whole of run_startup in a temporary folder, with recording objects in place of the
 * other subsystems and the message boxes. The steps object keeps the order of the calls it notes
 * and answers some of them from fields a test can set; the boxes object keeps the texts shown and
 * gives one preset answer to questions. Environment, arguments and lock folder come in through
 * StartupOptions, and SetUp writes a minimal Tavix.ini that a test may replace. Start-up state,
 * log and messages are process-wide, so SetUp and TearDown reset them, and the table-driven tests
 * call both between cases.
 */
#include "operator/shell/startup.h"

#include <gtest/gtest.h>

#include <map>

#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

// Records every step it is asked for, in order, and answers as told.
struct RecordingSteps : StartupSteps {
  std::vector<std::string> calls;
  // Files not listed here pass the version check, so a test names just the ones that should fail.
  std::map<SettingsFile, bool> valid;
  int ctrl = 0;
  // Above the 5.411 minimum, so no out-of-date warning appears unless a test lowers it.
  float version = 5.5f;
  std::string splash;
  void note(const std::string& c) { calls.push_back(c); }

  void register_window_classes() override { note("classes"); }
  void view_output_log() override { note("view log"); }
  std::pair<int, int> create_main_window(int w, int h) override {
    note("main window");
    return (w == 0 && h == 0) ? std::pair{1920, 1080} : std::pair{w, h};
  }
  void select_head() override { note("head"); }
  // The answer for a missing address file, which start-up logs and gets past.
  int read_node_addresses() override { return -1; }
  void set_undo(bool) override {}
  bool remote_connection_dialog() override { return true; }
  int start_api_server(int, int) override { return 1; }
  void create_early_windows() override { note("early windows"); }
  bool settings_file_valid(SettingsFile f) override {
    auto it = valid.find(f);
    return it == valid.end() || it->second;
  }
  bool write_fresh_serial_file() override { return true; }
  void read_frameout_ini() override { note("frameout"); }
  void read_timecoder_ini() override { note("timecoder"); }
  int ctrl_key_state() override { return ctrl; }
  void init_internal_data() override { note("internal data"); }
  void load_axis_file(int n) override { note("axes " + std::to_string(n)); }
  bool load_settings_data(float) override {
    note("settings");
    return true;
  }
  void build_windows_and_menus() override { note("menus"); }
  void start_hardware() override { note("hardware"); }
  void engage_axes() override { note("engage"); }
  void load_multi_head_data() override { note("multi-head"); }
  float controller_version() override { return version; }
  void redraw_numeric_editor() override {}
  bool start_poll_timer() override { note("poll timer"); return true; }
  void start_devices() override { note("devices"); }
  void show_splash(const std::string& t) override { splash = t; note("splash"); }
  void show_multicam_panel() override { note("multicam"); }
  void finish_startup() override { note("finish"); }
};

struct RecordingBoxes : HeadlessMessages {
  std::vector<std::string> texts;
  // The answer given to every question; false means Cancel.
  bool ok = false;
  int show_information(const std::string& t) override {
    if (!t.empty()) texts.push_back("I:" + t);
    return 0;
  }
  int show_warning(const std::string& t) override { texts.push_back("W:" + t); return 0; }
  void message_box(const std::string&, const std::string& t, BoxIcon) override { texts.push_back("B:" + t); }
  bool ask_ok_cancel(const std::string&, const std::string& t) override {
    texts.push_back("Q:" + t);
    return ok;
  }
};

class Startup : public ::testing::Test {
 public:
  void SetUp() override {
    steps_ = RecordingSteps{};
    boxes_.texts.clear();
    boxes_.ok = false;
    env_.clear();
    opts_ = StartupOptions{};
    reset_startup_state();
    reset_output_log();
    reset_messages();
    // run_startup installs the output log as the sink, so the earlier sink is kept for TearDown to
    // put back.
    old_sink_ = set_log_sink(nullptr);
    old_windows_ = install_message_windows(&boxes_);
    home_ = dir_.path().string() + "/";
    opts_.current_folder = dir_.path().string();
    opts_.program_path = "/opt/tavix/bin/tavix";
    opts_.lock_folder = dir_.path();
    // Looks in env_ at the time of the call, so a test may fill the map after SetUp. The pointer
    // returned belongs to the string in the map, which must not change during a run.
    opts_.getenv = [this](const char* n) -> const char* {
      auto it = env_.find(n);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
    ini("*SoftAxes: 8\n*Boards: 4\n");
  }
  void TearDown() override {
    // Lets go of the lock and the console echo before the output log is reset.
    exit_instance();
    reset_startup_state();
    set_log_sink(old_sink_);
    install_message_windows(old_windows_);
    reset_output_log();
    reset_messages();
    set_log_verbosity(0);
    storage::set_home_folder("");
  }
  void ini(const std::string& text) { testing::write_file(dir_.file("Tavix.ini"), text); }
  std::string out_log() { return testing::read_file(dir_.file("TavixOut.txt")); }
  bool run() { return run_startup(opts_, steps_); }

  testing::TempDir dir_;
  std::string home_;
  StartupOptions opts_;
  std::map<std::string, std::string> env_;
  RecordingSteps steps_;
  RecordingBoxes boxes_;
  LogSink* old_sink_ = nullptr;
  MessageWindows* old_windows_ = nullptr;
};

TEST_F(Startup, RunsEveryStepInOrder) {
  // FrameOut brings in the frameout step, the Bogus key makes the one bad line, and the zero width
  // lets the window's own size be stored as 1920. Hardware is not set and comes out as 0, which
  // brings in the timecoder step.
  ini("*SoftAxes: 8\n*Boards: 4\n*FrameOut: Horita\n*Bogus: 1\n*ScreenWidth: 0\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(steps_.calls,
            (std::vector<std::string>{"classes", "main window", "early windows", "frameout", "timecoder",
                                      "internal data", "axes 8", "settings", "menus", "hardware", "engage",
                                      "multi-head", "poll timer", "devices", "splash", "finish"}));
  EXPECT_EQ(storage::home_folder(), home_);
  EXPECT_EQ(storage::main_settings().ScreenWidth, 1920);
  EXPECT_EQ(startup_state().bad_lines, 1);
  // Four boards give 16 axes, four to a board.
  EXPECT_EQ(startup_state().derived.hard_axis_count, 16);
  EXPECT_EQ(startup_state().folders.positions_log, home_ + "posns.log");
  std::string log = out_log();
  // rfind with position 0 tests for a prefix: the home path has to be the first line, as it is
  // logged right after the sink is set.
  EXPECT_EQ(log.rfind("Home path is " + home_ + "\n", 0), 0u);
  EXPECT_NE(log.find("There are 1 bad lines in the resource files(s)\n"), std::string::npos);
  // kTavixVersion begins with a space, and %6.3f pads 5.500 to six places, hence the double
  // spaces.
  EXPECT_NE(log.find("Tavix Version  5.41 running with no hardware root version  5.500\n"), std::string::npos);
  EXPECT_NE(log.find("Kyb starts in 1.500 seconds\n"), std::string::npos);
  EXPECT_EQ(testing::read_file(dir_.file("TavixLoad.txt")).rfind("Tavix started ", 0), 0u);
  EXPECT_NE(steps_.splash.find("Please Zero all Axes "), std::string::npos);
}

TEST_F(Startup, SecondCopyIsAskedAndEndsOnCancel) {
  InstanceLock first;
  ASSERT_TRUE(first.try_acquire(dir_.path(), kInstanceName));
  EXPECT_FALSE(run());
  EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Q:Program is already running. \n Are you sure you want to start"}));
  // Cancel returns before register_window_classes, the first step.
  EXPECT_TRUE(steps_.calls.empty());

  boxes_.texts.clear();
  boxes_.ok = true;
  EXPECT_TRUE(run());
  // The one box is the question itself, asked again because the first lock is still held.
  EXPECT_EQ(boxes_.texts.size(), 1u);
}

TEST_F(Startup, CopyWithoutHardwareNeverMeetsOneWithIt) {
  InstanceLock first;
  ASSERT_TRUE(first.try_acquire(dir_.path(), kInstanceName));
  env_["NOHARDWARE"] = "1";
  EXPECT_TRUE(run());
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_NE(out_log().find("Not loading the hardware as NOHARDWARE is 1\n"), std::string::npos);
}

TEST_F(Startup, FatalCasesEndWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(Startup&)> arrange;
    std::vector<std::string> boxes;
    bool views_log;
  };
  // Two endings leave the log unopened: too many boards and a bad config file. The axis file is
  // the reverse, with the log opened and no box shown.
  const Case cases[] = {
      {"no configuration file", [](Startup& t) { std::filesystem::remove(t.dir_.file("Tavix.ini")); },
       {"B:No valid resource file 'Tavix.ini' found - fatal"}, true},
      {"no axis count", [](Startup& t) { t.ini("*Boards: 4\n"); },
       {"Q:No valid axes count (hard and soft) found in file 'Tavix.ini' found - fatal\n see output file for details"},
       true},
      {"too many boards", [](Startup& t) { t.ini("*SoftAxes: 8\n*Boards: 17\n"); },
       {"B:Fatal Configuration file error \n More than 8 Boards required for this \n set up.  Maximum axes is 32"},
       false},
      {"config file", [](Startup& t) { t.steps_.valid[SettingsFile::Config] = false; },
       {"B:Not a valid version of the config file - FATAL"}, false},
      {"lens file", [](Startup& t) { t.steps_.valid[SettingsFile::Lens] = false; },
       {"B:Not a valid version of the lens file - FATAL"}, true},
      {"axis file", [](Startup& t) { t.steps_.valid[SettingsFile::Axis] = false; }, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown comes first so that the earlier sink and message windows are back in place; SetUp
    // alone would save the test's own as the old ones.
    TearDown();
    SetUp();
    c.arrange(*this);
    EXPECT_FALSE(run());
    EXPECT_EQ(boxes_.texts, c.boxes);
    bool viewed = std::find(steps_.calls.begin(), steps_.calls.end(), "view log") != steps_.calls.end();
    EXPECT_EQ(viewed, c.views_log);
    EXPECT_EQ(std::find(steps_.calls.begin(), steps_.calls.end(), "hardware"), steps_.calls.end());
  }
}

TEST_F(Startup, NonFatalFileChecksCarryOn) {
  // VTRs must be non-zero and Scode non-empty, or the two files would not be checked at all.
  ini("*SoftAxes: 8\n*VTRs: 1\n*Scode: btls\\serial.btl\n");
  steps_.valid[SettingsFile::Vtrs] = false;
  steps_.valid[SettingsFile::Serial] = false;
  steps_.version = 5.0f;
  ASSERT_TRUE(run());
  EXPECT_EQ(storage::main_settings().VTRs, 0);
  std::string log = out_log();
  EXPECT_NE(log.find("This is not a valid version of the vtrs file\n"), std::string::npos);
  EXPECT_NE(log.find("Creating new Serial file as it does not exist\n"), std::string::npos);
  ASSERT_FALSE(boxes_.texts.empty());
  // The first box is already the version warning, which shows that the VTR and serial failures are
  // only logged.
  EXPECT_EQ(boxes_.texts[0],
            "W:Root Version 5.000 is out of date system may not function\nproperly, please obtain v 5.411 update from "
            "Zolt");
}

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string ini_extra;
  int ctrl;
  bool answer;
  int hardware;
  bool hot_boot;
  // Filled in the order hotboot_try, hotboot_is, nd_hotboot_try, nd_hotboot_is, so {0, 0, 1, 0} is
  // a network-direct request.
  HotBootFlags flags;
  std::vector<std::string> boxes;
};

TEST_F(Startup, HardwareModeFromCommandLineEnvironmentAndCtrl) {
  // Buffer is expected to read as Hardware 2 and Intime as 4. With HARDWARE set to "no" the 2
  // survives, as the value does not begin with FALSE.
  const ModeCase cases[] = {
      {"flags", {"/n", "-H"}, {}, "*Hardware: Buffer\n", 0, false, 0, true, {}, {}},
      {"HARDWARE false", {}, {{"HARDWARE", "false"}}, "*Hardware: Buffer\n", 0, false, 0, false, {}, {}},
      {"HARDWARE no", {}, {{"HARDWARE", "no"}}, "*Hardware: Buffer\n", 0, false, 2, false, {}, {}},
      {"HOTBOOT true", {}, {{"HOTBOOT", "True please"}}, "", 0, false, 0, true, {1, 0, 0, 0}, {}},
      {"auto hot boot, network direct", {}, {}, "*AutoHotboot: TRUE\n*NetworkDirect: True\n", 0, false, 0, false,
       {0, 0, 1, 0}, {}},
      {"ctrl with Intime", {}, {}, "*Hardware: Intime\n", 0x8000, true, 4, false, {},
       {"I:Ctrl Key not required for Intime Hot Boot\nYou will always be asked if you want to hotboot\nif the Root "
        "Process is still alive"}},
      {"ctrl answered OK", {}, {}, "*Hardware: Buffer\n", 0x8000, true, 2, true, {1, 0, 0, 0},
       {"Q:Ctrl Key Pressed. Do you wish to hot boot?"}},
      {"ctrl answered Cancel", {}, {}, "*Hardware: Buffer\n", 0x8000, false, 2, false, {},
       {"Q:Ctrl Key Pressed. Do you wish to hot boot?"}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    opts_.args = c.args;
    env_ = c.env;
    // The case's own lines come last, so its AutoHotboot: TRUE is expected to win over the FALSE
    // here.
    ini("*SoftAxes: 8\n*AutoHotboot: FALSE\n" + c.ini_extra);
    steps_.ctrl = c.ctrl;
    boxes_.ok = c.answer;
    ASSERT_TRUE(run());
    EXPECT_EQ(storage::main_settings().Hardware, c.hardware);
    EXPECT_EQ(storage::main_settings().HotBoot, c.hot_boot);
    const HotBootFlags& f = startup_state().hot_boot;
    EXPECT_EQ(f.hotboot_try, c.flags.hotboot_try);
    EXPECT_EQ(f.nd_hotboot_try, c.flags.nd_hotboot_try);
    EXPECT_EQ(f.nd_hotboot_is, c.flags.nd_hotboot_is);
    std::vector<std::string> shown;
    for (const auto& t : boxes_.texts) {
      // Warnings are left out, as the expected lists hold just notices and questions.
      if (t.rfind("W:", 0) != 0) shown.push_back(t);
    }
    EXPECT_EQ(shown, c.boxes);
  }
}

TEST_F(Startup, OpenedWithAJobUsesTheProgramFolderAndAbsolutePaths) {
  testing::TempDir prog;
  std::filesystem::create_directories(prog.file("A") / "Release");
  // SetUp has also put a Tavix.ini in the current folder; with a job argument the one above the
  // program's Release folder is expected to win.
  testing::write_file(prog.file("A") / "Tavix.ini", "*SoftAxes: 4\n");
  opts_.program_path = (prog.file("A") / "Release" / "tavix").string();
  opts_.args = {"/work/x/shot.job"};
  ASSERT_TRUE(run());
  std::string home = prog.file("A").string() + "/";
  EXPECT_EQ(storage::home_folder(), home);
  EXPECT_EQ(startup_state().command_line.job_path, "/work/x/shot.job");
  // The ini written here sets no Rcode, so the expected value is the home folder plus a relative
  // path whose backslash is kept.
  EXPECT_EQ(storage::main_settings().Rcode, home + "btls\\vorn.btl");
}

}  // namespace
}  // namespace tavix::shell
