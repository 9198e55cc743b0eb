/*
 * Checks the onboard panel at two levels. The OnboardModel tests call the model functions directly
 * with tables of states, reports and expected buttons. The OnboardPanel tests open the real window
 * on recording links, click its buttons, write the nodes' reports into a record and call the tick
 * by hand. Packets and record changes land in one list, so the tests can check their order as well
 * as their content.
 */
#include "operator/remote/onboard_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

using B = OnboardButton;

// Lists the enabled buttons in enum order, separated by single spaces, so expected texts must
// follow that order too. kNames needs one entry per button, in the same order as OnboardButton.
std::string enabled_text(const OnboardModel& m) {
  static constexpr const char* kNames[] = {"LoadCont", "LoadStep", "Goto",     "Shoot", "Step",
                                           "Pause",    "Continue", "Stop",     "Exit"};
  std::string out;
  for (int b = 0; b < kOnboardButtons; ++b) {
    if (m.enabled[static_cast<std::size_t>(b)]) out += std::string(out.empty() ? "" : " ") + kNames[b];
  }
  return out;
}

// Every row of the nodes' status table, from the state a panel is in.
TEST(OnboardModel, TheNodesReportsMoveThePanelAsTheTableSays) {
  // One report: the state before it, the status and run kind fed in, and the state, text and
  // buttons expected after it.
  struct Row {
    int state;
    int status;
    int kind;
    int to;
    const char* text;
    const char* enabled;  // after the row, from a panel with only Stop and Pause on
  };
  const std::vector<Row> rows = {
      {kOnboardLoading, 21, 1, kOnboardReadyToGoto, "Ready to Goto", "Goto Pause Exit"},
      {kOnboardLoading, 22, 1, kOnboardReady, "Ready to Shoot", "Shoot Pause Exit"},
      {kOnboardLoading, 22, 2, kOnboardReady, "Ready to Step", "Step Pause Exit"},
      {kOnboardGoingTo, 41, 1, kOnboardReady, "Ready to Shoot", "Shoot Pause Exit"},
      {kOnboardGoingTo, 41, 2, kOnboardReady, "Ready to Step", "Step Pause Exit"},
      {kOnboardGoingTo, 42, 1, kOnboardStopped, "Stopped", "Pause Exit"},
      {kOnboardRunning, '=', 1, kOnboardCompleted, "Completed", "Exit"},
      {kOnboardRunning, '>', 1, kOnboardStopped, "Stopped", "Exit"},
      {kOnboardRunning, '?', 2, kOnboardPaused, "Paused", "Continue Exit"},
      {kOnboardGoingTo, 22, 1, kOnboardGoingTo, "was", "Pause Stop"},  // not this state's report
  };
  for (const Row& r : rows) {
    // A default model has all buttons off, unlike one from onboard_opened, so buttons a row turns
    // on stand out. Pause stays listed in the Loading and GoingTo rows because those reports do
    // not name it.
    OnboardModel m;
    m.state = r.state;
    m.status = "was";
    m.enabled[kBtnStop] = m.enabled[kBtnPause] = true;
    OnboardPacket ack{};
    ASSERT_TRUE(onboard_tick(m, r.status, 0, r.kind, ack)) << r.state << "/" << r.status;
    EXPECT_EQ(m.state, r.to) << r.state << "/" << r.status;
    EXPECT_EQ(m.status, r.text) << r.state << "/" << r.status;
    EXPECT_EQ(enabled_text(m), r.enabled) << r.state << "/" << r.status;
    // Compares the whole packet, so stray bytes fail too. The last row is included: its report
    // does not fit the state, yet it is acknowledged.
    EXPECT_EQ(ack, onboard_packet('4', r.status)) << "every status is acknowledged";
  }
  // Nothing reported: nothing happens, nothing is sent.
  OnboardModel m = onboard_opened(0);
  OnboardPacket ack{};
  EXPECT_FALSE(onboard_tick(m, 0, 0, 1, ack));
  // A frame without a status is cleared but not acknowledged.
  m.state = kOnboardRunning;
  EXPECT_TRUE(onboard_tick(m, 0, 12, 1, ack));
  EXPECT_EQ(ack[0], 0);
  EXPECT_EQ(m.state, kOnboardRunning);
}

