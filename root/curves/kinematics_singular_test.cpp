// Singular and edge poses of every rig model: views straight up and down,
// with and without the lens's side offsets. An inverse either reaches the
// pose (camera, view and, where the rig has a roll axis, roll) or refuses it
// with "Bad move." and writes nothing; never a number that is not one.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "root/curves/kinematics_rig_test_support.h"

namespace tavix::root {
namespace {

using namespace rigtest;

// One row of the rig table. The test runs setup on a rig restored to the fixture's defaults, takes
// the wanted pose from axes with the forward model, then clears the axes listed in solved before
// asking the inverse for them.
struct Rig {
  const char* name;
  std::function<void(Rigdata&)> setup;
  std::vector<float> axes;  // tilt (6) is replaced by a quarter turn up or down
  // Indices set to 0 before the inverse runs, so leaving an axis untouched does not pass for
  // solving it. An axis left out keeps its value from the row, such as the arm rig's track at 0.4.
  std::vector<std::size_t> solved;
};

class SingularPoseTest : public RigModelTest {
 protected:
  void SetUp() override {
    // The base fixture goes first; the lift settings after it are defaults that a row's setup may
    // override, as the simple dolly does with its pivot offset.
    RigModelTest::SetUp();
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
  }
  // The inverse of `want` from `solved` either reaches it or refuses it and
  // writes nothing.
  void expect_reached_or_refused(const CartPose& want, std::vector<float>& solved) {
    // Copies are taken before the call because invkine works in place on both the joints and the
    // rig's words.
    const std::vector<float> before = solved;
    const Rigdata rig_before = rig;
    float dist = 0.0f;
    const int status = invkine(want, dist, solved, 3.0f, rig, lens);
    // Checked ahead of the status, so a refusal must leave finite joints too. A failed ASSERT
    // leaves only this helper, and the caller's loop goes on to its next case.
    ASSERT_TRUE(finite(solved));
    if (status == kKinematicsBadMove) {
      // Exact equality, not a tolerance: the rig's words hold the last pan, tilt and roll, and a
      // refused pose must not disturb them for the next solve.
      EXPECT_EQ(solved, before);
      EXPECT_EQ(rig.words, rig_before.words);
      return;
    }
    ASSERT_EQ(status, 0) << last_line();
    // The joints are judged by the pose they give, not against the row's own joints, since another
    // set of joints may reach the same vertical view.
    const CartPose got = forward(solved);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], kPlaceTolerance) << "camera " << k;
    EXPECT_LT(view_angle_between(want, got), kAngleTolerance);
  }
  // Track 0, lift 1, rotate 2, extend or outer arm 3, lateral 4, pan 5,
  // tilt 6, roll 7.
  static std::vector<Rig> rigs() {
    // The setups capture this by value because they are called after rigs() has returned, when a
    // reference to the local would dangle.
    auto fit = [](Rigdata& r, std::initializer_list<std::pair<std::size_t, int>> roles) {
      for (auto [role, axis] : roles) r.set_i32(role, axis);
    };
    return {
        {"arm rig",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 1);
           r.set_i32(rig::kRollMode, 3);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisExtend, 3},
                   {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0.2f, 0.5f, 0, 0.7f, 0, 0.1f},
         {1, 2, 3, 5, 6, 7}},
        {"dolly with a jib",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 0);
           r.set_f32(rig::kSwanNeck, 0.2f);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
                   {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0.2f, 0, 0, 0.7f, 0, 0.1f},
         {0, 1, 2, 5, 6}},
        {"simple dolly",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 2);
           r.set_i32(rig::kJibPosition, 1);
           r.set_f32(rig::kLiftPivotOffset, 0.0f);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}});
         },
         {0.4f, 0.3f, 0, 0, 0, 0.7f, 0, 0},
         {0, 1, 5, 6}},
        {"orthogonal axes",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 3);
           r.set_f32(rig::kCameraSideOffsetAt0, 0.4f);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisLateral, 4}, {rig::kAxisPan, 5},
                   {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0, 0, 0.2f, 0.7f, 0, 0.1f},
         {0, 1, 4, 5, 6}},
        {"pan/tilt head",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 4);
           fit(r, {{rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0, 0, 0, 0, 0, 0.7f, 0, 0.1f},
         {5, 6}},
        {"offset head",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 5);
           r.set_f32(rig::kSwanNeck, 0.2f);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
                   {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0.2f, 0, 0, 0.7f, 0, 0.1f},
         {0, 1, 2, 5, 6}},
        {"overhead rig",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 6);
           r.set_i32(rig::kOuterArmMode, 1);
           r.set_f32(rig::kOuterArmLength, 0.5f);
           // Rotate is fitted but not among the cleared axes: the inverse starts with it at 0.2,
           // while the outer arm and lateral start from 0.
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisOuterArm, 3},
                   {rig::kAxisLateral, 4}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0.2f, 0, 0.2f, 0.7f, 0, 0.1f},
         {0, 1, 3, 4, 5, 6}},
        {"large crane",
         [=](Rigdata& r) {
           r.set_i32(rig::kModel, 8);
           r.set_i32(rig::kOuterArmMode, 2);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisExtend, 3},
                   {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0.2f, 0.5f, 0, 0.7f, 0, 0.1f},
         {1, 2, 3, 5, 6}},
        {"spin rig",
         [=](Rigdata& r) {
           // This row keeps rotate at 0 because the model's inverse places the arm at rotate 0 and
           // refuses a head that lies beside the track's line.
           r.set_i32(rig::kModel, 12);
           r.set_f32(rig::kSwanNeck, 0.2f);
           fit(r, {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5},
                   {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}});
         },
         {0.4f, 0.3f, 0, 0, 0, 0.7f, 0, 0.1f},
         {0, 1, 5, 6}},
    };
  }
};

