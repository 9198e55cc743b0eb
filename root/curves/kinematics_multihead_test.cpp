#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/blank.h"
#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

constexpr std::size_t kAxes = 20;

// Eight heads: head i pans on axis 2i and tilts on 2i + 1; the subject
// height on axis 16. Heads stand round a field, each with its own pan offset.
class MultiHeadTest : public RigModelTest {
 protected:
  void SetUp() override {
    RigModelTest::SetUp();
    rig.set_i32(rig::kModel, 9);
    rig.set_i32(rig::kMasterHead, 2);
    rig.set_i32(rig::kMultiHeightAxis, 16);
    for (std::size_t i = 0; i < 8; ++i) {
      // The axis words may carry other bits above their low 16.
      rig.set_i32(174 + i, static_cast<std::int32_t>(0x50000 | (2 * i)));
      rig.set_i32(182 + i, static_cast<std::int32_t>(2 * i + 1));
      const double a = 2 * kPi * static_cast<double>(i) / 8;
      rig.set_f32(222 + 3 * i, static_cast<float>(30 * std::cos(a)));
      rig.set_f32(223 + 3 * i, static_cast<float>(20 * std::sin(a)));
      rig.set_f32(224 + 3 * i, static_cast<float>(6 + i));
      rig.set_f32(13 + i, static_cast<float>(10.0 * static_cast<double>(i) - 30.0));  // degrees
      rig.set_f32(251 + i, 0.0f);
    }
  }
  std::array<double, 3> head(std::size_t i) const {
    return {rig.f32(222 + 3 * i), rig.f32(223 + 3 * i), rig.f32(224 + 3 * i)};
  }
  double offset(std::size_t i) const { return rig.f32(13 + i) * kPi / 180; }
  int solve(const CartPose& pose, std::vector<float>& axes, HeadDistances& d, int unwrap = 0) {
    InverseInputs in;
    in.pan_unwrap = unwrap;
    return invkine(pose, d, axes, 3.0f, rig, lens, in);
  }
};

TEST_F(MultiHeadTest, EveryHeadAimsAtTargetsOnTheSubjectPlane) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int n = 0; n < 200; ++n) {
    std::vector<float> axes(kAxes, 0.0f);
    axes[16] = static_cast<float>(uni(0.0, 2.0));  // the subject's height
    // A target the master sees on the plane: its tilt within -175..-5 degrees.
    const auto m = head(2);
    double tx = 0, ty = 0, tilt = 0;
    do {
      tx = uni(-25, 25);
      ty = uni(-15, 15);
      tilt = std::atan2(axes[16] - m[2], std::hypot(tx - m[0], ty - m[1]));
    } while (!(tilt > -175 * kPi / 180 && tilt < -5 * kPi / 180));
    CartPose pose = looking(m[0], m[1], m[2], tx, ty, axes[16]);
    HeadDistances d{};
    ASSERT_EQ(solve(pose, axes, d), 0) << "target " << n;
    for (std::size_t i = 0; i < 8; ++i) {
      const auto p = head(i);
      const double dx = tx - p[0], dy = ty - p[1], dz = axes[16] - p[2];
      const double pan = axes[2 * i] + offset(i), t = axes[2 * i + 1];
      // The head's view line passes through the target.
      ASSERT_NEAR(std::remainder(pan - std::atan2(dy, dx), 2 * kPi), 0.0, 1e-4) << "head " << i;
      ASSERT_NEAR(t, std::atan2(dz, std::hypot(dx, dy)), 1e-4) << "head " << i;
      ASSERT_NEAR(d[i], std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3) << "head " << i;
    }
    // The master's forward model finds the target again.
    const CartPose back = forward(axes);
    ASSERT_NEAR(back[3], tx, 1e-3) << "target " << n;
    ASSERT_NEAR(back[4], ty, 1e-3);
    ASSERT_NEAR(back[5], axes[16], 1e-5);
  }
}

