#include "operator/shell/poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "common/blank.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll_vtr.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/shell_test_support.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "testing/temp_dir.h"

namespace tavix::shell {
namespace {

constexpr int kAxes = 4;

class PollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 100, 100}, 0, "Main", ui::WindowKind::Main));
    reset_poll_state();
    reset_poll_services();
    reset_hhb_state();
    reset_hhb_services();
    reset_startup_state();
    reset_messages();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = kAxes;
    startup_state().derived.hard_axis_count = kAxes;
    compile_goto_positions(kAxes);
    storage::set_home_folder(home_.path().string() + "/");
    set_log_verbosity(40);
    PollServices& s = poll_services();
    s.job_status = [this] { return job_status_; };
    s.set_job_status = [this](int v) { job_status_ = v; };
    s.start_status_timer = [this] { ++status_timers_; };
    s.show_axes_died = [this](int kind) { events_.push_back("axes died " + std::to_string(kind)); };
    s.close_axes_died = [this] { events_.push_back("axes recovered"); };
    s.sleep_ms = [this](int ms) { slept_ms_ += ms; };
    hhb_services().add_line = [this] { ++lines_added_; };
  }
  void TearDown() override {
    reset_poll_services();
    reset_hhb_services();
    set_log_verbosity(0);
  }
  bool logged(const std::string& text) const {
    return std::any_of(log_.lines.begin(), log_.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  int logged_count(const std::string& text) const {
    return static_cast<int>(std::count_if(log_.lines.begin(), log_.lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  ui::Window main_;
  tavix::testing::TempDir home_;
  testing::RecordingController ctl_;
  RecordingLog log_;
  int job_status_ = 0;
  int status_timers_ = 0;
  int lines_added_ = 0;
  int slept_ms_ = 0;
  std::vector<std::string> events_;
};

TEST_F(PollTest, TwelveBoxKeysAPollTheThirteenthNextAndEveryPollRearmsTheTimer) {
  for (int i = 0; i < 13; ++i) ctl_.keys.push_back(9);  // 9 appends a waypoint line
  kyb_poll(main_);
  EXPECT_EQ(lines_added_, 12);
  EXPECT_TRUE(main_.timer_active(TIMER_KYB));
  kyb_poll(main_);
  EXPECT_EQ(lines_added_, 13);
  EXPECT_EQ(poll_state().polls, 2);
}

TEST_F(PollTest, AKeyReadWhileTheBoxSetupPageHoldsTheKeysIsLost) {
  bool routed = false;
  poll_services().hhb_keys_routed = [&] { return routed; };
  ctl_.keys = {9};
  kyb_poll(main_);
  routed = true;
  kyb_poll(main_);
  EXPECT_EQ(lines_added_, 0);
  EXPECT_TRUE(ctl_.keys.empty());
}

TEST_F(PollTest, AHeldJogKeyFromThePressOnlyQueueStartsNothing) {
  ctl_.keys = {68, 89, 9};
  kyb_poll(main_);
  EXPECT_EQ(ctl_.count("jog"), 0);
  EXPECT_EQ(lines_added_, 1);
  EXPECT_TRUE(logged("Hand held box key 68 needs its release"));
}

TEST_F(PollTest, AControllerWithoutTheBoxKeyQueueIsAskedForKeysOnce) {
  ctl_.key_status = kNotBuilt;
  for (int i = 0; i < 3; ++i) kyb_poll(main_);
  EXPECT_EQ(ctl_.key_requests, 1);
  EXPECT_EQ(poll_state().polls, 3);
  // Any other failure of a key request is asked again next time.
  reset_poll_state();
  ctl_.key_requests = 0;
  ctl_.key_status = 54;
  for (int i = 0; i < 3; ++i) kyb_poll(main_);
  EXPECT_EQ(ctl_.key_requests, 3);
}

// A controller whose replies take a few ticks: the pass goes on at the next
// tick, and nothing is done with its values until they are all in.
struct SlowController : testing::RecordingController {
  int waits = 0;
  bool poll_reads(PollRead& r, AxisReadings& readings, std::array<float, kCartValues>& cart,
                  std::array<float, kNotionalValues>& notional, std::array<float, kRunInfoValues>& info) override {
    if (waits > 0) {
      --waits;
      return false;
    }
    return RecordingController::poll_reads(r, readings, cart, notional, info);
  }
};

TEST_F(PollTest, APassWhoseRepliesAreAwaitedRearmsTheTimerAndActsOnceTheyCome) {
  SlowController slow;
  slow.waits = 2;
  slow.keys = {9};
  slow.run_state_info = 5;
  for (int tick = 0; tick < 2; ++tick) {
    main_.kill_timer(TIMER_KYB);
    kyb_poll(main_);
    EXPECT_TRUE(main_.timer_active(TIMER_KYB));
    EXPECT_EQ(lines_added_, 0);
    EXPECT_EQ(status_timers_, 0);
  }
  EXPECT_EQ(poll_state().polls, 0);
  kyb_poll(main_);
  EXPECT_EQ(lines_added_, 1);
  EXPECT_EQ(poll_state().last_run_status, 5);
  EXPECT_EQ(status_timers_, 1);  // the watchdog saw the run state
  EXPECT_EQ(poll_state().polls, 1);
}

TEST_F(PollTest, LinkHealthCountsFailuresAndReportsAtTheTenth) {
  struct Case {
    int status, failures;
    std::vector<std::string> events;
    const char* line;
  };
  const std::vector<Case> cases = {
      {25, 9, {}, "Axes had failed, but seem to be better now 9"},
      {25, 10, {"axes died 1", "axes recovered"}, "The axes have recovered"},
      {70, 12, {"axes died 2", "axes recovered"}, "Axes had failed, but seem to be better now 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status * 100 + c.failures);
    events_.clear();
    log_.lines.clear();
    ctl_.readings_status = c.status;
    for (int i = 0; i < c.failures; ++i) kyb_poll(main_);
    EXPECT_EQ(poll_state().axes_failure_count, c.failures);
    ctl_.readings_status = 0;
    kyb_poll(main_);
    EXPECT_EQ(events_, c.events);
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(poll_state().axes_failure_count, 0);
    EXPECT_EQ(logged_count("The axes appear to have died"), c.failures >= 10 ? 1 : 0);
  }
}

TEST_F(PollTest, NetworkFailureNamesTheFailedBoardsWithoutRunningOverItsText) {
  const std::string tail = "\n  This message will disappear if the fault self corrects. ";
  NodeStates none;
  EXPECT_EQ(network_failure_text(none), "Network failure to Node                  " + tail);
  NodeStates all;
  all.vyq_failed = true;
  all.node_failed.fill(true);
  EXPECT_EQ(network_failure_text(all), "Network failure to Node VYQ 1 2 3 4 5 6 7 8 " + tail);

  storage::main_settings().NetworkDirect = 1;
  std::vector<std::string> shown;
  PollServices& s = poll_services();
  NodeStates some;
  some.node_failed[2] = true;
  s.network_direct_poll = [&](int, NodeStates& out) {
    out = some;
    return true;
  };
  s.show_network_died = [&](const std::string& t) { shown.push_back("show " + t.substr(0, 30)); };
  s.network_died_visible = [] { return true; };
  s.set_network_died_text = [&](const std::string& t) { shown.push_back("text " + t.substr(0, 30)); };
  s.close_network_died = [&] { shown.push_back("close"); };
  ctl_.readings_status = kLinkNodeFailed;
  kyb_poll(main_);
  kyb_poll(main_);
  ctl_.readings_status = 0;
  kyb_poll(main_);
  EXPECT_EQ(shown, (std::vector<std::string>{"show Network failure to Node 3     ", "text Network failure to Node 3     ",
                                             "close"}));
  EXPECT_TRUE(logged("The network has recovered\n"));
}

TEST_F(PollTest, WatchdogActsOnceWhenTheControllerRunsOnItsOwn) {
  ctl_.run_state_info = 4;
  kyb_poll(main_);
  kyb_poll(main_);
  EXPECT_EQ(logged_count("Tavix is not in a run state, but root is in state 4 - "), 1);
  EXPECT_EQ(job_status_, 1);
  EXPECT_EQ(status_timers_, 1);
  // Without a run monitor the poll arms the run monitor's timer itself.
  job_status_ = 0;
  poll_services().start_status_timer = nullptr;
  ctl_.run_state_info = 61;
  kyb_poll(main_);
  EXPECT_TRUE(logged("Tavix is not in a run state, but root is in state 61 press stop\n"));
  EXPECT_TRUE(main_.timer_active(TIMER_RUN_STATUS));
}

TEST_F(PollTest, PositionsLogEveryHundredthPollOfSoftAxesAndNotWhileLinksFail) {
  ctl_.positions = {1.5f, -2.0f, 3.25f, 0.0f};
  startup_state().derived.hard_axis_count = kAxes + 2;  // readings beyond the soft axes stay out
  for (int i = 0; i < 99; ++i) kyb_poll(main_);
  EXPECT_FALSE(std::filesystem::exists(positions_log_path(PositionsLog::Positions)));
  kyb_poll(main_);
  StoredPositions log = read_positions_log(PositionsLog::Positions);
  ASSERT_TRUE(log.count);
  EXPECT_EQ(*log.count, kAxes);
  EXPECT_EQ(log.positions, (std::vector<float>{1.5f, -2.0f, 3.25f, 0.0f}));

  ASSERT_TRUE(delete_positions_log(PositionsLog::Positions));
  ctl_.readings_status = 25;
  for (int i = 0; i < 100; ++i) kyb_poll(main_);
  EXPECT_FALSE(std::filesystem::exists(positions_log_path(PositionsLog::Positions)));

  // A read that fails without the links being counted dead keeps the last
  // good log: its readings are not this poll's.
  ctl_.readings_status = 0;
  for (int i = 0; i < 100; ++i) kyb_poll(main_);
  ASSERT_TRUE(std::filesystem::exists(positions_log_path(PositionsLog::Positions)));
  ctl_.positions = {9.0f, 9.0f, 9.0f, 9.0f};
  ctl_.readings_status = 28;
  for (int i = 0; i < 100; ++i) kyb_poll(main_);
  EXPECT_EQ(read_positions_log(PositionsLog::Positions).positions, (std::vector<float>{1.5f, -2.0f, 3.25f, 0.0f}));
}

TEST_F(PollTest, ReadoutsWriteOnChangeWithTheColourOfTheirState) {
  std::vector<std::string> writes;
  PollServices& s = poll_services();
  s.readout_shown = [](int axis) { return axis < 3; };
  s.readout_velocity = [](int axis) { return axis == 2; };
  s.set_readout = [&](int axis, const std::string& text, std::uint32_t colour) {
    char c[16];
    std::snprintf(c, sizeof c, "%06X", colour);
    writes.push_back(std::to_string(axis) + "[" + text + "]" + c);
  };
  ctl_.positions = {1.5f, blank_float(), 7.0f};
  ctl_.status1 = {1, 1, 0};
  kyb_poll(main_);
  kyb_poll(main_);  // nothing changed: only the blank readout is written again
  EXPECT_EQ(writes, (std::vector<std::string>{"0[    1.500]000000", "1[]000000", "2[    0.000]7DB1FF", "1[]000000"}));
  writes.clear();
  ctl_.status1 = {0, 1, 1};  // axis 0 trips, axis 2 resets
  kyb_poll(main_);
  EXPECT_EQ(writes, (std::vector<std::string>{"0[    1.500]FFFFFF", "1[]000000", "2[    0.000]0014C8"}));
}

TEST_F(PollTest, ATripDuringAMoveStopsItWhenTheAxisSaysSo) {
  struct Case {
    bool limit_stop;
    int run_state;
    const char* box;
    int stops;
  };
  for (const Case& c : {Case{true, 6, "Error:     Move Stopped  \n  Axis Tilt has tripped out", 1},
                        Case{false, 7, "Error:    Axis Tilt has tripped out", 0}, Case{true, 1, nullptr, 0}}) {
    SCOPED_TRACE(c.run_state);
    reset_poll_state();
    ctl_.sent.clear();
    log_.lines.clear();
    storage::main_settings().LimitStop = true;
    axis_tables().names[1] = "Tilt";
    axis_tables().records[1].limit_stop = c.limit_stop ? 1 : 0;
    ctl_.active = {1, 0, 1, 1};
    ctl_.run_state_info = static_cast<float>(c.run_state);  // the run state the pass read
    ctl_.status1 = {1, 1, 1, 1};
    kyb_poll(main_);  // every axis engaged
    ctl_.status1 = {1, 0, 1, 1};
    kyb_poll(main_);
    kyb_poll(main_);  // reported once: the flag is remembered
    // The window shows once (its text is also logged beside it).
    EXPECT_EQ(logged_count("Error: "), c.box ? 1 : 0);
    if (c.box) {
      EXPECT_TRUE(logged(c.box));
    }
    EXPECT_EQ(ctl_.count("operator_stop"), c.stops);
    EXPECT_EQ(ctl_.count("run_state"), 0);  // no request of its own for a trip
  }
}

// The poll's first look at an axis is no trip, whatever the run state: the
// hard axes past the configured ones (no name, never engaged) and an axis
// still off when a run began before the first poll. Nor is an axis coming
// on. Once seen engaged, an axis that drops out trips; one without a name
// is told by its number.
TEST_F(PollTest, AnAxisOffAtTheFirstLookHasNotTrippedOut) {
  constexpr int kHardAxes = 6;
  startup_state().derived.hard_axis_count = kHardAxes;
  compile_goto_positions(kHardAxes);
  // Only the soft axes get names from the axis file.
  axis_tables().names[4] = axis_tables().names[5] = "";
  axis_tables().names[2] = "Lift";
  ctl_.active = {0, 0, 0, 0, 0, 0};
  ctl_.run_state_info = 6;  // prerolling
  ctl_.status1 = {1, 1, 0, 1, 0, 0};
  kyb_poll(main_);
  kyb_poll(main_);
  EXPECT_EQ(logged_count("tripped out"), 0);

  // Coming on during the run is no trip either.
  ctl_.status1 = {1, 1, 1, 1, 1, 0};  // the lift and the fifth axis come on
  kyb_poll(main_);
  EXPECT_EQ(logged_count("tripped out"), 0);
  ctl_.status1 = {1, 1, 0, 1, 0, 0};  // and drop out again
  kyb_poll(main_);
  // Each window once, its text logged beside it.
  EXPECT_EQ(logged_count("Error: "), 2);
  EXPECT_TRUE(logged("Axis Lift has tripped out"));
  EXPECT_TRUE(logged("Axis 5 has tripped out"));
}

TEST_F(PollTest, StopAndWait) {
  struct Case {
    std::deque<std::int16_t> states;
    bool result;
    int stops;
    int slept_ms;
  };
  const std::vector<Case> cases = {
      {{1}, true, 0, 0},           // idle: no stop sent
      {{7, 7, 7, 1}, true, 1, 20},  // stopped on the third look
      {{5}, false, 1, 1000},       // never idle: gives up after 100 x 10 ms
  };
  for (const Case& c : cases) {
    ctl_.sent.clear();
    ctl_.run_states = c.states;
    slept_ms_ = 0;
    job_status_ = 3;
    EXPECT_EQ(stop_and_wait(), c.result);
    EXPECT_EQ(ctl_.count("stop"), c.stops);
    EXPECT_EQ(slept_ms_, c.slept_ms);
    EXPECT_EQ(job_status_, c.result ? 0 : 3);
  }
  EXPECT_TRUE(logged("Took unexpectedly more than 1 second to stop\n"));
}

TEST_F(PollTest, VtrStatusSwitchesTheSyncAndShowsTheVtrsTrouble) {
  struct Case {
    int mode, result;
    std::vector<std::string> sent;
    const char* box;
  };
  const std::vector<Case> cases = {
      // Record and Play switch the recorder on; Off switches it off.
      {1, 0, {"vtr_edit 1", "video_sync 2"}, nullptr},
      {2, 0, {"vtr_edit 1", "video_sync 0", "video_sync 2"}, nullptr},
      {1, 28, {"vtr_edit 1"}, "Error:  VTR is not responding"},
      {2, 43, {"vtr_edit 1"}, "Error:  VTR is in Local"},
      {0, 0, {"vtr_edit 0", "video_sync 0"}, nullptr},
      {0, 43, {"vtr_edit 0", "video_sync 0"}, "Error:  VTR is in Local"},
  };
  for (const Case& c : cases) {
    ctl_.sent.clear();
    log_.lines.clear();
    ctl_.vtr_result = c.result;
    EXPECT_EQ(show_vtr_status(c.mode), c.result);
    EXPECT_EQ(ctl_.sent, c.sent);
    if (c.box) {
      EXPECT_TRUE(logged(c.box)) << c.box;
    }
  }
}

// A recorder the poll reads: its answers scripted, what the step did to the
// VTR controls recorded.
struct ScriptedVtr : VtrPollPort {
  bool on = true;
  std::deque<int> statuses;  // one a read; 0 when none are left
  std::int32_t tape = 0;
  int reads = 0, switched_off = 0;
  std::vector<std::int32_t> shown;
  bool vtr_on() override { return on; }
  int current_timecode(std::int32_t& frames) override {
    ++reads;
    const int status = statuses.empty() ? 0 : statuses.front();
    if (!statuses.empty()) statuses.pop_front();
    if (status == 0) frames = tape;
    return status;
  }
  void switch_vtr_off() override {
    ++switched_off;
    on = false;
  }
  void show_vtr_timecode(std::int32_t frames) override { shown.push_back(frames); }
};

TEST_F(PollTest, TheVtrStepReadsTheTapeOnlyWhileTheVtrIsOnAndNoRunIsFollowed) {
  storage::main_settings().VTRs = 1;
  ScriptedVtr vtr;
  vtr.tape = 250;
  const struct {
    const char* why;
    int link_status, vtrs, job_status;
    bool on;
    int reads;
  } cases[] = {
      {"all clear", 0, 1, 0, true, 1},
      {"link failed", kLinkBoardDead, 1, 0, true, 0},
      {"no VTRs configured", 0, 0, 0, true, 0},
      {"a run is followed", 0, 1, 1, true, 0},
      {"VTR Off", 0, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    vtr.reads = 0;
    vtr.on = c.on;
    storage::main_settings().VTRs = c.vtrs;
    job_status_ = c.job_status;
    vtr_poll_step(c.link_status, vtr);
    EXPECT_EQ(vtr.reads, c.reads) << c.why;
  }
  // The display is written when the time changes, not on every read.
  storage::main_settings().VTRs = 1;
  job_status_ = 0;
  vtr.on = true;
  vtr_poll_step(0, vtr);
  vtr.tape = 275;
  vtr_poll_step(0, vtr);
  EXPECT_EQ(vtr.shown, (std::vector<std::int32_t>{250, 275}));
}

TEST_F(PollTest, FiveFailedVtrReadsInARowSwitchTheVtrOff) {
  storage::main_settings().VTRs = 1;
  ScriptedVtr vtr;
  // Four failures, a good read (the count starts again), then five more.
  vtr.statuses = {28, 28, 28, 28, 0, 28, 28, 28, 28, 28};
  for (int i = 0; i < 9; ++i) vtr_poll_step(0, vtr);
  EXPECT_EQ(vtr.switched_off, 0);
  EXPECT_TRUE(ctl_.sent.empty());
  vtr_poll_step(0, vtr);
  EXPECT_EQ(vtr.switched_off, 1);
  EXPECT_EQ(logged_count("Switching off the VTR in KYB as it has errored 5 times\n"), 1);
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"vtr_edit 0", "video_sync 0"}));
  EXPECT_EQ(poll_state().vtr_error_count, 0);
  // Off, it is not asked again; a failed read showed nothing.
  vtr_poll_step(0, vtr);
  EXPECT_EQ(vtr.reads, 10);
  EXPECT_EQ(vtr.shown, (std::vector<std::int32_t>{0}));
}

TEST_F(PollTest, ShootIfReadyPressesShootOnlyWhenReadyToShoot) {
  std::vector<std::string> pressed;
  hhb_services().press_run_bar = [&](const std::string& label) { pressed.push_back(label); };
  poll_state().last_run_status = 3;
  shoot_if_ready();
  poll_state().last_run_status = 4;
  shoot_if_ready();
  EXPECT_EQ(pressed, std::vector<std::string>{"SHOOT"});
}

TEST(CartAxisControl, ByAxisAndMode) {
  // Rows: axes 0..8; columns: modes 1..8.
  const std::vector<std::string> expected = {
      "11111111", "11111111", "11111111", "10101010", "10000000", "10000000", "01111111", "01111111", "00000000",
  };
  for (int axis = 0; axis < 9; ++axis) {
    std::string row;
    for (int mode = 1; mode <= 8; ++mode) row += is_cart_axis_controlled(axis, mode) ? '1' : '0';
    EXPECT_EQ(row, expected[static_cast<std::size_t>(axis)]) << "axis " << axis;
  }
}

}  // namespace
}  // namespace tavix::shell
