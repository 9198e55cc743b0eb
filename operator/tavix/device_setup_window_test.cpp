// The device setup pages on the controller core built into the program: the
// start-up download of the device slots, the External Devices page on a real
// pseudo-terminal and a real TCP listener, the port check, the VTR page and
// the board link diagnostics.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <mutex>
#include <thread>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "operator/link/run_monitor.h"
#include "operator/remote/digicam_client.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/setup/devices/comms_diagnostics.h"
#include "operator/setup/camera/digicam_page.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/devices/serial_devices.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/setup/devices/serial_devices_page.h"
#include "operator/setup/devices/vtr_setup.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/demo_home_test_support.h"
#include "operator/tavix/device_wiring.h"
#include "operator/tavix/vtr_wiring.h"
#include "operator/tavix/shell_wiring.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "root/hardware/host/device_run.h"
#include "testing/held_pty.h"
#include "testing/vtr_peer.h"
#include "operator/tavix/program_process_test_support.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/widgets/choice_list.h"
#include "platform/net/tcp.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/run_commands.h"
#include "common/blank.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/job_flags_state.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::testing {
namespace {

struct Lines : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  // Index of the first line holding `text`, -1 when none does.
  int find(std::string_view text) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
};

using tavix::testing::HeldPty;

class DeviceSetupWindowTest : public SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_serial_devices_state();
    setup::reset_comms_diagnostics();
    previous_ = set_log_sink(&log_);
  }
  void TearDown() override {
    set_log_sink(previous_);
    ::unsetenv("TAVIX_SERIAL_PORTS");
    hw::device_ports().close_all();
    hw::device_ports().set_port_paths("");
    SetupWindowTest::TearDown();
    setup::reset_serial_devices_state();
    setup::vtr_code_port() = setup::VtrCodePort{};
  }
  void close_windows() override {
    for (widgets::CDialogWindow* w : {setup::external_devices_window(), setup::vtr_setup_window()}) {
      if (w != nullptr) w->destroy();
    }
    setup::reset_comms_diagnostics();
  }
  // Port 0 of the controller and of the port check is `path`.
  static void map_port_zero(const std::string& path) {
    const std::string map = "0=" + path;
    ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
    hw::device_ports().set_port_paths(map);
  }
  static void store_slot(int slot, const Serialdata& r) {
    storage::settings_state().serial[static_cast<std::size_t>(slot)] = r;
    ASSERT_TRUE(storage::write_serial_dbf(slot));
  }
  static const Serialdata& controller_slot(int slot) { return root::device_state().slots[static_cast<std::size_t>(slot)]; }
  static void choose(int slot, int column, int index) {
    auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::device_list(slot, column));
    ASSERT_NE(list, nullptr) << slot << " " << column;
    list->SelectAndApply(index);
    ui::process_events();
  }

  Lines log_;
  LogSink* previous_ = nullptr;

 public:
  void choose_in(int slot, int column, int index) { choose(slot, column, index); }
  void press_in(widgets::CDialogWindow* d, int command) { press(d, command); }
};

// Ports 0..13 of the controller on pseudo-terminals of their own.
struct PortSet {
  std::array<HeldPty, setup::kDeviceSlots> ports;
  PortSet() {
    std::string map;
    for (std::size_t n = 0; n < ports.size(); ++n) {
      map += (n == 0 ? "" : ",") + std::to_string(n) + "=" + ports[n].slave;
    }
    ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
    hw::device_ports().set_port_paths(map);
  }
};

// Every slot on in serial.dbf: the configuration decides what starts.
TEST_F(DeviceSetupWindowTest, StartUpSendsOnlyTheSlotsTheConfigurationGates) {
  PortSet ports;
  for (int slot = 0; slot < setup::kDeviceSlots; ++slot) {
    Serialdata r{};
    r.port = slot;
    r.mode = slot == 2 ? 9 : 1;
    r.baud = 9600;
    r.data_bits = 8;
    r.stop_bits = 1;
    ASSERT_NO_FATAL_FAILURE(store_slot(slot, r));
  }
  storage::MainSettings& s = storage::main_settings();
  s.VTRs = 1;
  s.FrameOut = 1;
  s.DataOutput = 1;
  s.IpadInterface = true;
  s.DebugPort = true;
  setup::download_serial_devices();

  // Sent: the debug slot first, then 0, 2 (function limited to 7), 4 and 6.
  const std::vector<int> on{0, 2, 4, 6, 13};
  for (int slot = 0; slot < setup::kDeviceSlots; ++slot) {
    const bool want = std::find(on.begin(), on.end(), slot) != on.end();
    EXPECT_EQ(controller_slot(slot).mode != 0, want) << slot;
  }
  EXPECT_EQ(controller_slot(2).mode, 7);
  EXPECT_EQ(controller_slot(13).port, 0);
  EXPECT_EQ(controller_slot(3).direction, 0);  // never sent
  EXPECT_EQ(controller_slot(4).direction, 2);
  EXPECT_EQ(controller_slot(4).link, 0);  // serial, as stored
  const int debug = log_.find("Initing Debug device on port 0");
  ASSERT_GE(debug, 0);
  EXPECT_LT(debug, log_.find("Downloading active serial device 0"));
  EXPECT_EQ(log_.find("Downloading active serial device 13"), -1);  // the loop switched it off
  EXPECT_EQ(log_.find("Downloading active serial device 1\n"), -1);
  EXPECT_GE(log_.find("Started serial device Frame Out on Com3"), 0);
  EXPECT_EQ(setup::serial_devices_state().live[13].mode, 0);
}

TEST_F(DeviceSetupWindowTest, WithoutASerialFileOnlyTheDebugSlotGoes) {
  std::filesystem::remove(dir_.file("serial.dbf"));
  PortSet ports;
  setup::serial_devices_state().live[4].port = 4;
  setup::serial_devices_state().live[4].mode = 1;  // left from before: the gate still holds
  storage::main_settings().DebugPort = true;
  setup::download_serial_devices();
  for (int slot = 0; slot < 13; ++slot) EXPECT_EQ(controller_slot(slot).mode, 0) << slot;
  EXPECT_EQ(controller_slot(13).mode, 1);
}

