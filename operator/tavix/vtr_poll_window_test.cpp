// The VTR mode, the poll's VTR step and the run's one-letter VTR text on both
// controller roads (the core built into the program, and a Keldrun process),
// with a scripted recorder on the VTR1 slot's pseudo-terminal and the "Frame
// Out" display on another: the mode switch identifies the recorder, the poll
// reads its tape into the VTR display and switches a recorder that stopped
// answering off after five reads, and the run's "P" reaches the display.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/serialdata.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/side_menu.h"
#include "operator/editing/side_menu_table.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/tavix/shell_wiring.h"
#include "operator/tavix/vtr_wiring.h"
#include "operator/widgets/timecode_but.h"
#include "platform/ui/app.h"
#include "root/hardware/devices/device_ports.h"
#include "testing/held_pty.h"
#include "testing/vtr_peer.h"

namespace tavix::testing {
namespace {


struct Lines : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  bool has(std::string_view text) const {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

Serialdata slot_record(int function, int mode, int port) {
  Serialdata r;
  r.function = function;
  r.mode = mode;
  r.port = port;
  r.baud = 38400;
  r.data_bits = 8;
  r.stop_bits = 1;
  r.direction = serial_direction_for(function);
  return r;
}

constexpr int kVtr1Slot = 0;
constexpr int kFrameOutSlot = 2;
constexpr int kOverlayMode = 6;  // "DX2200": the text overlay

// Parameter: true for a Keldrun process, false for the built-in core.
class VtrRoadsTest : public SetupWindowTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(vtr_pty_.slave.empty());
    ASSERT_FALSE(display_pty_.slave.empty());
    // Port 0 the recorder, port 1 the display; a Keldrun started next
    // inherits the map.
    const std::string map = "0=" + vtr_pty_.slave + ",1=" + display_pty_.slave;
    ::setenv("TAVIX_SERIAL_PORTS", map.c_str(), 1);
    hw::device_ports().set_port_paths(map);
    if (GetParam()) keldrun_program_ = KELDRUN_PATH;
    SetupWindowTest::SetUp();
    previous_sink_ = set_log_sink(&log_);
    storage::main_settings().VTRs = 1;
    shell::install_controller_calls(&calls_);
    app::install_vtr_requests();
    recorder_ = std::make_unique<VtrPeer>(::dup(vtr_pty_.master));
    ASSERT_TRUE(recorder_->ok());
    Serialdata vtr1 = slot_record(kVtr1Slot, 1, 0);
    ASSERT_EQ(link::ctl_set_serial_device(kVtr1Slot, &vtr1), 0);
    Serialdata display = slot_record(kFrameOutSlot, kOverlayMode, 1);
    ASSERT_EQ(link::ctl_set_serial_device(kFrameOutSlot, &display), 0);
  }
  void TearDown() override {
    recorder_.reset();
    app::uninstall_vtr_requests();
    shell::install_controller_calls(nullptr);
    set_log_sink(previous_sink_);
    editing::reset_run_bar_state();
    runcontrol::prep_state().vtr_mode = 0;
    shell::poll_state().vtr_error_count = 0;
    shell::poll_state().last_vtr_timecode = -1;
    editing::side_menu_states().current_tc = 0;
    SetupWindowTest::TearDown();
    ::unsetenv("TAVIX_SERIAL_PORTS");
    hw::device_ports().close_all();
    hw::device_ports().set_port_paths("");
  }
  static int vtr_mode() { return editing::run_bar_state().settings.vtr_mode; }
  // The poll's VTR step as the poll runs it on a healthy link.
  static void poll_vtr() { shell::poll_services().vtr_step(0); }

