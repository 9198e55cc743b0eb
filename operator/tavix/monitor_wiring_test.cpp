#include "operator/tavix/monitor_wiring.h"

#include <gtest/gtest.h>

#include "operator/link/engine_api_readings.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix {
namespace {

// The run monitor's camera checks and footage counter read what the
// program knows: the camera axis, the keyboard poll's last readings and the
// local time of day.
TEST(MonitorWiring, TheCameraChecksReadTheProgramsCameraAxisAndTheLastReadings) {
  install_run_monitor();
  const link::MonitorServices& sv = link::monitor_services();
  ASSERT_TRUE(sv.camera_axis && sv.axis_status && sv.axis_position && sv.time_of_day);
  EXPECT_EQ(sv.camera_axis(), runcontrol::camera_axis());

  shell::reset_poll_state();
  shell::PollState& p = shell::poll_state();
  p.readings.resize(3);
  p.readings.status1[1] = 0;  // tripped
  p.readings.status1[2] = 1;
  p.readings.position[2] = 123.5f;
  EXPECT_EQ(sv.axis_status(1) & 1, 0);
  EXPECT_EQ(sv.axis_status(2) & 1, 1);
  EXPECT_EQ(sv.axis_status(7) & 1, 1) << "no reading: no trip reported";
  EXPECT_EQ(sv.axis_position(2), 123.5f);

  // Timecode frames of the time of day, at the rate the fields show.
  widgets::widget_state().timecode_base_fps = 25.0f;
  const int now = sv.time_of_day();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, 24 * 3600 * 25);
  EXPECT_EQ(now % (60 * 25), 0) << "hours and minutes";
  EXPECT_EQ(sv.timecode_rate(), 25.0f);

  uninstall_run_monitor();
  shell::reset_poll_state();
  EXPECT_FALSE(link::monitor_services().axis_status);
}

// The camera checks, the capping shutter, the run's sounds and the control
// modes' return to a plain job read and change what the program keeps.
TEST(MonitorWiring, CameraCappingSoundsAndJobTypeReachTheProgramsOwnState) {
  install_run_monitor();
  const link::MonitorServices& sv = link::monitor_services();
  ASSERT_TRUE(sv.axis_engaged && sv.has_capping && sv.external_camera_type && sv.system_sound && sv.capping_output &&
              sv.show_run_views && sv.grey_column_button);
  link::run_state_vars().axis_engaged[3] = true;
  link::run_state_vars().axis_engaged[4] = false;
  EXPECT_TRUE(sv.axis_engaged(3));
  EXPECT_FALSE(sv.axis_engaged(4));

  storage::MainSettings& m = storage::main_settings();
  const bool cap = m.CamHasCap;
  for (bool fitted : {true, false}) {
    m.CamHasCap = fitted;
    EXPECT_EQ(sv.has_capping(), fitted);
  }
  m.CamHasCap = cap;
  Cameradata& camera = storage::settings_state().config.camera;
  const std::int32_t connected = camera.connected;
  for (std::int32_t kind : {0, 3}) {
    camera.connected = kind;
    EXPECT_EQ(sv.external_camera_type(), kind != 0);
  }
  camera.connected = connected;

  std::vector<int> beeps;
  const ui::BeepHook was = ui::set_beep_hook([&](int hz, int) { beeps.push_back(hz); });
  for (int kind : {0, 1, 2}) sv.system_sound(kind);
  ui::set_beep_hook(was);
  EXPECT_EQ(beeps.size(), 3u) << "every system sound rings the bell";

  link::EngineApiServices& api = link::engine_api_services();
  ASSERT_TRUE(api.job_type && api.set_job_type && api.switch_view);
  link::run_job().type = 11;
  EXPECT_EQ(api.job_type(), 11);
  api.set_job_type(0);
  EXPECT_EQ(link::run_job().type, 0);

  uninstall_run_monitor();
  EXPECT_FALSE(link::monitor_services().axis_engaged);
  EXPECT_FALSE(link::engine_api_services().job_type);
  link::run_state_vars().axis_engaged[3] = false;
}

}  // namespace
}  // namespace tavix
