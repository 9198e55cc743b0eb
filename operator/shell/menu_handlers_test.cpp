/*
 * Drives the menu handlers from the outside: a test fills in the services it needs, often with
 * lambdas that append to `calls`, lets start() install them and open a main window with its menu,
 * and then clicks, presses keys or runs command numbers. A recording message sink collects what
 * the user would be told, and `typed` stands in for the password prompt. Settings, menu state,
 * command map and hooks are shared by the whole process, so the fixture resets them around each
 * test.
 */
#include "operator/shell/menu_handlers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/menu_state.h"
#include "operator/shell/messages.h"
#include "operator/shell/splash.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/storage_messages.h"
#include "operator/storage/xml_settings.h"
#include "platform/net/digest.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"
#include "testing/ui/menu_glue.h"

namespace tavix::shell {
namespace {

// Keeps each message as a prefix for its kind plus the text, in the order shown, so one comparison
// checks kind, wording and order.
class RecordingMessages : public HeadlessMessages {
 public:
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return shown.push_back("error: " + t), 1; }
  int show_information(const std::string& t) override { return shown.push_back("inform: " + t), 1; }
  // Neither callback is called, so the action behind a question never runs; a test sees only that
  // the question was put.
  void show_confirm(const std::string& t, MessageCallback, MessageCallback) override {
    shown.push_back("confirm: " + t);
  }
  void message_box(const std::string&, const std::string& t, BoxIcon) override { shown.push_back("box: " + t); }
};

struct HandlerFixture : ::testing::Test {
  void SetUp() override {
    ui::ensure_application();
    reset_menu_state();
    reset_messages();
    install_message_windows(&messages);
    install_storage_messages();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = 1;
    storage::reset_xml_hooks();
    // Saved files land in the temporary folder, where the test of saving the axes looks for its
    // file.
    storage::xml_hooks().config_folder = [this] { return dir.path().string() + "/"; };
    storage::xml_hooks().soft_axes = [] { return 1; };
    storage::xml_hooks().axis_record = [](int) { return std::optional<storage::AxisRecord>(storage::AxisRecord{}); };
    main_commands().clear();
    beeps.clear();
    // Packs both values into one number: 1440 Hz for 100 ms becomes 1440 * 1000 + 100 = 1440100.
    ui::set_beep_hook([this](int hz, int ms) { beeps.push_back(hz * 1000 + ms); });
  }
  // Open menus are closed before their window goes, and pending events are handled once it is
  // gone. Message sink and hooks must be taken out because they point into this fixture and would
  // dangle in the next test.
  void TearDown() override {
    testing::close_menus();
    if (main) main->destroy();
    main.reset();
    ui::process_events();
    main_commands().clear();
    install_message_windows(nullptr);
    storage::reset_storage_messages();
    storage::reset_xml_hooks();
    ui::set_beep_hook({});
  }
  // Installs the handlers with `s` and opens a main window with the menu.
  void start(MenuServices s) {
    // The prompt's answer for what `typed` holds (the prompt itself is
    // driven with real keys in its own tests).
    s.ask_password = [this](const std::string& digest) {
      // An empty `typed` plays a cancelled prompt. Otherwise the text is hashed and the digests
      // compared, so letter case counts. A test cannot supply its own ask_password, because
      // start() overwrites it.
      return typed.has_value() && net::same_digest(net::sha256_hex(*typed), digest);
    };
    s.wait_ms = [this](int ms) { calls.push_back("wait " + std::to_string(ms)); };
    // Comes before the menu is built, because items whose command has no handler are greyed.
    install_menu_handlers(main_commands(), std::move(s));
    main = std::make_unique<CMainWindow>(MainWindowConfig{}, MainWindowServices{});
    ASSERT_TRUE(main->Create());
    build_main_menu(*main);
    main->show();
    ui::process_events();
  }
  ui::MenuBar& bar() { return *main->menu_bar(); }

