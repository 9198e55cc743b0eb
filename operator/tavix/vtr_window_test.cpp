// The VTR controls of the program on the VTR code of its built-in controller
// core (offscreen, real clicks and keys): the VTR setup page shows and
// applies the code's own values, the run bar's transport request reaches a
// recorder on a real pseudo-terminal; and the trigger pages' Save and Apply
// store and send what the pages hold.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/blank.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/setup/devices/vtr_setup.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/dbf_config.h"
#include "operator/tavix/device_wiring.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/tavix/shell_wiring.h"
#include "operator/tavix/vtr_wiring.h"
#include "root/builtin/vtr_requests.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "testing/pty_pair.h"

namespace tavix::testing {
namespace {

// Appends the low byte of the bytes' sum as a checksum: {0x20, 0x61} becomes 20 61 81. The sum is
// taken from the ints, so it does not depend on whether char is signed.
std::string framed(std::initializer_list<int> b) {
  std::string out;
  unsigned sum = 0;
  for (int c : b) {
    out.push_back(static_cast<char>(c));
    sum += static_cast<unsigned>(c);
  }
  out.push_back(static_cast<char>(sum & 0xFF));
  return out;
}

class VtrWindowTest : public SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    app::install_vtr_requests();
  }
  void TearDown() override {
    // The ports, the run bar's state and the devices are reached through shared accessors and
    // outlive one test, so each is put back here. Otherwise the next test would start with the VTR
    // mode on or with this test's port path.
    hw::device_ports().close_all();
    hw::device_ports().set_port_paths("");
    editing::run_bar_state().settings.vtr_mode = 0;
    SetupWindowTest::TearDown();
    // What the VTR wiring filled goes back to empty.
    app::uninstall_vtr_requests();
    hw::hw_run_devices().vtr.reset();
  }
  void close_windows() override {
    // The transport test never opens the setup page, so there may be no window to destroy.
    if (widgets::CDialogWindow* w = setup::vtr_setup_window()) w->destroy();
  }
};

TEST_F(VtrWindowTest, TheVtrPageShowsAndAppliesTheVtrCodesValues) {
  // The five settings get different values, 10 to 14, so a field showing the wrong setting is
  // caught.
  for (int n = 0; n < 5; ++n) ASSERT_EQ(builtin::vtr_req_set_parameter(0, n, static_cast<std::int16_t>(10 + n)), 0);
  setup::show_vtr_setup(921);
  ASSERT_NE(setup::vtr_setup_window(), nullptr);
  for (int n = 0; n < 5; ++n) {
    EXPECT_NE(setup::vtr_field(n)->text().find(std::to_string(10 + n)), std::string::npos) << n;
  }
  ASSERT_NO_FATAL_FAILURE(type_into(setup::vtr_field(2), "-77"));
  press(setup::vtr_setup_window(), widgets::kCmdApply);
  // Setting 4 still holding its 14 shows that Apply, which writes the typed -77 to setting 2,
  // leaves this untouched setting as it was.
  EXPECT_EQ(hw::hw_run_devices().vtr.setting(0, 2), -77);
  EXPECT_EQ(hw::hw_run_devices().vtr.setting(0, 4), 14);

  // The code changes underneath: a reopen shows its values.
  ASSERT_EQ(builtin::vtr_req_set_parameter(0, 3, 90), 0);
  setup::show_vtr_setup(922);
  // Setting 3 held 13 until now, so finding "90" in the field can only come from a fresh read.
  EXPECT_NE(setup::vtr_field(3)->text().find("90"), std::string::npos) << setup::vtr_field(3)->text();
}

