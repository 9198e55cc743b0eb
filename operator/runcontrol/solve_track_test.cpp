// Solved track positions on the real move engine with an arm rig on a track
// (track, rotate, lift, extend, pan, tilt): each waypoint's (or key's)
// track takes the value the controller's own inverse kinematics give for
// the move's camera pose there with the extend held at zero, recorded for
// undo first; rigs and moves it cannot serve are refused and left alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "common/axis_types.h"
#include "common/blank.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/runcontrol/key_frames.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/text_fit.h"
#include "testing/ui/input_glue.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::runcontrol {
namespace {

using V = std::vector<float>;

enum : int { kTrack = 0, kRotate = 1, kLift = 2, kExtend = 3, kPan = 4, kTilt = 5, kArmAxes = 6 };

// An arm on a track: the lift axis is the arm's angle; 2.5 m of arm at zero
// extend, pivoted 0.4 m off the track; the track is held and the extend
// solved when the move runs.
Rigdata arm_rig() {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kAxisTrack, kTrack);
  r.set_i32(rig::kAxisRotate, kRotate);
  r.set_i32(rig::kAxisLift, kLift);
  r.set_i32(rig::kAxisExtend, kExtend);
  r.set_i32(rig::kAxisPan, kPan);
  r.set_i32(rig::kAxisTilt, kTilt);
  r.set_i32(rig::kLiftType, 3);
  r.set_f32(root::kword::kArmLengthAtZero, 2.5f);
  r.set_f32(rig::kLiftPivotOffset, 0.4f);
  r.set_f32(rig::kCameraHeightAt0, 1.2f);
  return r;
}

// Track, rotate, lift, extend, pan, tilt of a waypoint.
using Axes = std::array<float, kArmAxes>;

class SolveTrack : public testing::RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    engine::reset_move_state(kArmAxes);
    engine::set_engine_host(&host);
    engine::set_job_host(&job_host);
    host.axes.resize(kArmAxes);
    host.mimic.assign(kArmAxes, 0);
    for (int a = 0; a < kArmAxes; ++a) {
      Axisdata& r = host.axes[static_cast<std::size_t>(a)];
      r.axis_number = a;
      r.type = kTypeTargetTracking;
      r.internal_scale = 1.0f;
      r.display_scale = a == kPan || a == kTilt ? 57.29578f : 1.0f;  // degrees shown
    }
    host.rig = arm_rig();
    root::reset_kinematic_models();
    root::install_kinematic_models();
    engine::forget_kinematic_memory();
    jobs::reset_undo_state();
    reset_key_frame_state();
  }
  void TearDown() override {
    jobs::reset_undo_state();
    root::reset_kinematic_models();
    RunControlTest::TearDown();
  }

  // The camera pose of the rig's axes, by the controller's kinematics.
  static root::CartPose pose_of(const Axes& axes) {
    Rigdata r = arm_rig();
    Lensdata lens{};
    root::CartPose pose{};
    EXPECT_EQ(root::fwdkine(axes, 3.0f, 0.0f, pose, r, lens), 0);
    return pose;
  }
  // A tracking move through the rig's poses at the given frames, the
  // Cartesian values leading.
  void make_arm_move(const std::vector<float>& frames, const std::vector<Axes>& poses) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(engine::addwayp(), 0);
      engine::wayp* w = engine::move_state().cwayp;
      w->time = frames[i];
      w->target = 3.0f;
      for (int a = 0; a < kArmAxes; ++a) {
        const auto k = static_cast<std::size_t>(a);
        w->pos[k] = poses[i][k] * (a == kPan || a == kTilt ? 57.29578f : 1.0f);
        w->upfair[k] = w->downfair[k] = 0.0f;
        w->fairflag[k] = 0;
      }
      for (std::size_t c = 0; c < engine::kVirtualAxes; ++c) w->vupfair[c] = w->vdownfair[c] = 0.0f;
      const root::CartPose pose = pose_of(poses[i]);
      for (std::size_t c = 0; c < 12; ++c) w->cart[c] = pose[c];
    }
    engine::MoveState& m = engine::move_state();
    m.jobflags[0] = 1;   // target points
    m.jobflags[2] = 1;   // Cartesian priority
    m.jobflags[13] = 1;  // fairings in percent
    m.recalc.needmove = 1;
    record().set_i32(engine::mrec::kTargetTracking, 1);
  }

  static V track() {
    V out;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) out.push_back(w->pos[kTrack]);
    return out;
  }
  static V times() {
    V out;
    for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) out.push_back(w->time);
    return out;
  }

  // The controller's own kinematics: the pose of `axes`, then the track
  // that reaches it with the extend at zero and the track solved.
  static float expected_track(const Axes& axes) {
    Rigdata r = arm_rig();
    Lensdata lens{};
    const root::CartPose pose = pose_of(axes);
    r.set_i32(rig::kMasterTrackExtend, 1);
    Axes solved = axes;
    solved[kExtend] = 0.0f;
    solved[kTrack] = -50.0f;  // not read: the track is solved
    float distance = 3.0f;
    EXPECT_EQ(root::invkine(pose, distance, solved, 0.0f, r, lens), 0);
    return solved[kTrack];
  }
};

