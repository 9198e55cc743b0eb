/*
 * Runs the start-up steps against a recording controller and recording windows, so that a test can
 * compare the requests, questions and pauses they cause with plain lists. The fixture first puts
 * the program-wide settings, services and axis tables into one small rig; a test changes the few
 * values its case needs, calls a step and reads what was recorded. Ending the program becomes a
 * thrown exit code, which brings a fatal path back to the test. Because the settings and services
 * are shared by the whole process, they are reset before each test, and the hooks that point into
 * the fixture are taken out after it.
 */
#include "operator/shell/hardware_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/le_bytes.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/messages.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/shell_test_support.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

// Carries the exit code from the end_program service to the catch in the test. The throw also
// unwinds the start-up step, so nothing after the end request runs.
struct ProgramEnd {
  int code;
};

// Records every window and question; OK/Cancel answers come from a list.
struct Boxes : HeadlessMessages {
  // One entry for each window in the order shown, with the kind as a prefix ("error:", "inform:",
  // "box:", "ask:", "confirm:"), so the same text in another kind of window does not match.
  std::vector<std::string> shown;
  // Used up from the front, one for each OK/Cancel question; true is OK.
  std::deque<bool> answers;
  // Yes action of the latest confirm window. It is kept and not run, so a test can look at what
  // happened before the answer and then give the answer itself.
  MessageCallback yes;
  int show_error(const std::string& t) override { return shown.push_back("error:" + t), 1; }
  int show_information(const std::string& t) override { return shown.push_back("inform:" + t), 1; }
  void message_box(const std::string&, const std::string& t, BoxIcon) override { shown.push_back("box:" + t); }
  bool ask_ok_cancel(const std::string&, const std::string& t) override {
    shown.push_back("ask:" + t);
    // With no answer left the question counts as cancelled, so an unexpected question does not let
    // the start go on as if the user had agreed.
    const bool a = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  void show_confirm(const std::string& t, MessageCallback on_yes, MessageCallback) override {
    shown.push_back("confirm:" + t);
    yes = std::move(on_yes);
  }
  bool has(const std::string& s) const { return std::find(shown.begin(), shown.end(), s) != shown.end(); }
};

class HardwareStartTest : public ::testing::Test {
 protected:
  // The resets come before the hooks are set, since resetting the services afterwards would drop
  // the hooks again.
  void SetUp() override {
    reset_startup_state();
    reset_hardware_services();
    reset_messages();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    storage::MainSettings& s = storage::main_settings();
    // A board slot of -1 is empty; limit_boards writes the same value into a slot it drops. A test
    // then fills just the slots it counts.
    for (std::int32_t* b : {&s.MimicBoard1, &s.MimicBoard2, &s.MimicBoard3, &s.MimicBoard4, &s.AuxMimicBoard1,
                            &s.AuxMimicBoard2}) {
      *b = -1;
    }
    // Three soft axes out of four, two of them shown, give each kind of axis one example: 0 and 1
    // are soft and shown, 2 is soft but not shown, and 3 is not a soft axis.
    s.SoftAxes = 3;
    s.ShownAxes = 2;
    s.Boards = 2;
    s.RTOutputAxes = 10;
    s.RTInputAxes = 9;
    startup_state().derived.hard_axis_count = 4;
    compile_goto_positions(4);
    // Gives the axes the distinct values 0, 0.5, 1 and 1.5, so a position request shows which axis
    // record it was taken from, as in "position 3 1.5".
    for (int a = 0; a < 4; ++a) axis_tables().records[static_cast<std::size_t>(a)].zero_at = 0.5f * a;
    storage::set_home_folder(home_.path().string() + "/");
    // The former windows are kept for TearDown, because boxes_ lives no longer than the fixture.
    old_windows_ = install_message_windows(&boxes_);
    set_log_verbosity(10);
    HardwareServices& h = hardware_services();
    // Pauses are written down instead of waited for, so the tests take no real time and can check
    // each length.
    h.sleep_ms = [this](int ms) { slept_.push_back(ms); };
    h.end_program = [](int code) { throw ProgramEnd{code}; };
    h.progress_step = [this](int) { ++steps_; };
  }
  // The service functions capture this fixture and the message windows point at its boxes_, so
  // both must be released before the members are destroyed.
  void TearDown() override {
    install_message_windows(old_windows_);
    reset_hardware_services();
    set_log_verbosity(0);
    storage::set_home_folder("");
  }
  // Matches a part of a line, so a test can name just the text it cares about.
  bool logged(const std::string& t) const {
    return std::any_of(log_.lines.begin(), log_.lines.end(), [&](const std::string& l) { return l.find(t) != std::string::npos; });
  }
  // Writes a positions log: a four-byte little-endian count, then the floats. The count is passed
  // apart from the values so that a test can write a file that holds fewer values than it claims.
  static void write_log(PositionsLog which, std::int32_t count, const std::vector<float>& values) {
    std::string bytes(4 + 4 * values.size(), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    store_u32le(p, static_cast<std::uint32_t>(count));
    std::memcpy(p + 4, values.data(), 4 * values.size());
    tavix::testing::write_file(positions_log_path(which), bytes);
  }

  // Must stay above cwd_, which is built from its path. Members are destroyed in reverse order, so
  // cwd_ goes before the folder does.
  tavix::testing::TempDir home_;
  // The transport log goes by its bare name, into the working folder.
  tavix::testing::WorkingFolder cwd_{home_.path()};
  testing::RecordingController ctl_;
  Boxes boxes_;
  RecordingLog log_;
  MessageWindows* old_windows_ = nullptr;
  std::vector<int> slept_;
  int steps_ = 0;
};

TEST_F(HardwareStartTest, WithoutHardwareTheBuiltInCoreIsStartedAndNothingBoots) {
  EXPECT_TRUE(start_hardware());
  // The 2 is the Boards setting and the 4 the hard axis count from SetUp; no boot request comes
  // before them.
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"check_version", "start_system 2 4"}));
  EXPECT_FALSE(boxes_.has("inform:Hardware started - initialising axes"));
  EXPECT_EQ(slept_, std::vector<int>{100});
  // A failed boot-end signal without hardware is logged; there is nothing to switch off.
  ctl_.sent.clear();
  // A non-zero status stands for a refused boot end. With real hardware the same refusal leads to
  // a question, which the last check here rules out.
  ctl_.check_version_status = 7;
  EXPECT_TRUE(start_hardware());
  EXPECT_TRUE(logged("Failed to signify that booting has ended 7\n"));
  // rfind with position 0 matches only at the start of the text, so this counts the OK/Cancel
  // questions among all the windows.
  EXPECT_EQ(std::count_if(boxes_.shown.begin(), boxes_.shown.end(), [](auto& s) { return s.rfind("ask:", 0) == 0; }), 0);
}

