#include "operator/runcontrol/link_failure_windows.h"

#include <gtest/gtest.h>

#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_test_support.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/poll.h"
#include "operator/shell/startup.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

using link::testing::TcpPeer;

class LinkFailureWindowsTest : public link::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::WindowMetrics& m = widgets::window_metrics();
    m.screen_width = 1024;
    m.screen_height = 768;
    m.row_height = 23;
    storage::reset_settings_state();
    reset_link_failure_windows();
    shell::install_message_windows(&messages_);
    link_failure_services().end_program = [this](int code) { ended_.push_back(code); };
    link_failure_services().reboot_axis_pipe = [this](int pipe) {
      rebooted_.push_back(pipe);
      return 0;
    };
    link_failure_services().main_command = [this](int command) { commands_.push_back(command); };
  }
  void TearDown() override {
    reset_link_failure_windows();
    shell::install_message_windows(nullptr);
    ui::process_events();
    LinkTest::TearDown();
  }
  static widgets::CDialogWindow* pipe_window() { return link_failure_state().pipe_window; }
  static widgets::CDialogWindow* network_window() { return link_failure_state().network_window; }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
  }

  shell::DialogMessages messages_;
  std::vector<int> ended_, rebooted_, commands_;
};

TEST_F(LinkFailureWindowsTest, ASecondPipeReportOnlyRaisesTheOpenWindow) {
  storage::main_settings().Hardware = 4;
  show_pipe_died(1);
  widgets::CDialogWindow* w = pipe_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Main Axis Pipe Has Died");
  EXPECT_EQ(w->child(kFailureTextId)->text(), kPipeDiedText);

  show_pipe_died(2);
  EXPECT_EQ(pipe_window(), w);
  EXPECT_EQ(w->text(), "Main Axis Pipe Has Died");
  EXPECT_EQ(link_failure_state().pipe, 1);  // its buttons still act on the main pipe

  close_pipe_died();
  EXPECT_EQ(pipe_window(), nullptr);
  close_pipe_died();  // nothing open: nothing happens
  show_pipe_died(2);
  ASSERT_NE(pipe_window(), nullptr);
  EXPECT_EQ(pipe_window()->text(), "Auxiliary Axis Pipe Has Died");
}

TEST_F(LinkFailureWindowsTest, PipeButtonsOnlyWhenTheLinkHasPipes) {
  struct Case {
    int hardware;
    int rows;
    bool pipe_buttons;
  };
  for (const Case c : {Case{1, 6, false}, Case{4, 7, true}, Case{0, 7, true}}) {
    storage::main_settings().Hardware = c.hardware;
    show_pipe_died(1);
    widgets::CDialogWindow* w = pipe_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->client_size().height, c.rows * 23) << c.hardware;
    ASSERT_NE(w->child(widgets::kCmdSave), nullptr);
    EXPECT_EQ(w->child(widgets::kCmdSave)->text(), "Save Job");
    EXPECT_EQ(w->child(widgets::kCmdExit)->text(), "Quit");
    EXPECT_EQ(w->child(kClosePipeId) != nullptr, c.pipe_buttons) << c.hardware;
    EXPECT_EQ(w->child(kRebootPipeId) != nullptr, c.pipe_buttons) << c.hardware;
    close_pipe_died();
  }
}

TEST_F(LinkFailureWindowsTest, ClosePipeResetsThatPipeAndRebootRebootsIt) {
  TcpPeer peer([](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const auto r = TcpPeer::reply(req[2], 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  });
  connect(peer);
  storage::main_settings().Hardware = 4;
  show_pipe_died(2);
  widgets::CDialogWindow* w = pipe_window();
  ASSERT_NE(w, nullptr);
  click(w->child(kClosePipeId));
  widgets::CDialogWindow* info = messages_.window(shell::DialogMessages::kInformation);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->child(shell::kMessageTextId)->text(), "Closing the Auxiliary Pipe");
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][2], CMD_RESET_PIPE);
  EXPECT_EQ(requests[0][3] & 0x1F, 2);
  EXPECT_EQ(pipe_window(), w);  // the window stays until the link recovers

  click(w->child(kRebootPipeId));
  EXPECT_EQ(rebooted_, std::vector<int>{2});
}