  HeldPty vtr_pty_, display_pty_;
  std::unique_ptr<VtrPeer> recorder_;
  LinkControllerCalls calls_{""};
  Lines log_;
  LogSink* previous_sink_ = nullptr;
};

TEST_P(VtrRoadsTest, TheModeSwitchIdentifiesTheRecorderAndThePollShowsItsTape) {
  const std::size_t identified = recorder_->heard(0x0011).size();
  ASSERT_GE(identified, 1u) << "the slot's start identified the recorder";
  // "VTR Record" as the toggle asks it: the recorder is identified again and
  // the run preparation sees the mode.
  ASSERT_TRUE(editing::run_bar_actions().vtr_mode_change);
  ASSERT_EQ(editing::run_bar_actions().vtr_mode_change(1), 0);
  EXPECT_EQ(recorder_->heard(0x0011).size(), identified + 1);
  EXPECT_EQ(runcontrol::prep_state().vtr_mode, 1);
  editing::run_bar_state().settings.vtr_mode = 1;  // the toggle takes the state on 0
  EXPECT_EQ(runcontrol::run_command_services().vtr_mode(), 1);

  // The tape cued to 1:00:02:00; the poll reads it into the VTR display.
  ASSERT_EQ(editing::run_bar_actions().vtr_req_set_value(90050), 0);
  poll_vtr();
  EXPECT_FALSE(recorder_->heard(0x610C).empty()) << "the poll asked the tape's time";
  EXPECT_EQ(editing::run_bar_state().settings.vtr_timecode, 90050);

  // The recorder dies: four silent reads keep it on, the fifth switches it off.
  recorder_.reset();
  for (int i = 0; i < 4; ++i) poll_vtr();
  EXPECT_EQ(vtr_mode(), 1);
  EXPECT_FALSE(log_.has("Switching off the VTR in KYB"));
  poll_vtr();
  EXPECT_TRUE(log_.has("Switching off the VTR in KYB as it has errored 5 times\n"));
  EXPECT_EQ(vtr_mode(), 0);
  EXPECT_EQ(runcontrol::prep_state().vtr_mode, 0);
  EXPECT_EQ(runcontrol::run_command_services().vtr_mode(), 0);
  EXPECT_EQ(editing::run_bar_state().settings.vtr_timecode, 90050) << "a failed read shows nothing";
}

// "VTR Record" on a recorder that does not answer is refused with the
// recorder's trouble, and the mode stays off.
TEST_P(VtrRoadsTest, ASilentRecorderRefusesTheModeSwitch) {
  recorder_.reset();
  EXPECT_EQ(editing::run_bar_actions().vtr_mode_change(1), 28);
  EXPECT_EQ(runcontrol::prep_state().vtr_mode, 0);
  EXPECT_NE(error_text().find("VTR is not responding"), std::string::npos) << error_text();
}

// The run's one-letter text goes to the controller's text display, as the
// overlay's text command; the run commands' letter likewise.
TEST_P(VtrRoadsTest, TheRunsLetterReachesTheTextDisplay) {
  const std::string letter = "S1T\"P\"\n\rSU\n\r";
  ASSERT_TRUE(runcontrol::prep_state().hooks.vtr_send_text);
  EXPECT_EQ(runcontrol::prep_state().hooks.vtr_send_text(0, "P"), 0);
  std::string shown = display_pty_.read_until(letter, std::chrono::seconds(20));
  EXPECT_NE(shown.find(letter), std::string::npos) << shown;
  // A NUL is no letter: refused, nothing sent.
  EXPECT_EQ(runcontrol::prep_state().hooks.vtr_send_text(0, ""), 28);
  ASSERT_TRUE(runcontrol::run_command_services().vtr_send_text);
  runcontrol::run_command_services().vtr_send_text("P");
  shown = display_pty_.read_until(letter, std::chrono::seconds(20));
  EXPECT_NE(shown.find(letter), std::string::npos) << shown;
  EXPECT_EQ(shown.find("S1H"), std::string::npos) << "the refused letter blanked the overlay";
}

// The timecode reader's reading, as the poll hands it on, shows in the side
// menu's "Curr " field.
TEST(TimecodeReaderStep, TheReadingShowsInTheSideMenusCurrentField) {
  ui::ensure_application();
  storage::main_settings() = storage::MainSettings{};
  storage::main_settings().TCReader = 1;
  editing::SideMenuFeatures features;
  features.tc_reader = true;
  editing::init_side_menu(features);
  ui::Window side, edit, control;
  ASSERT_TRUE(side.create(nullptr, ui::Rect{0, 0, 200, 800}, 0, "Side", ui::WindowKind::Main));
  ASSERT_TRUE(edit.create(&side, ui::Rect{0, 0, 200, 300}, 1));
  ASSERT_TRUE(control.create(&side, ui::Rect{0, 0, 200, 300}, 2));
  editing::build_side_menu(side, edit, control);
  app::install_vtr_requests();
  auto* field = dynamic_cast<widgets::CTimecodeBut*>(editing::side_menu_control("Currently Read Timecode"));
  ASSERT_NE(field, nullptr);
  const std::string before = field->shown_text();
  shell::poll_services().timecode_reader_step(90050);
  EXPECT_EQ(editing::side_menu_states().current_tc, 90050);
  EXPECT_NE(field->shown_text(), before);
  app::uninstall_vtr_requests();
  editing::destroy_side_menu();
  side.destroy();
  storage::main_settings() = storage::MainSettings{};
}

INSTANTIATE_TEST_SUITE_P(Roads, VtrRoadsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Keldrun" : "BuiltInCore"; });

}  // namespace
}  // namespace tavix::testing