// A node's own program that is missing is the file the box names, not the
// shared one.
TEST_F(HardwareStartTest, AMissingNodeProgramIsNamedInTheBox) {
  storage::MainSettings& s = storage::main_settings();
  s.NetworkDirect = 1;
  s.LoadBoards = 2;
  // The shared axis program. The service below reports another name, so the expected texts fail if
  // the start falls back on this setting.
  s.Acode = "btls\\axis.btl";
  hardware_services().nwd_boot_nodes = [](std::string& missing) {
    missing = "btls\\Node3.btl";
    // Code 2 is the axis file failure, which selects the wording of the box; the name comes from
    // `missing`.
    return 2;
  };
  // The answer stays true after a failed node start, so callers can't learn of the failure from
  // it.
  EXPECT_TRUE(start_hardware());
  EXPECT_TRUE(boxes_.has("error:Unable to Open axis file btls\\Node3.btl"));
  EXPECT_TRUE(logged("Unable to Open axis file btls\\Node3.btl\n"));
}

TEST_F(HardwareStartTest, InReflashModeTheReflashDialogFollowsTheNodeStart) {
  storage::MainSettings& s = storage::main_settings();
  s.NetworkDirect = 1;
  s.LoadBoards = 2;
  // Both services append to one list, so the check covers their order as well as whether they ran.
  std::vector<std::string> order;
  hardware_services().nwd_boot_nodes = [&order](std::string&) {
    order.push_back("boot");
    return 0;
  };
  hardware_services().nwd_reflash_dialog = [&order] { order.push_back("reflash"); };
  EXPECT_TRUE(start_hardware());
  EXPECT_EQ(order, std::vector<std::string>{"boot"});
  order.clear();
  s.ReflashEther = true;
  EXPECT_TRUE(start_hardware());
  EXPECT_EQ(order, (std::vector<std::string>{"boot", "reflash"}));
}

