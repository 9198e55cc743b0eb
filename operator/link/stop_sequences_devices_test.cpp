// The stop sequences take their frames and move the stereo unit through the
// serial take devices: the monitor is ticked against a scripted controller
// while the test plays each device on the far end of a socat pseudo-terminal
// pair and sees the bytes each step sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "operator/link/run_monitor_test_support.h"
#include "operator/link/stop_sequences.h"
#include "operator/link/take_devices.h"
#include "operator/storage/settings_state.h"
#include "testing/pty_pair.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

using tavix::testing::PtyDevice;
using tavix::testing::PtyPair;

class StopSequenceDevices : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    reset_take_devices();
    storage::reset_settings_state();
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    ASSERT_TRUE(device_.ok());
    take_devices().sleep_ms = [](int) {};
    take_devices().drusket_answer_ms = 5000;  // the answer is written before the poll
    devices::set_control_line_sink([this](int, bool rts, bool dtr) { lines_.push_back(rts && dtr ? "idle" : "pulse"); });
    record_next_runs();
    start();
    set_job_move_start(0.0f);
    set_job_move_end(100.0f);
    set_job_run_start(10.0f);
    set_job_run_end(100.0f);
    set_job_current_frame(10.0f);
    set_job_step_range_end(100.0f);
    set_job_step_position(10.0f);
    set_job_camera_on(true);
    set_job_status(1);
    set_job_run_status(RS_STEPPING);
  }
  void TearDown() override {
    reset_take_devices();
    devices::set_control_line_sink(nullptr);
    storage::reset_settings_state();
    MonitorTest::TearDown();
  }
  // An external camera of `kind` on the port end of the pair.
  void external_camera(int kind) {
    storage::main_settings().CamExternal = true;
    storage::settings_state().config.camera.connected = kind;
    devices::SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(pair_.port_path(), error)) << error;
    attach_extcam_port(std::move(port), 0, false);
  }
  // Ticks while Zezira exposes (the answer crosses socat: up to 5 s).
  void tick_while_exposing() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (job_run_status() == RS_ZEZIRA_EXPOSING && std::chrono::steady_clock::now() < end) {
      tick(1);
      std::this_thread::yield();
    }
  }
  static std::string reply_debug() {
    const TakeDevices& d = take_devices();
    return "reply [" + std::string(d.zezira_reply.data(), static_cast<std::size_t>(d.zezira_count)) + "] open " +
           std::to_string(d.extcam_port.is_open());
  }
  std::vector<std::string> controller_commands() { return ctl.take_commands(); }
  bool informed(const std::string& text) const {
    return std::find(host.events.begin(), host.events.end(), "inform:" + text) != host.events.end();
  }

  tavix::testing::TempDir dir_;
  PtyPair pair_{dir_.path().string()};
  PtyDevice device_{pair_.device_path()};
  std::vector<std::string> lines_;
};

// Two frames a step through a camera fired by the port's lines: one pulse
// and one frame each stop, then the position is done; a port that went away
// ends the sequence with the port's message.
TEST_F(StopSequenceDevices, AnExternalCameraOnThePortLinesTakesOneFrameAStop) {
  external_camera(3);
  set_job_frames_per_step(2);
  start_status_timer();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    tick(1);
    EXPECT_EQ(device_.read(1, 5000), "C");
    EXPECT_EQ(lines_, (std::vector<std::string>{"pulse", "idle"}));
    lines_.clear();
    EXPECT_EQ(controller_commands(), std::vector<std::string>{"camera 2/1"});
    EXPECT_EQ(monitor_state().take_done, frame == 1);
    EXPECT_EQ(job_run_status(), RS_STEPPING);
  }

  monitor_state().take_done = false;
  monitor_state().post_take = false;
  device_.close();
  pair_.stop();
  tick(1);
  EXPECT_EQ(job_run_status(), RS_IDLE);
  EXPECT_TRUE(controller_commands().empty());  // no frame was counted
  EXPECT_NE(std::find(host.events.begin(), host.events.end(),
                      "error:The selected serial port 1 is no longer accessible. \nPlease check your cable and if "
                      "needed \nrescan for a new port \nPossibly a USB cable was unplugged"),
            host.events.end());
}