TEST_F(VtrWindowTest, TheRunBarsTransportRequestReachesTheRecorder) {
  PtyPair pty(dir_.path().string());
  ASSERT_TRUE(pty.ok()) << pty.error();
  // Port 0 is mapped to the pseudo-terminal before serial_port_set configures it, so the
  // recorder's traffic goes there and not to a real device.
  hw::device_ports().set_port_paths("0=" + pty.port_path());
  Serialdata rec;
  rec.mode = 1;
  rec.port = 0;
  rec.baud = 38400;
  rec.data_bits = 8;
  rec.stop_bits = 1;
  rec.direction = 3;
  ASSERT_EQ(hw::device_ports().serial_port_set(0, rec), 0);
  PtyDevice device(pty.device_path());
  ASSERT_TRUE(device.ok());
  std::vector<std::string> heard;
  // The recorder's side runs on its own thread because it has to answer while the main thread is
  // still inside the request.
  std::thread peer([&] {
    const std::pair<std::string, std::string> script[] = {
        {framed({0x00, 0x11}), framed({0x12, 0x11, 37, 0x21})},  // the edit mode: device type
        {framed({0x61, 0x20, 0x01}), framed({0x71, 0x20, 0x01})},  // remote
        {framed({0x20, 0x01}), framed({0x10, 0x01})},
        {framed({0x20, 0x61}), framed({0x10, 0x01})},
    };
    for (const auto& [ask, answer] : script) {
      // The frame is kept before it is compared, so a wrong one is still there for the checks
      // after the join.
      heard.push_back(device.read(ask.size(), 10000));
      // An unexpected frame ends the script without an answer; unless it was the last one, `heard`
      // then stays shorter than four.
      if (heard.back() != ask) return;
      (void)device.write(answer);
    }
  });
  // The VTR status switch's edit mode identifies the recorder and switches it on.
  LinkControllerCalls calls("");
  // This one call uses up the first two exchanges of the script, device type and remote.
  EXPECT_EQ(calls.vtr_set_edit(1), 0);
  EXPECT_TRUE(hw::hw_run_devices().vtr.on(0));
  // With the VTR panel off the bar only says so.
  editing::vtr_button_command(0x2001);
  // The press before this must send nothing. Had it sent 20 01, it would have taken the third
  // exchange, and the press below would have met the fourth, which expects 20 61.
  editing::run_bar_state().settings.vtr_mode = 1;
  editing::vtr_button_command(0x2001);
  // The EE/PB switch's "EE on".
  ASSERT_TRUE(editing::control_mode_services().vtr_req_command);
  // The word's two bytes go out high byte first, then the checksum: 0x2061 is heard as 20 61 81.
  editing::control_mode_services().vtr_req_command(0x2061);
  // `heard` has no lock; the main thread may read it only once the peer has ended.
  peer.join();
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[2], framed({0x20, 0x01}));
  EXPECT_EQ(heard[3], framed({0x20, 0x61}));
}

class TriggerPagesJoinTest : public SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    // Actions left from an earlier test are cleared before the wiring is installed; TearDown
    // empties the service tables again.
    setup::reset_trigger_actions();
    app::install_device_setup();
  }
  void TearDown() override {
    SetupWindowTest::TearDown();
    setup::trigger_page_actions() = setup::TriggerPageActions{};
    setup::reset_trigger_actions();
    shell::hardware_services() = shell::HardwareServices{};
    shell::timer_services().input_triggers_check_tick = nullptr;
  }
  void close_windows() override { setup::close_trigger_pages(); }
  // Types over whatever the field shows: its text is deleted first.
  static void retype(ui::Window* f, const std::string& text) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(give_focus(*f));
    key_click(*f, ui::kKeyEnd);
    // The length is taken once, before the first deletion, and End has put the caret behind the
    // last character, so one Backspace per character empties the field. An empty field gets none.
    for (std::size_t i = f->text().size(); i > 0; --i) key_click(*f, ui::kKeyBack);
    type_text(*f, text);
    key_click(*f, ui::kKeyReturn);
    ui::process_events();
  }
};