TEST_F(HardwareStartTest, AControllerAlreadyRunningIsHotBootedAndKeepsItsSystem) {
  storage::main_settings().Hardware = 2;
  // Status 10 is taken as a controller that is already running, not as a failure; compare status 4
  // in the BootFailures cases, which leads to the question.
  ctl_.check_version_status = 10;
  // Answers to the successive run state requests. The start asks until it gets 1, so 7, 7, 1 gives
  // three requests with two pauses of 10 ms between them.
  ctl_.run_states = {7, 7, 1};
  EXPECT_TRUE(start_hardware());
  EXPECT_EQ(startup_state().hot_boot.hotboot_is, 1);
  EXPECT_TRUE(storage::main_settings().HotBoot);
  EXPECT_TRUE(boxes_.has("inform:Already running - hotbooting"));
  // The list has no start_system: a hot-booted controller is stopped and waited for, but its
  // system is not started again.
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"boot", "check_version", "stop", "run_state", "run_state", "run_state"}));
  EXPECT_EQ(slept_, (std::vector<int>{10, 10, 100}));  // a pause between looks, then the start's own
}

// Walks the ways a boot can fail. Without a controller program the start ends the program unasked;
// otherwise the user chooses between running on without hardware and ending with code 1.
TEST_F(HardwareStartTest, BootFailures) {
  struct Case {
    std::string root_code;
    int boot, version;
    std::deque<bool> answers;
    int end_code;  // -1: runs on
    int hardware_after;
  };
  const std::vector<Case> cases = {
      {"", 53, 0, {}, 1, 1},            // no controller program: fatal
      {"root.exe", 53, 0, {true}, -1, 0},   // OK: the built-in core takes over
      {"root.exe", 53, 0, {false}, 1, 1},   // Cancel ends
      {"root.exe", 0, 4, {true}, -1, 0},    // boot end refused, OK
  };
  // Hardware is set again in each round because an OK answer leaves it at 0. The windows and the
  // log are not cleared, so the checks after the loop cover all the rounds together.
  for (const Case& c : cases) {
    reset_startup_state();
    storage::main_settings().Hardware = 1;
    storage::main_settings().RootCode = c.root_code;
    ctl_.boot_status = c.boot;
    ctl_.check_version_status = c.version;
    boxes_.answers = c.answers;
    // Stays -1 when nothing is thrown, which is how a case says that the program runs on.
    int code = -1;
    try {
      start_hardware();
    } catch (const ProgramEnd& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.end_code);
    EXPECT_EQ(storage::main_settings().Hardware, c.hardware_after);
  }
  EXPECT_TRUE(logged("Major hardware error, could not Start Hardware - FATAL\n"));
  EXPECT_TRUE(boxes_.has("ask:Could not start Hardware, Run without?"));
  EXPECT_TRUE(boxes_.has("ask:Failed to signify that booting has ended \n Could not start Hardware, Run without?"));
}

TEST_F(HardwareStartTest, BoardLimitsAndWords) {
  storage::MainSettings& s = storage::main_settings();
  // Counts are held to the range 0 to 4: 6 stepper boards become 4 and -3 servo boards become 0.
  // The one board in VYQMimicBoards also counts towards the four mimic boards, so MimicBoard1 to
  // MimicBoard3 fill the limit and MimicBoard4 is dropped.
  s.VYQStepperBoards = 6;
  s.VYQMimicBoards = 1;
  s.VYQServoBoards = -3;
  s.MimicBoard1 = 1;
  s.MimicBoard2 = 2;
  s.MimicBoard3 = 3;
  s.MimicBoard4 = 4;
  s.AuxMimicBoard1 = 5;
  s.LastMainBoard = 2;
  limit_boards();
  EXPECT_EQ(s.VYQStepperBoards, 4);
  EXPECT_EQ(s.VYQServoBoards, 0);
  EXPECT_EQ(s.MimicBoard3, 3);
  EXPECT_EQ(s.MimicBoard4, -1);
  EXPECT_TRUE(logged("Cannot have more than 4 vyq stepper boards 6  set to 4\n"));
  // The log counts the slots from 0, so its board 3 is MimicBoard4.
  EXPECT_TRUE(logged("Setting MimicBoard 3 disallowed already have 4\n"));
  EXPECT_TRUE(boxes_.has("box:Too Many Mimic boards in system, more than 4 disallowed\n"));
  const BoardWords w = board_words();
  // One mimic board in bits 0-7, four steppers in bits 8-15, no servo and the three remaining
  // mimic slots in bits 24-31: 1 + 1024 + 50331648 = 50332673.
  EXPECT_EQ(w.boards, 1 | (4 << 8) | (3 << 24));
  // The low byte adds the three mimic boards to LastMainBoard, 2 + 3 = 5, and the one auxiliary
  // board adds 256, which makes 261.
  EXPECT_EQ(w.aux_link, (2 + 3) | (1 << 8));
}

