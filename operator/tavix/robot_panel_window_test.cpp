// The robot panels on the link to the built-in controller core, with the
// core's robot data block fed through its robot-data seam (no robot is
// attached here): what the panels show of the block, the switch-on checks
// of "Engage All" and `robot_power`, the requests the buttons send, and the
// joint axes a reset enables again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "operator/link/ctl_compound.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/robot_panels.h"
#include "operator/shell/poll.h"
#include "operator/tavix/setup_window_test_support.h"
#include "platform/ui/list_controls.h"
#include "root/core/commands/run_commands.h"
#include "testing/wait_until.h"

namespace tavix {
namespace {

namespace rb = setup::robotblock;

// What the core's robot link answers, and the request codes it was sent.
struct RobotFeed {
  std::mutex lock;
  std::array<std::uint8_t, 160> block{};
  std::vector<int> codes;

  void put_i32(std::size_t at, std::int32_t v) {
    std::lock_guard<std::mutex> g(lock);
    std::memcpy(block.data() + at, &v, 4);
  }
  void put_f32(std::size_t at, float v) {
    std::lock_guard<std::mutex> g(lock);
    std::memcpy(block.data() + at, &v, 4);
  }
  std::vector<int> sent() {
    std::lock_guard<std::mutex> g(lock);
    return codes;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    codes.clear();
  }
};

// Status words of the six joints.
void joint_states(RobotFeed& f, const std::array<std::int32_t, 6>& states) {
  for (std::size_t j = 0; j < 6; ++j) f.put_i32(rb::kJointStatus + 4 * j, states[j]);
}

constexpr std::int32_t kRemoteReady = setup::kJointRemote | setup::kJointReady;

class RobotPanels : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_robot_panels();
    setup::reset_kinematics();
    link::reset_run_state_vars();
    shell::reset_poll_state();
    root::command_seams().robot_data = [this](int code, std::span<std::uint8_t, 160> out) -> std::int16_t {
      std::lock_guard<std::mutex> g(feed_.lock);
      feed_.codes.push_back(code);
      std::memcpy(out.data(), feed_.block.data(), out.size());
      return 0;
    };
  }
  void close_windows() override { setup::reset_robot_panels(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    root::command_seams().robot_data = nullptr;
    storage::main_settings().RemoteRobot = 0;
    setup::reset_kinematics();
    link::reset_run_state_vars();
    shell::reset_poll_state();
  }
  std::string warning_text() const {
    widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kWarning);
    return w != nullptr && w->child(shell::kMessageTextId) != nullptr ? w->child(shell::kMessageTextId)->text() : "";
  }
  void close_warning() {
    if (widgets::CDialogWindow* w = messages_.window(shell::DialogMessages::kWarning)) w->destroy();
    ui::process_events();
  }
  static std::string shown(std::string_view label, int joint = -1) {
    ui::Window* w = setup::robot_panel_control(label, joint);
    EXPECT_NE(w, nullptr) << label << " " << joint;
    return w != nullptr ? w->text() : "";
  }
  // A robot rig in force: rotate, lift, outer arm, pan, tilt, roll on
  // `axes` (-1 not installed).
  static void robot_rig(const std::array<int, 6>& axes) {
    Rigdata r{};
    r.set_i32(rig::kModel, 11);
    r.set_i32(rig::kAxisTrack, -1);
    const std::array<std::size_t, 6> fields{rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                            rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t j = 0; j < 6; ++j) r.set_i32(fields[j], axes[j]);
    setup::rig_active() = r;
  }

  RobotFeed feed_;
};