TEST_F(TriggerPagesJoinTest, OutputApplySendsThePagesTriggerAndSaveStoresIt) {
  setup::show_output_triggers_setup(3);
  ASSERT_NE(setup::output_triggers_window(), nullptr);
  retype(setup::trigger_control("On 0"), "10");
  retype(setup::trigger_control("Off 0"), "12");
  retype(setup::trigger_control("Trigger Name"), "Flash");
  press(setup::output_triggers_window(), widgets::kCmdApply);
  TrigRecord sent{};
  // This call reports success as 1, while ctl_get_trigger below reports it as 0. The record is
  // read back over the link, not from the page.
  ASSERT_EQ(link::tio_get_trigger_data(&sent, 3), 1);
  EXPECT_FLOAT_EQ(sent.on_times[0], 10.0f);
  EXPECT_FLOAT_EQ(sent.off_times[0], 12.0f);
  // Apply also updates the settings in memory, not only the controller.
  EXPECT_FLOAT_EQ(storage::settings_state().config.triggers.records[3].on_times[0], 10.0f);
  EXPECT_STREQ(storage::settings_state().config.triggers.records[3].name.data(), "Flash");

  // Save stores the page's record (an edit after Apply included) in config.dbf.
  retype(setup::trigger_control("Off 0"), "14");
  press(setup::output_triggers_window(), widgets::kCmdSave);
  // The record in memory is blanked first, so the values checked below can only come from the
  // file.
  storage::settings_state().config.triggers.records[3] = TrigRecord{};
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionOutputTriggers, storage::kConfigRead), 1);
  const TrigRecord& stored = storage::settings_state().config.triggers.records[3];
  // The On time was typed before Apply and not touched since; finding it beside the new Off time
  // shows that Save stores the whole record.
  EXPECT_FLOAT_EQ(stored.on_times[0], 10.0f);
  EXPECT_FLOAT_EQ(stored.off_times[0], 14.0f);
  EXPECT_EQ(stored.number, 3);
}

TEST_F(TriggerPagesJoinTest, InputApplySendsTheBitsAndSaveStoresThem) {
  setup::show_input_triggers_setup();
  widgets::CDialogWindow* page = setup::input_triggers_window();
  ASSERT_NE(page, nullptr);
  setup::input_work().move_input_bit = 2;
  setup::input_work().step_input_bit = 3;
  // 90050 does not fit in 16 bits, so a narrower field on the way to the file and back would
  // change it.
  setup::input_work().trigger_point = 90050;
  press(page, widgets::kCmdSave);
  storage::settings_state().config.inputs = Inpdata{};
  ASSERT_EQ(storage::config_dbf_io(storage::kSectionInputTriggers, storage::kConfigRead), 1);
  EXPECT_EQ(storage::settings_state().config.inputs.move_input_bit, 2);
  EXPECT_EQ(storage::settings_state().config.inputs.trigger_point, 90050);

  // During a run Apply is refused and the page stays.
  widgets::widget_state().run_active = 1;
  press(page, widgets::kCmdApply);
  EXPECT_EQ(setup::input_triggers_window(), page);
  // The flag is cleared so that the same Apply, refused a moment ago, now goes through.
  widgets::widget_state().run_active = 0;

  press(page, widgets::kCmdApply);
  EXPECT_EQ(setup::input_triggers_window(), nullptr) << "Apply closes the page";
  // -1 matches neither expected bit, so an answer that was not filled in would be noticed.
  std::int16_t bit = -1;
  ASSERT_EQ(link::ctl_get_trigger(0, &bit), 0);
  EXPECT_EQ(bit, 1) << "the controller counts the bits from 0";
  ASSERT_EQ(link::ctl_get_trigger(2, &bit), 0);
  // Trigger 2 carries the step bit: the page's 3 arrives as 2, just as the move bit's 2 arrived as
  // 1 on trigger 0.
  EXPECT_EQ(bit, 2);
}

}  // namespace
}  // namespace tavix::testing
