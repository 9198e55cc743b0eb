// Target-tracking shots through the real operator program on rigs whose
// inverse kinematics are not the orthogonal rig's, on both controller roads:
// an arm (kinematic model 1: rotate, arm angle and extend carry the camera
// under a pan/tilt head) shoots a move whose head follows a walking target,
// and a jib dolly (model 2) is asked for a move whose camera curve climbs
// past the jib's reach. The waypoints are worked out here through the same
// kinematic models the controller runs. Checked from outside: the run
// states and messages in the program's log, the windows it shows, and the
// rig's positions stored into a waypoint and saved.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/lensdata.h"
#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::count_of;
using tavix::testing::read_file;
using tavix::testing::Road;
using namespace tavix::testing::run_state;
using std::chrono::seconds;

// A micrometre a count on the length axes, a microradian on the angle axes;
// shown in metres and degrees.
constexpr float kUnitPerCount = 1e-6f;
constexpr double kRadPerDeg = 0.0174533;
constexpr std::int32_t kTargetTracking = 2;
constexpr std::int32_t kMetres = 1, kDegrees = 6;
constexpr int kAxes = 5;

struct Point {
  double x, y, z;
};

// A rig record with every role "not installed".
tavix::Rigdata bare_rig(int model) {
  tavix::Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 139, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(tavix::rig::kModel, model);
  return r;
}

// The arm: rotate 0, arm angle 1, extend 2, pan 3, tilt 4; a 2 m arm at
// zero extend whose pivot stands 0.3 m off the column, 1.2 m up.
tavix::Rigdata arm_rig() {
  tavix::Rigdata r = bare_rig(1);
  r.set_i32(tavix::rig::kAxisRotate, 0);
  r.set_i32(tavix::rig::kAxisLift, 1);
  r.set_i32(tavix::rig::kAxisExtend, 2);
  r.set_i32(tavix::rig::kAxisPan, 3);
  r.set_i32(tavix::rig::kAxisTilt, 4);
  r.set_i32(tavix::rig::kLiftType, 3);  // the lift axis is the arm's angle
  r.set_f32(tavix::rig::kJibLength, 2.0f);
  r.set_f32(tavix::rig::kLiftPivotOffset, 0.3f);
  r.set_f32(tavix::rig::kCameraHeightAt0, 1.2f);
  return r;
}
constexpr std::array<bool, kAxes> kArmAngles{true, true, false, true, true};

// The jib dolly: track 0, jib angle 1, pan 2, tilt 3 (axis 4 unused); a
// 1 m jib ahead of the dolly, 1 m up at level.
tavix::Rigdata jib_rig() {
  tavix::Rigdata r = bare_rig(2);
  r.set_i32(tavix::rig::kAxisTrack, 0);
  r.set_i32(tavix::rig::kAxisLift, 1);
  r.set_i32(tavix::rig::kAxisPan, 2);
  r.set_i32(tavix::rig::kAxisTilt, 3);
  r.set_i32(tavix::rig::kLiftType, 3);
  r.set_i32(tavix::rig::kJibPosition, 1);
  r.set_f32(tavix::rig::kJibLength, 1.0f);
  r.set_f32(tavix::rig::kCameraHeightAt0, 1.0f);
  return r;
}
constexpr std::array<bool, kAxes> kJibAngles{false, true, true, true, false};

// One waypoint: the axis positions in display units (metres, degrees) and
// the distance to its target.
struct Waypoint {
  std::array<float, kAxes> pos{};
  float target = 0.0f;
};

// The test's own kinematics: the models the controller runs, on copies.
class Kinematics {
 public:
  Kinematics(const tavix::Rigdata& rig, const std::array<bool, kAxes>& angles) : rig_(rig), angles_(angles) {
    tavix::root::reset_kinematic_models();
    tavix::root::install_kinematic_models();
  }
  ~Kinematics() { tavix::root::reset_kinematic_models(); }
  Kinematics(const Kinematics&) = delete;
  Kinematics& operator=(const Kinematics&) = delete;