// Three poses of the arm: level and straight along the track, swung and
// raised, swung the other way and lowered.
const std::vector<Axes> kPoses{{
    Axes{1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},
    Axes{2.0f, 0.4f, 0.2f, 0.8f, 0.3f, -0.1f},
    Axes{3.0f, -0.3f, -0.15f, 0.2f, -0.2f, 0.05f},
}};

TEST_F(SolveTrack, EachWaypointTakesTheTrackThatReachesItsPoseWithTheExtendHome) {
  make_arm_move({0, 50, 100}, kPoses);
  ASSERT_EQ(solve_track(), 0) << (messages.shown.empty() ? "" : messages.shown.back());
  const V solved = track();
  ASSERT_EQ(solved.size(), 3u);
  // Level and straight ahead, the track takes over the extend's half metre.
  EXPECT_NEAR(solved[0], 1.5f, 1e-4f);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(solved[i], expected_track(kPoses[i]), 1e-3f) << "waypoint " << i;
  EXPECT_TRUE(log.has("At frame  0.000000 we found the extend to be "));
  EXPECT_TRUE(log.has("At frame  100.000000 we found the extend to be "));
  EXPECT_TRUE(log.has("Stored all the new positions 3"));
  ASSERT_EQ(jobs::undo_state().undo.size(), 1u);
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoSolveTrack);
}

// The dialog as the operator sees it: nothing clipped; a click on "Solve"
// solves the move.
TEST_F(SolveTrack, TheDialogsSolveButtonSolvesTheMove) {
  ui::ensure_application();
  // The program's screen of 1280 x 1024.
  widgets::WindowMetrics& metrics = widgets::window_metrics();
  const widgets::WindowMetrics saved = metrics;
  metrics.screen_width = 1280;
  metrics.screen_height = 1024;
  metrics.row_height = widgets::row_height_for(1024);
  make_arm_move({0, 50, 100}, kPoses);
  show_solve_track_dialog();
  widgets::CDialogWindow* d = solve_track_dialog();
  ASSERT_NE(d, nullptr);
  ui::process_events();
  EXPECT_EQ(d->text(), "Solve Track Positions");
  const auto clipped = ui::clipped_texts(*d);
  EXPECT_TRUE(clipped.empty()) << ui::describe(clipped);
  if (const char* shot = std::getenv("TAVIX_SOLVE_TRACK_PNG")) {
    EXPECT_TRUE(d->grab_png(shot));
  }
  ui::Window* solve = d->child(widgets::kCmdApply);
  ASSERT_NE(solve, nullptr);
  ::tavix::testing::mouse_click(*solve, ui::MouseButton::Left, ::tavix::testing::centre_of(*solve));
  EXPECT_NEAR(track()[0], 1.5f, 1e-4f);
  d->destroy();
  ui::process_events();
  metrics = saved;
  EXPECT_EQ(solve_track_dialog(), nullptr);
}