TEST_F(MultiHeadTest, ShallowMasterTiltUsesTheFiveDegreeConstruction) {
  std::vector<float> axes(kAxes, 0.0f);
  axes[16] = 1.0f;
  axes[4] = static_cast<float>(-offset(2));  // master pan along x
  axes[5] = static_cast<float>(-3 * kPi / 180);
  const auto m = head(2);
  const CartPose p = forward(axes);
  const double g = (m[2] - 1.0) / std::sin(5 * kPi / 180);
  EXPECT_NEAR(p[3], m[0] + std::cos(-3 * kPi / 180) * g, 1e-3);
  EXPECT_NEAR(p[5], m[2] + std::sin(-3 * kPi / 180) * g, 1e-4);
  EXPECT_EQ(p[pose::kPan], 0.0f);
  // Within the bounds the view meets the plane.
  axes[5] = static_cast<float>(-kPi / 4);
  const CartPose q = forward(axes);
  EXPECT_NEAR(q[3], m[0] + (m[2] - 1.0), 1e-4);
  EXPECT_NEAR(q[5], 1.0f, 1e-6);
}

TEST_F(MultiHeadTest, ForwardWithoutMasterAxesOrPosition) {
  std::vector<float> axes(kAxes, 0.0f);
  rig.set_i32(182 + 2, -1);  // the master has no tilt axis
  CartPose p = forward(axes);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_EQ(p[5], 1.0f);
  // A master outside 0..7 takes axes 0 and 1; a blank coordinate puts x at 1.
  rig.set_i32(rig::kMasterHead, 9);
  rig.set_f32(224, blank_float());
  axes[1] = -0.5f;
  p = forward(axes);
  EXPECT_EQ(p[0], 1.0f);
}

TEST_F(MultiHeadTest, HeadsWithoutPositionOrAxesAreSkipped) {
  rig.set_f32(222 + 3 * 4, blank_float());  // head 4 has no position
  rig.set_i32(174 + 6, -1);                 // head 6 has no pan axis
  std::vector<float> axes(kAxes, 9.0f);
  axes[16] = 0.0f;
  HeadDistances d{};
  ASSERT_EQ(solve(looking(0, 0, 6, 1, 1, 0), axes, d), 0);
  EXPECT_EQ(d[4], 4.0f);
  EXPECT_EQ(d[6], 4.0f);
  EXPECT_EQ(axes[8], 9.0f);
  EXPECT_EQ(axes[9], 9.0f);
  EXPECT_EQ(axes[13], 9.0f);
  EXPECT_NE(axes[10], 9.0f);
  EXPECT_EQ(rig.f32(251 + 4), 0.0f);
}