TEST_F(RobotPanels, TheStaubliPanelShowsEachJointFromTheBlock) {
  storage::main_settings().RemoteRobot = 1;
  joint_states(feed_, {0x4221, 0x4223, 0x5237 | setup::kJointError, 0x4221, 0x4221, 0x4221});
  for (std::size_t j = 0; j < 6; ++j) {
    feed_.put_i32(rb::kJointOutput + 4 * j, static_cast<std::int32_t>(0xA0 + j));
    feed_.put_f32(rb::kJointSent + 4 * j, 10.0f * static_cast<float>(j));
    feed_.put_f32(rb::kJointReported + 4 * j, 10.0f * static_cast<float>(j) + 0.25f * static_cast<float>(j));
  }
  setup::show_robot_panel();
  ASSERT_NE(setup::staubli_panel_window(), nullptr);
  EXPECT_EQ(setup::kuka_panel_window(), nullptr);
  EXPECT_EQ(setup::staubli_panel_window()->text(), "Staubli Robot Control");
  setup::refresh_robot_panel();
  EXPECT_EQ(feed_.sent(), std::vector<int>{0});
  EXPECT_EQ(shown("Position", 2), "20.500");
  EXPECT_EQ(shown("Difference", 2), "0.500");
  EXPECT_EQ(shown("Difference", 0), "0.000");
  EXPECT_EQ(shown("Output", 5), "0xA5");
  EXPECT_EQ(shown("State", 1), "0x4223");
  const setup::RobotPanelState& st = setup::robot_panel_state();
  // 0x4221 has bit 9 set: every joint is in remote mode; joint 3 shows an error.
  EXPECT_EQ(st.robot_remote_flag, (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(st.robot_error_flag, (std::array<int, 6>{0, 0, 1, 0, 0, 0}));
  // The flags only show: a click on one changes nothing.
  ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control("Error?", 0)));
  EXPECT_EQ(st.robot_error_flag[0], 0);
  // "No Triggers when Slow" is the operator's.
  EXPECT_EQ(st.robot_no_triggers_when_slow, 1);
  ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control("No Triggers when Slow")));
  EXPECT_EQ(st.robot_no_triggers_when_slow, 0);
  // Opening it again brings the one panel forward.
  widgets::CDialogWindow* first = setup::staubli_panel_window();
  setup::show_robot_panel();
  EXPECT_EQ(setup::staubli_panel_window(), first);
  ASSERT_NO_FATAL_FAILURE(press(first, widgets::kCmdExit));
  EXPECT_EQ(setup::staubli_panel_window(), nullptr);
}

// "Engage All" warns and sends code 1 all the same; robot_power keeps the
// outcome.
TEST_F(RobotPanels, SwitchOnChecksWarnAndTheRequestGoesAllTheSame) {
  storage::main_settings().RemoteRobot = 1;
  struct Case {
    const char* name;
    std::array<std::int32_t, 6> states;
    std::string warning;
    std::int16_t error;
  };
  const std::vector<Case> cases = {
      {"joint 1 not in remote mode", {setup::kJointReady, kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady,
                                      kRemoteReady},
       "Robot is not in remote mode and is unlikely to engage\n Please switch to remote mode", 81},
      {"joint 3 not ready", {kRemoteReady, kRemoteReady, setup::kJointRemote, kRemoteReady, 0, kRemoteReady},
       // The window shows the text without its closing line break.
       "Robot Axis 3 is not ready to be switched on,\n and may simply need to be engaged", 82},
      {"every joint ready", {kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady}, "",
       0},
  };
  setup::show_staubli_panel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    joint_states(feed_, c.states);
    setup::refresh_robot_panel();
    feed_.clear();
    ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control("Engage All")));
    EXPECT_EQ(warning_text(), c.warning);
    EXPECT_EQ(feed_.sent(), std::vector<int>{1});
    close_warning();
    feed_.clear();
    EXPECT_EQ(setup::robot_power(1), c.error);
    // Reset first, then the switch-on.
    EXPECT_EQ(feed_.sent(), (std::vector<int>{3, 1}));
    EXPECT_EQ(warning_text(), c.warning);
    close_warning();
  }
  // The other buttons: their codes as they are.
  feed_.clear();
  for (const char* b : {"Disengage All", "Error Message?", "Last Message"}) {
    ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control(b)));
  }
  EXPECT_EQ(feed_.sent(), (std::vector<int>{2, 6, 7}));
  EXPECT_EQ(warning_text(), "");
}