// The page on a real pty: Timecode at 19200 baud and two stop bits, applied;
// the controller opens the port so. Save writes the records in place.
TEST_F(DeviceSetupWindowTest, ApplyOpensThePortAsThePageSaysAndSaveStoresIt) {
  HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  map_port_zero(pty.slave);
  shell::MenuServices menu;
  app::install_device_menu(menu);
  menu.pages.at(950)();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(3, 0, 2));  // "Store Trigger TC"
  ASSERT_NO_FATAL_FAILURE(choose(3, 2, 1));  // 19200
  ASSERT_NO_FATAL_FAILURE(choose(3, 5, 1));  // two stop bits
  press(setup::external_devices_window(), widgets::kCmdApply);

  EXPECT_EQ(controller_slot(3).mode, 2);
  EXPECT_EQ(controller_slot(3).direction, 1);
  EXPECT_NE(controller_slot(3).handle, -1);
  const termios t = pty.line();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  ASSERT_TRUE(setup::serial_devices_state().accepted[3].has_value());

  // Apply again with nothing changed sends nothing: the port stays as it is.
  const int before = static_cast<int>(log_.lines.size());
  press(setup::external_devices_window(), widgets::kCmdApply);
  for (std::size_t i = static_cast<std::size_t>(before); i < log_.lines.size(); ++i) {
    EXPECT_EQ(log_.lines[i].find("SerDev"), std::string::npos) << log_.lines[i];
  }

  press(setup::external_devices_window(), widgets::kCmdSave);
  storage::settings_state().serial[3] = Serialdata{};
  ASSERT_TRUE(storage::read_serial_dbf(3));
  const Serialdata& stored = storage::settings_state().serial[3];
  EXPECT_EQ(stored.mode, 2);
  EXPECT_EQ(stored.baud, 19200);
  EXPECT_EQ(stored.stop_bits, 2);
  // Record 3 sits at 67 + 3 x 160 in the file.
  const std::string file = read_file(dir_.file("serial.dbf"));
  ASSERT_GE(file.size(), 67u + 4 * 160u);
  std::int32_t mode = 0;
  std::memcpy(&mode, file.data() + 67 + 3 * 160 + 4, 4);
  EXPECT_EQ(mode, 2);

  // A restart starts what was saved.
  hw::device_ports().close_all();
  root::device_state().reset();
  setup::reset_serial_devices_state();
  storage::main_settings().TCReader = 1;
  setup::download_serial_devices();
  EXPECT_EQ(controller_slot(3).mode, 2);
  EXPECT_EQ(controller_slot(3).baud, 19200);
}

// The "Timecode" slot applied on the page: the controller opens the port at
// the page's speed and stop bits, and reads what a timecode reader on the far
// end sends (one record a frame: 0xFF, then frames, seconds, minutes and
// hours in BCD); the run information carries it as a frame count.
void apply_timecode_slot_and_read(DeviceSetupWindowTest& t, HeldPty& pty) {
  setup::show_external_devices_setup();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(t.choose_in(3, 0, 2));  // "Store Trigger TC"
  ASSERT_NO_FATAL_FAILURE(t.choose_in(3, 2, 1));  // 19200
  ASSERT_NO_FATAL_FAILURE(t.choose_in(3, 5, 1));  // two stop bits
  t.press_in(setup::external_devices_window(), widgets::kCmdApply);
  // The controller opened the port as the page says.
  const termios line = pty.line();
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B19200));
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);

  // The controller reads its devices at its ticks: engaged, it ticks.
  ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
  // 01:00:10:05 at the default base of 25 frames a second.
  const std::int32_t expected = (3600 + 10) * 25 + 5;
  const std::string record("\xFF\x05\x10\x00\x01", 5);
  float seen = -1.0f;
  // The reader sends whenever the line has room; the controller reads at its ticks.
  ASSERT_EQ(::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    (void)::write(pty.master, record.data(), record.size());
    std::array<std::uint8_t, 52> info{};
    if (link::ctl_get_run_info(info.data()) == 0) std::memcpy(&seen, info.data() + 2 * 4, sizeof seen);
    if (static_cast<std::int32_t>(seen) == expected) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(static_cast<std::int32_t>(seen), expected);
}

TEST_F(DeviceSetupWindowTest, TheTimecodeSlotReadsAScriptedReadersTimecode) {
  HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  map_port_zero(pty.slave);
  ASSERT_NO_FATAL_FAILURE(apply_timecode_slot_and_read(*this, pty));
  EXPECT_NE(controller_slot(3).handle, -1);
}

// The same against a Keldrun process, which finds the port through the same map.
class KeldrunDeviceSetupWindowTest : public DeviceSetupWindowTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.slave.empty());
    map_port_zero(pty_.slave);  // before the process starts: it inherits the map
    keldrun_program_ = KELDRUN_PATH;
    DeviceSetupWindowTest::SetUp();
  }
  // A demo home is written from this process's state: put back before each
  // test and after it.
  FreshHomeState fresh_home_state_;
  HeldPty pty_;
};

TEST_F(KeldrunDeviceSetupWindowTest, TheTimecodeSlotReadsAScriptedReadersTimecode) {
  ASSERT_NO_FATAL_FAILURE(apply_timecode_slot_and_read(*this, pty_));
}

// A network slot on a Keldrun process: Apply connects it to the test's
// listener, Off closes it.
TEST_F(KeldrunDeviceSetupWindowTest, ANetworkSlotConnectsAndClosesWhenSwitchedOff) {
  std::string error;
  net::TcpListener listener = net::TcpListener::open("127.0.0.1", 0, error);
  ASSERT_TRUE(listener.is_open()) << error;
  setup::show_external_devices_setup();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  click(setup::device_link_button(4, 2));  // TCP
  ui::Ipv4Edit* address = setup::device_address(4);
  ASSERT_NE(address, nullptr);
  address->set_address({127, 0, 0, 1});
  ASSERT_NO_FATAL_FAILURE(type_into(setup::device_socket_port(4), std::to_string(listener.port())));
  ASSERT_NO_FATAL_FAILURE(choose(4, 0, 1));
  press(setup::external_devices_window(), widgets::kCmdApply);
  net::TcpStream peer = listener.accept(20000, error);
  ASSERT_TRUE(peer.is_open()) << error;
  ASSERT_NO_FATAL_FAILURE(choose(4, 0, 0));
  press(setup::external_devices_window(), widgets::kCmdApply);
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(peer.receive_some(&byte, 1, got, 20000), net::IoStatus::Closed);
}