// Poses no head can take are refused before any head moves; awkward but
// possible ones (a target on a head, a master looking up) give finite aims.
TEST_F(MultiHeadTest, PosesWithoutAnAnswerMoveNoHeadAndAwkwardOnesStayFinite) {
  struct Case {
    const char* name;
    CartPose pose;
    int style;  // tracking style
    int status;
  };
  const double inf = std::numeric_limits<double>::infinity();
  CartPose pan_nan = looking(0, 0, 6, 1, 1, 0);
  pan_nan[pose::kPan] = std::numeric_limits<float>::quiet_NaN();
  pan_nan[pose::kTilt] = -0.5f;
  CartPose looking_up = looking(0, 0, 6, 1, 1, 0);
  looking_up[pose::kPan] = 0.3f;
  looking_up[pose::kTilt] = 0.4f;  // above the plane: the five-degree construction
  CartPose straight_down = looking_up;
  straight_down[pose::kTilt] = static_cast<float>(-kPi / 2);
  const auto h3 = head(3);
  const std::vector<Case> cases{
      {"no number in the target", looking(0, 0, 6, std::nan(""), 1, 0), 0, kKinematicsBadMove},
      {"a target at infinity", looking(0, 0, 6, inf, 1, 0), 0, kKinematicsBadMove},
      {"the view's pan without a number", pan_nan, 2, kKinematicsBadMove},
      {"the target on head 3", looking(0, 0, 6, h3[0], h3[1], h3[2]), 0, 0},
      {"the master looking up", looking_up, 2, 0},
      {"the master looking straight down", straight_down, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.set_i32(rig::kTrackingStyle, c.style);
    std::vector<float> axes(kAxes, 0.25f);
    axes[16] = 0.0f;
    const std::vector<float> before = axes;
    const Rigdata rig_before = rig;
    HeadDistances d{};
    ASSERT_EQ(solve(c.pose, axes, d), c.status);
    if (c.status != 0) {
      EXPECT_EQ(axes, before);
      EXPECT_EQ(rig.words, rig_before.words);
    } else {
      EXPECT_TRUE(finite(axes));
      for (float x : d) EXPECT_TRUE(std::isfinite(x));
    }
  }
}

TEST_F(MultiHeadTest, PanUnwrapFollowsTheMoveSelectorAndBigPansAreReportedOnce) {
  // Head 0 at (30, 0), offset -30 degrees, looking back at the origin: a raw
  // pan of 210 degrees.
  const double raw = kPi + kPi / 6;
  struct Case {
    int selector;
    float last;
    double pan;
  };
  // Windows: 3/2 pi (selectors 0 and 2), pi (1); other selectors take the
  // remainder of a turn.
  for (const Case c : {Case{0, 0.0f, raw}, Case{1, 0.0f, raw - 2 * kPi}, Case{1, 3.0f, raw}, Case{2, 6.0f, raw},
                       Case{2, -2.0f, raw - 2 * kPi}, Case{7, 0.0f, std::fmod(static_cast<float>(raw), 6.2831855f)},
                       Case{0, 9.0f, raw + 2 * kPi}}) {
    SCOPED_TRACE(c.selector);
    rig.set_f32(251, c.last);
    std::vector<float> axes(kAxes, 0.0f);
    HeadDistances d{};
    ASSERT_EQ(solve(looking(0, 0, 6, 0, 0, 0), axes, d, c.selector), 0);
    EXPECT_NEAR(axes[0], c.pan, 1e-5);
    EXPECT_EQ(rig.f32(251), axes[0]);
  }
  // The last case panned 570 degrees: one report; the repeats are counted.
  int bigpans = 0;
  for (const std::string& l : lines()) bigpans += l.find("BIGPAN") != std::string::npos ? 1 : 0;
  EXPECT_EQ(bigpans, 1);
  EXPECT_EQ(kinematics_bigpan_reports(), 1);
  reset_kinematic_models();
  EXPECT_EQ(kinematics_bigpan_reports(), 0);
}

// A caller of one head (the move engine) gets the distance of the head whose
// view the forward model reports: the master's, the pose's own camera to its
// target; without a master named, head 0's.
TEST_F(MultiHeadTest, SingleHeadCallersGetTheDistanceOfTheHeadTheForwardReports) {
  std::vector<float> axes(kAxes, 0.0f);
  axes[4] = static_cast<float>(-kPi / 2 - offset(2));  // the master (at (0, 20, 8)) looks along -y
  axes[5] = -0.5f;
  const CartPose pose = forward(axes);
  const double own = std::sqrt(std::pow(pose[3] - pose[0], 2) + std::pow(pose[4] - pose[1], 2) +
                               std::pow(pose[5] - pose[2], 2));
  ASSERT_GT(own, 1.0);
  float dist = 0.0f;
  ASSERT_EQ(invkine(pose, dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(dist, own, 1e-4);

  rig.set_i32(rig::kMasterHead, -1);
  ASSERT_EQ(invkine(looking(0, 0, 6, 0, 0, 0), dist, axes, 3.0f, rig, lens), 0);
  EXPECT_NEAR(dist, std::hypot(30.0, 6.0), 1e-4);
}

}  // namespace
}  // namespace tavix::root
