// The Move Effects commands in the real window of the operator program on
// its built-in core, chosen with real keys on the real menu: "Flip Move",
// answered Yes, reverses the demo job end for end, and Ctrl+Z brings it back
// as it was. With the Developer setting, "Solve Track Positions" on an arm
// rig with a track and an extend gives each waypoint the track position the
// controller's own kinematics reach its camera pose with, the extend home,
// and Ctrl+Z takes it back. Checked as the job "Temp Save" writes.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using tavix::testing::wait_until;

// The menu bar's "Temp Save": the job written to jobs/temp.job.
constexpr int kTempSaveX = 862, kMenuY = 11;
// The Solve button of the "Solve Track Positions" dialog, in its own
// coordinates.
constexpr int kSolveX = 60, kSolveY = 106;

class WindowTransforms : public tavix::testing::ProgramWindowTest<> {
 protected:
  tavix::testing::SavedJob stored() {
    const fs::path temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    fs::remove(temp, ec);
    x_.focus(main_);
    x_.click(kTempSaveX, kMenuY);
    EXPECT_TRUE(wait_until([&] { return fs::exists(temp) && fs::file_size(temp) > 256; }, seconds(20))) << context();
    return tavix::testing::read_saved_job(temp);
  }
  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }
  // Goto menu, "Goto Frame": `frame` typed and Goto; then the bar's go-to
  // button, and the rig stops there.
  void goto_frame(const std::string& frame) {
    x_.focus(main_);
    x_.key("alt+g");
    x_.key("Down");
    x_.key("Return");
    const std::string dialog = x_.window("^Goto Frame$");
    ASSERT_FALSE(dialog.empty()) << context();
    x_.focus(dialog);
    x_.type(frame);
    x_.key("Return");
    std::size_t from = states().size();
    constexpr int kGotoButtonX = 467, kGotoButtonY = 585;
    x_.click(kGotoButtonX, kGotoButtonY);
    ASSERT_TRUE(wait_state(tavix::testing::run_state::kReadyToGoto, from)) << context();
    from = states().size();
    x_.focus(main_);
    x_.click(tavix::testing::screen::kRunButtonX, tavix::testing::screen::kRunButtonY);
    ASSERT_TRUE(wait_state(tavix::testing::run_state::kGoingTo, from, true)) << context();
  }
  // File, "Save As..." under `name` in the jobs folder, read back (the
  // Developer setting's menus move "Temp Save" along the bar).
  tavix::testing::SavedJob saved_as(const std::string& name) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("s");
    x_.key("s");  // "Save As...", the second entry on S
    x_.key("Return");
    const std::string dialog = x_.window("^Save Job As$");
    EXPECT_FALSE(dialog.empty()) << context();
    if (dialog.empty()) return {};
    x_.focus(dialog);
    x_.type(name);
    x_.key("Return");
    const fs::path file = home_ / "jobs" / name;
    EXPECT_TRUE(wait_until([&] { return fs::exists(file); }, seconds(20))) << context();
    return tavix::testing::read_saved_job(file);
  }
  // Move Effects (the menu before "SFX"), its `item`th entry, answered Yes.
  void move_effect(int item) {
    x_.focus(main_);
    const std::vector<std::string> open = x_.windows(".");
    x_.key("alt+x");
    x_.key("Left");
    for (int i = 0; i < item; ++i) x_.key("Down");
    x_.key("Return");
    const std::string confirm = x_.window("^Confirm$", open, seconds(30));
    ASSERT_FALSE(confirm.empty()) << context();
    x_.focus(confirm);
    x_.key("space");  // "Yes"
    ASSERT_TRUE(wait_until([&] { return x_.windows("^Confirm$").empty(); }, seconds(30))) << context();
  }
};

constexpr int kFlipMoveItem = 5;

