// The "Stereo Setup" page and its stereo unit on a socat pseudo-terminal
// pair: the test plays the unit on the far end (silent, binary only, or
// answering both probes) and sees every byte Connect and the eye buttons
// send; Apply records the settings in the job and in the move data the
// controller on 127.0.0.1 receives; the port list with a remembered port
// that is unplugged.
#include "operator/setup/camera/stereo_page.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "common/movedata.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/take_devices.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"
#include "platform/devices/serial_line.h"
#include "platform/ui/app.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::setup {
namespace {

using link::testing::TcpPeer;

struct Shown : shell::HeadlessMessages {
  std::vector<std::string> lines;
  int show_error(const std::string& t) override {
    lines.push_back("E:" + t);
    return 1;
  }
  int show_warning(const std::string& t) override {
    lines.push_back("W:" + t);
    return 1;
  }
  int show_information(const std::string& t) override {
    lines.push_back("I:" + t);
    return 1;
  }
};

// The stereo unit on the device end, answering the probes it is scripted to.
std::map<unsigned char, std::string> unit_replies(bool binary, bool ascii) {
  std::map<unsigned char, std::string> r;
  if (binary) r[0x07] = "\x80";
  if (ascii) r['S'] = "L";
  return r;
}

constexpr int kUnitPort = 2;     // shown as "Com3"
constexpr int kMissingPort = 6;  // "Com7": named, never there

class StereoSetup : public link::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    ::setenv("TAVIX_SERIAL_PORTS",
             (std::to_string(kUnitPort) + "=" + pair_.port_path() + "," + std::to_string(kMissingPort) +
              "=/nonexistent/tty-unplugged")
                 .c_str(),
             1);
    ui::ensure_application();
    widgets::window_metrics().row_height = 20;
    widgets::widget_state().run_active = 0;
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = 3;
    storage::reset_settings_state();
    engine::reset_job_state();
    jobs::reset_job_state();
    shell::reset_axis_tables();
    link::reset_take_devices();
    reset_stereo_setup();
    stereo_env() = StereoEnv{};
    stereo_env().rig_type = [] { return 0; };
    job().set_i32(jobs::jobf::kStereoPort, -1);
    job().set_i32(jobs::jobf::kStereoAxis, -1);
    job().set_i32(jobs::jobf::kConvergenceAxis, -1);
    shell::install_message_windows(&shown);
    connect(peer);
  }
  void TearDown() override {
    reset_stereo_setup();
    stereo_env() = StereoEnv{};
    link::reset_take_devices();
    ui::process_events();
    shell::install_message_windows(nullptr);
    shell::reset_axis_tables();
    engine::reset_job_state();
    jobs::reset_job_state();
    storage::reset_settings_state();
    ::unsetenv("TAVIX_SERIAL_PORTS");
    LinkTest::TearDown();
  }
  static jobs::JobRecord& job() { return jobs::job_state().job; }
  static Movedata& record() { return engine::job_state().record; }
  // Opens the page with the unit's port chosen.
  void open_with_unit_port() {
    show_stereo_setup();
    ASSERT_NE(stereo_setup_window(), nullptr);
    const StereoPortList& list = stereo_ports();
    for (std::size_t i = 0; i < list.ports.size(); ++i) {
      if (list.ports[i] == kUnitPort) set_stereo_port_choice(static_cast<int>(i));
    }
    ASSERT_EQ(stereo_port_choice() > 0 ? list.ports[static_cast<std::size_t>(stereo_port_choice())] : -1, kUnitPort);
  }
  // The last move record the controller received.
  std::vector<std::uint8_t> last_move_record() {
    std::vector<std::uint8_t> last;
    for (const auto& r : peer.requests()) {
      if (r.size() > 2 && r[2] == CMD_SET_MOVE_DATA) last = r;
    }
    return last;
  }
  static std::int32_t word(const std::vector<std::uint8_t>& packet, std::size_t offset) {
    std::int32_t v = 0;
    if (packet.size() >= kHostOffData + offset + 4) std::memcpy(&v, packet.data() + kHostOffData + offset, 4);
    return v;
  }
  bool said(const std::string& line) const {
    return std::find(shown.lines.begin(), shown.lines.end(), line) != shown.lines.end();
  }

  testing::TempDir dir_;
  testing::PtyPair pair_{dir_.path().string()};
  Shown shown;
  TcpPeer peer{[](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
    const auto r = TcpPeer::reply(req[2], 0, 0);
    (void)conn.send_all(r.data(), r.size(), 1000);
  }};
};