// Each button is pressed on a fresh panel, where only Stop is off. Goto, for instance, turns off
// itself and Exit and turns on Stop, so the other six stay listed. Pressing Stop changes neither
// state nor text.
TEST(OnboardModel, ButtonsSetTheirStateAndSendTheirLetter) {
  struct Row {
    B button;
    char letter;
    int state;
    const char* text;
    const char* enabled;
  };
  const std::vector<Row> rows = {
      {kBtnGoto, '8', kOnboardGoingTo, "Going to Position", "LoadCont LoadStep Shoot Step Pause Continue Stop"},
      {kBtnShoot, '5', kOnboardRunning, "Shooting", "LoadCont LoadStep Goto Step Pause Continue Stop"},
      {kBtnStep, '6', kOnboardRunning, "Stepping", "LoadCont LoadStep Goto Shoot Pause Continue Stop"},
      {kBtnPause, '9', kOnboardPaused, "Paused", "LoadCont LoadStep Goto Shoot Step Continue Exit"},
      {kBtnContinue, ':', kOnboardRunning, "Stepping", "LoadCont LoadStep Goto Shoot Step Pause Stop"},
      {kBtnStop, '7', kOnboardIdle, "Remote Mode", "LoadCont LoadStep Goto Shoot Step Pause Continue Exit"},
  };
  for (const Row& r : rows) {
    OnboardModel m = onboard_opened(0);
    EXPECT_EQ(onboard_press(m, r.button, 1), r.letter);
    EXPECT_EQ(m.state, r.state) << r.letter;
    EXPECT_EQ(m.status, r.text) << r.letter;
    EXPECT_EQ(enabled_text(m), r.enabled) << r.letter;
  }
  EXPECT_TRUE(onboard_nodes_moving(kOnboardGoingTo));
  EXPECT_TRUE(onboard_nodes_moving(kOnboardRunning));
  EXPECT_TRUE(onboard_nodes_moving(kOnboardPaused));
  // The seven remaining states, given by number.
  for (int s : {10, 20, 30, 50, 70, 80, 100}) EXPECT_FALSE(onboard_nodes_moving(s)) << s;
}

TEST(OnboardModel, PacketsAreBuiltFromZeros) {
  OnboardPacket ack{};
  ack[0] = '4';
  ack[1] = 1;
  ack[2] = 0x3D;  // status '=' acknowledged
  EXPECT_EQ(onboard_packet('4', '='), ack);
  OnboardPacket go{};
  go[0] = '8';
  go[1] = 1;
  // 500 is 0x01F4, stored low byte first.
  go[4] = 0xF4;  // 10 s x 50 = 500
  go[5] = 0x01;
  EXPECT_EQ(onboard_packet('8', 0, 500), go);
  // A packet after another carries nothing of it.
  (void)onboard_packet('8', 0x7FFF, 0x7FFFFFFF);
  const OnboardPacket stop = onboard_packet('7');
  // Starts at 2, since bytes 0 and 1 hold the letter and the node.
  for (std::size_t i = 2; i < stop.size(); ++i) EXPECT_EQ(stop[i], 0) << i;
}

// Status 0 stands for a run still in progress; there the run kind decides between "Shooting" and
// "Stepping".
TEST(OnboardModel, AnOpeningOfItsOwnFollowsWhatTheNodesSay) {
  for (auto [status, kind, state, text] : std::vector<std::tuple<int, int, int, std::string>>{
           {'=', 1, kOnboardCompleted, "Completed"},
           {'>', 1, kOnboardStopped, "Stopped"},
           {0, 1, kOnboardRunning, "Shooting"},
           {0, 2, kOnboardRunning, "Stepping"}}) {
    OnboardModel m = onboard_opened(0);
    onboard_auto_opened(m, status, kind);
    EXPECT_EQ(m.state, state);
    EXPECT_EQ(m.status, text);
    EXPECT_TRUE(m.active);
    EXPECT_FALSE(m.enabled[kBtnLoadCont]);
    EXPECT_FALSE(m.enabled[kBtnLoadStep]);
  }
}

// The panel as a window, on recording links.
class OnboardPanel : public ::testing::Test {
 protected:
  // Puts a recording link in place of each controller call. They succeed by default, and a test
  // changes a member or a service to make one fail.
  void SetUp() override {
    ui::ensure_application();
    record.fill(0);
    OnboardLinks& l = onboard_links();
    // Only the letter goes into `sent`, next to the "record" entries; `packets` keeps the full
    // bytes for closer checks.
    l.send_packet = [this](const OnboardPacket& p) {
      sent.push_back(std::string(1, static_cast<char>(p[0])));
      packets.push_back(p);
      return 0;
    };
    l.send_record = [this](const std::function<void(nwd::Record&)>& change) {
      // The change is applied to the fixture's own record, so clearing by the tick shows up in
      // what the panel reads next.
      change(record);
      sent.push_back("record");
      return 0;
    };
    l.record = [this] { return record; };
    l.prepare = [this] { return prepare_result; };
    l.run_engine = [] { return 0; };
    l.generate = [](int, int& out) {
      // Any non-zero interval will do: 0 would make the panel treat the load as failed.
      out = 40;
      return 0;
    };
    // Has a fraction on purpose: the packet must carry 10 x 50 = 500, not 535.
    l.goto_time_secs = [] { return 10.7f; };
    l.start_frame = [](int direction) { return direction == 0 ? 5 : 95; };
  }
  void TearDown() override {
    // The panel goes first, while the links still work. They are global and their lambdas capture
    // this fixture, so they must be emptied before it is gone.
    close_remote_panel();
    onboard_links() = OnboardLinks{};
    onboard_services() = OnboardServices{};
  }
  static void click(OnboardButton b) {
    ui::Window* w = remote_panel_button(b);
    ASSERT_NE(w, nullptr);
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
  }
  static OnboardProbe probe() {
    OnboardProbe p;
    EXPECT_TRUE(remote_panel_probe(p));
    return p;
  }
  nwd::Record record{};
  std::vector<std::string> sent;
  std::vector<OnboardPacket> packets;
  int prepare_result = 0;
};