  testing::TempDir dir;
  RecordingMessages messages;
  std::unique_ptr<CMainWindow> main;
  std::optional<std::string> typed;
  std::vector<std::string> calls;
  std::vector<int> beeps;
};

TEST_F(HandlerFixture, UndoEnabledChosenTwiceByClickReturnsEverythingToWhereItWas) {
  MenuServices s;
  s.undo_last = [this] { calls.push_back("undo"); };
  s.redo_last = [this] { calls.push_back("redo"); };
  menu_state().undo_enabled = true;  // the key Undo at start-up
  start(std::move(s));
  EXPECT_TRUE(bar().checked(kCmdUndoEnabled));
  EXPECT_TRUE(bar().enabled(kCmdUndo));
  EXPECT_TRUE(bar().enabled(kCmdRedo));
  // The first click turns undo off and the second turns it on again; flag, check mark and greying
  // must agree both times.
  for (bool expect : {false, true}) {
    ASSERT_TRUE(testing::click_bar_entry(bar(), "&Edit"));
    ASSERT_TRUE(testing::click_open_menu_item("Undo Enabled"));
    EXPECT_EQ(menu_state().undo_enabled, expect);
    EXPECT_EQ(bar().checked(kCmdUndoEnabled), expect);
    EXPECT_EQ(bar().enabled(kCmdUndo), expect);
    EXPECT_EQ(bar().enabled(kCmdRedo), expect);
    // The keys (the same commands) do what the greyed items say.
    main_commands().run(kCmdUndo);
    main_commands().run(kCmdRedo);
  }
  // One of each, although both commands ran in both passes: the pass with undo off added nothing,
  // so the keys are held back too.
  EXPECT_EQ(calls, (std::vector<std::string>{"undo", "redo"}));
}

// Undo replaces the whole move: with a browse armed (run state 40) the
// controller refuses the replacement, so the old one could not go back
// either and the job was left empty. Both keys are refused then, with the
// reason; stopped (1), an armed step run takes the move and undo works.
TEST_F(HandlerFixture, UndoAndRedoAreRefusedWhileTheControllerHoldsARun) {
  int run = 0;
  MenuServices s;
  s.undo_last = [this] { calls.push_back("undo"); };
  s.redo_last = [this] { calls.push_back("redo"); };
  s.move_held_by_run = [&run] { return run > 2; };
  menu_state().undo_enabled = true;
  start(std::move(s));
  // The refused state comes first, while `calls` is still empty. 40 is above the limit of 2 in the
  // lambda, and 1 is not.
  for (int state : {40, 1}) {
    run = state;
    messages.shown.clear();
    main_commands().run(kCmdUndo);
    main_commands().run(kCmdRedo);
    if (state > 2) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(messages.shown, (std::vector<std::string>{"error: Cannot undo at runtime\n",
                                                          "error: Cannot redo at runtime\n"}));
    } else {
      EXPECT_EQ(calls, (std::vector<std::string>{"undo", "redo"}));
      EXPECT_TRUE(messages.shown.empty());
    }
  }
}

TEST_F(HandlerFixture, AnItemIsChosenByItsAcceleratorAndUnbuiltItemsAreGreyed) {
  MenuServices s;
  s.show_about = [this] { calls.push_back("about"); };
  start(std::move(s));
  ASSERT_TRUE(testing::open_menu_by_key(*main, 'H'));
  testing::key_to_open_menu('A');
  EXPECT_EQ(calls, std::vector<std::string>{"about"});
  // No handler in this build: greyed, and a click does nothing.
  EXPECT_FALSE(bar().enabled(2110));
  // The monitor command needs no service and is added by every install, so it is enabled although
  // this test supplies only show_about.
  EXPECT_TRUE(bar().enabled(kCmdMonitor));
}

TEST_F(HandlerFixture, SaveAxesAsksThePasswordExactly) {
  start({});
  const auto file = dir.file("Axes.Xml");
  struct Case {
    std::optional<std::string> typed;
    bool saved;
  };
  // A cancel, the wrong letter case, one letter short, then the exact text. The accepted one must
  // come last: its file stays on disk, and a refused try after it would find it there.
  const Case cases[] = {{std::nullopt, false}, {"qtvx_dusk", false}, {"QTVX_Dus", false}, {"QTVX_Dusk", true}};
  for (const Case& c : cases) {
    typed = c.typed;
    messages.shown.clear();
    main->send_command(151);
    EXPECT_EQ(std::filesystem::exists(file), c.saved) << c.typed.value_or("(cancel)");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], c.saved ? "inform: Saved the Configurations to XML file\n " + file.string()
                                         : "error: You are not authorised to Save Default Settings\n");
  }
}

TEST_F(HandlerFixture, DeveloperSavesWithoutPasswordAndUnimplementedDefaultsSaySo) {
  // `typed` stays empty, so a prompt would end in a refusal. The storage message for 152 shows
  // that the flag skipped it; reading, as in 173, has no password check.
  storage::main_settings().Developer = true;
  start({});
  main->send_command(152);
  main->send_command(173);
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"inform: Function Save Default settings 152 not implemented.",
                                                      "inform: Function Read Default settings 173 not implemented."}));
  EXPECT_FALSE(bar().enabled(154));  // no kinematics parameters in this build
}