TEST_F(RobotPanels, TheKukaPanelShowsTheLinkCountsAndLoopTiming) {
  storage::main_settings().RemoteRobot = 2;
  feed_.put_i32(rb::kTickLoop, 120);
  feed_.put_i32(rb::kRobotLoop, 250);  // beyond the bar's range
  feed_.put_i32(rb::kPacketCount, 5120);
  feed_.put_i32(rb::kAliveCount, 77);
  feed_.put_i32(rb::kDeadCount, 3);
  setup::show_robot_panel();
  ASSERT_NE(setup::kuka_panel_window(), nullptr);
  EXPECT_EQ(setup::staubli_panel_window(), nullptr);
  EXPECT_EQ(setup::kuka_panel_window()->text(), "Kuka Robot Control");
  setup::refresh_robot_panel();
  EXPECT_EQ(shown("Tick Loop (ms)"), "12.0");
  EXPECT_EQ(shown("Robot Loop (ms)"), "25.0");
  EXPECT_EQ(shown("Packet Count"), "5120");
  EXPECT_EQ(shown("Alive Count"), "77");
  EXPECT_EQ(shown("Dead Count"), "3");
  auto* tick = dynamic_cast<ui::ProgressBar*>(setup::robot_panel_control("Tick Timing"));
  auto* robot = dynamic_cast<ui::ProgressBar*>(setup::robot_panel_control("Robot Timing"));
  ASSERT_NE(tick, nullptr);
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(tick->position(), 120);
  EXPECT_EQ(tick->maximum(), 200);
  EXPECT_EQ(robot->position(), 200);
  // Its three buttons send their codes with no switch-on checks.
  feed_.clear();
  for (const char* b : {"Reset Counts", "Print Tick Data", "Print Comms Data"}) {
    ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control(b)));
  }
  EXPECT_EQ(feed_.sent(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(warning_text(), "");
  ASSERT_NO_FATAL_FAILURE(press(setup::kuka_panel_window(), widgets::kCmdHelp));
  widgets::CDialogWindow* help = messages_.window(shell::DialogMessages::kInformation);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->child(shell::kMessageTextId)->text().rfind(" Kuka Robot Control.\n", 0), 0u);
  help->destroy();
  ASSERT_NO_FATAL_FAILURE(press(setup::kuka_panel_window(), widgets::kCmdExit));
  EXPECT_EQ(setup::kuka_panel_window(), nullptr);
}

// A failed request (a controller without a robot link) keeps the block.
TEST_F(RobotPanels, AFailedReadKeepsTheLastBlock) {
  storage::main_settings().RemoteRobot = 2;
  feed_.put_i32(rb::kTickLoop, 90);
  setup::show_kuka_panel();
  setup::refresh_robot_panel();
  EXPECT_EQ(shown("Tick Loop (ms)"), "9.0");
  root::command_seams().robot_data = nullptr;
  EXPECT_NE(setup::fetch_robot_data(setup::kRobotRead), 0);
  setup::refresh_robot_panel();
  EXPECT_EQ(shown("Tick Loop (ms)"), "9.0");
}

// Switching on enables the robot's joint axes in the host's flags (and
// holds the keyboard poll off); switching off disables them. Other axes
// keep theirs.
TEST_F(RobotPanels, PowerSetsTheJointAxesEnableFlags) {
  storage::main_settings().RemoteRobot = 1;
  robot_rig({0, 1, 2, 3, 4, 5});
  joint_states(feed_, {kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady, kRemoteReady});
  auto& engaged = link::run_state_vars().axis_engaged;
  engaged[6] = true;
  EXPECT_EQ(setup::robot_power(1), 0);
  for (int a = 0; a < 6; ++a) EXPECT_TRUE(engaged[static_cast<std::size_t>(a)]) << a;
  EXPECT_FALSE(engaged[7]);
  EXPECT_EQ(shell::poll_state().robot_holdoff, 25);
  EXPECT_EQ(setup::robot_power(0), 0);
  for (int a = 0; a < 6; ++a) EXPECT_FALSE(engaged[static_cast<std::size_t>(a)]) << a;
  EXPECT_TRUE(engaged[6]);
}

