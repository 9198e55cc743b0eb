// The command API's settings as the program fills them: each value a
// client writes lands where the program keeps it (and is read back from
// there), goes to the controller where the operator's own control would
// send it, and is refused with the operator's own limits. The controller is
// a TCP peer on 127.0.0.1 that takes every command and records it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/side_menu.h"
#include "operator/link/link_test_support.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/move_state.h"
#include "operator/remote/api_handlers.h"
#include "operator/setup/devices/serial_devices.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/api_wiring.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix {
namespace {

using link::testing::TcpPeer;

// Takes every command with status 0 and no value, but answers a serial
// device with `device_status`.
std::atomic<int> device_status{0};
void take_all(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
  const int status = req[2] == CMD_SET_SERIAL_DEVICE ? device_status.load() : 0;
  const auto r = TcpPeer::reply(req[2], static_cast<std::uint8_t>(status), 0);
  c.send_all(r.data(), r.size(), 1000);
}

void reset_program_state() {
  tools::reset_timelapse_state();
  editing::reset_run_bar_state();
  editing::reset_editor_state();
  editing::side_menu_states() = editing::SideMenuStates{};
  editing::reset_side_menu_services();
  setup::reset_serial_devices_state();
  setup::reset_kinematics();
  shell::reset_hhb_state();
  storage::reset_settings_state();
  storage::timecoder_settings() = storage::TimecoderSettings{};
  storage::main_settings() = storage::MainSettings{};
  widgets::reset_widget_state();
  widgets::reset_numeric_view();
  device_status = 0;
  engine::reset_move_state();
  engine::reset_job_state();
  seam::reset_reports();
}

class ApiSettings : public link::testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    reset_program_state();
    set_log_verbosity(10);
    storage::main_settings().SoftAxes = 4;
    // The tracking toggle's action, as the editor's wiring gives it.
    editing::side_menu_services().set_engine_flag = [](int value, int flag) { link::log_set_flag(value, flag); };
    app::install_api();
    // The rig is idle: the settings' guards pass.
    remote::api_services().run_state = [] { return 0; };
    connect(peer_);
  }
  void TearDown() override {
    app::uninstall_api();
    reset_program_state();
    set_log_verbosity(0);
    LinkTest::TearDown();
  }

  static remote::stApiPacket packet(int minor, bool write, float value) {
    remote::stApiPacket p{};
    p.major = 5;
    p.minor = static_cast<std::int16_t>(minor);
    p.write_flag = write ? 1 : 0;
    p.count = 1;
    p.data[0] = value;
    return p;
  }
  int write(int minor, float value) {
    remote::stApiPacket p = packet(minor, true, value);
    return remote::api_parameter(p);
  }
  std::optional<float> read(int minor) {
    remote::stApiPacket p = packet(minor, false, -12345.0f);
    if (remote::api_parameter(p) != 0) return std::nullopt;
    return p.data[0];
  }
  // The requests of one command the controller got, in order.
  std::vector<std::vector<std::uint8_t>> sent(HostCommand command) {
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& r : peer_.requests()) {
      if (r.size() > kHostOffData && r[kHostOffCommand] == command) out.push_back(r);
    }
    return out;
  }
  static std::int32_t word(const std::vector<std::uint8_t>& r, std::size_t at) {
    std::int32_t v = 0;
    if (r.size() >= kHostOffData + at + 4) std::memcpy(&v, r.data() + kHostOffData + at, 4);
    return v;
  }

  TcpPeer peer_{take_all};
};

