// Starts the operator program as a process in a demo home folder, without
// hardware, and checks from its output log what its start-up did.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/axisdata.h"
#include "common/le_bytes.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_version.h"
#include "operator/shell/instance_lock.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "platform/ui/app.h"
#include "platform/ui/painter.h"
#include "testing/wait_until.h"
#include "testing/seam_list_check.h"
#include "testing/temp_dir.h"

namespace {

// Waits for a condition by looking again every few milliseconds.
template <class F>
bool wait_for(F done, std::chrono::seconds limit) {
  return ::tavix::testing::wait_until(done, limit, std::chrono::milliseconds(20));
}

// True while a process of group `group` runs (zombies, which hold no lock
// and may wait for a reaper that never comes, do not count).
bool group_alive(pid_t group) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid pgrp ...": the command may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z') return true;
  }
  return false;
}

struct TavixRun {
  bool exited = false;  // ended by itself (start-up refused) rather than stopped
  int status = 0;
  std::string log;      // "TavixOut.txt"
};

// Runs "Tavix N" in `home` until it has drawn its main window (or ended by
// itself), then stops it. `answers` answers its modal questions. With a
// `screen` size ("1280x1024") it runs on a virtual X server of that size,
// else on the offscreen platform.
// Starts "Tavix N" as run_tavix does; its process id (its own group).
pid_t start_tavix(const std::filesystem::path& home, const std::string& shot, const char* answers = nullptr,
                  const char* screen = nullptr, const char* job = nullptr,
                  const std::string& program = TAVIX_PROGRAM) {
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so the X server goes with it.
    setpgid(0, 0);
    if (chdir(home.c_str()) != 0) _exit(126);
    // Its own lock folder: a copy the operator runs meanwhile is no concern here.
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("TAVIX_GRAB_PNG", shot.c_str(), 1);
    if (answers != nullptr) setenv("TAVIX_BOX_ANSWERS", answers, 1);
    if (screen != nullptr) {
      unsetenv("QT_QPA_PLATFORM");
      const std::string server = std::string("-screen 0 ") + screen + "x24";
      execlp("xvfb-run", "xvfb-run", "-a", "-s", server.c_str(), TAVIX_PROGRAM, "N", static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), "Tavix", "N", job, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// True once `shot` is drawn; false when the program ended first (`exited`,
// its status in `status`) or a minute passed.
bool wait_drawn(pid_t pid, const std::string& shot, bool& exited, int& status) {
  return wait_for(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          exited = true;
          return true;
        }
        return std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0;
      },
      std::chrono::seconds(60)) && !exited;
}

TavixRun run_tavix(const std::filesystem::path& home, const std::string& shot, const char* answers = nullptr,
                   const char* screen = nullptr, const char* job = nullptr,
                   const std::string& program = TAVIX_PROGRAM) {
  TavixRun run;
  const pid_t pid = start_tavix(home, shot, answers, screen, job, program);
  if (pid < 0) return run;
  bool done = wait_for(
      [&] {
        if (waitpid(pid, &run.status, WNOHANG) == pid) {
          run.exited = true;
          return true;
        }
        return std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0;
      },
      std::chrono::seconds(60));
  if (!run.exited) {
    kill(-pid, SIGTERM);
    waitpid(pid, &run.status, 0);
    // Stopped as when closed, it ends cleanly: a sanitizer's report (a leak
    // at exit among them) turns this status, its text in the test's output.
    if (screen == nullptr) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "ended on its stop with status " << run.status;
    }
  }
  // Under xvfb-run the program is a grandchild: the next run in this home
  // must not find it still holding the single-instance lock, so wait for the
  // whole group to be gone.
  const auto group_gone = [&] { return !group_alive(pid); };
  if (!wait_for(group_gone, std::chrono::seconds(30))) {
    kill(-pid, SIGKILL);
    EXPECT_TRUE(wait_for(group_gone, std::chrono::seconds(30))) << "the program outlived its stop";
  }
  EXPECT_TRUE(done) << "neither drawn nor ended";
  run.log = tavix::testing::read_file(home / "TavixOut.txt");
  return run;
}

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Appends settings to the demo home's "Tavix.ini" (later lines win).
void add_settings(const std::filesystem::path& home, const std::string& lines) {
  tavix::testing::write_file(home / "Tavix.ini", tavix::testing::read_file(home / "Tavix.ini") + lines);
}