// Save on the page, then the real program started on a Keldrun in a home
// holding that serial.dbf: its start-up sends the slot and its controller
// opens the port as the page said.
TEST_F(KeldrunDeviceSetupWindowTest, SavedSlotsStartWithTheProgramOnItsKeldrun) {
  storage::main_settings().TCReader = 1;
  setup::show_external_devices_setup();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(3, 0, 2));  // "Store Trigger TC"
  ASSERT_NO_FATAL_FAILURE(choose(3, 2, 1));  // 19200
  ASSERT_NO_FATAL_FAILURE(choose(3, 5, 1));  // two stop bits
  press(setup::external_devices_window(), widgets::kCmdSave);
  EXPECT_EQ(controller_slot(3).mode, 0) << "Save sends nothing";
  const std::string saved = read_file(dir_.file("serial.dbf"));
  ASSERT_GE(saved.size(), 67u + 4 * 160u);

  // A demo home on a Keldrun with dummy boards, holding the saved file.
  const auto home = dir_.path() / "home";
  ASSERT_EQ(demo::prepare_demo_home(home), "");
  const auto configs = storage::settings_state().config_dir;
  write_file(configs / "serial.dbf", saved);
  write_file(home / "Tavix.ini", read_file(home / "Tavix.ini") +
                                     "*Hardware: Intime\n*Link: RTX\n*VyqHardware: DUMMY\n*TCReader: 1\n");
  // The line as it was before: 9600 baud, one stop bit.
  termios t = pty_.line();
  ::cfsetospeed(&t, B9600);
  ::cfsetispeed(&t, B9600);
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  ASSERT_EQ(::tcsetattr(pty_.master, TCSANOW, &t), 0);

  const std::string shot = dir_.file("shot.png").string();
  ProgramProcess program(TAVIX_PROGRAM, home, dir_.path() / "program-mbx", shot,
                         {"TAVIX_SERIAL_PORTS=0=" + pty_.slave});
  ASSERT_TRUE(program.started());
  const bool opened = program.wait_while_running(
      [&] {
        const termios line = pty_.line();
        return ::cfgetospeed(&line) == static_cast<speed_t>(B19200) && (line.c_cflag & CSTOPB) != 0;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(opened) << "the port was not opened at 19200 baud, two stop bits; status " << program.status();
  ASSERT_TRUE(program.wait_while_running([&] { return std::filesystem::exists(shot); }, std::chrono::seconds(60)));
  program.stop();
  const std::string log = read_file(home / "TavixOut.txt");
  EXPECT_NE(log.find("Opening the controller link RTX"), std::string::npos) << log;
  EXPECT_NE(log.find("Downloading active serial device 3"), std::string::npos) << log;
  EXPECT_NE(log.find("Started serial device Timecode on Com1"), std::string::npos) << log;
}

// The program's VTR controls on a Keldrun, whose VTR1 slot holds a scripted
// recorder: they act on the controller's recorder, not on the code built
// into this program.
class KeldrunVtrControlsTest : public KeldrunDeviceSetupWindowTest {
 protected:
  void SetUp() override {
    KeldrunDeviceSetupWindowTest::SetUp();
    app::install_vtr_requests();
  }
  void TearDown() override {
    editing::run_bar_state().settings.vtr_mode = 0;
    app::uninstall_vtr_requests();
    KeldrunDeviceSetupWindowTest::TearDown();
  }
};

TEST_F(KeldrunVtrControlsTest, ThePageAndTheRunBarReachTheRecorderOnTheKeldrun) {
  VtrPeer recorder(::dup(pty_.master));
  ASSERT_TRUE(recorder.ok());
  Serialdata vtr1;
  vtr1.mode = 1;
  vtr1.port = 0;
  vtr1.baud = 38400;
  vtr1.data_bits = 8;
  vtr1.stop_bits = 1;
  ASSERT_EQ(link::ctl_set_serial_device(0, &vtr1), 0);
  ASSERT_FALSE(recorder.heard(0x0011).empty()) << "the controller identified its recorder";

  // The VTR page: Apply sets the controller's value, a reopen reads it back.
  setup::show_vtr_setup(921);
  ASSERT_NE(setup::vtr_setup_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(setup::vtr_field(2), "-77"));
  press(setup::vtr_setup_window(), widgets::kCmdApply);
  setup::show_vtr_setup(922);
  EXPECT_NE(setup::vtr_field(2)->text().find("-77"), std::string::npos) << setup::vtr_field(2)->text();
  EXPECT_EQ(hw::hw_run_devices().vtr.setting(0, 2), 0) << "not the code in this program";

  // The run's in point, the bar's PLAY and the tape's time.
  runcontrol::run_command_services().vtr_set_timecode(25);
  ASSERT_EQ(recorder.heard(0x4414).size(), 1u);
  EXPECT_EQ(recorder.heard(0x4414)[0].substr(2, 4), std::string("\x00\x01\x00\x00", 4));
  editing::run_bar_state().settings.vtr_mode = 1;
  editing::vtr_button_command(0x2001);
  EXPECT_TRUE(recorder.wait_for(0x2001, 1, 5000));
  const int tape = runcontrol::run_command_services().vtr_current_timecode();
  EXPECT_FALSE(recorder.heard(0x610C).empty());
  EXPECT_GE(tape, 0);

  // The VTR status switch's edit mode: the controller identifies its
  // recorder again and switches it on; this program's VTR code stays off.
  LinkControllerCalls calls("");
  EXPECT_EQ(calls.vtr_set_edit(1), 0);
  EXPECT_EQ(recorder.heard(0x0011).size(), 2u);
  EXPECT_FALSE(hw::hw_run_devices().vtr.on(0)) << "not the code in this program";
}

// With a Keldrun the ports are the controller's: a port another program
// holds is kept on choosing it without a test, and the controller refuses
// to share it on Apply (55): the slot stays off and the holder keeps its
// bytes.
TEST_F(KeldrunDeviceSetupWindowTest, AHeldPortIsKeptAndTheControllerRefusesToShareIt) {
  storage::main_settings().Hardware = 4;
  const int other = ::open(pty_.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  setup::show_external_devices_setup();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(4, 1, 1));
  ASSERT_NO_FATAL_FAILURE(choose(4, 1, 0));  // Com1, the held one
  EXPECT_EQ(setup::serial_devices_state().edits[4].port, 0);
  EXPECT_EQ(log_.find("Failed to open port"), -1) << "no test on the program's side";
  EXPECT_EQ(messages_.window(shell::DialogMessages::kWarning), nullptr);
  ASSERT_NO_FATAL_FAILURE(choose(4, 0, 1));  // "50Hz XYZ"
  press(setup::external_devices_window(), widgets::kCmdApply);
  EXPECT_FALSE(setup::serial_devices_state().accepted[4].has_value()) << "the controller took a held port";
  // The holder still has the line to itself.
  ASSERT_EQ(::write(pty_.master, "x\n", 2), 2);
  pollfd p{other, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char c = 0;
  EXPECT_EQ(::read(other, &c, 1), 1);
  EXPECT_EQ(c, 'x');

  // Given back, the next Apply sends the slot again and the controller takes it.
  ::close(other);
  press(setup::external_devices_window(), widgets::kCmdApply);
  EXPECT_TRUE(setup::serial_devices_state().accepted[4].has_value());
}

// A network slot connects to the address and port on the page, and its
// Off closes the connection.
TEST_F(DeviceSetupWindowTest, ANetworkSlotConnectsAndClosesWhenSwitchedOff) {
  std::string error;
  net::TcpListener listener = net::TcpListener::open("127.0.0.1", 0, error);
  ASSERT_TRUE(listener.is_open()) << error;
  setup::show_external_devices_setup();
  ASSERT_NE(setup::external_devices_window(), nullptr);
  click(setup::device_link_button(4, 2));  // TCP
  EXPECT_FALSE(setup::device_list(4, 1)->enabled());
  EXPECT_TRUE(setup::device_socket_port(4)->enabled());
  ui::Ipv4Edit* address = setup::device_address(4);
  ASSERT_NE(address, nullptr);
  address->set_address({127, 0, 0, 1});
  ASSERT_NO_FATAL_FAILURE(type_into(setup::device_socket_port(4), std::to_string(listener.port())));
  ASSERT_NO_FATAL_FAILURE(choose(4, 0, 1));
  press(setup::external_devices_window(), widgets::kCmdApply);
  net::TcpStream peer = listener.accept(2000, error);
  ASSERT_TRUE(peer.is_open()) << error;
  EXPECT_EQ(controller_slot(4).link, 2);
  EXPECT_EQ(controller_slot(4).socket_port, listener.port());
  EXPECT_EQ(controller_slot(4).ip_address, 0x0100007Fu);

  ASSERT_NO_FATAL_FAILURE(choose(4, 0, 0));
  press(setup::external_devices_window(), widgets::kCmdApply);
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(peer.receive_some(&byte, 1, got, 2000), net::IoStatus::Closed);
}

// Choosing a port: one that does not exist is refused, one another program
// holds is kept with a warning, a free one is taken quietly.
TEST_F(DeviceSetupWindowTest, APortCheckRefusesAMissingPortAndKeepsAHeldOne) {
  HeldPty pty;
  ASSERT_FALSE(pty.slave.empty());
  const std::string map = "0=" + pty.slave + ",1=/nonexistent/tavix-port,2=" + pty.slave;
  ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
  EXPECT_EQ(setup::check_device_port(0, 0), 0);
  EXPECT_EQ(log_.find("Failed to open port"), -1);

  setup::show_external_devices_setup();
  ASSERT_NO_FATAL_FAILURE(choose(5, 1, 1));
  EXPECT_EQ(setup::serial_devices_state().edits[5].port, 0);
  EXPECT_NE(error_text().find("Selected Port Com2 does not exist"), std::string::npos) << error_text();

  // Another program holds the port as the controller holds its ports.
  const int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ASSERT_NO_FATAL_FAILURE(choose(5, 1, 2));
  ::close(other);
  EXPECT_EQ(setup::serial_devices_state().edits[5].port, 2);
  EXPECT_GE(log_.find("Failed to open port Com3 5 reason"), 0);

  // The transputer box's own ports need its code loaded.
  storage::main_settings().Hardware = 1;
  EXPECT_EQ(setup::check_device_port(1, 0), 55);
  storage::main_settings().Scode = "code.bin";
  EXPECT_EQ(setup::check_device_port(1, 0), 0);
}

TEST_F(DeviceSetupWindowTest, UnusedSlotsHideAndTheTransputerBoxKeepsSlotsSerial) {
  setup::serial_devices_state().live[6].mode = 1;
  setup::serial_devices_state().live[6].link = 2;
  setup::serial_devices_state().live[4].mode = 1;
  setup::serial_devices_state().live[4].link = 1;
  storage::main_settings().Hardware = 1;
  setup::show_external_devices_setup();
  EXPECT_FALSE(setup::device_link_button(4, 0)->enabled());
  EXPECT_EQ(setup::serial_devices_state().edits[4].link, 0);
  EXPECT_TRUE(setup::device_link_button(6, 0)->enabled());
  EXPECT_EQ(setup::serial_devices_state().edits[6].link, 2);

  click(setup::unused_devices_box());
  EXPECT_EQ(setup::serial_devices_state().show_unused, 0);
  ASSERT_NE(setup::external_devices_window(), nullptr);
  EXPECT_EQ(setup::device_list(0, 0), nullptr);
  EXPECT_NE(setup::device_list(4, 0), nullptr);
  EXPECT_NE(setup::device_list(6, 0), nullptr);
}

TEST(SerialDeviceLists, SpeedsDataAndStopBitsMapBothWays) {
  setup::reset_serial_devices_state();
  struct Case {
    int baud, speed_index, stored;
  };
  const Case cases[] = {{9600, 0, 9600},     {19200, 1, 19200},  {38400, 2, 38400}, {57600, 3, 57600},
                        {115200, 4, 115200}, {128000, 4, 115200}, {4800, 2, 38400}};
  for (const Case& c : cases) {
    Serialdata& r = setup::serial_devices_state().edits[2];
    r.baud = c.baud;
    r.data_bits = 7;
    r.stop_bits = 2;
    r.ip_address = 0x0403020Au;
    setup::serial_record_to_lists(2);
    EXPECT_EQ(setup::serial_devices_state().speed_index[2], c.speed_index) << c.baud;
    EXPECT_EQ(setup::serial_devices_state().data_index[2], 0);
    EXPECT_EQ(setup::serial_devices_state().stop_index[2], 1);
    const std::array<std::uint8_t, 4> ip{10, 2, 3, 4};
    EXPECT_EQ(setup::serial_devices_state().ip[2], ip);
    setup::serial_lists_to_record(2);
    EXPECT_EQ(r.baud, c.stored) << c.baud;
    EXPECT_EQ(r.data_bits, 7);
    EXPECT_EQ(r.stop_bits, 2);
    EXPECT_EQ(r.ip_address, 0x0403020Au);
  }
  setup::reset_serial_devices_state();
}

// The VTR page against a VTR code that keeps its five values.
TEST_F(DeviceSetupWindowTest, TheVtrPageShowsTheCodesValuesAppliesAllFiveAndSaves) {
  std::array<std::int16_t, 5> code{3, 1, 4, 80, 50};
  std::vector<std::int32_t> sent;
  setup::vtr_code_port().set_parameter = [&](int unit, std::int32_t word) {
    EXPECT_EQ(unit, 0);
    sent.push_back(word);
    code[static_cast<std::size_t>(word >> 16)] = static_cast<std::int16_t>(word & 0xFFFF);
    return 0;
  };
  setup::vtr_code_port().get_parameter = [&](int, std::int32_t word, std::int32_t& answer) {
    answer = code[static_cast<std::size_t>(word >> 16)];
    return 0;
  };
  storage::main_settings().VTRs = 2;
  shell::MenuServices menu;
  app::install_device_menu(menu);
  menu.pages.at(922)();
  ASSERT_NE(setup::vtr_setup_window(), nullptr);
  EXPECT_NE(setup::vtr_field(3)->text().find("80"), std::string::npos) << setup::vtr_field(3)->text();

  // A second open (the other VTR's item) rereads the code into the same page.
  code[3] = 90;
  widgets::CDialogWindow* first = setup::vtr_setup_window();
  menu.pages.at(921)();
  EXPECT_EQ(setup::vtr_setup_window(), first);
  EXPECT_NE(setup::vtr_field(3)->text().find("90"), std::string::npos) << setup::vtr_field(3)->text();

  ASSERT_NO_FATAL_FAILURE(type_into(setup::vtr_field(0), "-7"));
  press(setup::vtr_setup_window(), widgets::kCmdApply);
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(sent[n] >> 16, static_cast<int>(n));
  EXPECT_EQ(code[0], -7);

  press(setup::vtr_setup_window(), widgets::kCmdSave);
  const std::string file = read_file(dir_.file("vtrs.dbf"));
  const std::size_t at = storage::dbf_header_size(storage::DbfId::Vtrs);
  ASSERT_GE(file.size(), at + 30 * 4);
  std::array<std::int32_t, 30> words{};
  std::memcpy(words.data(), file.data() + at, sizeof words);
  EXPECT_EQ(words[0], -7);
  EXPECT_EQ(words[3], 90);
  EXPECT_EQ(words[4], 50);
  for (std::size_t w = 5; w < 30; ++w) EXPECT_EQ(words[w], 0) << w;
}

// Board link statistics as the controller's block holds them.
void set_counter(int column, int board, std::int16_t value) {
  auto& s = setup::comms_diagnostics().stats;
  const std::size_t at = static_cast<std::size_t>(column) * 32 + static_cast<std::size_t>(board) * 2;
  s[at] = static_cast<std::uint8_t>(value & 0xFF);
  s[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

TEST_F(DeviceSetupWindowTest, TheDiagnosticsMapOnErrorsAndUnmapAfterThreeCleanUpdates) {
  storage::main_settings().Hardware = 1;
  storage::main_settings().LoadBoards = 4;
  storage::main_settings().LoadXBoards = 2;
  shell::MenuServices menu;
  app::install_device_menu(menu);
  menu.pages.at(477)();
  ASSERT_NE(setup::comms_diagnostics_window(), nullptr);
  EXPECT_EQ(setup::comms_diagnostics().board_count, 6);
  EXPECT_EQ(setup::comms_cell(3, 0), "Main 4");
  EXPECT_EQ(setup::comms_cell(4, 0), "Auxiliary 1");
  EXPECT_EQ(setup::comms_cell(5, 0), "Auxiliary 2");
  widgets::CDialogWindow* first = setup::comms_diagnostics_window();
  menu.pages.at(477)();
  EXPECT_EQ(setup::comms_diagnostics_window(), first);

  // Total 0 and three errors: the errors themselves are the rate.
  set_counter(1, 2, 2);
  set_counter(4, 2, 1);
  setup::update_comms_diagnostics();
  EXPECT_EQ(setup::comms_cell(2, 6), "  3%");
  EXPECT_EQ(setup::comms_cell(2, 2), "2");

  // Clean updates: the window goes at the third and comes back with errors.
  setup::comms_diagnostics().stats = {};
  setup::update_comms_diagnostics();
  setup::update_comms_diagnostics();
  EXPECT_NE(setup::comms_diagnostics_window(), nullptr);
  setup::update_comms_diagnostics();
  EXPECT_EQ(setup::comms_diagnostics_window(), nullptr);
  EXPECT_TRUE(setup::comms_diagnostics().on);
  set_counter(2, 0, 1);
  setup::update_comms_diagnostics();
  ASSERT_NE(setup::comms_diagnostics_window(), nullptr);

  // Above Level: errors up to the level leave the window away.
  press(setup::comms_diagnostics_window(), widgets::kCmdExit);
  EXPECT_FALSE(setup::comms_diagnostics().on);
  EXPECT_EQ(setup::comms_diagnostics_window(), nullptr);
  setup::comms_diagnostics().show_mode = setup::kShowAboveLevel;
  setup::comms_diagnostics().on = true;
  set_counter(2, 0, 3);
  setup::update_comms_diagnostics();
  EXPECT_EQ(setup::comms_diagnostics_window(), nullptr);
  set_counter(2, 0, 4);
  setup::update_comms_diagnostics();
  EXPECT_NE(setup::comms_diagnostics_window(), nullptr);
}


// Through the poll on the built-in core: every 22nd poll fetches the
// controller's counters (all clean here), the third clean fetch unmaps the
// window, and after Exit the poll fetches nothing.
TEST_F(DeviceSetupWindowTest, ThePollFetchesEveryTwentySecondTimeAndStopsAfterExit) {
  setup::show_comms_diagnostics();
  ASSERT_NE(setup::comms_diagnostics_window(), nullptr);
  set_counter(1, 0, 9);  // shown before: the controller's clean block replaces it
  for (int poll = 0; poll < 3 * setup::kCommsPollsPerUpdate - 1; ++poll) setup::comms_diagnostics_poll();
  EXPECT_NE(setup::comms_diagnostics_window(), nullptr);
  EXPECT_EQ(setup::comms_diagnostics().stats[32], 0);
  setup::comms_diagnostics_poll();
  EXPECT_EQ(setup::comms_diagnostics_window(), nullptr);
  EXPECT_TRUE(setup::comms_diagnostics().on);

  setup::show_comms_diagnostics();
  press(setup::comms_diagnostics_window(), widgets::kCmdExit);
  set_counter(1, 0, 9);
  for (int poll = 0; poll < 5 * setup::kCommsPollsPerUpdate; ++poll) setup::comms_diagnostics_poll();
  EXPECT_EQ(setup::comms_diagnostics().polls, 0);
  EXPECT_EQ(setup::comms_diagnostics().stats[32], 9);  // nothing fetched
  EXPECT_EQ(setup::comms_diagnostics_window(), nullptr);
}

// A camera-control program on 127.0.0.1: answers each 524-byte request on
// each connection, and keeps what it was asked, one line a request.
class DigicamPeer {
 public:
  DigicamPeer() {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this] { serve(); });
  }
  ~DigicamPeer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }
  std::atomic<int> focus_status{0};
  std::atomic<bool> silent{false};

 private:
  void serve() {
    while (!stop_) {
      std::string error;
      net::TcpStream s = listener_.accept(50, error);
      if (!s.is_open()) continue;
      std::array<std::uint8_t, remote::kDigicamBlockBytes> in{};
      std::size_t got = 0;
      while (!stop_ && s.receive_exact(in.data(), in.size(), got, 100) == net::IoStatus::Ok) {
        remote::DigicamPacket q = remote::DigicamPacket::decode(in.data());
        const std::string text(q.text.data(), std::min<std::size_t>(q.text_length, q.text.size()));
        {
          std::lock_guard<std::mutex> lock(m_);
          requests_.push_back(std::to_string(q.major) + " " + std::to_string(q.minor) + " " + std::to_string(q.value) +
                              (text.empty() ? "" : " " + text));
        }
        if (silent) continue;
        remote::DigicamPacket r = q;
        r.status = 0;
        r.text = {};
        std::string reply;
        if (q.major == 0 && q.minor < 9) {
          reply = "a" + std::to_string(q.minor) + "\n\rb" + std::to_string(q.minor) + "\r\nc" + std::to_string(q.minor);
          r.value = static_cast<std::int16_t>(q.minor % 3);
        } else if (q.major == 0 && q.minor == 9) {
          reply = "Scene 4[S01L02F03]";
        } else if (q.major == 0 && q.minor == 10) {
          reply = "/shots/today";
        } else if (q.major == 1 && q.minor == 10) {
          r.status = static_cast<std::int16_t>(focus_status.load());
        }
        std::memcpy(r.text.data(), reply.data(), reply.size());
        const auto out = r.encode();
        if (s.send_all(out.data(), out.size(), 1000) != net::IoStatus::Ok) break;
      }
    }
  }
  net::TcpListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> requests_;
};

class DigicamPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().DigicamControl = true;
    storage::main_settings().DigicamAddress = "127.0.0.1";
    storage::main_settings().DigicamPort = peer_.port();
    shell::install_message_windows(&messages_);
    previous_ = set_log_sink(&log_);
  }
  void TearDown() override {
    setup::reset_digicam_page();
    set_log_sink(previous_);
    shell::install_message_windows(nullptr);
    ui::process_events();
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    const ui::Rect r = w->rect();
    mouse_click(*w, ui::MouseButton::Left, ui::Point{(r.right - r.left) / 2, (r.bottom - r.top) / 2});
    ui::process_events();
  }
  std::vector<std::string> requests_after(std::size_t from) {
    auto all = peer_.requests();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  DigicamPeer peer_;
  shell::DialogMessages messages_;
  Lines log_;
  LogSink* previous_ = nullptr;
};