TEST_F(WindowTransforms, FlipMoveReversesTheDemoJobAndCtrlZBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Undo: TRUE\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  const tavix::testing::SavedJob before = stored();
  ASSERT_EQ(before.lines.size(), 3u) << context();
  ASSERT_NO_FATAL_FAILURE(move_effect(kFlipMoveItem));
  const tavix::testing::SavedJob flipped = stored();
  ASSERT_EQ(flipped.lines.size(), 3u) << context();
  // The first line keeps its frame and the move its length; the gaps and
  // the values come in reverse order.
  EXPECT_EQ(flipped.lines[0].time, before.lines[0].time);
  EXPECT_EQ(flipped.lines[1].time, before.lines[0].time + before.lines[2].time - before.lines[1].time);
  EXPECT_EQ(flipped.lines[2].time, before.lines[2].time);
  for (int line = 0; line < 3; ++line) {
    for (int a = 0; a < tavix::demo::kDemoAxes; ++a) {
      EXPECT_EQ(flipped.lines[static_cast<std::size_t>(line)].pos[static_cast<std::size_t>(a)],
                tavix::testing::demo_position(2 - line, a))
          << "line " << line << " axis " << a;
    }
  }
  x_.focus(main_);
  x_.key("ctrl+z");
  const tavix::testing::SavedJob back = stored();
  ASSERT_EQ(back.lines.size(), 3u) << context();
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(back.lines[static_cast<std::size_t>(line)].time, before.lines[static_cast<std::size_t>(line)].time);
    EXPECT_EQ(back.lines[static_cast<std::size_t>(line)].pos, before.lines[static_cast<std::size_t>(line)].pos);
  }
}

// An arm on a track: track, rotate, lift (the arm's angle), extend, pan and
// tilt on the demo's axes 0..5; 2.5 m of arm at zero extend, pivoted 0.4 m
// off the track; the track held and the extend solved as the move runs.
enum : int { kTrack = 0, kRotate = 1, kLift = 2, kExtend = 3, kPan = 4, kTilt = 5, kArmAxes = 6 };
constexpr float kRadPerDeg = 0.0174533f;
constexpr bool angular(int a) { return a == kRotate || a == kLift || a == kPan || a == kTilt; }

tavix::Rigdata arm_rig() {
  tavix::Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(tavix::rig::kModel, 1);
  r.set_i32(tavix::rig::kAxisTrack, kTrack);
  r.set_i32(tavix::rig::kAxisRotate, kRotate);
  r.set_i32(tavix::rig::kAxisLift, kLift);
  r.set_i32(tavix::rig::kAxisExtend, kExtend);
  r.set_i32(tavix::rig::kAxisPan, kPan);
  r.set_i32(tavix::rig::kAxisTilt, kTilt);
  r.set_i32(tavix::rig::kLiftType, 3);
  r.set_f32(tavix::root::kword::kArmLengthAtZero, 2.5f);
  r.set_f32(tavix::rig::kLiftPivotOffset, 0.4f);
  r.set_f32(tavix::rig::kCameraHeightAt0, 1.2f);
  return r;
}

// Metres and radians: level along the track, swung and raised, swung the
// other way and lowered.
using ArmPose = std::array<float, kArmAxes>;
constexpr ArmPose kArmPoses[3] = {
    {1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},
    {2.0f, 0.4f, 0.2f, 0.8f, 0.3f, -0.1f},
    {3.0f, -0.3f, -0.15f, 0.2f, -0.2f, 0.05f},
};

// The controller's kinematics: the camera pose of `axes`.
tavix::root::CartPose pose_of(const ArmPose& axes) {
  tavix::root::reset_kinematic_models();
  tavix::root::install_kinematic_models();
  tavix::Rigdata r = arm_rig();
  tavix::Lensdata lens{};
  tavix::root::CartPose pose{};
  EXPECT_EQ(tavix::root::fwdkine(axes, 3.0f, 0.0f, pose, r, lens), 0);
  tavix::root::reset_kinematic_models();
  return pose;
}

// The track that reaches the pose of `axes` with the extend at zero and
// the track solved.
float track_for(const ArmPose& axes) {
  const tavix::root::CartPose pose = pose_of(axes);
  tavix::root::reset_kinematic_models();
  tavix::root::install_kinematic_models();
  tavix::Rigdata r = arm_rig();
  tavix::Lensdata lens{};
  r.set_i32(tavix::rig::kMasterTrackExtend, 1);
  ArmPose solved = axes;
  solved[kExtend] = 0.0f;
  float distance = 3.0f;
  EXPECT_EQ(tavix::root::invkine(pose, distance, solved, 0.0f, r, lens), 0);
  tavix::root::reset_kinematic_models();
  return solved[kTrack];
}

