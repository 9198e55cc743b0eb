#include "operator/tavix/monitor_wiring.h"

#include <gtest/gtest.h>

#include "operator/link/run_monitor.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"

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

}  // namespace
}  // namespace tavix
