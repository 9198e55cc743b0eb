// The device table against real device nodes: a tree laid out as the
// kernel's in a temporary folder, each node a raw pseudo-terminal held by
// the test. Reports written there reach the input on the window thread
// (joined ones split by the descriptor's lengths); display rows, lights and
// the speed come back as output reports; closing a master is the device's
// unplugging, which stops what it held within one read; a node the user may
// not open is reported and skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/hid/hid_devices.h"
#include "operator/hid/hid_display.h"
#include "operator/hid/hid_input.h"
#include "operator/shell/hhb_buttons.h"
#include "platform/ui/app.h"
#include "testing/hid_devices.h"
#include "testing/temp_dir.h"

namespace tavix::hid {
namespace {

using tavix::testing::Bytes;

struct Lines : LogSink {
  std::string text;
  void write(LogClass, std::string_view line) override { text.append(line); }
};

struct Move {
  int mode, axis;
  float value;
};

class HidPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset();
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
    ::setenv("TAVIX_HID_SYSFS", tree.sysfs().c_str(), 1);
    ::setenv("TAVIX_HID_DEV", "/dev", 1);
    previous_sink = set_log_sink(&log);
    previous_level = log_verbosity();
    set_log_verbosity(21);
    HidServices& s = hid_services();
    s.joystick_on = [] { return true; };
    s.run_state = [] { return 0; };
    s.move_axis_mode = [this](int mode, int axis, float v) {
      moves.push_back({mode, axis, v});
      return 0;
    };
    s.hhb_button = [this](int f, bool pressed) { buttons.push_back(pressed ? f : -f); };
    s.axis_count = [] { return 8; };
    s.profile = [this] { return map; };
    s.estop = [] { return false; };
    s.kine_model = [] { return std::string(); };
    s.master_head = [] { return 0; };
    s.multicam_positions_mode = [] { return false; };
    s.board_test_running = [] { return false; };
    s.now_ms = [] { return 0LL; };
    s.device_changed = [this] { ++changes; };
    s.display_values = [this] { return shown; };
  }
  void TearDown() override {
    reset();
    set_log_sink(previous_sink);
    set_log_verbosity(previous_level);
    ::unsetenv("TAVIX_HID_SYSFS");
    ::unsetenv("TAVIX_HID_DEV");
  }
  static void reset() {
    reset_hid_state();
    reset_hid_services();
    shell::reset_hhb_state();
    seam::reset_reports();
  }
  // Registers and lets the settling reports pass.
  void register_all() {
    hid_register_devices();
    hid_state().reports = kHidReportsIgnored;
  }
  bool wait(const std::function<bool()>& done) { return ui::run_until(done, 10000); }

  tavix::testing::TempDir dir;
  tavix::testing::HidTree tree{dir.path()};
  Lines log;
  LogSink* previous_sink = nullptr;
  int previous_level = 0;
  JoystickMap map{};
  HidDisplayValues shown{};
  std::vector<Move> moves;
  std::vector<int> buttons;
  int changes = 0;
};

TEST_F(HidPeer, TheTableTakesControllersAndSkipsTheRest) {
  ASSERT_GE(tree.add(tavix::testing::gamepad_descriptor()), 0);
  ASSERT_GE(tree.add(tavix::testing::signed_stick_descriptor()), 0);
  ASSERT_GE(tree.add(tavix::testing::six_axis_descriptor()), 0);
  ASSERT_GE(tree.add(tavix::testing::jog_shuttle_descriptor()), 0);
  // A keyboard (usage 6) is not a controller; Apple's devices are never
  // taken; a descriptor cut short is refused.
  Bytes keyboard;
  using namespace tavix::testing;
  page(keyboard, 1), usage(keyboard, 6), collection(keyboard, 1);
  page(keyboard, 7), usage_min(keyboard, 0xE0), usage_max(keyboard, 0xE7), logical(keyboard, 0, 1);
  size_count(keyboard, 1, 8), input(keyboard);
  end_collection(keyboard);
  ASSERT_GE(tree.add(keyboard), 0);
  ASSERT_GE(tree.add(gamepad_descriptor(), "0003:000005AC:00008242", "Apple Remote"), 0);
  Bytes cut = gamepad_descriptor();
  cut.resize(cut.size() - 1);
  ASSERT_GE(tree.add(cut), 0);

  register_all();
  ASSERT_EQ(hid_device_count(), 4) << log.text;
  EXPECT_NE(log.text.find("Found HID Gamepad\n"), std::string::npos);
  EXPECT_NE(log.text.find("Found HID Joystick\n"), std::string::npos);
  EXPECT_NE(log.text.find("Found HID Multi Axis Controller\n"), std::string::npos);
  EXPECT_NE(log.text.find("Found HID Pointer\n"), std::string::npos);
  EXPECT_NE(log.text.find("HID attributes: VendorID=046D, ProductID=C216"), std::string::npos);
  EXPECT_NE(log.text.find("XXX  Could not get HID preparsed data\n"), std::string::npos);
  EXPECT_TRUE(hid_state().display.full_refresh);

  // Without the setting Joystick the table is empty.
  hid_services().joystick_on = [] { return false; };
  hid_register_devices();
  EXPECT_EQ(hid_device_count(), 0);
}