// The demo home with tracking on and the arm set up; the job read at
// start-up is the demo's three waypoints at the poses above, tracked by
// target points, the Cartesian values leading.
void prepare_arm_job(const fs::path& home) {
  ASSERT_EQ(tavix::storage::write_kine_dbf(home / "configs", arm_rig()), 1);
  const fs::path job = home / "jobs" / "autoread.job";
  const std::string bytes = tavix::testing::read_file(job);
  tavix::jobs::JobImage im;
  tavix::jobs::DecodeOptions opt;
  opt.system_hard_axes = tavix::demo::kDemoAxes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ASSERT_EQ(tavix::jobs::decode_job(tavix::jobs::Bytes(data, bytes.size()), opt, im).end, tavix::jobs::DecodeEnd::Ok);
  ASSERT_EQ(im.waypoints.size(), 3u);
  im.jobflags.flags[0] = 1;  // tracking by target points
  im.jobflags.flags[2] = 1;  // Cartesian priority
  im.has_kinematics = true;
  im.rig = arm_rig();
  for (int a = 0; a < kArmAxes; ++a) {
    tavix::Axisdata& rec = im.axis_records[static_cast<std::size_t>(a)];
    rec.type = 2;                     // the set-up's Target Tracking
    rec.units = angular(a) ? 6 : 1;  // degrees, metres
    rec.internal_scale = 1.0f;
    rec.display_scale = angular(a) ? 1.0f / kRadPerDeg : 1.0f;
  }
  for (std::size_t w = 0; w < 3; ++w) {
    tavix::jobs::JobWaypoint& line = im.waypoints[w];
    for (int a = 0; a < kArmAxes; ++a) {
      const float v = kArmPoses[w][static_cast<std::size_t>(a)];
      line.axes[static_cast<std::size_t>(a)].pos = angular(a) ? v / kRadPerDeg : v;
    }
    line.target = 3.0f;
    const tavix::root::CartPose pose = pose_of(kArmPoses[w]);
    for (std::size_t c = 0; c < 12; ++c) line.cart[c] = pose[c];
  }
  const auto out = tavix::jobs::encode_job(im, tavix::jobs::kFormat541, "Tue Dec 15 09:47:34 2026\n");
  tavix::testing::write_file(job, std::string(out.begin(), out.end()));
}

constexpr int kSolveTrackItem = 11;  // with the Developer setting

