// The main menu's own commands on a real engine move and a real numeric
// editor (offscreen): hold and move conversions and their round trips,
// clearing the job with its undo, and the timed motors sequence.

#include "operator/tavix/main_commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/editing/editor_test_support.h"
#include "operator/jobs/job_request.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/link_open.h"
#include "operator/link/link_transact.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/command_map.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/scale_slider.h"
#include "testing/temp_dir.h"

namespace tavix::app {
namespace {

// Message windows that record each text and answer confirmations as told.
struct RecordedMessages : shell::HeadlessMessages {
  std::vector<std::string> errors, informs, questions;
  bool yes = true;
  int show_error(const std::string& t) override {
    errors.push_back(t);
    return static_cast<int>(t.size());
  }
  int show_information(const std::string& t) override {
    informs.push_back(t);
    return static_cast<int>(t.size());
  }
  void show_confirm(const std::string& t, shell::MessageCallback on_yes, shell::MessageCallback on_no) override {
    questions.push_back(t);
    if (yes && on_yes) on_yes();
    if (!yes && on_no) on_no();
  }
};

class MainCommands : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    old_ = shell::install_message_windows(&messages);
    link::reset_run_state_vars();
    install_main_commands();
  }
  void TearDown() override {
    uninstall_main_commands();
    link::reset_run_state_vars();
    shell::install_message_windows(old_);
    EditorTest::TearDown();
  }
  bool run(int command) { return shell::main_commands().run(command); }
  int count() { return editing::tio_waypoint_count(); }
  float hold(int line) {
    float v = -1;
    if (editing::tio_get_point_v(line) == 0) (void)link::tio_get_hold_time(&v);
    return v;
  }
  float moves(int line) {
    float v = -1;
    if (editing::tio_get_point_v(line) == 0) (void)link::tio_get_move_frames(&v);
    return v;
  }
  int holding(int line) {
    int v = -1;
    if (editing::tio_get_point_v(line) == 0) (void)link::tio_get_hold(&v);
    return v;
  }
  // Waypoint `line` takes `h` hold frames and `m` move frames.
  void set_hold_move(int line, float h, float m) {
    ASSERT_EQ(editing::tio_get_point_v(line), 0);
    ASSERT_EQ(link::tio_set_hold_time(h), 0);
    ASSERT_EQ(link::tio_set_move_frames(m), 0);
  }

  RecordedMessages messages;
  shell::MessageWindows* old_ = nullptr;
};

TEST_F(MainCommands, AHoldBecomesAHoldingCopyAndComesBack) {
  make_move({0, 50});
  build();
  set_hold_move(0, 10, 40);
  ASSERT_TRUE(run(10113));
  ASSERT_EQ(messages.questions.size(), 1u);
  EXPECT_EQ(messages.questions[0], "Convert this move into a normal waypoint move,\nadding waypoints to create the needed holds?");
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(frame(0), 0.0f);
  EXPECT_EQ(frame(1), 10.0f);
  EXPECT_EQ(frame(2), 50.0f);
  EXPECT_EQ(holding(1), 1);
  EXPECT_EQ(position(1, 2), position(0, 2));
  EXPECT_EQ(widgets::numeric_view().line_count, 3);
  EXPECT_EQ(editing::hold_move_mode(), false);
  EXPECT_EQ(undo_steps.size(), 0u);  // the conversion snapshots the job itself
  ASSERT_FALSE(jobs::undo_state().undo.empty());
  EXPECT_EQ(jobs::undo_state().undo.back().action, 51);

  ASSERT_TRUE(run(10112));
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(hold(0), 10.0f);
  EXPECT_EQ(moves(0), 40.0f);
  EXPECT_EQ(frame(1), 50.0f);
  EXPECT_EQ(editing::hold_move_mode(), true);
  EXPECT_EQ(jobs::job_state().job.i32(jobs::jobf::kHoldFrames), 1);
}

TEST_F(MainCommands, ALastHoldingWaypointStaysAndBlankHoldsAddNothing) {
  make_move({0, 20, 30});
  build();
  ASSERT_EQ(editing::tio_get_point_v(2), 0);
  ASSERT_EQ(link::tio_set_hold(1), 0);
  ASSERT_TRUE(run(10112));
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(moves(0), 20.0f);
  EXPECT_EQ(moves(1), 10.0f);
  EXPECT_TRUE(is_blank_value(hold(0)));
  // Back: blank holds give no copies; the times follow the move frames.
  ASSERT_TRUE(run(10113));
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(frame(1), 20.0f);
  EXPECT_EQ(frame(2), 30.0f);
}