// Its demo homes are written from this process's state, put back before
// each test and after it.
class TavixProcess : public ::testing::Test {
 protected:
  tavix::testing::FreshHomeState fresh_home_state_;
};

TEST_F(TavixProcess, StartsWithoutHardwareAndDrawsItsMainWindow) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  const std::string shot = (dir.path() / "shot.png").string();
  add_settings(home, "*Debug: 5\n");
  TavixRun run = run_tavix(home, shot);
  ASSERT_FALSE(run.exited) << "the program ended at start-up, status " << run.status << "\n" << run.log;

  EXPECT_EQ(run.log.rfind("Home path is " + home.string() + "/\n", 0), 0u) << run.log;
  EXPECT_TRUE(has(run.log, "Kyb starts in 1.500 seconds\n")) << run.log;
  EXPECT_FALSE(has(run.log, "bad lines in the resource")) << "the demo configuration is whole\n" << run.log;

  // The grab: the status row's panes along the bottom in button-face grey.
  tavix::ui::ensure_application();
  tavix::ui::Image img = tavix::ui::Image::load(shot);
  ASSERT_FALSE(img.empty());
  EXPECT_NE(img.pixel(img.width() - 5, img.height() - 6), tavix::ui::rgb(255, 255, 255));
  // The middle is the numeric editor's grid, empty without a move: the window colour.
  EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 2), tavix::ui::rgb(255, 255, 255));

  // The menu bar is there from the start: its titles are drawn across the
  // top, and the job-file commands have their handlers.
  int dark = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 200; ++x) dark += tavix::ui::red_of(img.pixel(x, y)) < 100;
  }
  EXPECT_GT(dark, 20) << "no menu titles at the top";
  EXPECT_TRUE(has(run.log, "Main menu built: 1500 1501 1505 6096 6097 2400 1020 enabled\n")) << run.log;
}

TEST_F(TavixProcess, MainWindowFillsARealScreenWithItsStatusRowInOneRow) {
  for (const auto& [size, width, height] : {std::tuple{"1280x1024", 1280, 1024}, std::tuple{"1600x1200", 1600, 1200}}) {
    SCOPED_TRACE(size);
    tavix::testing::TempDir dir;
    const auto home = dir.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
    const std::string shot = (dir.path() / "shot.png").string();
    TavixRun run = run_tavix(home, shot, nullptr, size);
    // A virtual server that lost the race for its display number ends
    // before the program logs anything: try another display.
    for (int again = 0; again < 2 && run.exited && run.log.empty(); ++again) run = run_tavix(home, shot, nullptr, size);
    ASSERT_FALSE(run.exited) << "ended, status " << run.status << "\n" << run.log;

    tavix::ui::ensure_application();
    tavix::ui::Image img = tavix::ui::Image::load(shot);
    ASSERT_EQ(img.width(), width);
    ASSERT_EQ(img.height(), height);
    // Rows are 24 pixels above 768: the information pane is the bottom row,
    // its text (the latest log line) dark on the grey face, nothing above it.
    const tavix::ui::Colour face = img.pixel(width - 3, height - 3);
    EXPECT_NE(face, tavix::ui::rgb(255, 255, 255));
    auto dark_in_rows = [&](int top, int bottom) {
      int dark = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < 300; ++x) dark += tavix::ui::red_of(img.pixel(x, y)) < 100 ? 1 : 0;
      }
      return dark;
    };
    EXPECT_GT(dark_in_rows(height - 24, height), 0) << "no text in the information pane";
    // Above it the editor's status block ends with its browse row, two rows up.
    EXPECT_EQ(dark_in_rows(height - 3 * 24, height - 24), 0) << "text above the status row";
  }
}