TEST_F(WindowTransforms, SolveTrackPositionsTakesTheExtendsIntoTheTrackAndCtrlZBringsThemBack) {
  ASSERT_NO_FATAL_FAILURE(
      prepare_home("*Undo: TRUE\n*Debug: 21\n*Developer: TRUE\n*TargetTracking: TRUE\n*KineModel: tosk\n", true));
  ASSERT_NO_FATAL_FAILURE(prepare_arm_job(home_));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  const tavix::testing::SavedJob before = saved_as("before.job");
  ASSERT_EQ(before.lines.size(), 3u) << context();
  for (std::size_t line = 0; line < 3; ++line) ASSERT_EQ(before.lines[line].pos[kTrack], kArmPoses[line][kTrack]);

  // Move Effects, "Solve Track Positions"; its Solve button.
  x_.focus(main_);
  const std::vector<std::string> open = x_.windows(".");
  x_.key("alt+x");
  x_.key("Left");
  for (int i = 0; i < kSolveTrackItem; ++i) x_.key("Down");
  x_.key("Return");
  const std::string dialog = x_.window("^Solve Track Positions$", open, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  x_.click_in(dialog, kSolveX, kSolveY);
  ASSERT_TRUE(wait_until([&] { return log().find("Stored all the new positions 3") != std::string::npos; },
                         seconds(30)))
      << context();

  const tavix::testing::SavedJob solved = saved_as("solved.job");
  ASSERT_EQ(solved.lines.size(), 3u) << context();
  // Level and straight along the track, the track takes the extend's half
  // metre; each line as the controller's kinematics have it.
  EXPECT_NEAR(solved.lines[0].pos[kTrack], 1.5f, 1e-4f);
  for (std::size_t line = 0; line < 3; ++line) {
    EXPECT_NEAR(solved.lines[line].pos[kTrack], track_for(kArmPoses[line]), 1e-3f) << "line " << line;
    EXPECT_EQ(solved.lines[line].time, before.lines[line].time);
    for (int a = 1; a < tavix::demo::kDemoAxes; ++a) {
      EXPECT_EQ(solved.lines[line].pos[static_cast<std::size_t>(a)], before.lines[line].pos[static_cast<std::size_t>(a)])
          << "line " << line << " axis " << a;
    }
  }

  x_.focus(main_);
  x_.key("ctrl+z");
  const tavix::testing::SavedJob back = saved_as("back.job");
  ASSERT_EQ(back.lines.size(), 3u) << context();
  for (std::size_t line = 0; line < 3; ++line) EXPECT_EQ(back.lines[line].pos, before.lines[line].pos) << line;
}

// The editor's side menu "Make This..." button on the 1280 x 1024 screen;
// in the "Axis Selection" list (row height 24, 400 wide) its "Select"
// button and the tick box (at the row's right) of the first axis, in the
// list's own coordinates.
constexpr int kSideX = 1199, kMakeThisY = 180;
constexpr int kSelectX = 100, kSelectY = 50, kFirstTickX = 288, kFirstTickY = 87;

// "Make This..." with the first axis ticked: the rig stopped at the move's
// last frame (the current frame), where the first axis was then typed 9 in
// place of its 5; the axis's waypoints all move by the difference, so that
// the move at the current frame is where the rig stands (as Store takes
// it); the other axes stay. Ctrl+Z takes it back.
TEST_F(WindowTransforms, MakeThisOffsetsTheTickedAxisToTheRigsPositionAndCtrlZBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Undo: TRUE\n*Debug: 21\n", true));
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(goto_frame("100"));
  x_.focus(main_);
  x_.click(tavix::testing::screen::cell_x(0), tavix::testing::screen::cell_y(2));
  x_.type("9");
  x_.key("Return");
  const tavix::testing::SavedJob before = stored();
  ASSERT_EQ(before.lines.size(), 3u) << context();
  ASSERT_EQ(before.lines[2].pos[0], 9.0f) << context();

  x_.focus(main_);
  const std::vector<std::string> open = x_.windows(".");
  x_.click(kSideX, kMakeThisY);
  const std::string info = x_.window("^Information$", open, seconds(30));
  ASSERT_FALSE(info.empty()) << context();
  x_.focus(info);
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Information$").empty(); }, seconds(30))) << context();
  const std::string list = x_.window("^Axis Selection$", open, seconds(30));
  ASSERT_FALSE(list.empty()) << context();
  x_.click_in(list, kFirstTickX, kFirstTickY);
  x_.click_in(list, kSelectX, kSelectY);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Axis Selection$").empty(); }, seconds(30))) << context();

  const tavix::testing::SavedJob made = stored();
  ASSERT_EQ(made.lines.size(), 3u) << context();
  // The axis moved as a whole by the rig's 5 less the typed 9.
  const float offset = made.lines[2].pos[0] - 9.0f;
  EXPECT_FLOAT_EQ(offset, tavix::testing::demo_position(2, 0) - 9.0f);
  for (std::size_t line = 0; line < 3; ++line) {
    EXPECT_FLOAT_EQ(made.lines[line].pos[0], before.lines[line].pos[0] + offset) << "line " << line;
    for (int a = 1; a < tavix::demo::kDemoAxes; ++a) {
      EXPECT_EQ(made.lines[line].pos[static_cast<std::size_t>(a)], before.lines[line].pos[static_cast<std::size_t>(a)])
          << "line " << line << " axis " << a;
    }
  }

  x_.focus(main_);
  x_.key("ctrl+z");
  const tavix::testing::SavedJob back = stored();
  ASSERT_EQ(back.lines.size(), 3u) << context();
  for (std::size_t line = 0; line < 3; ++line) EXPECT_EQ(back.lines[line].pos, before.lines[line].pos) << line;

  // Where the rig stands, as Store takes it: the move's position at the
  // current frame after the offset.
  const tavix::testing::SavedJob rig =
      tavix::testing::save_with_rig_positions(x_, main_, home_, "rig.job", [this] { return context(); });
  ASSERT_FALSE(rig.lines.empty()) << context();
  EXPECT_FLOAT_EQ(rig.lines[0].pos[0], made.lines[2].pos[0]);
}

}  // namespace