// Seeded random moves starting at frame 0 keep every time through both
// conversions.
TEST_F(MainCommands, RandomMovesKeepEveryTimeThroughBothConversions) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int round = 0; round < 5; ++round) {
    engine::reset_move_state(kAxes);
    std::vector<float> times{0};
    const int n = std::uniform_int_distribution<int>(2, 9)(rng);
    for (int i = 1; i < n; ++i) times.push_back(times.back() + std::uniform_int_distribution<int>(1, 200)(rng));
    make_move(times);
    ASSERT_TRUE(run(10112));
    ASSERT_TRUE(run(10113));
    ASSERT_EQ(count(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(frame(i), times[static_cast<std::size_t>(i)]) << "line " << i;
  }
}

TEST_F(MainCommands, ConversionsAndClearingRefuseWhileARunIsArmed) {
  make_move({0, 50});
  build();
  set_hold_move(0, 10, 40);
  link::set_job_status(1);
  ASSERT_TRUE(run(10113));
  ASSERT_TRUE(run(3001));
  ASSERT_TRUE(run(3004));
  EXPECT_EQ(count(), 2);
  ASSERT_EQ(messages.errors.size(), 3u);
  EXPECT_EQ(messages.errors[0], "Illegal run state for move mode conversion");
  EXPECT_EQ(messages.errors[1], "  Incorrect run state for Clearing Data  ");
  EXPECT_EQ(messages.errors[2], "  Incorrect run state for Clearing Data  ");
  link::set_job_status(0);
}

TEST_F(MainCommands, NewLeavesOneEmptyLineAndNoNameAndUndoBringsTheMoveBack) {
  make_move({0, 25, 50});
  build();
  jobs::job_request& r = jobs::job_store().current;
  r.folder = "/jobs/";
  r.name = "take";
  r.extension = ".job";
  r.name_ext = "take.job";
  r.full_path = "/jobs/take.job";
  messages.yes = false;
  ASSERT_TRUE(run(3001));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(r.name, "take");
  messages.yes = true;
  ASSERT_TRUE(run(3001));
  ASSERT_EQ(messages.questions.size(), 2u);
  EXPECT_EQ(messages.questions[1], "  Are you sure you want to Clear the Job ?  ");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(widgets::numeric_view().line_count, 1);
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.full_path, "");
  EXPECT_EQ(r.folder, "/jobs/");
  ASSERT_EQ(jobs::undo_state().undo.size(), 1u);  // the clear alone, not its new line
  EXPECT_EQ(jobs::undo_state().undo.back().action, 46);
  ASSERT_TRUE(jobs::undo_last());
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(frame(2), 50.0f);
}

// Clearing with the axis setups reloaded: every soft axis's record read
// from axis.dbf again goes to the controller; answered No, nothing is sent.
TEST_F(MainCommands, ClearingWithAxisSetupsSendsEachAxisFromTheFile) {
  struct SentRecords : shell::ControllerCalls {
    std::vector<std::pair<int, Axisdata>> sent;
    int set_axis_record(int axis, const Axisdata& record, bool send) override {
      if (send) sent.emplace_back(axis, record);
      return 0;
    }
  } calls;
  tavix::testing::TempDir dir;
  ASSERT_EQ(storage::write_fresh_settings(dir.path()), "");
  const std::filesystem::path kept_dir = storage::settings_state().config_dir;
  storage::settings_state().config_dir = dir.path();
  Axisdata marked = storage::default_axis_record(1);
  marked.max_velocity = 1234.5f;
  ASSERT_EQ(setup::write_axis_dbf(&marked, 1), 1);
  shell::install_controller_calls(&calls);
  messages.yes = false;
  ASSERT_TRUE(run(3003));
  EXPECT_TRUE(calls.sent.empty());
  messages.yes = true;
  ASSERT_TRUE(run(3003));
  EXPECT_EQ(messages.questions.back(), "  Are you sure you want to Clear the Job \n and reset all axis set ups ? ");
  ASSERT_EQ(calls.sent.size(), static_cast<std::size_t>(storage::main_settings().SoftAxes));
  for (std::size_t i = 0; i < calls.sent.size(); ++i) EXPECT_EQ(calls.sent[i].first, static_cast<int>(i));
  EXPECT_FLOAT_EQ(calls.sent.at(1).second.max_velocity, 1234.5f);
  shell::install_controller_calls(nullptr);
  storage::settings_state().config_dir = kept_dir;
}