TEST_F(TavixProcess, StartUpReadsEverySettingsFileItHasAReaderFor) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  // Every optional file switched on, and the detail lines logged. A key no
  // table declares is reported with the name of the file it was read from.
  add_settings(home, "*Debug: 10\n*FrameOut: Horita\n*VTRs: 1\n*Scode: btls\\serial.btl\n*TargetTracking: TRUE\n"
                     "*KineModel: tosk\n");
  const auto configs = home / "configs";
  // A Heldane rig's record for the kinematic model the settings name.
  tavix::Rigdata heldane{};
  heldane.set_i32(tavix::rig::kModel, 1);
  for (std::size_t i = tavix::rig::kAxisTrack; i <= tavix::rig::kAxisLateral; ++i) {
    heldane.set_i32(i, static_cast<std::int32_t>(i) - 1);
  }
  heldane.set_f32(tavix::rig::kCameraHeightAt0, 1.25f);
  ASSERT_EQ(tavix::storage::write_kine_dbf(configs, heldane), 1);
  for (const char* name : {"Frameout.ini", "Timecoder.ini"}) {
    tavix::testing::write_file(configs / name, tavix::testing::read_file(configs / name) + "*Probe Key: 1\n");
  }
  TavixRun run = run_tavix(home, (dir.path() / "shot.png").string());
  ASSERT_FALSE(run.exited) << "the program ended at start-up, status " << run.status << "\n" << run.log;

  const char* read_lines[] = {
      // Version checks: config.dbf, lens.dbf, axis.dbf, vtrs.dbf, serial.dbf.
      "This is a valid version of the Configuration file\n",
      "This is a valid version of the Lens file\n",
      "This is a valid version of the Axis file\n",
      "This is a valid version of the VTRs file\n",
      "This is a valid version of the Serial file\n",
      // The text configuration files.
      "RESOURCE: No valid resource matching \"Probe Key\" in Frameout.ini",
      "RESOURCE: No valid resource matching \"Probe Key\" in Timecoder.ini",
      // The settings data: every section of config.dbf, the hand-held box
      // profiles, the kinematics step, cgi.dbf.
      "Config file 16383 readin function 0\n",
      "Reading in the HHB setup 1152\n",
      "Reading in the reference axis data.\n",
      "HHB file read/write function 0\n",
      "Reading in the HHB setup 9216\n",
      "Joystick map is 600 size\n",
      "Init the kinematics data\n",
      "This is a valid version of the CGI file\n",
  };
  for (const char* line : read_lines) EXPECT_TRUE(has(run.log, line)) << line << "\n" << run.log;
  EXPECT_LT(run.log.find("Init the kinematics data\n"), run.log.find("This is a valid version of the CGI file\n"));
  EXPECT_FALSE(has(run.log, "Read Config.dbf.")) << run.log;
  EXPECT_FALSE(has(run.log, "HHB.dbf.")) << run.log;
  EXPECT_FALSE(has(run.log, "Mis-match in number of lenses")) << run.log;
  // The carts are loaded: only the kinematics record is missing.
  EXPECT_FALSE(has(run.log, "kinematics record and carts")) << run.log;
  EXPECT_FALSE(has(run.log, "Reading in cart")) << run.log;
  // The named model's record was read from KINE.DBF.
  EXPECT_FALSE(has(run.log, "Reading in the kineparams failed")) << run.log;
  EXPECT_FALSE(has(run.log, "No/illegal kinematics model")) << run.log;

  // Only steps whose modules this build lacks say so.
  const std::vector<std::string> not_built = {
      "numeric editor, pan and tile", "axis file",
      "hardware start", "axis engagement",
      "head selection",
  };
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "Start-up step: ";
    const auto at = line.find(prefix);
    if (at == std::string::npos) continue;
    const auto end = line.find(" is not part of this build");
    ASSERT_NE(end, std::string::npos) << line;
    const std::string step = line.substr(at + prefix.size(), end - at - prefix.size());
    EXPECT_NE(std::find(not_built.begin(), not_built.end(), step), not_built.end()) << line;
  }
}

// Every services member of the program and of its built-in controller core,
// filled or empty, as the program's own composition and start-up leave it:
// a seam left empty is a line in the reviewed list operator/tavix/tavix_seams.txt,
// and so is every member a services struct declares.
TEST_F(TavixProcess, FillsItsSeamsAsTheReviewedListSays) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  const std::filesystem::path list = dir.path() / "seams.txt";
  ASSERT_EQ(setenv("TAVIX_SEAM_LIST", list.c_str(), 1), 0);
  TavixRun run = run_tavix(home, (dir.path() / "shot.png").string());
  unsetenv("TAVIX_SEAM_LIST");
  ASSERT_FALSE(run.exited) << "the program ended at start-up, status " << run.status << "\n" << run.log;
  const std::string actual = tavix::testing::read_file(list);
  ASSERT_FALSE(actual.empty()) << run.log;
  const std::filesystem::path sources = TAVIX_SOURCE_DIR;
  EXPECT_EQ(tavix::testing::seam_list_difference(actual, sources / "operator/tavix/tavix_seams.txt"), "")
      << "the program's list:\n" << actual;
  EXPECT_EQ(tavix::testing::undeclared_in_list(actual, sources), "");
}