TEST_F(HardwareStartTest, RigIoBoardWithoutDaughterBoardSendsTheClearedCounts) {
  storage::MainSettings& s = storage::main_settings();
  s.Hardware = 4;
  s.VYQServoBoards = 1;
  s.VYQStepperBoards = 2;
  s.VYQMimicBoards = 1;
  // With this answer to the first board request the engagement shows the box and clears the servo
  // and stepper counts before it sends the real word.
  ctl_.vyq_answer = 67;
  engage_axes();
  EXPECT_TRUE(boxes_.has("box:This version of Tavix may require a later version of the VYQ.btl software\n Please "
                         "contact Zolt for this update"));
  EXPECT_EQ(s.VYQServoBoards, 0);
  // Stops the test here if too little was sent, since the next lines index into the list.
  ASSERT_GE(ctl_.sent.size(), 3u);
  EXPECT_EQ(ctl_.sent[0], "vyq 0");
  // With the counts left in place the word would have been 1 + (2 << 8) + (1 << 16) = 66049.
  EXPECT_EQ(ctl_.sent[1], "vyq 1");  // the mimic count alone: servo and stepper were cleared
  EXPECT_EQ(ctl_.sent[2], "aux 0");
}

TEST_F(HardwareStartTest, EngagementDownloadsPositionsFlagsAndEngages) {
  // Every flag starts at 1, so a flag sent as 0 must have been cleared by the engagement itself.
  storage::settings_state().config.jobflags.flags.fill(1);
  ctl_.engage_status = 3;
  engage_axes();
  const auto& sent = ctl_.sent;
  // Gives the place of the first matching request, or the length of the list when there is none. A
  // request that was not sent therefore fails as the left side of a "less than" check.
  auto at = [&](const std::string& s) { return std::find(sent.begin(), sent.end(), s) - sent.begin(); };
  // Soft axes are sent and set at their Zero At; the rest are inactive.
  EXPECT_LT(at("axis_record 0 send"), at("position 0 0"));
  EXPECT_LT(at("axis_record 2 send"), at("position 2 1"));
  EXPECT_LT(at("active 3 0"), at("position 3 1.5"));
  // Run-time flags cleared, flag 28 without a model that keeps it; 0..34 sent.
  EXPECT_EQ(ctl_.count("flag "), 35);
  EXPECT_NE(at("flag 1 1"), static_cast<long>(sent.size()));
  for (const char* f : {"flag 2 0", "flag 10 0", "flag 28 0", "flag 31 0", "flag 34 1"}) EXPECT_LT(at(f), at("engage")) << f;
  EXPECT_LT(at("hhb_speed 0.35"), at("engage"));
  // Soft axes beyond the shown ones are marked.
  EXPECT_LT(at("active 2 1"), at("engage"));
  EXPECT_TRUE(boxes_.has("error:Failed to engage the axes - code 3\n"));
}

// The job flag is held to 0..2, so 7 is sent as 2 and -3 as 0. With the setting off, a flag of 2
// is still sent as 0.
TEST_F(HardwareStartTest, CraneTrackingIsJobFlagTwelveClampedAndNoneWithoutTheSetting) {
  struct Case {
    bool crane_tracking;
    std::int32_t flag;
    int sent;
  };
  for (const Case c : {Case{true, 1, 1}, Case{true, 2, 2}, Case{true, 7, 2}, Case{true, -3, 0}, Case{false, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.flag) + (c.crane_tracking ? " on" : " off"));
    storage::main_settings().CraneTracking = c.crane_tracking;
    storage::settings_state().config.jobflags.flags[12] = c.flag;
    // Starts outside the valid range, so a service that was not called can't pass for a sent 0.
    int got = -1;
    hardware_services().send_move_settings = [&got](const MoveStartSettings& m) { got = m.crane_tracking; };
    engage_axes();
    EXPECT_EQ(got, c.sent);
  }
}

TEST_F(HardwareStartTest, AfterAHotBootEachAxisTakesTheEngagedStateTheControllerHolds) {
  // Set by hand, so the engagement takes its hot boot path without start_hardware having run.
  startup_state().hot_boot.hotboot_is = 1;
  ctl_.status1 = {1, 0, 3, 2};  // bit 0: the controller holds the axis engaged
  std::map<int, bool> engaged;
  hardware_services().set_axis_engaged = [&engaged](int axis, bool on) { engaged[axis] = on; };
  engage_axes();
  // Only bit 0 counts: 3 has it and reads as engaged, while 2 is not zero but reads as released.
  EXPECT_EQ(engaged, (std::map<int, bool>{{0, true}, {1, false}, {2, true}, {3, false}}));
  // Read back, never set: the rig kept its positions.
  EXPECT_EQ(ctl_.count("position "), 0);
}

