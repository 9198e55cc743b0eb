// The footage counter in the real program: the demo move shot with the film
// camera on, the camera an axis of the controller. The camera axis counts a
// millionth of a frame a display unit, so a counter that took its units for
// frames would count millions a frame. Checked from outside: the data log's
// line for the recorded move names the frames the shot used.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "operator/jobs/job_record.h"
#include "operator/tavix/camera_motor_test_support.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::Road;
using namespace tavix::testing::run_state;

// The numeric editor's "Frame" heading, above the frame column.
constexpr int kFrameHeadingX = 62;
constexpr int kFrameHeadingY = 60;
// The poll's line for a controller homing an axis while the program runs
// nothing, and the run monitor's line when the controller is idle again.
constexpr const char* kHomingLine = "but root is in state 22";
constexpr const char* kStoppedLine = "End status as stopped";

class WindowFootage : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The demo home with the camera an axis of the controller (a thousand
  // encoder lines, so 64,000 counts a frame); the demo job, read at start,
  // shot with the camera recording.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*CamInternal: TRUE\n", true));
    ASSERT_NO_FATAL_FAILURE(tavix::testing::give_camera_motor());
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    im.job.set_i32(tavix::jobs::jobf::kRecording, 1);
    tavix::testing::write_job_image(job, im, "Fri Dec 18 03:00:00 2026\n");
  }

  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }

  // Run: the rig stands at the move's start, so ready to shoot at once; shoot,
  // to the end.
  void shoot() {
    const std::size_t from = states().size();
    press_run();
    ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
    press_run();
    ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  }

  // The frames used of the data log's last "Recorded move" line; -1 without one.
  int recorded_frames_used() const {
    const std::string data = tavix::testing::read_file(home_ / "TavixData.txt");
    const std::size_t at = data.rfind("Recorded move ");
    if (at == std::string::npos) return -1;
    const std::size_t used = data.find(" frames used ", at);
    if (used == std::string::npos) return -1;
    int frames = -1;
    return std::sscanf(data.c_str() + used, " frames used %d", &frames) == 1 ? frames : -1;
  }
};

TEST_F(WindowFootage, AShotAddsTheFramesTheCameraTurnedNotItsUnits) {
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  // The "Frame" heading engages the camera, as the operator does before a
  // shot, and homes it. The poll that finds the controller homing follows
  // it to its end; a homing over before a poll came needs no wait.
  const std::size_t stops = tavix::testing::count_of(log(), kStoppedLine);
  x_.click(kFrameHeadingX, kFrameHeadingY);
  if (tavix::testing::wait_until([&] { return log().find(kHomingLine) != std::string::npos; }, std::chrono::seconds(10))) {
    ASSERT_TRUE(tavix::testing::wait_until([&] { return tavix::testing::count_of(log(), kStoppedLine) > stops; },
                                           std::chrono::seconds(30)))
        << context();
  }
  ASSERT_NO_FATAL_FAILURE(shoot());
  ASSERT_TRUE(tavix::testing::wait_until([&] { return recorded_frames_used() >= 0; }, std::chrono::seconds(20)))
      << context();
  // The camera turns through the move's frames, and through its run-up and
  // run-down around them at the most.
  const int frames = recorded_frames_used();
  EXPECT_GE(frames, tavix::demo::kDemoFrames) << context();
  EXPECT_LE(frames, 2 * tavix::demo::kDemoFrames) << context();
}

}  // namespace