TEST_F(TavixProcess, OlderConfigFileIsConvertedWhenTheOperatorSaysYes) {
  // A config.dbf of version 4.0: its header and the older layout's length.
  std::vector<std::uint8_t> old = tavix::storage::make_dbf_header(tavix::storage::DbfId::Config, "4.0  ");
  old.resize(tavix::storage::kConfig40Size, 0);
  const std::string old_bytes(old.begin(), old.end());

  struct Case {
    const char* answer;
    bool converted;
  };
  for (const Case c : {Case{"Yes", true}, Case{"No", false}}) {
    SCOPED_TRACE(c.answer);
    tavix::testing::TempDir dir;
    const auto home = dir.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
    const auto config = home / "configs" / "config.dbf";
    tavix::testing::write_file(config, old_bytes);
    TavixRun run = run_tavix(home, (dir.path() / "shot.png").string(), c.answer);

    EXPECT_TRUE(has(run.log, std::string("Old Config files from version 4.0  - no screen, answered ") + c.answer))
        << run.log;
    if (c.converted) {
      ASSERT_FALSE(run.exited) << "the program ended at start-up\n" << run.log;
      EXPECT_TRUE(has(run.log, "Converted config file to version  5.41\n")) << run.log;
      EXPECT_TRUE(has(run.log, "Kyb starts in 1.500 seconds\n")) << run.log;
      EXPECT_EQ(tavix::testing::read_file(home / "configs" / "config.old"), old_bytes);
      const std::string now = tavix::testing::read_file(config);
      EXPECT_EQ(now.size(), 19341u);
      EXPECT_EQ(now.substr(50 + 9, 5), "5.0  ");
    } else {
      ASSERT_TRUE(run.exited);
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
      EXPECT_TRUE(has(run.log, "This is not a valid version of the config file")) << run.log;
      EXPECT_EQ(tavix::testing::read_file(config), old_bytes);
    }
  }
}

// A start that is refused is no shutdown: the positions log an unorderly
// stop left (and the load log) stay as they were, so the next start still
// offers to restore the positions.
TEST_F(TavixProcess, ARefusedStartLeavesThePositionsAndLoadLogsAsTheyWere) {
  enum class Refusal { InvalidConfig, SecondCopyCancelled };
  for (const Refusal refusal : {Refusal::InvalidConfig, Refusal::SecondCopyCancelled}) {
    SCOPED_TRACE(refusal == Refusal::InvalidConfig ? "invalid config.dbf" : "second copy, Cancel");
    tavix::testing::TempDir dir;
    const auto home = dir.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
    const std::string posns = "\x08\x00\x00\x00positions of an unorderly stop";
    const std::string load = "Tavix started Mon Dec 14 09:00:00 2026\n";
    tavix::testing::write_file(home / "posns.log", posns);
    tavix::testing::write_file(home / "TavixLoad.txt", load);
    tavix::shell::InstanceLock first_copy;
    if (refusal == Refusal::InvalidConfig) {
      tavix::testing::write_file(home / "configs" / "config.dbf", "not a data base");
    } else {
      ASSERT_TRUE(first_copy.try_acquire(home, tavix::shell::kInstanceName));
    }
    TavixRun run = run_tavix(home, (dir.path() / "shot.png").string(), "Cancel");
    ASSERT_TRUE(run.exited) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
    EXPECT_EQ(tavix::testing::read_file(home / "posns.log"), posns);
    EXPECT_EQ(tavix::testing::read_file(home / "TavixLoad.txt"), load);
  }
}