// Connect sends the binary probe, waits, then the letter probe; the mode is
// what the unit answered last, a unit that answers neither leaves the port
// closed and the handles none.
TEST_F(StereoSetup, ConnectProbesBinaryThenAsciiAndKeepsWhatAnswered) {
  struct Case {
    const char* name;
    bool binary, ascii;
    int mode;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"silent", false, false, kStereoLinkNone,
       {"E:Could not get a response from the Drusket, please make sure you\n have selected the correct port and the "
        "Drusket \n is not in a setup menu"}},
      {"binary only", true, false, kStereoLinkBinary, {"I:Connected to the Drusket in Binary mode"}},
      {"both", true, true, kStereoLinkAscii,
       {"I:Connected to the Drusket in Binary mode", "I:Connected to the Drusket in ASCII mode."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.lines.clear();
    testing::PtyResponder unit(pair_.device_path(), unit_replies(c.binary, c.ascii));
    ASSERT_TRUE(unit.ok());
    open_with_unit_port();
    connect_drusket();
    ASSERT_TRUE(unit.wait_for(2));
    const auto times = unit.times();
    EXPECT_EQ(unit.seen(), std::string("\x07S", 2));
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(300));
    EXPECT_EQ(stereo_link_mode(), c.mode);
    EXPECT_EQ(shown.lines, c.lines);
    const devices::SerialPort& port = link::take_devices().drusket_port;
    EXPECT_EQ(port.is_open(), c.mode != kStereoLinkNone);
    if (c.mode == kStereoLinkNone) {
      EXPECT_EQ(record().i32(mvd::stereo_handle), -1);
      EXPECT_EQ(job().i32(jobs::jobf::kStereoHandle), -1);
    } else {
      // Held for this program alone, at the unit's speed.
      EXPECT_TRUE(devices::is_exclusive(port.fd()));
      EXPECT_EQ(devices::serial_line_baud(port.fd()), 38400);
      EXPECT_EQ(link::take_devices().drusket_mode, c.mode);
    }
    close_stereo_setup();  // Exit without Apply lets the port go
    ui::process_events();
    EXPECT_FALSE(link::take_devices().drusket_port.is_open());
  }
}

// "Left <-" and "Right ->" send the byte of the detected mode; without a
// link they refuse and send nothing.
TEST_F(StereoSetup, EyeButtonsSendTheBytesOfTheDetectedMode) {
  struct Case {
    bool ascii;
    std::string probe_and_eyes;
  };
  for (const Case& c : {Case{false, std::string("\x07S\x01\x04", 4)}, Case{true, std::string("\x07SRL", 4)}}) {
    SCOPED_TRACE(c.ascii);
    testing::PtyResponder unit(pair_.device_path(), unit_replies(true, c.ascii));
    open_with_unit_port();
    connect_drusket();
    move_drusket_eye(1);
    move_drusket_eye(0);
    ASSERT_TRUE(unit.wait_for(4)) << unit.seen();
    EXPECT_EQ(unit.seen(), c.probe_and_eyes);
    close_stereo_setup();
    ui::process_events();
  }
  shown.lines.clear();
  move_drusket_eye(1);
  EXPECT_EQ(shown.lines, std::vector<std::string>{"E:Need to Connect and Test before trying to move Left or Right"});
}