TEST_F(OnboardPanel, OpensOnTheMoveStartAndShowsTheDirectionAgain) {
  remote_panel_open(0);
  EXPECT_EQ(probe().title, "Remote Mode      Forward Run");
  EXPECT_EQ(nwd::i32(record, nwd::onboard_frame), 5);
  EXPECT_FALSE(probe().enabled[kBtnStop]);
  EXPECT_EQ(probe().status, "Remote Mode");
  // The panel is still open here, so this takes the reuse path: the title and the recorded frame
  // change in the same window.
  remote_panel_open(1);
  EXPECT_EQ(probe().title, "Remote Mode      Back run");
  EXPECT_EQ(nwd::i32(record, nwd::onboard_frame), 95);
}

TEST_F(OnboardPanel, LoadContShootAndTheNodesReportsWithRealClicks) {
  remote_panel_open(0);
  click(kBtnLoadCont);
  EXPECT_EQ(record[nwd::onboard_run_kind], 1);
  EXPECT_EQ(probe().status, "Loading");
  EXPECT_TRUE(probe().enabled[kBtnStop]);
  EXPECT_FALSE(probe().enabled[kBtnExit]);
  // The nodes are loaded: the tick takes it, acknowledges and clears it.
  nwd::put32(record, nwd::remote_status, kNodesLoaded);
  // Drops the entries from opening and loading, so the next check sees only what the tick sends.
  sent.clear();
  remote_panel_tick();
  EXPECT_EQ(probe().status, "Ready to Shoot");
  // The order matters: the acknowledgement first, then the clearing of the record.
  EXPECT_EQ(sent, (std::vector<std::string>{"4", "record"}));
  EXPECT_EQ(nwd::i32(record, nwd::remote_status), 0);
  click(kBtnGoto);
  ASSERT_EQ(packets.back()[0], '8');
  EXPECT_EQ(load_i32le(&packets.back()[4]), 500) << "the go-to time, whole seconds x 50";
  // The go-to has put the panel in GoingTo, the state in which this report leads to Ready.
  nwd::put32(record, nwd::remote_status, kNodesAtPosition);
  remote_panel_tick();
  click(kBtnShoot);
  EXPECT_EQ(probe().status, "Shooting");
  // The panel is closed while the nodes shoot: they are stopped first.
  sent.clear();
  remote_panel_window()->close();
  EXPECT_EQ(remote_panel_window(), nullptr);
  ASSERT_FALSE(sent.empty());
  // The stop has to come before the record change that sets the frame to 0.
  EXPECT_EQ(sent.front(), "7");
  EXPECT_EQ(nwd::i32(record, nwd::onboard_frame), 0);
}

TEST_F(OnboardPanel, TheOperatorStopStopsTheNodesOnlyWhileTheyMoveAndEscapeReconnects) {
  remote_panel_open(0);
  onboard_stop_with_holder();
  // Opening has sent one "record" entry, and the operator stop must add no letter to it.
  EXPECT_TRUE(sent.empty() || sent.back() == "record") << "idle: nothing to stop";
  click(kBtnShoot);
  sent.clear();
  onboard_stop_with_holder();
  EXPECT_EQ(sent, std::vector<std::string>{"7"});
  // A closed panel in a state where nothing moves sends no stop.
  click(kBtnStop);
  // A stop leaves the panel in Running until the nodes report, so a completion is still accepted
  // here.
  nwd::put32(record, nwd::remote_status, kNodesCompleted);
  remote_panel_tick();
  EXPECT_EQ(probe().status, "Completed");
  sent.clear();
  remote_panel_window()->close();
  // Only the frame is cleared in the record; no "7" goes out.
  EXPECT_EQ(sent, std::vector<std::string>{"record"});
}

TEST_F(OnboardPanel, AFailedLoadAndAZeroTimingAreReported) {
  remote_panel_open(0);
  // A non-zero prepare result ends the load before the engine runs. Exit comes back, but the text
  // stays "Loading".
  prepare_result = 12;
  click(kBtnLoadCont);
  EXPECT_FALSE(probe().enabled[kBtnStop]);
  EXPECT_TRUE(probe().enabled[kBtnExit]);
  EXPECT_EQ(probe().status, "Loading");
  // The step load without its timing check: back to "Remote Mode", nothing loaded.
  close_remote_panel();
  // A new panel, so the buttons left by the failed load do not affect the second half.
  remote_panel_open(0);
  onboard_services().tlapse_check_timing = [] { return 0; };
  // Prepare would succeed now, so going back to "Remote Mode" is due to the timing check alone.
  prepare_result = 0;
  click(kBtnLoadStep);
  EXPECT_EQ(probe().status, "Remote Mode");
  EXPECT_TRUE(probe().enabled[kBtnLoadCont]);
  EXPECT_FALSE(probe().enabled[kBtnStop]);
}

}  // namespace
}  // namespace tavix::remote