// A second copy started beside a running one in the same home, the
// operator answering OK to "Program is already running": every line the
// first copy wrote to its logs stays.
TEST_F(TavixProcess, ASecondCopyKeepsEveryLineOfTheFirstCopysLogs) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  const std::string first_shot = (dir.path() / "first.png").string();
  const std::string second_shot = (dir.path() / "second.png").string();
  int status = 0;
  bool exited = false;
  const pid_t first = start_tavix(home, first_shot);
  ASSERT_GT(first, 0);
  const bool first_drawn = wait_drawn(first, first_shot, exited, status);
  const std::string first_out = tavix::testing::read_file(home / "TavixOut.txt");
  const std::string first_root = tavix::testing::read_file(home / "RootOut.txt");
  pid_t second = -1;
  bool second_drawn = false;
  if (first_drawn) {
    second = start_tavix(home, second_shot, "OK");
    second_drawn = wait_drawn(second, second_shot, exited, status);
  }
  const std::string out = tavix::testing::read_file(home / "TavixOut.txt");
  const std::string root = tavix::testing::read_file(home / "RootOut.txt");
  for (const pid_t pid : {second, first}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30))) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  ASSERT_TRUE(first_drawn) << first_out;
  ASSERT_TRUE(second_drawn) << "the second copy, status " << status << "\n" << out;
  ASSERT_FALSE(first_out.empty());
  ASSERT_FALSE(first_root.empty());
  EXPECT_EQ(out.substr(0, first_out.size()), first_out) << out;
  EXPECT_EQ(root.substr(0, first_root.size()), first_root) << root;
}

// The axes the program loads at start-up take their mimic controllers from
// the first mimic input of the configured mimic boards: axis 2's "Mimic
// Controller" 1 finds its input with a mimic board, and without one is told
// there is none.
TEST_F(TavixProcess, AxisMimicControllersFindTheMimicBoardsInputs) {
  for (const bool board : {true, false}) {
    SCOPED_TRACE(board ? "a mimic board" : "no mimic board");
    tavix::testing::TempDir dir;
    const auto home = dir.path() / "home";
    ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
    const auto axis_file = tavix::storage::dbf_path(home / "configs", tavix::storage::DbfId::Axis);
    std::array<std::uint8_t, tavix::Axisdata::kSize> bytes{};
    ASSERT_EQ(tavix::storage::read_dbf_slot(axis_file, tavix::storage::DbfId::Axis, 1, bytes),
              tavix::storage::SlotResult::Ok);
    tavix::Axisdata axis;
    ASSERT_TRUE(tavix::decode_record(tavix::ByteSpan(bytes), axis));
    axis.mimic_controller = 1;
    ASSERT_TRUE(tavix::encode_record(axis, tavix::MutableByteSpan(bytes)));
    ASSERT_EQ(tavix::storage::write_dbf_slot(axis_file, tavix::storage::DbfId::Axis, 1, bytes),
              tavix::storage::SlotResult::Ok);
    add_settings(home, std::string("*Debug: 3\n") + (board ? "*MimicBoard1: 2\n" : ""));
    TavixRun run = run_tavix(home, (dir.path() / "shot.png").string());
    ASSERT_FALSE(run.exited) << "the program ended at start-up, status " << run.status << "\n" << run.log;
    EXPECT_EQ(has(run.log, "Trying to set mimic controller to 1, but no mimic board"), !board) << run.log;
  }
}


// With FBX support asked for but no scene-exchange library in the program's
// own folder, the program says why once and runs on without FBX; it never
// looks for the library anywhere else (the copy's home holds none).
TEST_F(TavixProcess, RunsOnWithoutFbxWhenItsFolderHoldsNoSceneLibrary) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*FilmBox: TRUE\n");
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto program = bin / "Tavix";
  std::filesystem::copy_file(TAVIX_PROGRAM, program);
  TavixRun run = run_tavix(home, (dir.path() / "shot.png").string(), "OK", nullptr, nullptr, program.string());
  ASSERT_FALSE(run.exited) << "the program ended at start-up, status " << run.status << "\n" << run.log;
  for (const std::string& line : {std::string("Could not open library error #126\n"),
                                 "Library libQuobel.so Not found in system : " + bin.string() + "\n",
                                 "Library libQuobel.so Not found in current: " + home.string() + "\n",
                                 std::string("Open Filmbox library error #126\n")}) {
    EXPECT_TRUE(has(run.log, line)) << line << "\n" << run.log;
  }
  EXPECT_FALSE(has(run.log, "Loaded all FBX DLL functions OK")) << run.log;
}

}  // namespace