  std::vector<float> internal(const std::vector<float>& display) const {
    std::vector<float> a(8, 0.0f);
    for (std::size_t k = 0; k < kAxes && k < display.size(); ++k) {
      a[k] = static_cast<float>(angles_[k] ? display[k] * kRadPerDeg : display[k]);
    }
    return a;
  }
  // The pose of the rig standing at `display`, the target `distance` ahead.
  tavix::root::CartPose forward(const std::vector<float>& display, float distance) {
    tavix::root::CartPose pose{};
    tavix::Rigdata rig = rig_;
    tavix::Lensdata lens{};
    EXPECT_EQ(tavix::root::fwdkine(internal(display), distance, 0.0f, pose, rig, lens), 0);
    return pose;
  }
  // The waypoint whose camera stands at `camera` looking at `target`.
  Waypoint aimed(const Point& camera, const Point& target, std::vector<float> near) {
    tavix::root::CartPose pose{};
    pose[0] = static_cast<float>(camera.x), pose[1] = static_cast<float>(camera.y);
    pose[2] = static_cast<float>(camera.z);
    pose[3] = static_cast<float>(target.x), pose[4] = static_cast<float>(target.y);
    pose[5] = static_cast<float>(target.z);
    pose[9] = pose[0], pose[10] = pose[1], pose[11] = pose[2] + 1.0f;
    const double dx = target.x - camera.x, dy = target.y - camera.y, dz = target.z - camera.z;
    pose[6] = static_cast<float>(std::atan2(dy, dx));
    pose[7] = static_cast<float>(std::atan2(dz, std::hypot(dx, dy)));
    std::vector<float> axes = internal(near);
    tavix::Rigdata rig = rig_;
    tavix::Lensdata lens{};
    float distance = 0.0f;
    EXPECT_EQ(tavix::root::invkine(pose, distance, axes, 0.0f, rig, lens), 0);
    Waypoint w;
    for (std::size_t k = 0; k < kAxes; ++k) {
      w.pos[k] = static_cast<float>(angles_[k] ? axes[k] / kRadPerDeg : axes[k]);
    }
    w.target = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    return w;
  }

 private:
  tavix::Rigdata rig_;
  std::array<bool, kAxes> angles_;
};

class WindowTrackingModels : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // The demo home with tracking on and `rig` set up as `model_name`; the
  // job read at start-up is the demo job's three waypoints at frames 0, 50
  // and 100 with `lines`, tracked by target points.
  void prepare(const char* model_name, const tavix::Rigdata& rig, const std::array<bool, kAxes>& angles,
               const std::array<Waypoint, 3>& lines) {
    ASSERT_NO_FATAL_FAILURE(prepare_home(std::string("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: ") + model_name +
                                             "\n",
                                         true));
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", rig), 1);
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    ASSERT_EQ(im.waypoints.size(), 3u);
    im.jobflags.flags[0] = 1;  // tracking by target points
    im.jobflags.flags[2] = 0;  // the axes have priority
    im.has_kinematics = true;
    im.rig = rig;
    for (int a = 0; a < kAxes; ++a) {
      tavix::Axisdata& rec = im.axis_records[static_cast<std::size_t>(a)];
      const bool angle = angles[static_cast<std::size_t>(a)];
      rec.type = kTargetTracking;
      rec.units = angle ? kDegrees : kMetres;
      rec.internal_scale = kUnitPerCount * 1e6f;
      rec.display_scale = angle ? static_cast<float>(rec.internal_scale / kRadPerDeg) : rec.internal_scale;
    }
    for (std::size_t w = 0; w < 3; ++w) {
      for (std::size_t a = 0; a < kAxes; ++a) im.waypoints[w].axes[a].pos = lines[w].pos[a];
      im.waypoints[w].target = lines[w].target;
    }
    tavix::testing::write_job_image(job, im, "Wed Dec 16 11:40:00 2026\n");
  }

  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }
  std::vector<float> rig_positions(const std::string& name) {
    const auto lines =
        tavix::testing::save_with_rig_positions(x_, main_, home_, name, [this] { return context(); }).lines;
    return lines.empty() ? std::vector<float>{} : lines.front().pos;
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
    ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
    from = states().size();
    x_.focus(main_);
    press_run();
    ASSERT_TRUE(wait_state(kGoingTo, from, true)) << context();
  }
};