TEST_F(HidPeer, ReportsArriveOnTheWindowThreadJoinedOrNot) {
  const int stick = tree.add(tavix::testing::signed_stick_descriptor());
  ASSERT_GE(stick, 0);
  map.drives[0] = JoystickMap::kDrivesFirstAxis + 1;
  register_all();
  ASSERT_EQ(hid_device_count(), 1) << log.text;
  // Full right: axis 1 runs.
  ASSERT_TRUE(tree.send(stick, Bytes{1, 127, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(wait([&] { return !moves.empty(); })) << log.text;
  EXPECT_EQ(moves[0].mode, 1);
  EXPECT_EQ(moves[0].axis, 1);
  EXPECT_FLOAT_EQ(moves[0].value, 1.0f);
  // Two reports in one write, the second with 0x03 and 0x11 in it (bytes a
  // cooked line would take): both are read, the last one counts.
  ASSERT_TRUE(tree.send(stick, Bytes{1, 0, 3, 0, 0, 0, 0, 1, 0x81, 0x11, 3, 0, 0, 0}));
  ASSERT_TRUE(wait([&] { return hid_state().merged.x == -1000; })) << log.text;
  EXPECT_EQ(hid_state().merged.z, 23);
  EXPECT_EQ(hid_state().merged.y, 133) << "the second report's Y (0x11)";
}

TEST_F(HidPeer, AStickHeldThroughARebuildStillStopsWhenLetGo) {
  const int stick = tree.add(tavix::testing::signed_stick_descriptor());
  ASSERT_GE(stick, 0);
  map.drives[0] = JoystickMap::kDrivesFirstAxis + 1;
  register_all();
  ASSERT_TRUE(tree.send(stick, Bytes{1, 127, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(wait([&] { return !moves.empty(); })) << log.text;
  // Another device comes: the table is built again while the stick is held.
  ASSERT_GE(tree.add(tavix::testing::gamepad_descriptor()), 0);
  hid_register_devices();
  ASSERT_EQ(hid_device_count(), 2);
  moves.clear();
  ASSERT_TRUE(tree.send(stick, Bytes{1, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(wait([&] { return !moves.empty(); })) << "letting go sent no stop";
  EXPECT_EQ(moves[0].mode, 0);
}

TEST_F(HidPeer, UnpluggedMidJogItStopsWithinOneRead) {
  const int stick = tree.add(tavix::testing::signed_stick_descriptor());
  ASSERT_GE(stick, 0);
  map.drives[0] = JoystickMap::kDrivesFirstAxis + 2;
  map.buttons[1] = 72 + 1;  // button 1 jogs
  register_all();
  ASSERT_EQ(hid_device_count(), 1);
  ASSERT_TRUE(tree.send(stick, Bytes{1, 127, 0, 0, 0, 0x01, 0}));  // X flat out, button 1 held
  ASSERT_TRUE(wait([&] { return hid_motion_running() && buttons == std::vector<int>{72}; })) << log.text;
  moves.clear();
  tree.unplug(stick);
  ASSERT_TRUE(wait([&] { return changes > 0; })) << log.text;
  EXPECT_EQ(buttons, (std::vector<int>{72, -72}));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].mode, 1);
  EXPECT_EQ(moves[1].mode, 2);
  for (const Move& m : moves) {
    EXPECT_EQ(m.axis, 2);
    EXPECT_EQ(m.value, 0.0f);
  }
  EXPECT_FALSE(hid_motion_running());
  EXPECT_NE(log.text.find("went away"), std::string::npos);
  // Built again, the table no longer has it.
  hid_register_devices();
  EXPECT_EQ(hid_device_count(), 0);
}

TEST_F(HidPeer, TheDisplayLightsAndSpeedGoOutAsReports) {
  const int jog = tree.add(tavix::testing::jog_shuttle_descriptor());
  ASSERT_GE(jog, 0);
  map.buttons[0] = 29 + 1;  // head 1's select: lit while head 1 is the master
  register_all();
  ASSERT_EQ(hid_device_count(), 1);
  shown.frame = 125;
  shown.status_text = "Ready to Shoot";
  shown.hhb_speed = 0.5f;
  shown.speed_percent = 50;
  shown.master_head = 1;
  shown.slot = 3;
  hid_update_display(0);
  // Four rows of 23 bytes (0, 3, 1, 2), the speed (2) and the lights (2).
  const Bytes out = tree.received(jog, 4 * 23 + 2 + 2, std::chrono::milliseconds(5000));
  ASSERT_EQ(out.size(), 4u * 23u + 4u);
  auto row_text = [&](std::size_t k) {
    return std::string(out.begin() + static_cast<long>(k * 23 + 3), out.begin() + static_cast<long>(k * 23 + 23));
  };
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 0) << "row 0";
  EXPECT_EQ(row_text(0), hid_centred_row("MOVE: 3    CAMERA: 2", 20));
  EXPECT_EQ(row_text(1), hid_centred_row(" 50%   Carts Off", 20));
  EXPECT_EQ(out[23 + 1], 3) << "row 3 second";
  EXPECT_EQ(row_text(2), "   Ready to Shoot   ");
  EXPECT_EQ(row_text(3), "     Frame:125      ");
  // The speed (half: 127), then the lights: button 0's light is the
  // range 1..4; head 1 lights button 1 too, which has no light.
  const std::size_t tail = 4 * 23;
  EXPECT_EQ(out[tail], 4);
  EXPECT_EQ(out[tail + 1], 127);
  EXPECT_EQ(out[tail + 2], 3);
  EXPECT_EQ(out[tail + 3], 0x0F);
  // Nothing changed: only the lights and the speed again.
  hid_clear_full_refresh();
  hid_update_display(0);
  EXPECT_EQ(tree.received(jog, 4, std::chrono::milliseconds(5000)).size(), 4u);
  // A new frame: its row alone.
  hid_mark_frame_row();
  shown.frame = 126;
  hid_update_display(0);
  const Bytes again = tree.received(jog, 23 + 4, std::chrono::milliseconds(5000));
  ASSERT_EQ(again.size(), 27u);
  EXPECT_EQ(again[1], 2);
}

// Run as another user (root opens any node): only the node left open to
// everyone is taken.
TEST_F(HidPeer, ANodeTheUserMayNotOpenIsSkipped) {
  const int open = tree.add(tavix::testing::gamepad_descriptor());
  const int closed = tree.add(tavix::testing::gamepad_descriptor());
  ASSERT_GE(closed, 0);
  ASSERT_EQ(::chmod(tree.node(open).slave.c_str(), 0666), 0);
  ASSERT_TRUE(tree.deny(closed));
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
  }
  if (::geteuid() != 0) {
    register_all();
    EXPECT_EQ(hid_device_count(), 1);
    EXPECT_NE(log.text.find("Access to HID was denied\n"), std::string::npos);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    hid_register_devices();
    const bool denied = log.text.find("Access to HID was denied\n") != std::string::npos;
    ::_exit(hid_device_count() * 10 + (denied ? 1 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 11) << "one device taken, one denied";
}

// The kernel's own path, where the machine lets a test make a HID device
// (/dev/uhid): the device's hidraw node is found, read and lost as a real
// controller's would be.
TEST_F(HidPeer, AKernelMadeDeviceIsReadAndLostAsARealOne) {
  const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/uhid here (" << std::strerror(errno) << "): the kernel's HID path is not tried";
  ::unsetenv("TAVIX_HID_SYSFS");
  ::unsetenv("TAVIX_HID_DEV");
  const Bytes d = tavix::testing::gamepad_descriptor();
  uhid_event ev{};
  ev.type = UHID_CREATE2;
  std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name, "Tavix Test Pad %d",
                static_cast<int>(::getpid()));
  const std::string name = reinterpret_cast<const char*>(ev.u.create2.name);
  ev.u.create2.rd_size = static_cast<std::uint16_t>(d.size());
  ev.u.create2.bus = 0x03;
  ev.u.create2.vendor = 0x1234;
  ev.u.create2.product = 0x5678;
  std::memcpy(ev.u.create2.rd_data, d.data(), d.size());
  ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
  map.drives[0] = JoystickMap::kDrivesFirstAxis;
  int ours = -1;
  ASSERT_TRUE(wait([&] {
    register_all();
    for (int n = 0; n < hid_device_count(); ++n) {
      if (hid_state().devices[static_cast<std::size_t>(n)].node.name == name) ours = n;
    }
    return ours >= 0;
  })) << log.text;
  ev = uhid_event{};
  ev.type = UHID_INPUT2;
  const Bytes report{255, 128, 0, 0};
  ev.u.input2.size = static_cast<std::uint16_t>(report.size());
  std::memcpy(ev.u.input2.data, report.data(), report.size());
  ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
  ASSERT_TRUE(wait([&] { return hid_motion_running(); })) << log.text;
  ev = uhid_event{};
  ev.type = UHID_DESTROY;
  ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
  ::close(fd);
  ASSERT_TRUE(wait([&] { return !hid_motion_running(); })) << log.text;
}

}  // namespace
}  // namespace tavix::hid