TEST_F(LinkFailureWindowsTest, SaveJobStoresTheCrashedJobAndQuitEndsTheProgram) {
  tavix::testing::TempDir dir;
  jobs::reset_job_store();
  jobs::job_store().working_folder = dir.path().string() + "/";
  show_pipe_died(1);
  widgets::CDialogWindow* w = pipe_window();
  ASSERT_NE(w, nullptr);
  click(w->child(widgets::kCmdSave));
  EXPECT_TRUE(std::filesystem::exists(dir.file("crashed.job")));
  EXPECT_EQ(pipe_window(), w);
  EXPECT_TRUE(ended_.empty());

  click(w->child(widgets::kCmdExit));
  EXPECT_EQ(pipe_window(), nullptr);
  EXPECT_EQ(ended_, std::vector<int>{1});
  jobs::reset_job_store();
}

TEST_F(LinkFailureWindowsTest, NetworkWindowShowsTheFailedNodesWithinItsFirstLine) {
  storage::main_settings().NetworkDirect = 1;
  EXPECT_EQ(link_failure_state().network_text,
            "Network failure to Node                  \n  This message will disappear if the fault self corrects. ");
  shell::NodeStates all{true, {true, true, true, true, true, true, true, true}};
  set_network_failure_text(shell::network_failure_text(all));
  show_network_died_dialog();
  widgets::CDialogWindow* w = network_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Network Has Died");
  const std::string shown = w->child(kFailureTextId)->text();
  EXPECT_EQ(shown, "Network failure to Node VYQ 1 2 3 4 5 6 7 8 \n  This message will disappear if the fault self "
                   "corrects. ");
  // The text fits the window: no line is cut.
  EXPECT_GE(w->client_size().width, shell::measure_message_text(shown).width);

  // A later report changes the open window's text; a second show only raises it.
  shell::NodeStates one{};
  one.node_failed[2] = true;
  set_network_failure_text(shell::network_failure_text(one));
  show_network_died_dialog();
  EXPECT_EQ(network_window(), w);
  EXPECT_EQ(w->child(kFailureTextId)->text().rfind("Network failure to Node 3 ", 0), 0u);

  auto* setup = static_cast<widgets::CPushButton*>(w->child(kNetworkSetupId));
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->label(), "Network Setup");
  click(setup);
  EXPECT_EQ(commands_, std::vector<int>{kCmdNetworkSetup});
  close_network_died();
  EXPECT_EQ(network_window(), nullptr);
}

TEST_F(LinkFailureWindowsTest, WithoutNetworkDirectBoardsTheGeneralTextIsShown) {
  storage::main_settings().NetworkDirect = 0;
  set_network_failure_text(shell::network_failure_text(shell::NodeStates{}));
  show_network_died_dialog();
  ASSERT_NE(network_window(), nullptr);
  EXPECT_EQ(network_window()->child(kFailureTextId)->text(), kNetworkFailedText);
}

}  // namespace
}  // namespace tavix::runcontrol

namespace tavix::runcontrol {
namespace {

// The windows as the status poll opens and closes them.
class PollFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::window_metrics().row_height = 23;
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 100, 100}, 0, "Main", ui::WindowKind::Main));
    shell::reset_poll_state();
    shell::reset_poll_services();
    shell::reset_startup_state();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = 2;
    storage::main_settings().Hardware = 4;
    shell::startup_state().derived.hard_axis_count = 2;
    shell::compile_goto_positions(2);
    storage::set_home_folder(home_.path().string() + "/");
    reset_link_failure_windows();
    install_link_failure_windows();
  }
  void TearDown() override {
    reset_link_failure_windows();
    shell::reset_poll_services();
    main_.destroy();
    ui::process_events();
  }
  void polls(int n) {
    for (int i = 0; i < n; ++i) shell::kyb_poll(main_);
  }

  tavix::testing::TempDir home_;
  shell::testing::RecordingController ctl_;
  ui::Window main_;
};

TEST_F(PollFailureTest, TenFailedPollsOpenThePipeWindowAndARecoveryClosesIt) {
  ctl_.readings_status = shell::kLinkBoardDead;
  polls(9);
  EXPECT_EQ(link_failure_state().pipe_window, nullptr);
  polls(1);
  widgets::CDialogWindow* w = link_failure_state().pipe_window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Main Axis Pipe Has Died");
  polls(20);
  EXPECT_EQ(link_failure_state().pipe_window, w);
  ctl_.readings_status = 0;
  polls(1);
  EXPECT_EQ(link_failure_state().pipe_window, nullptr);

  // The failed board network: the general text without network-direct boards.
  ctl_.readings_status = shell::kLinkNodeFailed;
  polls(10);
  ASSERT_NE(link_failure_state().network_window, nullptr);
  EXPECT_EQ(link_failure_state().network_window->child(kFailureTextId)->text(), kNetworkFailedText);
  ctl_.readings_status = 0;
  polls(1);
  EXPECT_EQ(link_failure_state().network_window, nullptr);
}

}  // namespace
}  // namespace tavix::runcontrol
