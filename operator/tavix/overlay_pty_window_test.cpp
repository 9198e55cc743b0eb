// The overlay pages' "Use" on the engaged built-in core, whose frame display
// slot is a pseudo-terminal: the display on the far end receives the
// overlay's commands in the order the page sends its fields, the video
// overlay's text last and in capitals; a drag of the DX2200 page's pad sends
// the two positions. The timecode page's "Use" reaches the controller's frame
// display, which keeps the comparator mode. (The controller once took the
// overlay layer for the field number and sent every field as a clear.)

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/serialdata.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/setup/devices/overlay_pages.h"
#include "operator/storage/config_keys.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

// The far end of a pseudo-terminal, read without blocking.
struct FarEnd {
  int master = -1;
  std::string slave;
  FarEnd() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::ptsname(master);
  }
  ~FarEnd() {
    if (master >= 0) ::close(master);
  }
  // What came until `done` holds for it, or the limit passed.
  std::string read_until(const std::function<bool(const std::string&)>& done, std::chrono::seconds limit) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done(got) && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

class OverlayOnPty : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(far_.slave.empty());
    const std::string map = "0=" + far_.slave;
    ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
    hw::device_ports().set_port_paths(map);
    SetupWindowTest::SetUp();
    storage::main_settings().FrameOut = setup::kFrameOutHorita;
    setup::reset_overlay_pages();
    setup::overlay_hooks().pause_ms = [](int) {};
  }
  void close_windows() override { setup::reset_overlay_pages(); }
  // The frame display on port 0 in serial-device mode `mode`, the controller
  // engaged, so it ticks and writes its display.
  static void engage_display(int mode) {
    Serialdata slot{};
    slot.function = 2;
    slot.mode = static_cast<std::uint8_t>(mode);
    slot.port = 0;
    slot.baud = 9600;
    slot.data_bits = 8;
    slot.stop_bits = 1;
    slot.direction = 2;
    ASSERT_EQ(link::ctl_set_serial_device(2, &slot), 0);
    ASSERT_EQ(link::ctl_engage_axes(20.0f), 0);
  }
  // What the display received until `last` came, without every `noise` line
  // the run-state machine may write at any tick.
  std::string received(const std::string& last, const std::string& noise) const {
    std::string got = far_.read_until(
        [&](const std::string& g) { return g.size() >= last.size() && g.compare(g.size() - last.size(), last.size(), last) == 0; },
        std::chrono::seconds(20));
    for (std::size_t at = got.find(noise); at != std::string::npos; at = got.find(noise)) got.erase(at, noise.size());
    return got;
  }
  void TearDown() override {
    SetupWindowTest::TearDown();
    ::unsetenv("TAVIX_SERIAL_PORTS");
    hw::device_ports().close_all();
    hw::device_ports().set_port_paths("");
    setup::overlay_hooks() = setup::OverlayHooks{};
  }
  FarEnd far_;
};

TEST_F(OverlayOnPty, UseSendsTheVideoOverlayToTheFrameDisplayInOrder) {
  // The frame display slot: the escape-code display, out on port 0.
  ASSERT_NO_FATAL_FAILURE(engage_display(1));

  storage::FrameoutSettings& s = storage::frameout_settings();
  s.vertical_position = 7;
  s.horizontal_position = 9;
  s.text_colour = 1;
  s.background_colour = 0;
  s.overlay_on = 1;
  s.font_size = 1;
  s.blink = 1;
  s.show_time = 0;
  s.show_date = 1;
  setup::overlay_state().text = "abz";
  setup::show_overlay_setup();
  widgets::CDialogWindow* page = setup::overlay_state().overlay;
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));  // "Use"

  const std::string esc = "\x1b" "01";
  // Off, vertical 7, horizontal 9, blink, no time, date, (the fourth flag
  // has no code), text colour 1, background 0, on; then the text.
  const std::string want = esc + "08" + esc + "4607" + esc + "4409" + esc + "15" + esc + "35" + esc + "39" + esc +
                           "11" + esc + "10" + esc + "07" + esc + "00" + "ABZ";
  std::string got = far_.read_until([](const std::string& g) { return g.find("ABZ") != std::string::npos; },
                                    std::chrono::seconds(20));
  // The run-state machine's blank frame line may come at any tick: it is
  // not one of the page's commands.
  const std::string frame_line = esc + "25\n\r";
  for (std::size_t at = got.find(frame_line); at != std::string::npos; at = got.find(frame_line)) {
    got.erase(at, frame_line.size());
  }
  ASSERT_GE(got.size(), want.size()) << got;
  EXPECT_EQ(got.substr(got.size() - want.size()), want);
}