TEST_F(DigicamPageTest, ListsShowTheCamerasChoicesAndAChoiceIsSent) {
  shell::MenuServices menu;
  app::install_device_menu(menu);
  menu.pages.at(954)();
  ASSERT_NE(setup::digicam_window(), nullptr);
  for (int n = 0; n < setup::kDigicamProperties; ++n) {
    auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::digicam_property_list(n));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3) << n;
    EXPECT_EQ(list->item(0), "a" + std::to_string(n));
    EXPECT_EQ(list->current(), n % 3) << n;
  }
  EXPECT_FALSE(setup::digicam_property_list(8)->enabled());
  // Everything from "[S" on is the shoot's own: not shown.
  EXPECT_EQ(setup::digicam_text_field(true)->text(), "Scene 4");
  EXPECT_EQ(setup::digicam_text_field(false)->text(), "/shots/today");

  const std::size_t built = peer_.requests().size();
  EXPECT_EQ(built, 11u);
  dynamic_cast<widgets::CMultiSelect*>(setup::digicam_property_list(2))->SelectAndApply(1);
  ui::process_events();
  EXPECT_EQ(requests_after(built), std::vector<std::string>{"1 2 1"});

  // The description goes to the camera program only on Enter.
  ui::Window* description = setup::digicam_text_field(true);
  ASSERT_TRUE(give_focus(*description));
  type_text(*description, " take 2");
  EXPECT_EQ(requests_after(built).size(), 1u);
  key_click(*description, ui::kKeyReturn);
  ui::process_events();
  EXPECT_EQ(requests_after(built).back(), "3 2 0 Scene 4 take 2");
}