// Apply with the stereo unit moving the camera and no port open connects
// first, forces the right eye and clears the convergence mode; the move
// data and the job carry the link (recorded, never a descriptor), and the
// port stays open after Exit for the run.
TEST_F(StereoSetup, ApplyConnectsRecordsTheLinkAndKeepsItAfterExit) {
  testing::PtyResponder unit(pair_.device_path(), unit_replies(true, true));
  job().set_i32(jobs::jobf::kInterocularMode, kInterocularByUnit);
  job().set_i32(jobs::jobf::kConvergenceMode, 1);
  job().set_f32(jobs::jobf::kInterocular, 0.065f);
  job().set_i32(jobs::jobf::kStereoStepping, 2);
  open_with_unit_port();
  EXPECT_EQ(apply_stereo(), 1);
  const std::vector<std::uint8_t> sent = last_move_record();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(word(sent, mvd::stereo_link), kStereoLinkAscii);
  EXPECT_EQ(word(sent, mvd::stereo_handle), 1);
  EXPECT_EQ(word(sent, mvd::stereo_port), kUnitPort);
  EXPECT_EQ(word(sent, mvd::stereo_eye), 1);
  EXPECT_EQ(word(sent, mvd::stereo_convergence_mode), 0);
  EXPECT_EQ(word(sent, mvd::stereo_mode), kInterocularByUnit);
  float io = 0;
  std::memcpy(&io, sent.data() + kHostOffData + mvd::stereo_interocular, 4);
  EXPECT_FLOAT_EQ(io, 0.065f);
  EXPECT_EQ(job().i16(jobs::jobf::kStereoLink), kStereoLinkAscii);
  EXPECT_EQ(job().i32(jobs::jobf::kStereoHandle), 1);
  EXPECT_EQ(job().i32(jobs::jobf::kStereoPort), kUnitPort);
  EXPECT_EQ(job().i32(jobs::jobf::kRightEye), 1);
  EXPECT_EQ(job().i32(jobs::jobf::kStereoStepping), 2);
  close_stereo_setup();
  ui::process_events();
  EXPECT_TRUE(link::drusket_connected());
  // The run's take devices reach the unit through the recorded link.
  EXPECT_TRUE(link::drusket_right_eye());
  ASSERT_TRUE(unit.wait_for(3));
  EXPECT_EQ(unit.seen(), "\x07SR");
  // Reopened, the remembered port shows as connected and stays chosen.
  show_stereo_setup();
  const StereoPortList& list = stereo_ports();
  ASSERT_GT(stereo_port_choice(), 0);
  EXPECT_EQ(list.ports[static_cast<std::size_t>(stereo_port_choice())], kUnitPort);
}

// A handle word read from a job file is only "recorded or none": with no
// link open nothing is written to a descriptor of that number.
TEST_F(StereoSetup, AJobsHandleWordIsNeverUsedAsADescriptor) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(fds), 0);
  job().set_i32(jobs::jobf::kStereoHandle, fds[1]);
  job().set_i16(jobs::jobf::kStereoLink, kStereoLinkAscii);
  record().set_i32(mvd::stereo_handle, fds[1]);
  show_stereo_setup();
  move_drusket_eye(1);
  EXPECT_FALSE(link::drusket_right_eye());
  EXPECT_EQ(apply_stereo(), 1);
  EXPECT_EQ(job().i32(jobs::jobf::kStereoHandle), -1);
  char byte = 0;
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(::read(fds[0], &byte, 1), -1);
  ::close(fds[0]);
  ::close(fds[1]);
}