// Reset All: the settings are read again from config.dbf and sent in the
// controller's order, the warnings come back on, then every axis is sent
// from axis.dbf.
TEST_F(MainCommands, ResetAllReadsTheSettingsAgainAndSendsThemInOrder) {
  std::vector<std::string> sent;
  struct SentRecords : shell::ControllerCalls {
    std::vector<std::string>* log = nullptr;
    int set_axis_record(int axis, const Axisdata&, bool send) override {
      if (send) log->push_back("axis " + std::to_string(axis));
      return 0;
    }
  } calls;
  calls.log = &sent;
  shell::HardwareServices& hw = shell::hardware_services();
  const shell::HardwareServices kept_hw = hw;
  hw.download_hhb_setup = [&] { sent.push_back("hhb"); };
  hw.download_cameras = [&] { sent.push_back("cameras"); };
  hw.send_fairings_and_exponentials = [&] { sent.push_back("fairings"); };
  hw.download_input_triggers = [&] { sent.push_back("input triggers"); };
  hw.download_trigger_table = [&] { sent.push_back("triggers"); };
  hw.download_safety = [&] { sent.push_back("safety"); };
  hw.init_kinematics_carts = [&] { sent.push_back("kinematics"); };
  main_command_services().download_misc_settings = [&] { sent.push_back("misc"); };
  tavix::testing::TempDir dir;
  ASSERT_EQ(storage::write_fresh_settings(dir.path()), "");
  const std::filesystem::path kept_dir = storage::settings_state().config_dir;
  storage::settings_state().config_dir = dir.path();
  storage::settings_state().config.jobflags.flags[5] = 99;  // not what the file holds
  shell::message_state().warn_flags.fill(0);
  shell::install_controller_calls(&calls);
  ASSERT_TRUE(run(3005));
  EXPECT_EQ(messages.questions.back(),
            "  Are you sure you want to Clear the Job \n and reset the configurations and axis setups ? ");
  std::vector<std::string> expected{"hhb", "cameras", "fairings", "input triggers", "triggers", "misc", "safety"};
  for (int a = 0; a < storage::main_settings().SoftAxes; ++a) expected.push_back("axis " + std::to_string(a));
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(storage::settings_state().config.jobflags.flags[5], 0);
  for (int f : shell::message_state().warn_flags) EXPECT_EQ(f, 1);
  shell::install_controller_calls(nullptr);
  hw = kept_hw;
  storage::settings_state().config_dir = kept_dir;
}

TEST_F(MainCommands, ResetWarningsAsksNothingAndTurnsEveryWarningBackOn) {
  shell::message_state().warn_flags.fill(0);
  shell::message_state().ask_flags.fill(0);
  ASSERT_TRUE(run(3004));
  EXPECT_TRUE(messages.questions.empty());
  for (int f : shell::message_state().warn_flags) EXPECT_EQ(f, 1);
  for (int f : shell::message_state().ask_flags) EXPECT_EQ(f, 1);
}

TEST_F(MainCommands, EnableTakesOneAxisATickAndPassesOverInactiveAxes) {
  // The axes are enabled on the built-in core.
  tavix::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir.path()));
  ASSERT_EQ(link::ctl_start_system(0, 8), 0);
  engine::TestHost eight(8);
  engine::reset_move_state(8);
  engine::set_engine_host(&eight);
  storage::main_settings().SoftAxes = 8;
  engine::move_state().axis_inactive[3] = 1;
  ASSERT_TRUE(run(3101));
  for (int tick = 0; tick < 8; ++tick) {
    shell::timer_services().motors_enable_tick();
    for (int a = 0; a < 8; ++a) {
      EXPECT_EQ(link::axis_engaged(a), a <= tick && a != 3) << "tick " << tick << " axis " << a;
    }
  }
  ASSERT_TRUE(run(3102));
  for (int tick = 0; tick < 8; ++tick) shell::timer_services().motors_enable_tick();
  for (int a = 0; a < 8; ++a) EXPECT_FALSE(link::axis_engaged(a)) << a;
  engine::set_engine_host(&host);
  link::testing::close_builtin_road();
  root::testing::reset_whole_core();
  link::reset_link_state();
}

}  // namespace
}  // namespace tavix::app