TEST_F(DigicamPageTest, TheFocusRangeFollowsTheLocksAndARefusedStepChangesNothing) {
  setup::show_digicam_settings();
  ASSERT_NE(setup::digicam_window(), nullptr);
  // Start unlocked: every button works and the position stays "0 / 0".
  click(setup::digicam_button(">>"));
  EXPECT_EQ(setup::digicam_position_text(), "0 / 0");
  for (const char* b : {"<<", "<", ">", ">>"}) EXPECT_TRUE(setup::digicam_button(b)->enabled()) << b;
  EXPECT_FALSE(setup::digicam_lock(1)->enabled());

  click(setup::digicam_lock(0));
  EXPECT_EQ(setup::digicam_focus().start_locked, 1);
  EXPECT_TRUE(setup::digicam_lock(1)->enabled());
  EXPECT_FALSE(setup::digicam_button("<")->enabled());
  setup::digicam_step_focus(500);
  setup::digicam_step_focus(500);
  click(setup::digicam_lock(1));
  EXPECT_EQ(setup::digicam_position_text(), "1000 / 1000");
  setup::digicam_step_focus(-500);
  click(setup::digicam_button(">"));
  EXPECT_EQ(setup::digicam_position_text(), "600 / 1000");
  setup::digicam_step_focus(-50);  // 450 below the end
  EXPECT_FALSE(setup::digicam_button(">>")->enabled());
  EXPECT_TRUE(setup::digicam_button(">")->enabled());
  EXPECT_TRUE(setup::digicam_button("<<")->enabled());

  peer_.focus_status = 3;
  const auto before = requests_after(0).size();
  setup::digicam_step_focus(100);
  EXPECT_EQ(requests_after(before), std::vector<std::string>{"1 10 100"});
  EXPECT_EQ(setup::digicam_position_text(), "550 / 1000");
  EXPECT_GE(log_.find("DigicamControl function 1 10 Illegal run state"), 0);

  // Unlocking the start unlocks and disables the end.
  peer_.focus_status = 0;
  click(setup::digicam_lock(0));
  EXPECT_EQ(setup::digicam_focus().end_locked, 0);
  EXPECT_FALSE(setup::digicam_lock(1)->enabled());
  EXPECT_EQ(setup::digicam_position_text(), "0 / 0");
}

