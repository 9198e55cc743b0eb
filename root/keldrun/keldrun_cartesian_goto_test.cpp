// A Cartesian go-to inside a real Keldrun whose boards are the UDP board
// peer: a tracking move whose camera and target hold one pose is prepared
// while the rig stands elsewhere; the go-to to the move's start ends with the
// axes, as the boards report them, where the rig's forward model puts the
// camera on that pose.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/lensdata.h"
#include "common/movedata.h"
#include "common/param_kind.h"
#include "common/rigdata.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "testing/board_peer_keldrun.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::root {
namespace {

using ::tavix::testing::wait_until;
using namespace std::chrono_literals;

// One count is a micrometre or a microradian: the counts the go-to ends on
// put the camera well inside the tenth of a millimetre asked.
constexpr float kScale = 1e-6f;
constexpr double kCameraTolerance = 1e-4;  // metres
constexpr double kViewTolerance = 1e-4;    // radians between the lines of view

class KeldrunCartesianGoto : public tavix::testing::BoardPeerKeldrunTest {
 protected:
  KeldrunCartesianGoto() : BoardPeerKeldrunTest(ReplyCheck::kAny) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardPeerKeldrunTest::SetUp());
    reset_kinematic_models();
    install_kinematic_models();
  }
  void TearDown() override { reset_kinematic_models(); }

  std::int16_t run_state() { return reply_i16(ask(CMD_GET_RUN_STATE, 0x40)); }

  // `n` target-tracked axes, four to a board, the rig and its lens, engaged.
  void start(int n) {
    const std::int16_t udp = 2;
    ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
    const int boards = (n + 3) / 4;
    const std::int32_t axes = n;
    ASSERT_EQ(ask(CMD_START_SYSTEM, static_cast<std::uint8_t>(0x60 | boards), &axes, sizeof axes).status, E_OK);
    for (int k = 0; k < n; ++k) {
      Axisdata a{};
      a.type = kTypeTargetTracking;
      a.axis_number = k;
      a.board = 1 + k / 4;
      a.port = k % 4;
      a.pipe = 0;
      a.display_scale = a.internal_scale = kScale;
      a.max_velocity = 2.0f;
      a.max_acceleration = 10.0f;
      a.goto_velocity = a.goto_acceleration = 1.0f;
      a.preroll_factor = a.postroll_factor = 1.0f;
      a.max_limit = a.min_limit = blank_float();
      a.lookup_controller.fill(blank_float());
      a.lookup_axis.fill(blank_float());
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      ASSERT_TRUE(encode_axisdata(a, bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | k), bytes.data(), bytes.size()).status,
                E_OK);
    }
    std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
    ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
    ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
    std::vector<std::uint8_t> lens_bytes(Lensdata::kSize);
    ASSERT_TRUE(encode_lensdata(lens, lens_bytes));
    ASSERT_EQ(ask(CMD_SET_LENS_DATA, 0xE0, lens_bytes.data(), lens_bytes.size()).status, E_OK);
    const float tick_ms = 10.0f;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
  }

  // The rig record as the controller runs the move below: its run-time words
  // come from the move (tracking style, roll and horizon modes), the flip
  // override is set at start-up.
  Rigdata rig_as_run() const {
    Rigdata r = rig;
    r.set_i32(rig::kTrackingStyle, 1);
    r.set_i32(rig::kRollMode, 1);
    r.set_i32(rig::kHorizonMode, 1);
    r.set_i32(kword::kFlipOverride, 1);
    return r;
  }
  CartPose forward(const std::vector<float>& axes) {
    CartPose p{};
    Rigdata r = rig_as_run();
    Lensdata l = lens;
    EXPECT_EQ(fwdkine(axes, 4.0f, 0.0f, p, r, l), 0);
    return p;
  }

  // A tracking move whose camera and target stay at `pose`, prepared; axes
  // outside the rig (mover axes) hold at `held` (units, blank: none).
  void prepare(const CartPose& pose, const std::vector<float>& held) {
    for (std::size_t c = 0; c < 6; ++c) {
      const float still[8] = {0.0f, 1.0f, pose[c], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      ASSERT_EQ(ask(CMD_SET_CART_CURVES, static_cast<std::uint8_t>(0xE0 | c), still, sizeof still).status, E_OK);
    }
    for (std::size_t a = 0; a < held.size(); ++a) {
      if (is_blank_value(held[a])) continue;
      const float still[8] = {0.0f, 1.0f, std::round(held[a] / kScale), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      ASSERT_EQ(ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), still, sizeof still).status, E_OK);
    }
    Movedata m{};
    m.set_f32(4, 1.0f);    // end
    m.set_f32(8, 4.0f);    // the move's length, seconds
    m.set_f32(16, 25.0f);  // fps
    m.set_f32(20, 25.0f);
    m.set_f32(48, 100.0f);  // move frames
    m.set_i32(556, 2);
    m.set_f32(472, 1.0f);                // go-to factor
    m.set_i32(mvd::target_tracking, 1);  // camera and target points
    m.set_i32(156, 1);                   // the roll kept level
    ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK);
    ASSERT_EQ(ask(CMD_PREPARE_RUN, 0).status, E_OK) << proc->console();
  }

  // The go-to to the move's start, played until the boards report the axes
  // at rest; the measured positions (units) of `n` axes.
  std::vector<float> go_to_start(int n) {
    std::vector<float> at;
    EXPECT_TRUE(wait_until([&] { return run_state() == rs::R_GRDY; }, 60s)) << "state " << run_state() << proc->console();
    EXPECT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    EXPECT_TRUE(wait_until([&] { return run_state() == rs::R_RRDY; }, 60s)) << "state " << run_state() << proc->console();
    auto measured = [&] {
      std::vector<float> v;
      for (std::int16_t a = 0; a < n; ++a) {
        v.push_back(reply_f32(ask(CMD_GET_AXIS_POSITION, 0x41, &a, sizeof a)));
      }
      return v;
    };
    // The boards report each tick's demand a tick or two later: at rest when
    // two readings a few ticks apart agree.
    EXPECT_TRUE(wait_until([&] {
      const std::vector<float> before = measured();
      const std::size_t sent = follower.ticks().size();
      if (!wait_until([&] { return follower.ticks().size() > sent + 3; }, 60s)) return false;
      at = measured();
      return at == before;
    }, 60s)) << proc->console();
    return at;
  }

  // The camera the forward model puts at the axes the go-to ended on, against
  // the pose asked: the same nodal point, the same line of view.
  void expect_on(const CartPose& asked, const std::vector<float>& reached) {
    const CartPose got = forward(reached);
    const double dx = got[0] - asked[0], dy = got[1] - asked[1], dz = got[2] - asked[2];
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), kCameraTolerance)
        << "camera (" << got[0] << ", " << got[1] << ", " << got[2] << ") asked (" << asked[0] << ", " << asked[1]
        << ", " << asked[2] << ")";
    auto view = [](const CartPose& p) {
      const double v[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
      const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    const auto a = view(asked), b = view(got);
    const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    EXPECT_LT(std::acos(std::min(1.0, c)), kViewTolerance) << "line of view";
  }

  testing::TickFollower follower{peer};
  Rigdata rig{};
  Lensdata lens{};
};