namespace tavix::app {
namespace {

// Help > Memory...: the pool figures and the share used, except on the
// controller box's device or pipe link, which shows the peak and the boot
// code instead; an empty pool shows 0 %.
TEST(MemoryInfo, TextsFollowTheHardwareAndTheLink) {
  const MemoryFigures m{300 * 1024, 700 * 1024, 1200 * 1024, 5000 * 1024};
  const std::string pool = "Root has used 300 KBytes of memory\n\n  Memory Pool is 1200 KBytes \n\n25 % used.";
  const std::string box = "Root has used 300 KBytes of memory\n\n And a max used of 700 KBytes \n\n Root Code uses 5000 KBytes.";
  struct Case {
    int hardware, link_type;
    const std::string& want;
  };
  for (const Case& c : {Case{link::CT_NONE, link::LINK_FILE, pool}, Case{link::CT_BUFFER, link::LINK_FILE, box},
                        Case{link::CT_BUFFER, link::LINK_USB, pool}, Case{link::CT_BUFFER, link::LINK_TCP, pool},
                        Case{link::CT_INTIME, link::LINK_RTX, pool}}) {
    EXPECT_EQ(memory_info_text(m, c.hardware, c.link_type), c.want) << c.hardware << " " << c.link_type;
  }
  EXPECT_EQ(memory_info_text(MemoryFigures{300 * 1024, 0, 0, 0}, link::CT_NONE, link::LINK_FILE),
            "Root has used 300 KBytes of memory\n\n  Memory Pool is 0 KBytes \n\n 0 % used.");
}

// The built-in core answers the figures the window shows.
TEST_F(MainCommands, MemoryOnTheBuiltInCoreShowsItsPool) {
  tavix::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir.path()));
  link::i32 used = 0, peak = 0, pool = 0;
  ASSERT_EQ(link::ctl_get_memory_info(1, &used), 0);
  ASSERT_EQ(link::ctl_get_memory_info(2, &peak), 0);
  ASSERT_EQ(link::ctl_get_memory_info(0, &pool), 0);
  ASSERT_TRUE(run(6014));
  ASSERT_EQ(messages.informs.size(), 1u);
  EXPECT_EQ(messages.informs[0], memory_info_text(MemoryFigures{used, peak, pool, 0}, link::CT_NONE, link::LINK_FILE));
  link::testing::close_builtin_road();
  root::testing::reset_whole_core();
  link::reset_link_state();
}