TEST_F(HandlerFixture, LensCurrentPasswordInAnotherCaseIsRefused) {
  MenuServices s;
  s.show_set_lens_current = [this] { calls.push_back("lens current"); };
  start(std::move(s));
  // Only the case of the first letter differs from the text accepted below.
  typed = "lanterned";
  main->send_command(3301);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("inform: Sorry, incorrect password", 0), 0u);
  typed = "Lanterned";
  main->send_command(3301);
  EXPECT_EQ(calls, std::vector<std::string>{"lens current"});
}

TEST_F(HandlerFixture, RunControlBarCheckFollowsTheChoice) {
  MenuServices s;
  s.layout_main_window = [this] { calls.push_back("layout"); };
  start(std::move(s));
  // Both ends of the range, the last one first, so the second pass also shows that the earlier
  // check mark is cleared.
  for (int choice : {10606, 10600}) {
    main->send_command(choice);
    EXPECT_EQ(menu_state().control_bar_layout, choice);
    for (int id = 10600; id <= 10606; ++id) {
      if (bar().has(id)) {
        EXPECT_EQ(bar().checked(id), id == choice) << id;
      }
    }
  }
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HandlerFixture, RebootWithNoBoardsResetsWaitsAndReportsSuccess) {
  MenuServices s;
  s.reset_axis_pipe = [this](int pipe) { return calls.push_back("reset " + std::to_string(pipe)), 0; };
  s.boot_axis_boards = [this](const std::string& f, int b, int pipe) {
    calls.push_back("boot " + f + " " + std::to_string(b) + " " + std::to_string(pipe));
    // Board 2 fails through the low byte, 5, while the message shows the whole status: 0x105 is
    // 261.
    return b == 2 ? 0x105 : 0;
  };
  storage::main_settings().Acode = "axis.bin";
  storage::main_settings().Acode2 = "board2.bin";
  start(std::move(s));
  // No board count has been set yet, so the pipe is reset and waited for, but nothing is booted.
  main->send_command(462);
  EXPECT_EQ(calls, (std::vector<std::string>{"reset 1", "wait 550"}));
  EXPECT_EQ(messages.shown.back(), "inform: Main Pipe successfully re-booted\n");
  // The first failing board ends the reboot.
  calls.clear();
  // Settings are read when the command runs, so this works without a new start. Board 1 falls back
  // to Acode, board 2 uses its own file, and board 3 is never reached.
  storage::main_settings().LoadBoards = 3;
  main->send_command(462);
  EXPECT_EQ(calls, (std::vector<std::string>{"reset 1", "wait 550", "boot axis.bin 1 1", "boot board2.bin 2 1"}));
  EXPECT_EQ(messages.shown.back(), "inform: Main Pipe failed to re-boot code 261.");
}

TEST_F(HandlerFixture, LensSetupWithoutACurrentLensOnlyBeeps) {
  MenuServices s;
  s.show_lens_setup = [this](int n) { calls.push_back("lens " + std::to_string(n)); };
  s.current_lens = [] { return -1; };
  start(std::move(s));
  main->send_command(10120);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(beeps, std::vector<int>{1440100});
}

TEST_F(HandlerFixture, BadResourceLinesAskOnlyWhenThereAreAny) {
  int bad = 0;
  MenuServices s;
  // Captured by reference, so the count can go from 0 to 3 after the handlers are installed.
  s.bad_resource_lines = [&bad] { return bad; };
  start(std::move(s));
  main->send_command(kCmdBadResources);
  EXPECT_TRUE(messages.shown.empty());
  bad = 3;
  main->send_command(kCmdBadResources);
  ASSERT_EQ(messages.shown.size(), 1u);
  // Comparing the beginning is enough to check the count and that it was put as a question.
  EXPECT_EQ(messages.shown[0].rfind("confirm: There are 3 bad resource lines", 0), 0u);
}

}  // namespace
}  // namespace tavix::shell

namespace tavix::shell {
namespace {

// The Help menu's viewers open the home folder's logs in the desktop's viewer.
TEST_F(HandlerFixture, LogViewersOpenTheirHomeFolderFiles) {
  MenuServices s;
  std::vector<std::string> opened;
  s.open_document = [&opened](const std::string& path) {
    // The folder depends on the home folder in use, so only the file name is kept for the
    // comparison.
    opened.push_back(std::filesystem::path(path).filename().string());
    return true;
  };
  start(std::move(s));
  for (int command : {6004, 6005, 6006, 6012}) EXPECT_TRUE(main_commands().run(command)) << command;
  EXPECT_EQ(opened, (std::vector<std::string>{"TavixOut.txt", "RootOut.txt", "TavixLoad.txt", "TavixData.txt"}));
}

}  // namespace
}  // namespace tavix::shell