// A camera program that never answers costs one time-out, not eleven.
TEST_F(DigicamPageTest, ASilentCameraProgramIsAskedOnce) {
  peer_.silent = true;
  setup::show_digicam_settings();
  ASSERT_NE(setup::digicam_window(), nullptr);
  EXPECT_EQ(peer_.requests().size(), 1u);
  EXPECT_NE(messages_.window(shell::DialogMessages::kError), nullptr);
  EXPECT_EQ(dynamic_cast<widgets::CMultiSelect*>(setup::digicam_property_list(0))->count(), 0);
}


class TriggerActionsTest : public SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_trigger_actions();
  }
  void TearDown() override {
    setup::reset_trigger_actions();
    SetupWindowTest::TearDown();
  }
  static TrigRecord blank_trigger(bool active) {
    TrigRecord t{};
    t.enabled = active ? 1 : 0;
    t.on_times.fill(blank_float());
    t.off_times.fill(blank_float());
    return t;
  }
};

// The input page opens on the stored record: its timecode settings are the
// stored ones (a Save then keeps them), and edits of a page closed without
// Apply or Save are gone at the next opening.
TEST_F(TriggerActionsTest, TheInputPageOpensOnTheStoredRecord) {
  Inpdata& in = storage::settings_state().config.inputs;
  in.timecode_base_fps = 30.0f;
  in.timecode_speed_fps = 24.0f;
  in.minimum_length_frames = 48.0f;
  in.start_after = 2.5f;
  setup::show_input_triggers_setup();
  EXPECT_EQ(setup::input_work().timecode_base_fps, 30.0f);
  EXPECT_EQ(setup::input_work().timecode_speed_fps, 24.0f);
  EXPECT_EQ(setup::input_work().minimum_length_frames, 48.0f);
  EXPECT_EQ(setup::input_work().start_after, 2.5f);
  setup::input_work().minimum_length_frames = 5.0f;
  setup::close_trigger_pages();
  setup::show_input_triggers_setup();
  EXPECT_EQ(setup::input_work().minimum_length_frames, 48.0f);
  setup::close_trigger_pages();
}