// Zezira is asked for a frame and the monitor shows it exposing until its
// answer: "CC" goes on stepping; a reply it cannot understand ends the
// sequence.
TEST_F(StopSequenceDevices, ZeziraExposesUntilItAnswers) {
  external_camera(4);
  set_job_frames_per_step(1);
  start_status_timer();
  tick(1);
  EXPECT_EQ(device_.read(5, 5000), "S 1\r\n");
  EXPECT_EQ(controller_commands(), std::vector<std::string>{"camera 2/1"});
  EXPECT_EQ(job_run_status(), RS_ZEZIRA_EXPOSING);
  EXPECT_EQ(text(), " Zezira Exposing ");
  tick(1);  // nothing answered yet
  EXPECT_EQ(job_run_status(), RS_ZEZIRA_EXPOSING);
  ASSERT_TRUE(device_.write("OK\r\nC"));
  tick(1);
  tick(1);
  EXPECT_EQ(job_run_status(), RS_ZEZIRA_EXPOSING) << reply_debug();  // half of the answer
  ASSERT_TRUE(device_.write("C\r\n"));
  tick_while_exposing();
  EXPECT_EQ(job_run_status(), RS_STEPPING) << reply_debug();
  EXPECT_TRUE(monitor_state().take_done);

  // The next frame: Zezira answers forty bytes without a line end.
  monitor_state().take_done = false;
  monitor_state().post_take = false;
  tick(1);
  EXPECT_EQ(device_.read(5, 5000), "S 1\r\n");
  ASSERT_TRUE(device_.write(std::string(40, 'x')));
  tick_while_exposing();
  EXPECT_EQ(job_run_status(), RS_IDLE);
}

// Stereo passes with the stereo unit driving the eyes and the film camera
// taking the frames: the run starts at the right eye; after its frame the
// unit is sent to the left eye and polled at each stop ("Drusket Moving"
// while it is not there); the left eye's frame ends the position.
TEST_F(StopSequenceDevices, TheStereoUnitAlternatesTheEyesBetweenFrames) {
  devices::SerialPort port;
  std::string error;
  ASSERT_TRUE(port.open(pair_.port_path(), error)) << error;
  attach_drusket_port(std::move(port), kDrusketAscii);
  RunJob& job = run_job();
  set_job_interocular_mode(kInterocularByUnit);
  set_job_stereo_stepping(1);
  set_job_step_frames(1);
  set_job_frames_per_step(1);
  MonitorServices& sv = monitor_services();
  sv.camera_axis = [] { return 0; };
  sv.axis_engaged = [](int) { return true; };

  clear_status_flags();
  EXPECT_EQ(device_.read(1, 5000), "R");
  start_status_timer();
  tick(1);  // the right eye's frame
  EXPECT_EQ(controller_commands(), std::vector<std::string>{"camera 1/1"});
  tick(1);  // taken: the unit goes to the left eye
  EXPECT_EQ(device_.read(1, 5000), "L");
  EXPECT_TRUE(informed("Shot the Right Eye frame 11, Now going to shoot Left eye"));
  EXPECT_TRUE(job.stereo_move_pending);
  EXPECT_EQ(job_step_position(), 10.0f);  // the same position for the other eye

  ASSERT_TRUE(device_.write("R"));  // still at the right eye
  tick(1);
  EXPECT_EQ(device_.read(1, 5000), "S");
  EXPECT_EQ(job_run_status(), RS_STEREO_MOVING);
  EXPECT_EQ(text(), " Drusket Moving ");
  EXPECT_TRUE(timer_running());

  ASSERT_TRUE(device_.write("L"));  // arrived
  tick(1);
  EXPECT_EQ(device_.read(1, 5000), "S");
  EXPECT_FALSE(job.stereo_move_pending);
  EXPECT_EQ(controller_commands(), std::vector<std::string>{"camera 1/1"});  // the left eye's frame
  tick(1);
  EXPECT_TRUE(informed("Done with the both eyes for frame 11,\n moving on to next frame"));
  EXPECT_EQ(job_current_frame(), 10.0f);  // the position of both eyes' frames
}

}  // namespace
}  // namespace tavix::link