// The cases run in order on one last-positions table. The first replaces the nines with 1, 2, 3;
// the others must leave those values alone, because their file does not match the three configured
// axes or is too short.
TEST_F(HardwareStartTest, RestoreOfferAfterAnUncleanStop) {
  storage::MainSettings& s = storage::main_settings();
  s.Hardware = 1;
  last_positions() = {9, 9, 9};
  struct Case {
    std::int32_t count;
    std::vector<float> values;
    bool asked;
    std::vector<std::string> restored;
    std::vector<float> last_after;
  };
  const std::vector<Case> cases = {
      {3, {1, 2, 3}, true, {"position 0 1", "position 1 2", "position 2 3"}, {1, 2, 3}},
      // More axes than configured: the line, the question, the covered axes only.
      {5, {4, 5, 6, 7, 8}, true, {"position 0 4", "position 1 5", "position 2 6"}, {1, 2, 3}},
      {2, {6, 7}, true, {"position 0 6", "position 1 7"}, {1, 2, 3}},
      // Fewer values than its count: nothing taken over, no question.
      {3, {1}, false, {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count * 10 + static_cast<int>(c.values.size()));
    boxes_.shown.clear();
    // Cleared so that a round without a question does not run the answer of the round before.
    boxes_.yes = nullptr;
    ctl_.sent.clear();
    write_log(PositionsLog::Positions, c.count, c.values);
    // Written anew each round to show that the offer removes the transport log whichever way the
    // positions log turns out.
    write_log(PositionsLog::Transport, 1, {0});
    offer_restore_positions();
    EXPECT_EQ(boxes_.has("confirm:The system was not shut down properly.\n\nDo you wish to zero the rig at the "
                         "last\nrecorded positions?"),
              c.asked);
    // The position requests come from the answer, not from the offer itself. With five values in
    // the file and three axes, yes sends the first three and leaves the table as it was.
    if (boxes_.yes) boxes_.yes();
    EXPECT_EQ(ctl_.sent, c.restored);
    EXPECT_EQ(last_positions(), c.last_after);
    EXPECT_FALSE(std::filesystem::exists(positions_log_path(PositionsLog::Transport)));
  }
  EXPECT_TRUE(logged("Did not read file as it has 5 axes and I have 3 axes\n"));
  EXPECT_TRUE(logged("Could not read positions from file even though it exists\n"));
}

// Without hardware a network-direct rig is offered its transport positions;
// the log is used up either way.
TEST_F(HardwareStartTest, TransportOfferOnANetworkDirectRig) {
  storage::MainSettings& s = storage::main_settings();
  s.Hardware = 0;
  s.NetworkDirect = 1;
  // These sevens differ from the transport values, so positions taken from the wrong log would
  // show in the requests.
  write_log(PositionsLog::Positions, 3, {7, 7, 7});  // read only with hardware
  write_log(PositionsLog::Transport, 3, {1, 2, 3});
  offer_restore_positions();
  EXPECT_FALSE(boxes_.has("confirm:The system was not shut down properly.\n\nDo you wish to zero the rig at the "
                          "last\nrecorded positions?"));
  // Must hold before the answer is called: the callback is set only by a confirm window.
  ASSERT_TRUE(boxes_.has("confirm:The system was moved to a transport position.\n\nDo you wish to zero the rig at "
                         "the transport positions?"));
  ASSERT_TRUE(boxes_.yes);
  boxes_.yes();
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"position 0 1", "position 1 2", "position 2 3"}));
  EXPECT_TRUE(boxes_.has("inform:Axes have now been positioned at their transport position"));
  EXPECT_FALSE(std::filesystem::exists(positions_log_path(PositionsLog::Transport)));
}

TEST_F(HardwareStartTest, ProgressWaitIsAHundredSteps) {
  progress_wait("Waiting for the VYQ Ethernet to come to life", 5000);
  EXPECT_EQ(steps_, 100);
  // The total is shared out evenly: 5000 ms over 100 steps is 50 ms each.
  EXPECT_EQ(slept_, std::vector<int>(100, 50));
}

}  // namespace
}  // namespace tavix::shell