// Apply's checks of the convergence, the interocular axis and the rig.
TEST_F(StereoSetup, ApplyRefusesAZeroConvergenceAndWarnsOfShortOnesAndOfAnUnlevelledRig) {
  struct Case {
    int io_mode;
    int conv_mode;
    float metres;
    float stored;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {0, 1, 0.0f, 1.0f, {"E:0.0 convergence is illegal - set to 1.0 metres"}},
      {0, 1, 0.5f, 0.5f, {"W: That's a pretty short convergence, you're going cross-eyed"}},
      {0, 1, 3.0f, 3.0f, {}},
      {0, 0, 0.0f, 0.0f, {}},
      {1, 0, 2.0f, 2.0f, {"W:No axis designated to animate the interocular motion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metres);
    shown.lines.clear();
    job().set_i32(jobs::jobf::kInterocularMode, c.io_mode);
    job().set_i32(jobs::jobf::kConvergenceMode, c.conv_mode);
    job().set_f32(jobs::jobf::kConvergence, c.metres);
    show_stereo_setup();
    EXPECT_EQ(apply_stereo(), 1);
    EXPECT_EQ(shown.lines, c.lines);
    EXPECT_FLOAT_EQ(job().f32(jobs::jobf::kConvergence), c.stored);
    EXPECT_FLOAT_EQ(record().f32(mvd::stereo_convergence), c.stored);
    close_stereo_setup();
    ui::process_events();
  }
  // A rig of type 1 shoots stereo only levelled or with a roll control.
  stereo_env().rig_type = [] { return 1; };
  job().set_i32(jobs::jobf::kInterocularMode, 0);
  job().set_i32(jobs::jobf::kConvergenceMode, 0);
  for (int roll : {0, 1}) {
    shown.lines.clear();
    storage::settings_state().config.jobflags.flags[10] = roll;
    show_stereo_setup();
    EXPECT_EQ(apply_stereo(), 1);
    EXPECT_EQ(shown.lines.size(), roll == 0 ? 1u : 0u) << roll;
    if (roll == 0 && !shown.lines.empty()) {
      EXPECT_EQ(shown.lines[0],
                "W:With the Tosk && Heldane, stereo shooting only works\n in Head Level or with a Roll control mode");
    }
    close_stereo_setup();
    ui::process_events();
  }
}

// The port list: found ports as "Com%d", a remembered port the scan did not
// find in its place, "Not Avail" after every found port, "Connected" while
// the link is open.
TEST_F(StereoSetup, ARememberedPortThatIsUnpluggedIsListedInItsPlace) {
  struct Case {
    std::vector<int> found;
    int remembered;
    bool open;
    std::vector<std::string> names;
    int selected;
  };
  const std::vector<Case> cases{
      {{2}, -1, false, {"Not Connected", "Com3"}, 0},
      {{2}, 2, false, {"Not Connected", "Com3"}, 1},
      {{2, 9}, 6, false, {"Not Connected", "Com3", "Com7 - Not available", "Com10"}, 2},
      {{2}, 6, false, {"Not Connected", "Com3", "Com7 - Not Avail"}, 2},
      {{2}, 6, true, {"Not Connected", "Com3", "Com7 - Connected"}, 2},
      {{}, 0, false, {"Not Connected", "Com1 - Not Avail"}, 1},
  };
  for (const Case& c : cases) {
    const StereoPortList list = stereo_port_list(c.found, c.remembered, c.open);
    EXPECT_EQ(list.names, c.names) << c.remembered;
    EXPECT_EQ(list.selected, c.selected) << c.remembered;
  }
  // The page's own scan: the pair's port is found, the named device that is
  // not there is not, and a job that remembers it keeps it chosen.
  job().set_i32(jobs::jobf::kStereoPort, kMissingPort);
  show_stereo_setup();
  const StereoPortList& shown_list = stereo_ports();
  EXPECT_NE(std::find(shown_list.names.begin(), shown_list.names.end(), "Com3"), shown_list.names.end());
  ASSERT_GT(stereo_port_choice(), 0);
  const std::string chosen = shown_list.names[static_cast<std::size_t>(stereo_port_choice())];
  EXPECT_TRUE(chosen == "Com7 - Not available" || chosen == "Com7 - Not Avail") << chosen;
  connect_drusket();
  EXPECT_TRUE(said("E:The port you selected is no longer available\n"));
}

}  // namespace
}  // namespace tavix::setup