TEST_F(TriggerActionsTest, InputTriggersGoOutCountedFromZeroWithTheirEdgesAndTiming) {
  Inpdata& in = storage::settings_state().config.inputs;
  in.move_input_bit = 1;
  in.camera_input_bit = 3;
  in.step_input_bit = 2;
  in.move_edge = 2;
  in.camera_edge = 1;
  in.trigger_point = 100;
  in.timecode_base_fps = 25.0f;
  in.timecode_speed_fps = 30.0f;
  in.minimum_length_frames = 48.0f;

  widgets::widget_state().run_active = 1;
  setup::download_input_triggers(nullptr);
  std::int16_t value = 0;
  ASSERT_EQ(link::ctl_get_trigger(0, &value), 0);
  EXPECT_NE(value, 0);  // nothing went out during a run
  EXPECT_NE(error_text().find("Illegal runstate for downloading"), std::string::npos) << error_text();

  widgets::widget_state().run_active = 0;
  setup::download_input_triggers(nullptr);
  const std::array<std::pair<int, int>, 6> want{{{0, 0}, {1, 2}, {2, 1}, {15, 2}, {16, 1}, {17, 0}}};
  for (const auto& [index, v] : want) {
    ASSERT_EQ(link::ctl_get_trigger(index, &value), 0) << index;
    EXPECT_EQ(value, v) << index;
  }
  const Movedata& m = engine::job_state().record;
  EXPECT_EQ(m.i32(500), 100);
  EXPECT_EQ(m.f32(492), 25.0f);
  EXPECT_EQ(m.f32(496), 30.0f);
  EXPECT_EQ(m.f32(628), 48.0f);
}

TEST_F(TriggerActionsTest, StepsWrapPastTheEndsByTheExternalCamera) {
  struct Case {
    bool cam_external;
    int shown, next, previous;
  };
  const Case cases[] = {{false, 10, 0, 9}, {false, 0, 1, 10}, {true, 10, 1, 9}, {true, 1, 2, 10}};
  auto& table = storage::settings_state().config.triggers.records;
  for (std::size_t n = 0; n < table.size(); ++n) table[n].field_12 = static_cast<std::int32_t>(100 + n);
  int repaints = 0;
  setup::trigger_page_hooks().repaint_output_page = [&] { ++repaints; };
  for (const Case& c : cases) {
    storage::main_settings().CamExternal = c.cam_external;
    setup::load_output_trigger(c.shown);
    setup::next_output_trigger();
    EXPECT_EQ(setup::trigger_action_state().working.number, c.next) << c.shown << c.cam_external;
    EXPECT_EQ(setup::trigger_action_state().working.field_12, 100 + c.next);
    EXPECT_EQ(setup::trigger_action_state().title, "Trigger " + std::to_string(c.next) + " Setup");
    setup::load_output_trigger(c.shown);
    setup::previous_output_trigger();
    EXPECT_EQ(setup::trigger_action_state().working.number, c.previous) << c.shown << c.cam_external;
  }
  EXPECT_EQ(repaints, 16);
}