TEST_F(OverlayOnPty, Dx2200UseSendsTheLayerInOrderAndAPadDragSendsBothPositions) {
  ASSERT_NO_FATAL_FAILURE(engage_display(6));  // the DX2200's command lines
  storage::main_settings().FrameOut = setup::kFrameOutDx2200;
  storage::FrameoutSettings& s = storage::frameout_settings();
  s.vertical_position = 7;
  s.horizontal_position = 9;
  s.text_colour = 1;
  s.background_colour = 0;
  s.overlay_on = 1;
  s.font_size = 2;
  setup::show_overlay_setup();
  widgets::CDialogWindow* page = setup::overlay_state().dx2200;
  ASSERT_NE(page, nullptr);
  // The hold of an update reads as the blank frame line the run-state
  // machine may write at any tick: both are left out of what is compared.
  const std::string hold = "SF1H\n\r";
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));  // "Use"
  // Vertical, horizontal, text colour black, background white, on, input
  // mode, background alpha, font size; the release last.
  const std::string want =
      "SF1Y0007\n\r" "SF1X0009\n\r" "SF1R000\n\rSF1G000\n\rSF1B000\n\r" "SF1BR255\n\rSF1BG255\n\rSF1BB255\n\r"
      "SF1D\n\r" "M1\n\rI1\n\r" "SF1BA000\n\r" "SF1F002\n\r" "SF1D\n\r";
  std::string got = received(want, hold);
  ASSERT_GE(got.size(), want.size()) << got;
  EXPECT_EQ(got.substr(got.size() - want.size()), want);

  // A drag of the point to the pad's lower right quarter, dropped there.
  ui::Window* pad = setup::overlay_page_control(page, "pad");
  ASSERT_NE(pad, nullptr);
  const ui::Rect r = pad->rect();
  const ui::Point from = tavix::testing::centre_of(*pad);
  const ui::Point to{(r.right - r.left) * 3 / 4, (r.bottom - r.top) * 3 / 4};
  tavix::testing::mouse_press(*pad, ui::MouseButton::Left, from);
  tavix::testing::mouse_drag(*pad, ui::MouseButton::Left, to);
  tavix::testing::mouse_release(*pad, ui::MouseButton::Left, to);
  ui::process_events();
  const int x = setup::overlay_state().working.v[setup::ovl::kHorizontal];
  const int y = setup::overlay_state().working.v[setup::ovl::kVertical];
  EXPECT_GT(x, 1000);
  EXPECT_GT(y, 500);
  char positions[64];
  std::snprintf(positions, sizeof positions, "SF1X%04d\n\rSF1Y%04d\n\rSF1D\n\r", x, y);
  got = received(positions, hold);
  EXPECT_EQ(got, positions) << "fields 3 and 5 between the hold and the release, nothing else";
}

TEST_F(OverlayOnPty, TimecodeUseGivesTheFrameDisplayTheComparatorMode) {
  ASSERT_NO_FATAL_FAILURE(engage_display(1));
  storage::timecoder_settings().timecode_mode = 3;
  setup::show_timecode_setup();
  widgets::CDialogWindow* page = setup::overlay_state().timecode;
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));  // "Use"
  EXPECT_EQ(setup::overlay_state().active_timecode_mode, 3);
  // The fields go through the controller's tick; the display keeps field 78.
  EXPECT_TRUE(tavix::testing::wait_until([] { return hw::hw_run_devices().display.stored_frame_field() == 3; },
                                         std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tavix
