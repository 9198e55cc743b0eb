// Scaling page actions: the rotation that turns the slave's line of sight
// onto the camera's, its matrix, and the download of the six sets into the
// move engine (at least 9 entries a set, a far target distance logged).
#include "operator/setup/scaling_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "operator/link/engine_api.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/runcontrol/run_job.h"

namespace tavix::setup {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(ScalingRotation, CameraAndTargetOnOneVerticalHaveNoTilt) {
  // Slave: looking along +X, level. Camera: target straight above it.
  const SightRotation r = sight_rotation({0, 0, 0, 10, 0, 0}, {1, 1, 0, 1, 1, 5});
  // The camera's sight runs from (1, 1, 0) to (1, 1, 5), so its length in plan is zero and gives
  // no direction to measure a tilt from. The expected answer is exactly 0.
  EXPECT_FLOAT_EQ(r.camera_tilt, 0.0f);
  EXPECT_FLOAT_EQ(r.slave_tilt, 0.0f);
  const SightRotation up = sight_rotation({0, 0, 0, 10, 0, 0}, {0, 0, 0, 0, 10, 10});
  // The camera now looks along (0, 10, 10). From +X to +Y is a quarter turn in plan, and rising 10
  // over a plan length of 10 is 45 degrees.
  EXPECT_NEAR(up.plan, kPi / 2, 1e-6f);
  EXPECT_NEAR(up.elevation, kPi / 4, 1e-6f);
}

TEST(ScalingRotation, TheMatrixTurnsAPointInPlanAndElevation) {
  // a and b are the plan and elevation angles in radians, p the point before the turn and q after
  // it. The third angle stays 0 in every case.
  struct Case {
    float a, b;
    std::array<float, 3> p, q;
  };
  const std::vector<Case> cases{
      {0, 0, {1, 2, 3}, {1, 2, 3}},
      {kPi / 2, 0, {1, 0, 0}, {0, 1, 0}},
      {kPi / 2, 0, {0, 1, 0}, {-1, 0, 0}},
      {0, kPi / 2, {1, 0, 0}, {0, 0, 1}},
      {0, kPi / 2, {0, 0, 1}, {-1, 0, 0}},
  };
  for (const Case& k : cases) {
    const std::array<float, 3> q = transform_point(k.p, rotation_matrix(k.a, k.b, 0));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(q[i], k.q[i], 1e-6f) << k.a << " " << k.b << " [" << i << "]";
  }
  const Matrix4 m = rotation_matrix(kPi / 2, 0, 0);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
  // These two signs pin the storage order: the factor from input axis i to output axis j is m[4 *
  // i + j], so X feeds Y through m[1]. A transposed matrix would swap them.
  EXPECT_NEAR(m[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m[4], -1.0f, 1e-6f);
}

class ScalingDownload : public runcontrol::testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    // The scaling state outlives a single test, so it is reset on both sides.
    reset_scaling_state();
    set_log_verbosity(10);
  }
  void TearDown() override {
    reset_scaling_state();
    RunControlTest::TearDown();
  }
  // Selects the set first because the read names only an entry. EXPECT is used since gtest's
  // ASSERT macros need a function returning void.
  static float engine_entry(int set, int entry) {
    float v = -1;
    EXPECT_EQ(link::tio_select_scaling_set(set), 0);
    EXPECT_EQ(link::tio_get_scaling_vector(entry, &v), 0);
    return v;
  }
};

TEST_F(ScalingDownload, SixAxesStillSendNineEntriesAndAFarTargetDistanceIsLogged) {
  storage::main_settings().SoftAxes = 3;
  // Three axes still give nine entries, the minimum a set is sent with.
  ASSERT_EQ(scaling_entry_count(), 9);
  ScalingState& s = scaling_state();
  s.sets[1][2] = 4.5f;
  s.sets[1][9] = 12.0f;   // target distance
  // Far enough to be logged for point 2, while the 12 of point 1 must not be.
  s.sets[2][9] = 9500.0f;
  s.refs_mode = 1;
  s.sets[5][5] = 3.0f;
  download_scaling_vectors();
  EXPECT_FLOAT_EQ(engine_entry(1, 2), 4.5f);
  // Host entry 9 arrives as engine entry 3, the first after the three soft axes.
  EXPECT_FLOAT_EQ(engine_entry(1, 3), 12.0f) << "the target distance lands in the engine's column after the axes";
  EXPECT_FLOAT_EQ(s.sets[4][8], 1.0f) << "the scaling-reference mode rides in set 4";
  // The download also zeroes this host entry, which was 3 before the call.
  EXPECT_FLOAT_EQ(s.sets[5][5], 0.0f);
  EXPECT_TRUE(log.has("Target Distance for point 2 set as NaN"));
  EXPECT_FALSE(log.has("Target Distance for point 1 set as NaN"));
  EXPECT_TRUE(jobs::job_state().modified);
}

TEST_F(ScalingDownload, ARunStateRefusesTheDownloadAndEveryScalingGoto) {
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  scaling_state().sets[1][0] = 4.0f;
  download_scaling_vectors();
  EXPECT_TRUE(messages.has("error: Illegal runstate for downloading\n     Scaling Vectors "));
  EXPECT_FALSE(goto_scaling_position(0));
  EXPECT_TRUE(messages.has("error: Illegal runstate for going to a position "));
  // A refused download must not mark the job as modified.
  EXPECT_FALSE(jobs::job_state().modified);
}

}  // namespace
}  // namespace tavix::setup