TEST_F(TriggerActionsTest, ApplySendsTheTriggerAndRenamesItsMenuItem) {
  std::vector<std::pair<int, std::string>> renamed;
  setup::trigger_page_hooks().rename_trigger_item = [&](int id, const std::string& t) { renamed.emplace_back(id, t); };
  setup::load_output_trigger(3);
  TrigRecord& w = setup::trigger_action_state().working;
  w = blank_trigger(true);
  w.number = 3;
  std::snprintf(w.name.data(), w.name.size(), "Flash");
  w.on_times[0] = 12.0f;
  setup::toggle_output_trigger();
  TrigRecord back{};
  ASSERT_EQ(link::tio_get_trigger_data(&back, 3), 1);
  EXPECT_EQ(back.enabled, 1);
  EXPECT_EQ(back.on_times[0], 12.0f);
  EXPECT_EQ(renamed, (std::vector<std::pair<int, std::string>>{{435, "#3 -Flash "}}));
}

// After a mimic insert: active triggers move on, blanks stay blank, inactive
// triggers stay where they were.
TEST_F(TriggerActionsTest, ShiftedTriggersKeepBlanksAndSkipInactiveOnes) {
  TrigRecord on = blank_trigger(true);
  on.on_times[0] = 10.0f;
  on.off_times[0] = 14.0f;
  on.on_times[1] = 20.0f;
  ASSERT_EQ(link::tio_set_trigger_data(&on, 1), 1);
  TrigRecord off = blank_trigger(false);
  off.on_times[0] = 5.0f;
  ASSERT_EQ(link::tio_set_trigger_data(&off, 2), 1);

  TrigRecord before{};
  ASSERT_EQ(link::tio_get_trigger_data(&before, 1), 1);
  ASSERT_TRUE(is_blank_value(before.on_times[14]));
  setup::shift_trigger_frames(7.0f);
  TrigRecord back{};
  ASSERT_EQ(link::tio_get_trigger_data(&back, 1), 1);
  EXPECT_EQ(back.on_times[0], 17.0f);
  EXPECT_EQ(back.off_times[0], 21.0f);
  EXPECT_EQ(back.on_times[1], 27.0f);
  for (std::size_t k = 0; k < 15; ++k) {
    for (const auto& [was, now] : {std::pair{before.on_times[k], back.on_times[k]}, std::pair{before.off_times[k], back.off_times[k]}}) {
      if (is_blank_value(was)) EXPECT_TRUE(is_blank_value(now)) << k;
      else EXPECT_EQ(now, was + 7.0f) << k;
    }
  }
  ASSERT_EQ(link::tio_get_trigger_data(&back, 2), 1);
  EXPECT_EQ(back.on_times[0], 5.0f);
}

// The program's own hooks: the open input page follows the inputs (a closed
// input red with white text) and empties its preroll while the move must be
// worked out again; an applied output trigger renames nothing without a menu.
TEST_F(TriggerActionsTest, TheOpenInputPageFollowsTheInputsThroughTheProgramsHooks) {
  const shell::HardwareServices hardware = shell::hardware_services();
  const shell::TimerServices timers = shell::timer_services();
  const link::MonitorServices monitor = link::monitor_services();
  const setup::TriggerPageActions actions = setup::trigger_page_actions();
  app::install_device_setup();
  bool needmove = true;
  setup::trigger_page_hooks().needmove = [&] { return needmove; };
  setup::show_input_triggers_setup();
  auto* preroll = dynamic_cast<widgets::CNumericEdit*>(setup::trigger_control("Preroll length (frames)"));
  ASSERT_NE(preroll, nullptr);

  root::command_state().trigger_input_bits = 0b010;
  setup::refresh_input_triggers();
  EXPECT_EQ(setup::input_state_text(0), "Open");
  EXPECT_EQ(setup::input_state_text(1), "Closed");
  EXPECT_EQ(preroll->text(), "") << "a move to be worked out again has no preroll yet";

  needmove = false;
  root::command_state().trigger_input_bits = 0b001;
  setup::refresh_input_triggers();
  EXPECT_EQ(setup::input_state_text(0), "Closed");
  EXPECT_EQ(setup::input_state_text(1), "Open");
  EXPECT_NE(preroll->text(), "");

  // Stepping the actions' trigger shows it on the open output page.
  setup::show_output_triggers_setup(1);
  setup::load_output_trigger(4);
  EXPECT_EQ(setup::trigger_work_number(), 4);
  EXPECT_EQ(setup::trigger_heading(), "Trigger 4 Setup");

  setup::close_trigger_pages();
  setup::trigger_page_hooks() = setup::TriggerPageHooks{};
  shell::hardware_services() = hardware;
  shell::timer_services() = timers;
  link::monitor_services() = monitor;
  setup::trigger_page_actions() = actions;
}

TEST_F(TriggerActionsTest, InputStatesAreRedrawnOnlyWhenTheyChangeAlsoAcrossAReopen) {
  std::vector<std::string> drawn;
  bool needmove = true;
  auto open_page = [&] {
    setup::trigger_page_hooks().show_input_state = [&](int i, bool closed) {
      drawn.push_back(std::to_string(i) + (closed ? " Closed" : " Open"));
    };
    setup::trigger_page_hooks().show_preroll = [&](bool blank) { drawn.push_back(blank ? "preroll blank" : "preroll"); };
    setup::trigger_page_hooks().needmove = [&] { return needmove; };
  };
  open_page();
  root::command_state().trigger_input_bits = 0b101;
  setup::refresh_input_triggers();
  EXPECT_EQ(drawn, (std::vector<std::string>{"0 Closed", "1 Open", "2 Closed", "preroll blank"}));
  drawn.clear();
  setup::refresh_input_triggers();
  EXPECT_TRUE(drawn.empty());

  // The page closes and opens again: what it showed still stands.
  setup::trigger_page_hooks() = setup::TriggerPageHooks{};
  open_page();
  setup::refresh_input_triggers();
  EXPECT_TRUE(drawn.empty());
  root::command_state().trigger_input_bits = 0b100;
  needmove = false;
  setup::refresh_input_triggers();
  EXPECT_EQ(drawn, (std::vector<std::string>{"0 Open", "preroll"}));
  EXPECT_EQ(setup::trigger_action_state().checks, 4);
}

}  // namespace
}  // namespace tavix::testing