// The arm's camera swings round and climbs past a target walking along a
// straight line; the head keeps it in view. The arm's joints are solved by
// the tracking, not fitted through the waypoints' own values.
TEST_P(WindowTrackingModels, AnArmKeepsAWalkingTargetInViewThroughTheShot) {
  const tavix::Rigdata rig = arm_rig();
  Kinematics k(rig, kArmAngles);
  const std::array<Point, 3> cameras{{{1.9, -1.2, 1.3}, {2.3, 0.0, 1.9}, {1.9, 1.2, 1.5}}};
  const std::array<Point, 3> targets{{{6.0, -1.0, 0.8}, {6.0, 0.0, 1.0}, {6.0, 1.0, 1.2}}};
  std::array<Waypoint, 3> lines{};
  for (std::size_t w = 0; w < 3; ++w) {
    lines[w] = k.aimed(cameras[w], targets[w], {static_cast<float>(20.0 * (static_cast<double>(w) - 1.0)), 20.0f,
                                                0.3f, 0.0f, 0.0f});
    // The waypoint as the program reads it puts the camera there.
    const tavix::root::CartPose p = k.forward({lines[w].pos.begin(), lines[w].pos.end()}, lines[w].target);
    ASSERT_NEAR(p[0], cameras[w].x, 1e-5) << w;
    ASSERT_NEAR(p[1], cameras[w].y, 1e-5) << w;
    ASSERT_NEAR(p[2], cameras[w].z, 1e-5) << w;
    ASSERT_NEAR(p[3], targets[w].x, 1e-4) << w;
  }
  ASSERT_NO_FATAL_FAILURE(prepare("TOSK", rig, kArmAngles, lines));
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  EXPECT_EQ(log().find("to the controller failed"), std::string::npos) << context();

  const std::size_t from = states().size();
  x_.focus(main_);
  press_run();
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();

  // The shot ends on the last waypoint.
  const std::vector<float> end = rig_positions("end.job");
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  for (std::size_t a = 0; a < kAxes; ++a) {
    // Two counts, in degrees or metres.
    const double count = kArmAngles[a] ? kUnitPerCount / kRadPerDeg : kUnitPerCount;
    EXPECT_NEAR(end[a], lines[2].pos[a], 2.5 * count) << "axis " << a;
  }

  // Between the waypoints the camera, wherever the arm put it, looks at the
  // target's line.
  const Point along{targets[1].x - targets[0].x, targets[1].y - targets[0].y, targets[1].z - targets[0].z};
  for (const char* frame : {"25", "80"}) {
    ASSERT_NO_FATAL_FAILURE(open_job("autoread.job"));
    ASSERT_NO_FATAL_FAILURE(goto_frame(frame));
    const std::vector<float> at = rig_positions(std::string("frame") + frame + ".job");
    ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
    const tavix::root::CartPose p = k.forward(at, 1.0f);
    const double c[3] = {p[0], p[1], p[2]};
    const double d[3] = {p[3] - c[0], p[4] - c[1], p[5] - c[2]};
    const double r[3] = {targets[0].x - c[0], targets[0].y - c[1], targets[0].z - c[2]};
    const double l[3] = {along.x, along.y, along.z};
    const double n[3] = {d[1] * l[2] - d[2] * l[1], d[2] * l[0] - d[0] * l[2], d[0] * l[1] - d[1] * l[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double range = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double miss = std::fabs(n[0] * r[0] + n[1] * r[1] + n[2] * r[2]) / nn / range;
    // A few counts of the head and of the arm at its reach.
    EXPECT_LE(miss, 1e-5) << "the camera looks at the target's path at frame " << frame;
    EXPECT_GT(std::fabs(at[0] - lines[frame[0] == '2' ? 0 : 1].pos[0]), 1.0f) << "the arm swung at frame " << frame;
  }
}

// The jib dolly's camera climbs to the top of the jib's reach at the second
// waypoint and is still climbing there: the curve through the camera points
// carries it past what the jib can reach. The run is refused before
// anything moves, and the operator is told.
TEST_P(WindowTrackingModels, AMoveThroughAPoseOutOfReachIsRefusedAndSaysSo) {
  std::array<Waypoint, 3> lines{};
  // Track (m), jib angle, pan, tilt (degrees): low, straight up, nearly up.
  lines[0].pos = {0.0f, -60.0f, 0.0f, 0.0f, 0.0f};
  lines[1].pos = {0.5f, 90.0f, 0.0f, -20.0f, 0.0f};
  lines[2].pos = {1.0f, 60.0f, 0.0f, -10.0f, 0.0f};
  for (Waypoint& w : lines) w.target = 4.0f;
  ASSERT_NO_FATAL_FAILURE(prepare("SIMPLEDOLLY", jib_rig(), kJibAngles, lines));
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));

  const std::vector<float> before = rig_positions("before.job");
  ASSERT_EQ(before.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  ASSERT_NO_FATAL_FAILURE(open_job("autoread.job"));
  const std::vector<std::string> open = x_.windows(".");
  const std::size_t from = states().size();
  const std::size_t downloads = count_of(log(), "Download took");
  x_.focus(main_);
  press_run();
  const std::string told = x_.window("^Error", open, seconds(30));
  ASSERT_FALSE(told.empty()) << context();
  // The engine's word for it in the box (the box's text is logged too).
  EXPECT_NE(log().find("Bad move with no axis over its limits\nBad move."), std::string::npos) << context();
  EXPECT_EQ(count_of(log(), "Download took"), downloads) << "nothing was sent\n" << context();
  tavix::testing::grab_for_review(x_.display(), "bad_move.png");
  x_.focus(told);
  x_.key("Return");
  const std::vector<int> all = states();
  for (std::size_t i = from; i < all.size(); ++i) {
    EXPECT_NE(all[i], kReadyToGoto) << tavix::testing::states_text(all);
    EXPECT_NE(all[i], kGoingTo) << tavix::testing::states_text(all);
  }
  EXPECT_EQ(rig_positions("after.job"), before) << "no axis moved\n" << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowTrackingModels, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