TEST_F(TavixProcess, ReadsTheJobNamedOnTheCommandLineAtStart) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  // A job of three waypoints, and a copy of it cut short.
  tavix::engine::reset_move_state(tavix::demo::kDemoAxes);
  tavix::storage::main_settings().SoftAxes = tavix::demo::kDemoAxes;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(tavix::engine::addwayp(), 0);
    tavix::engine::move_state().lastwayp->time = static_cast<float>(25 * i);
  }
  const auto good = dir.path() / "shot.job";
  ASSERT_EQ(tavix::jobs::write_job(good, false, tavix::jobs::kFormat541), 0);
  const std::string bytes = tavix::testing::read_file(good);
  const auto cut = dir.path() / "cut.job";
  tavix::testing::write_file(cut, bytes.substr(0, bytes.size() / 2));

  // Opened with a job, the program's own folder is its home: run a copy there.
  const auto program = home / "Tavix";
  std::filesystem::copy_file(TAVIX_PROGRAM, program);
  const std::string shot = (dir.path() / "shot.png").string();
  TavixRun run = run_tavix(home, shot, nullptr, nullptr, good.c_str(), program.string());
  ASSERT_FALSE(run.exited) << run.log;
  EXPECT_TRUE(has(run.log, "Opening job " + good.string() + " with Tavix")) << run.log;
  EXPECT_FALSE(has(run.log, "corrupt")) << run.log;
  EXPECT_FALSE(has(run.log, "File open error")) << run.log;

  std::filesystem::remove(shot);
  run = run_tavix(home, shot, nullptr, nullptr, cut.c_str(), program.string());
  ASSERT_FALSE(run.exited) << run.log;
  EXPECT_TRUE(has(run.log, "Job " + cut.string() + " is corrupt")) << run.log;
}

// "Tavix N" opens on the numeric move editor, drawn from the move it read:
// three lines of cells with text, the rows below them empty, at the two
// usual screen sizes.
TEST_F(TavixProcess, OpensOnTheNumericEditorShowingTheMoveLineByLine) {
  tavix::testing::TempDir dir;
  const auto home = dir.path() / "home";
  ASSERT_EQ(tavix::demo::prepare_demo_home(home), "");
  add_settings(home, "*Debug: 5\n");
  tavix::engine::reset_move_state(tavix::demo::kDemoAxes);
  tavix::storage::main_settings().SoftAxes = tavix::demo::kDemoAxes;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(tavix::engine::addwayp(), 0);
    tavix::engine::move_state().lastwayp->time = static_cast<float>(25 * i);
    for (int a = 0; a < tavix::demo::kDemoAxes; ++a) tavix::engine::move_state().lastwayp->pos[a] = 1.5f * (i + a);
  }
  std::filesystem::create_directories(home / "jobs");
  ASSERT_EQ(tavix::jobs::write_job(home / "jobs" / "autoread.job", false, tavix::jobs::kFormat541), 0);
  tavix::engine::reset_move_state();

  for (const auto& [size, width, height] : {std::tuple{"1280x1024", 1280, 1024}, std::tuple{"1920x1080", 1920, 1080}}) {
    SCOPED_TRACE(size);
    const std::string shot = (dir.path() / (std::string(size) + ".png")).string();
    TavixRun run = run_tavix(home, shot, nullptr, size);
    for (int again = 0; again < 2 && run.exited && run.log.empty(); ++again) run = run_tavix(home, shot, nullptr, size);
    ASSERT_FALSE(run.exited) << "ended, status " << run.status << "\n" << run.log;
    EXPECT_TRUE(has(run.log, "Numeric Top Screenpos is 22 shownax 8 MAXPOS 30 appdata.shownpos 22\n")) << run.log;

    tavix::ui::ensure_application();
    tavix::ui::Image img = tavix::ui::Image::load(shot);
    ASSERT_EQ(img.width(), width);
    // Grid rows start two rows (48 pixels) below the area's top; each line
    // is at least 24 pixels high. Dark text in the first three lines, none
    // in the empty rows further down.
    auto dark = [&](int top, int bottom) {
      int n = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 20; x < width / 2; ++x) n += tavix::ui::red_of(img.pixel(x, y)) < 80 ? 1 : 0;
      }
      return n;
    };
    const int grid_top = 48 + 30;  // below the menu bar, when there is one
    EXPECT_GT(dark(grid_top, grid_top + 3 * 24), 50) << "no lines drawn";
    EXPECT_EQ(dark(grid_top + 6 * 40, grid_top + 12 * 24 + 6 * 40), 0) << "text in the rows past the move";
  }
}
