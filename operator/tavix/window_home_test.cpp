// Each window test's demo home is its own. The home's demo job is written
// in this process and carries its settings; what one test leaves here (as
// reading a configuration or a job leaves it) must reach neither the next
// test's home nor its read-back of a saved job. Two runs of one test in one
// fixture: each finds the home a new process would write, then leaves
// settings of its own behind, so whichever runs second finds a leak.

#include <gtest/gtest.h>

#include <string>

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace tavix {
namespace {

// The time stamp line of a job written by a test's leftover hook.
constexpr const char* kLeftStamp = "Left behind by another test\n";

class WindowHome : public testing::ProgramWindowTest<::testing::TestWithParam<int>> {};

TEST_P(WindowHome, SettingsLeftByTheTestBeforeReachNeitherTheHomeNorItsReadBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("", true));
  const std::filesystem::path job = home_ / "jobs" / "autoread.job";
  jobs::JobImage im;
  ASSERT_NO_FATAL_FAILURE(testing::read_job_image(job, im));
  // No transfer speed (the program counts in the move's own 25 frames a
  // second), no target tracking, the move's rate, the stamp of now.
  EXPECT_EQ(im.misc.transfer_speed, 0.0f);
  EXPECT_EQ(im.jobflags.flags[0], 0);
  EXPECT_EQ(im.job.f32(jobs::jobf::kMoveSpeed), demo::kDemoFrameRate);
  EXPECT_EQ(testing::read_file(job).find(kLeftStamp), std::string::npos);
  // Read back in this process, it is the demo move at its rate.
  const testing::SavedJob back = testing::read_saved_job(job);
  EXPECT_EQ(back.move_speed, demo::kDemoFrameRate);
  EXPECT_EQ(back.lines.size(), 3u);

  // Left for the next test, as a fresh configuration read in this process
  // leaves them (its transfer speed is 24), with a tracking job's flag and
  // rate and a job hook of this test's own.
  storage::misc_settings().transfer_speed = 24.0f + static_cast<float>(GetParam());
  storage::settings_state().config.jobflags.flags[0] = 1;
  storage::main_settings().TargetTracking = true;
  jobs::job_state().job.set_f32(jobs::jobf::kMoveSpeed, 30.0f);
  jobs::job_state().hooks.now_text = [] { return std::string(kLeftStamp); };
}

INSTANTIATE_TEST_SUITE_P(TwoInARow, WindowHome, ::testing::Values(1, 2));

}  // namespace
}  // namespace tavix