TEST_F(SolveTrack, OnlyBlanksKeepsTheTracksAlreadyThere) {
  make_arm_move({0, 50, 100}, kPoses);
  // The middle track is left to the move's curve.
  key_frame_state().only_solve_blanks = 1;
  engine::move_state().firstwayp->next->pos[kTrack] = blank_float();
  ASSERT_EQ(solve_track(), 0) << (messages.shown.empty() ? "" : messages.shown.back());
  const V solved = track();
  EXPECT_EQ(solved[0], 1.0f);
  EXPECT_EQ(solved[2], 3.0f);
  EXPECT_FALSE(is_blank_value(solved[1]));
  EXPECT_TRUE(log.has("Stored all the new positions 1"));
}

TEST_F(SolveTrack, KeysEveryIntervalLandOnWaypointsOrNewOnes) {
  make_arm_move({0, 50, 100}, kPoses);
  key_frame_state().create_keys = 1;
  key_frame_state().place_keys_every = 25;
  ASSERT_EQ(solve_track(), 0) << (messages.shown.empty() ? "" : messages.shown.back());
  // Keys at 0, 25, 50, 75, 100: two new waypoints, the rest land on the old.
  EXPECT_EQ(times(), (V{0, 25, 50, 75, 100}));
  const V solved = track();
  EXPECT_NEAR(solved[0], expected_track(kPoses[0]), 1e-3f);
  EXPECT_NEAR(solved[2], expected_track(kPoses[1]), 1e-3f);
  EXPECT_NEAR(solved[4], expected_track(kPoses[2]), 1e-3f);
  for (float v : solved) EXPECT_FALSE(is_blank_value(v));
  EXPECT_EQ(jobs::undo_state().undo.back().action, kUndoSolveTrack);

  key_frame_state().place_keys_every = 0;
  EXPECT_NE(solve_track(), 0);
  EXPECT_TRUE(messages.has("error:Cannot place every 0 frames"));
}

TEST_F(SolveTrack, RigsAndMovesItCannotServeAreRefusedUntouched) {
  make_arm_move({0, 50, 100}, kPoses);
  struct Case {
    const char* name;
    void (*change)(Rigdata&);
  };
  const Case rigs[] = {
      {"no extend axis", [](Rigdata& r) { r.set_i32(rig::kAxisExtend, -1); }},
      {"no track axis", [](Rigdata& r) { r.set_i32(rig::kAxisTrack, -1); }},
      {"track beyond the move's axes", [](Rigdata& r) { r.set_i32(rig::kAxisTrack, 12); }},
      {"the track is the master", [](Rigdata& r) { r.set_i32(rig::kMasterTrackExtend, 1); }},
  };
  for (const Case& c : rigs) {
    SCOPED_TRACE(c.name);
    host.rig = arm_rig();
    c.change(host.rig);
    messages.shown.clear();
    show_solve_track_dialog();
    EXPECT_TRUE(messages.has("inform: THhis function only works when you are in Track Master priority"));
    EXPECT_NE(solve_track(), 0);
    EXPECT_EQ(track(), (V{1.0f, 2.0f, 3.0f}));
  }
  host.rig = arm_rig();
  // Not a tracking move.
  engine::move_state().jobflags[0] = 0;
  EXPECT_NE(solve_track(), 0);
  EXPECT_TRUE(messages.has("error:Can only solve track positions of a Target Tracking move"));
  EXPECT_TRUE(jobs::undo_state().undo.empty());
}

}  // namespace
}  // namespace tavix::runcontrol