// Each setting written, read back, and found where the program keeps it;
// values beyond the operator's own fields are refused and change nothing.
TEST_F(ApiSettings, EachSettingLandsWhereTheProgramKeepsItAndReadsBack) {
  editing::editor_state().job.camera_speed = 24.0f;
  struct Row {
    int minor;
    float value;
    int code;
    float read_back;  // after the write (the old value when refused)
    std::function<bool()> kept;
  };
  const Row rows[] = {
      {1, 0.25f, 0, 0.25f,
       [] { return tools::timelapse_state().exposure == 0.25f && editing::run_bar_state().settings.exposure == 0.25f; }},
      {1, -0.5f, 4, 0.25f, [] { return tools::timelapse_state().exposure == 0.25f; }},
      {3, 1.0f, 0, 1.0f,
       [] {
         return engine::move_state().jobflags[engine::kFlagTargetTracking] == 1 &&
                editing::side_menu_states().tracking == 1;
       }},
      {3, 2.0f, 0, 2.0f, [] { return engine::move_state().jobflags[engine::kFlagTargetTracking] == 2; }},
      {3, 3.0f, 4, 2.0f, [] { return editing::side_menu_states().tracking == 2; }},
      {16, 90000.0f, 0, 90000.0f,
       [] {
         return engine::job_state().record.i32(mvd::timecode_trigger_frame) == 90000 &&
                storage::settings_state().config.inputs.move_start == 90000 &&
                editing::side_menu_states().trigger_start_tc == 90000 &&
                editing::editor_state().job.timecode_move_start == 90000.0f;
       }},
      {16, 90100.7f, 0, 90100.0f, [] { return storage::settings_state().config.inputs.move_start == 90100; }},
      {16, -1.0f, 4, 90100.0f, [] { return engine::job_state().record.i32(mvd::timecode_trigger_frame) == 90100; }},
      {16, 1000000.0f, 4, 90100.0f, [] { return editing::side_menu_states().trigger_start_tc == 90100; }},
      {17, 3.0f, 0, 3.0f,
       [] {
         return storage::timecoder_settings().timecode_mode == 3 &&
                setup::serial_devices_state().live[3].mode == 3;
       }},
      {17, 5.0f, 4, 3.0f, [] { return setup::serial_devices_state().live[3].mode == 3; }},
      {18, 29.97f, 0, 29.97f,
       [] {
         return storage::settings_state().config.inputs.timecode_base_fps == 29.97f &&
                editing::editor_state().job.timecode_base_fps == 29.97f &&
                widgets::widget_state().timecode_base_fps == 29.97f;
       }},
      // 0 counts timecode at the camera speed.
      {18, 0.0f, 0, 0.0f, [] { return widgets::widget_state().timecode_base_fps == 24.0f; }},
      {18, 121.0f, 4, 0.0f, [] { return storage::settings_state().config.inputs.timecode_base_fps == 0.0f; }},
      {19, 3.0f, 0, 3.0f, [] { return setup::rig_active().i32(rig::kMasterHead) == 3; }},
      {19, 8.0f, 4, 3.0f, [] { return setup::rig_active().i32(rig::kMasterHead) == 3; }},
      {19, -1.0f, 4, 3.0f, [] { return setup::rig_active().i32(rig::kMasterHead) == 3; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("minor " + std::to_string(r.minor) + " value " + std::to_string(r.value));
    EXPECT_EQ(write(r.minor, r.value), r.code);
    const std::optional<float> back = read(r.minor);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, r.read_back, 1e-4f);
    EXPECT_TRUE(r.kept());
  }
  EXPECT_TRUE(log.contains("Error trying to set master head to 8 via APIout of range\n"));
}

// No setting of the table is missing from the program any more (minor 20,
// the axis parameters, reads the controller's axis record instead).
TEST_F(ApiSettings, EveryMinorIsAnsweredByTheProgram) {
  for (int minor = 0; minor < 20; ++minor) {
    remote::stApiPacket p = packet(minor, false, 0.0f);
    const int code = remote::api_parameter(p);
    EXPECT_EQ(code, minor == 10 ? remote::API_BAD_MINOR : remote::API_OK) << minor;
  }
  EXPECT_FALSE(log.contains("Command API setting")) << "a setting not part of this build";
}

// The timecode mode goes to the timecode device (slot 3) only when it
// changed, and to the controller's display field 78 every time.
TEST_F(ApiSettings, TimecodeModeSendsItsDeviceOnlyWhenItChanged) {
  ASSERT_EQ(write(17, 2.0f), 0);
  ASSERT_EQ(write(17, 2.0f), 0);
  ASSERT_EQ(write(17, 0.0f), 0);
  const auto devices = sent(CMD_SET_SERIAL_DEVICE);
  ASSERT_EQ(devices.size(), 2u);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i][kHostOffParam] & kParamArgMask, 3);
    EXPECT_EQ(word(devices[i], 0), 3) << "the record is the timecode device's";
    EXPECT_EQ(word(devices[i], 4), i == 0 ? 2 : 0) << "its mode";
  }
  const auto fields = sent(CMD_SET_DISPLAY_FIELD);
  ASSERT_EQ(fields.size(), 3u);
  const int modes[] = {2, 2, 0};
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(word(fields[i], 0), 78 * 65536 + modes[i]);
  EXPECT_EQ(storage::timecoder_settings().timecode_mode, 0);
  EXPECT_EQ(setup::serial_devices_state().edits[3].mode, 0) << "the device page's copy follows";

  // A mode the operator is choosing on the device page stays there; a
  // device the controller refuses is answered with its status and logged.
  setup::serial_devices_state().edits[3].mode = 4;
  device_status = 21;
  EXPECT_EQ(write(17, 1.0f), 21);
  EXPECT_EQ(setup::serial_devices_state().edits[3].mode, 4);
  EXPECT_EQ(setup::serial_devices_state().live[3].mode, 1);
  EXPECT_EQ(read(17), 1.0f);
  EXPECT_TRUE(log.contains("The timecode device did not take mode 1, code 21"));
  EXPECT_EQ(sent(CMD_SET_DISPLAY_FIELD).size(), 4u) << "the display shows the mode all the same";
}

// The master head is set in the rig record in force, which is sent, and
// the box's head axes follow it.
TEST_F(ApiSettings, MasterHeadSendsTheRigAndSelectsItsAxes) {
  shell::HhbState& h = shell::hhb_state();
  h.head_axis_table[0][5] = 2;  // head 6's pan is axis 2
  h.head_axis_table[1][5] = 3;  // and its tilt axis 3
  h.head_axis_flags[0] = 1;
  ASSERT_EQ(write(19, 5.0f), 0);
  EXPECT_EQ(setup::rig_active().i32(rig::kMasterHead), 5);
  EXPECT_EQ(h.head_axis_flags[0], 0);
  EXPECT_EQ(h.head_axis_flags[2], 1);
  EXPECT_EQ(h.head_axis_flags[3], 1);
  EXPECT_FALSE(sent(CMD_SET_RIG_DATA).empty());
}

// Tracking follows the toggle's rules: while a run holds the toggles only
// " Tracking Off " may be chosen, and a refused state says so.
TEST_F(ApiSettings, TrackingIsRefusedWhileARunHoldsTheToggle) {
  ASSERT_EQ(write(3, 1.0f), 0);
  widgets::widget_state().run_active = 1;
  EXPECT_EQ(write(3, 2.0f), remote::API_REFUSED);
  EXPECT_EQ(engine::move_state().jobflags[engine::kFlagTargetTracking], 1);
  EXPECT_EQ(write(3, 0.0f), 0);
  EXPECT_EQ(read(3), 0.0f);
  EXPECT_EQ(editing::side_menu_states().tracking, 0);
}

}  // namespace
}  // namespace tavix