// On the controller box's device link the window shows the boot code the
// boards were loaded with at this start: a box on a pseudo-terminal takes
// both boards' files and answers the memory figures.
TEST_F(MainCommands, MemoryOnTheBoxLinkShowsTheBootCodeItWasLoadedWith) {
  tavix::testing::TempDir dir;
  tavix::testing::write_file(dir.file("rtc.btl"), std::string(4096, 'r'));
  tavix::testing::write_file(dir.file("axis.btl"), std::string(2048, 'a'));
  const int box = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(box, 0);
  ASSERT_EQ(::grantpt(box), 0);
  ASSERT_EQ(::unlockpt(box), 0);
  link::LinkSettings settings;
  settings.controller_type = link::CT_BUFFER;
  settings.link_name = ::ptsname(box);
  settings.ppi_timeout_secs = 10;
  ASSERT_TRUE(link::link_open(settings));
  // The box: every boot frame acknowledged, the memory figures by selector.
  std::thread answer([box] {
    auto read_all = [box](std::uint8_t* p, std::size_t n) {
      for (std::size_t got = 0; got < n;) {
        const ssize_t r = ::read(box, p + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
      }
      return true;
    };
    for (;;) {
      std::uint8_t head[2];
      if (!read_all(head, 2)) return;
      std::vector<std::uint8_t> req(2 + (head[0] | head[1] << 8));
      if (!read_all(req.data() + 2, req.size() - 2)) return;
      std::vector<std::uint8_t> reply{3, 0, req[2], 0, 0};
      if (req[2] == CMD_GET_MEMORY_INFO) {
        const std::int32_t kb[3] = {1200, 300, 700};  // pool, used, peak (the selector under the kind bits)
        const std::int32_t v = kb[(req[3] & 0x0F) % 3] * 1024;
        reply[0] = 7;
        reply[4] = 0x60;  // a 32-bit value follows
        reply.resize(9);
        std::memcpy(reply.data() + 5, &v, 4);
      }
      if (::write(box, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
    }
  });
  link::BootSettings boot;
  boot.tcode = "rtc.btl";
  boot.acode = "axis.btl";
  boot.load_boards = 1;
  boot.vyq_hardware = 0;
  boot.verbose = false;
  boot.home = dir.path().string();
  EXPECT_EQ(link::boot_open_link(settings, boot), 1);
  ASSERT_TRUE(run(6014));
  ASSERT_EQ(messages.informs.size(), 1u);
  EXPECT_EQ(messages.informs[0],
            "Root has used 300 KBytes of memory\n\n And a max used of 700 KBytes \n\n Root Code uses 6 KBytes.");
  // A start that loads no board shows none.
  boot.load_boards = -1;
  EXPECT_EQ(link::boot_open_link(settings, boot), 1);
  messages.informs.clear();
  ASSERT_TRUE(run(6014));
  ASSERT_EQ(messages.informs.size(), 1u);
  EXPECT_NE(messages.informs[0].find("Root Code uses 0 KBytes."), std::string::npos) << messages.informs[0];
  (void)link::link_close();
  answer.join();
  ::close(box);
  link::reset_link_state();
}

// The settings are not changed under an armed run: the import, the update
// and a recent file are refused before any dialog opens; viewing is not.
TEST_F(MainCommands, TextConfigChangesAreRefusedWhileARunIsArmed) {
  int dialogs = 0;
  const ui::ShownDialogHook old = ui::set_file_dialog_hook([&dialogs] { ++dialogs; });
  link::set_job_status(1);
  for (int command : {1610, 1613, 1620}) {
    messages.errors.clear();
    ASSERT_TRUE(run(command));
    ASSERT_EQ(messages.errors.size(), 1u) << command;
    EXPECT_EQ(messages.errors[0], "Illegal run state for config import") << command;
  }
  EXPECT_EQ(dialogs, 0);
  messages.errors.clear();
  ASSERT_TRUE(run(1611));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(messages.errors.empty());
  link::set_job_status(0);
  ui::set_file_dialog_hook(old);
}

// The frame slider's key-frame menu: the key under the menu made current,
// a key inserted at the menu's frame before it, and Goto frame.
TEST_F(MainCommands, TheKeyFrameMenuInsertsAtItsFrameAndGoesToIt) {
  make_move({0, 25, 50});
  build();
  widgets::SliderKeyMenu& keys = widgets::slider_key_menu();
  ASSERT_TRUE(keys.select_waypoint_at);
  EXPECT_FALSE(keys.select_waypoint_at(50));
  keys.command(10052, 40);
  ASSERT_EQ(count(), 4);
  EXPECT_EQ(frame(2), 40.0f);
  EXPECT_EQ(frame(3), 50.0f);
  keys.command(10053, 30);
  EXPECT_EQ(link::job_f32(jobs::jobf::kCurrentFrame), 30.0f);
  EXPECT_EQ(editing::editor_state().job.current_frame, 30.0f);
}

// Help > Move Info...: the frames and the two durations; with target
// tracking off no motion lines; a move that does not prepare is named so.
TEST_F(MainCommands, MoveInfoGivesTheFramesAndDurationsOrRefusesABadMove) {
  int answer = 0;
  runcontrol::run_calls().prepjob = [&answer](int kind) { return kind == -1 ? answer : 99; };
  // Target tracking off, whatever an earlier test of the process left on.
  auto& tracking = storage::settings_state().config.jobflags.flags[0];
  const auto tracking_before = tracking;
  tracking = 0;
  link::set_job_f32(jobs::jobf::kMoveLength, 100);
  link::set_job_f32(jobs::jobf::kMoveSpeed, 25);
  storage::misc_settings().transfer_speed = 25;
  ASSERT_TRUE(run(6016));
  ASSERT_EQ(messages.informs.size(), 1u);
  EXPECT_EQ(messages.informs[0].rfind("This move is 100 frames long and would take:\n ", 0), 0u) << messages.informs[0];
  EXPECT_NE(messages.informs[0].find(" seconds to film at 25.0 fps\n "), std::string::npos) << messages.informs[0];
  EXPECT_EQ(messages.informs[0].find("Motion"), std::string::npos);
  answer = 18;
  ASSERT_TRUE(run(6016));
  ASSERT_EQ(messages.informs.size(), 2u);
  EXPECT_EQ(messages.informs[1], "Invalid move to display info about");
  runcontrol::run_calls().prepjob = nullptr;
  tracking = tracking_before;
}

}  // namespace
}  // namespace tavix::app