// "Reset All" enables again every installed joint axis whose state is not
// clear; a joint with no axis is skipped.
TEST_F(RobotPanels, ResetAllEnablesTheInstalledJointAxesAgain) {
  storage::main_settings().RemoteRobot = 1;
  robot_rig({0, 1, -1, 3, 4, 5});
  for (int a = 0; a < 6; ++a) ASSERT_EQ(link::tio_disable_axis_v(a), 0) << a;
  const auto state = [](int axis) {
    std::int16_t s = 0;
    EXPECT_EQ(link::tio_get_axis_state_v(axis, 0, &s), 0);
    return s;
  };
  for (int a = 0; a < 6; ++a) ASSERT_NE(state(a), 0) << a;
  setup::show_staubli_panel();
  ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control("Reset All")));
  EXPECT_EQ(feed_.sent(), std::vector<int>{3});
  for (int a : {0, 1, 3, 4, 5}) EXPECT_EQ(state(a), 0) << a;
  EXPECT_NE(state(2), 0);
}

// The Kuka panel of the operator program on a Keldrun process that talks to
// a KUKA robot played by a UDP peer on 127.0.0.2 (a telegram every 4 ms):
// the robot link set up as the program's start-up does it, and the panel
// showing the telegrams the controller answered.
class KukaPanelOnKeldrun : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000002u);
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    port_ = ntohs(sa.sin_port);
    robot_ = std::thread([this] { talk(); });
    keldrun_program_ = KELDRUN_PATH;
    SetupWindowTest::SetUp();
    setup::reset_robot_panels();
  }
  void close_windows() override { setup::reset_robot_panels(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    stop_ = true;
    if (robot_.joinable()) robot_.join();
    if (fd_ >= 0) ::close(fd_);
    storage::main_settings().RemoteRobot = 0;
  }
  void talk() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001u);
    to.sin_port = htons(port_);
    long ipoc = 1;
    while (!stop_) {
      char text[256];
      const int n = std::snprintf(text, sizeof text,
                                  "<Rob Type=\"KUKA\">\r\n<AXISACT A1=\"0.0\" A2=\"-90.0\" A3=\"90.0\" A4=\"0.0\" "
                                  "A5=\"-90.0\" A6=\"0.0\" />\r\n<IPOC>%ld</IPOC>\r\n</Rob>",
                                  ipoc++);
      (void)::sendto(fd_, text, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      char b[1100];
      while (::recv(fd_, b, sizeof b, MSG_DONTWAIT) >= 0) ++answered_;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  static bool wait_for(const std::function<bool()>& done) {
    return ::tavix::testing::wait_until(done, std::chrono::seconds(30), std::chrono::milliseconds(20));
  }
  static std::string shown(std::string_view label) {
    ui::Window* w = setup::robot_panel_control(label, -1);
    return w != nullptr ? w->text() : "";
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread robot_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
};

TEST_F(KukaPanelOnKeldrun, ThePanelShowsTheTelegramsTheControllerAnswered) {
  storage::MainSettings& s = storage::main_settings();
  s.RemoteRobot = 2;
  s.RobotInterface = 1;
  s.RobotAddress = "127.0.0.2";
  s.RobotPort = port_;
  ASSERT_EQ(link::ctl_init_robot(), 0);
  EXPECT_EQ(error_text(), "");
  ASSERT_TRUE(wait_for([this] { return answered_.load() >= 25; }));
  setup::show_robot_panel();
  ASSERT_NE(setup::kuka_panel_window(), nullptr);
  long packets = 0;
  ASSERT_TRUE(wait_for([&] {
    setup::refresh_robot_panel();
    ui::process_events();
    packets = std::atol(shown("Packet Count").c_str());
    return packets >= 25;
  })) << shown("Packet Count");
  EXPECT_EQ(shown("Alive Count"), shown("Packet Count"));
  // The telegrams come every 4 ms: the panel's robot loop shows about that.
  const double loop_ms = std::atof(shown("Robot Loop (ms)").c_str());
  EXPECT_GT(loop_ms, 0.0);
  EXPECT_LT(loop_ms, 100.0);
  if (const char* png = std::getenv("TAVIX_GRAB_PNG"); png != nullptr && *png) {
    (void)setup::kuka_panel_window()->grab_png(png);
  }
  // "Reset Counts" starts the counts again.
  ASSERT_NO_FATAL_FAILURE(click(setup::robot_panel_control("Reset Counts")));
  setup::refresh_robot_panel();
  EXPECT_LT(std::atol(shown("Packet Count").c_str()), packets);
}

}  // namespace
}  // namespace tavix