void no_roles(Rigdata& rig) {
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(kword::kAxisMMTilt, -1);
  rig.set_i32(kword::kAxisMMRoll, -1);
  rig.set_i32(rig::kCartIndex3Axis, -1);
  for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
}

// An arm rig carrying a snorkel lens on the normal mount, a view offset
// along it: track 0 (held), lift 1, rotate 2, extend 3, pan 4, tilt 5, roll 6.
TEST_F(KeldrunCartesianGoto, ASnorkelArmRigEndsWithTheCameraOnThePoseAsked) {
  no_roles(rig);
  rig.set_i32(rig::kModel, 1);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                               rig::kAxisPan,   rig::kAxisTilt, rig::kAxisRoll};
  for (std::size_t k = 0; k < std::size(roles); ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
  rig.set_i32(rig::kLiftType, 3);
  rig.set_i32(rig::kCameraMount, 0);
  rig.set_f32(kword::kArmLengthAtZero, 2.5f);
  rig.set_f32(rig::kLiftPivotOffset, 0.4f);
  rig.set_f32(rig::kCameraHeightAt0, 1.1f);
  lens.x_nodal_offset = 0.12f;
  lens.snorkel = 1;
  lens.view_offset = 0.05f;
  ASSERT_NO_FATAL_FAILURE(start(7));
  // A pose the rig reaches with its track where it stands.
  const CartPose asked = forward({0.0f, 0.25f, 0.4f, 0.3f, 0.5f, -0.35f, 0.0f});
  ASSERT_NO_FATAL_FAILURE(prepare(asked, {}));
  const std::vector<float> reached = go_to_start(7);
  ASSERT_EQ(reached.size(), 7u);
  EXPECT_GT(std::fabs(reached[1]), 0.1f) << "the go-to moved the rig";
  expect_on(asked, reached);
}

// The robot with a model mover at (0.8, -0.4, 0.5) turned on its own three
// axes: track 0 (held), shoulder 1, base 2, elbow 3, wrist 4, 5, 6; the
// mover's pan, tilt and roll 7, 8, 9 hold where the move has them, and the
// robot puts the camera where the pose asks in the turned model's world.
TEST_F(KeldrunCartesianGoto, TheRobotWithAModelMoverEndsWithTheCameraOnThePoseAsked) {
  no_roles(rig);
  rig.set_i32(rig::kModel, 11);
  const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisOuterArm,
                               rig::kAxisPan,   rig::kAxisTilt, rig::kAxisRoll};
  for (std::size_t k = 0; k < std::size(roles); ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
  rig.set_i32(rig::kAxisMMPan, 7);
  rig.set_i32(kword::kAxisMMTilt, 8);
  rig.set_i32(kword::kAxisMMRoll, 9);
  rig.set_i32(rig::kModelMoverAdjustsCamera, 1);
  rig.set_f32(kword::kModelMoverX, 0.8f);
  rig.set_f32(kword::kModelMoverX + 1, -0.4f);
  rig.set_f32(kword::kModelMoverX + 2, 0.5f);
  rig.set_i32(rig::kCameraMount, 0);
  rig.set_f32(kword::kArm1Length, 1.0f);
  rig.set_f32(kword::kArm2Length, 0.9f);
  rig.set_f32(kword::kArm2Offset, 0.1f);
  rig.set_f32(rig::kLiftPivotOffset, 0.2f);
  rig.set_f32(154, 0.3f);  // height of the base mount
  lens.x_nodal_offset = 0.12f;
  ASSERT_NO_FATAL_FAILURE(start(10));
  const std::vector<float> mover{0.6f, 0.2f, -0.15f};
  const CartPose asked = forward({0.0f, 0.5f, 0.3f, 0.4f, 0.6f, -0.4f, 0.2f, mover[0], mover[1], mover[2]});
  const float none = blank_float();
  ASSERT_NO_FATAL_FAILURE(prepare(asked, {none, none, none, none, none, none, none, mover[0], mover[1], mover[2]}));
  const std::vector<float> reached = go_to_start(10);
  ASSERT_EQ(reached.size(), 10u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(reached[7 + k], mover[k], 2e-6) << "mover axis " << 7 + k;
  expect_on(asked, reached);
}

}  // namespace
}  // namespace tavix::root