TEST_F(SingularPoseTest, ViewsStraightUpAndDownKeepTheLastPanOrAreRefused) {
  // Setups, lens offsets and the inverse's memory words all change the shared rig and lens, so
  // each case starts again from these copies; otherwise one row's swan neck would carry over into
  // the next.
  const Rigdata rig0 = rig;
  const Lensdata lens0 = lens;
  for (const Rig& c : rigs()) {
    for (const double tilt : {kPi / 2, -kPi / 2}) {
      for (const bool offsets : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << (tilt > 0 ? ", up" : ", down")
                                          << (offsets ? ", side and up offsets" : ""));
        rig = rig0;
        lens = lens0;
        c.setup(rig);
        if (offsets) {
          // Side offsets make the camera's place depend on pan even in a vertical view. For the
          // spin rig looking up at pan 0.7, they move the camera about 0.090 sideways; taking the
          // pan as 0 would explain only 0.05 of that and leave the head 0.04 beside the track,
          // which is refused.
          lens.y_nodal_offset = 0.05f;
          lens.z_nodal_offset = -0.08f;
        }
        std::vector<float> axes = c.axes;
        // The float nearest a quarter turn misses it by about 4e-8, so the view keeps a tiny level
        // part. That is under the 1e-6 share below which view_of treats a view as vertical and
        // uses the kept pan.
        axes[6] = static_cast<float>(tilt);
        const CartPose want = forward(axes);
        // The memory words are set as if the rig had just stood at this pose, giving the inverse a
        // pan to keep where the view has none of its own.
        rig.set_f32(kword::kLastPan, axes[5]);
        rig.set_f32(kword::kLastTilt, axes[6]);
        rig.set_f32(kword::kLastRotate, axes[2]);
        rig.set_f32(kword::kLastRoll, axes[7]);
        std::vector<float> solved = axes;
        for (std::size_t k : c.solved) solved[k] = 0.0f;
        expect_reached_or_refused(want, solved);
      }
    }
    // With no pan to keep (a blank memory word) a vertical view is refused,
    SCOPED_TRACE(c.name);
    // Restored once more, as the last case above left side offsets in the lens and a pan in
    // memory.
    rig = rig0;
    lens = lens0;
    c.setup(rig);
    std::vector<float> axes = c.axes;
    axes[6] = static_cast<float>(kPi / 2);
    const CartPose want = forward(axes);
    // kept_pan turns a blank word into NaN, and view_of then rejects a vertical view; the spin rig
    // answers that with a bad move.
    rig.set_f32(kword::kLastPan, blank_float());
    rig.set_f32(kword::kLastRotate, blank_float());
    // (A rig with the camera on its pan axis may still answer: any pan
    // reaches that view.)
    for (std::size_t k : c.solved) axes[k] = 0.0f;
    expect_reached_or_refused(want, axes);
  }
}

}  // namespace
}  // namespace tavix::root
