// A target-tracking shot through the real operator program, on both
// controller roads. The rig is an orthogonal one (track, lift and lateral
// carry the camera; pan and tilt are Target Tracking axes) on the demo's
// dummy axes; the job, read at start-up, keeps a target in view from three
// waypoints while the camera travels past it. Checked from outside, as an
// operator sees it: the run states in the program's log and the rig's
// positions stored into a waypoint and saved. Wherever the rig stands on
// the move, pan and tilt aim the camera at the target from where the camera
// axes put it (the inverse of this rig, worked out here); the camera axes
// alone follow their own curves.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::read_file;
using tavix::testing::Road;
using tavix::testing::wait_until;
using namespace tavix::testing::run_state;
using std::chrono::seconds;

// The axes: track (x), lift (z), lateral (y), pan, tilt.
enum : int { kX = 0, kZ = 1, kY = 2, kPan = 3, kTilt = 4 };
// A hundredth of a millimetre a count on the camera axes, a tenth of a
// milliradian on the head; shown in metres and degrees.
constexpr float kMetresPerCount = 1e-5f;
constexpr float kRadPerCount = 1e-4f;
// Radians in a degree as the axis set-up's units reckon them.
constexpr float kRadPerDeg = 0.0174533f;
// The axis set-up's choices: types and units.
constexpr std::int32_t kIndependent = 0, kTargetTracking = 2;
constexpr std::int32_t kMetres = 1, kDegrees = 6;

struct Point {
  float x, y, z;
};
// Where the camera is at frames 0, 50 and 100, and the target it keeps in view.
constexpr Point kCamera[3] = {{0.0f, -1.0f, 1.2f}, {1.0f, 0.0f, 1.5f}, {2.0f, 1.0f, 1.2f}};
constexpr Point kTarget = {5.0f, 0.5f, 1.0f};

// Pan and tilt (radians) that aim a camera at `from` at the target.
void aim(const Point& from, float& pan, float& tilt) {
  const float dx = kTarget.x - from.x, dy = kTarget.y - from.y, dz = kTarget.z - from.z;
  pan = std::atan2(dy, dx);
  tilt = std::atan2(dz, std::hypot(dx, dy));
}
float distance_to_target(const Point& from) {
  return std::sqrt((kTarget.x - from.x) * (kTarget.x - from.x) + (kTarget.y - from.y) * (kTarget.y - from.y) +
                   (kTarget.z - from.z) * (kTarget.z - from.z));
}

// The rig record: an orthogonal rig, every other role "not installed".
tavix::Rigdata ortho_rig() {
  tavix::Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 33, 34, 35, 36, 37, 38, 159, 160, 161, 260, 279}) {
    r.set_i32(i, -1);
  }
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(tavix::rig::kModel, 3);
  r.set_i32(tavix::rig::kSubType, 0);
  r.set_i32(tavix::rig::kAxisTrack, kX);
  r.set_i32(tavix::rig::kAxisLift, kZ);
  r.set_i32(tavix::rig::kAxisLateral, kY);
  r.set_i32(tavix::rig::kAxisPan, kPan);
  r.set_i32(tavix::rig::kAxisTilt, kTilt);
  return r;
}

class WindowTracking : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<std::tuple<Road, bool>>> {
 protected:
  Road road() const { return std::get<0>(GetParam()); }
  bool faired() const { return std::get<1>(GetParam()); }

  // The demo home with tracking on and the orthogonal rig set up; the job
  // read at start-up ("autoread.job") is the tracking move: the demo job's
  // three waypoints with the camera and head positions above, each with its
  // distance to the target, tracked by target points, fitted (splines) or
  // faired along bezier paths.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n", true));
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", ortho_rig()), 1);
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    const std::string bytes = read_file(job);
    tavix::jobs::JobImage im;
    tavix::jobs::DecodeOptions opt;
    opt.system_hard_axes = tavix::demo::kDemoAxes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_EQ(tavix::jobs::decode_job(tavix::jobs::Bytes(data, bytes.size()), opt, im).end,
              tavix::jobs::DecodeEnd::Ok);
    ASSERT_EQ(im.waypoints.size(), 3u);
    im.jobflags.flags[0] = 1;                                        // tracking by target points
    im.jobflags.flags[2] = 0;                                        // the axes have priority
    im.jobflags.flags[tavix::JobFlags::S_CURV] = faired() ? 1 : 0;  // bezier paths, or splines
    im.has_kinematics = true;
    im.rig = ortho_rig();
    for (int a = 0; a < 5; ++a) {
      tavix::Axisdata& rec = im.axis_records[static_cast<std::size_t>(a)];
      const bool head = a == kPan || a == kTilt;
      rec.type = head ? kTargetTracking : kIndependent;
      rec.units = head ? kDegrees : kMetres;
      // The set-up's scales are per million counts.
      rec.internal_scale = (head ? kRadPerCount : kMetresPerCount) * 1e6f;
      rec.display_scale = head ? rec.internal_scale / kRadPerDeg : rec.internal_scale;
    }
    for (std::size_t w = 0; w < 3; ++w) {
      tavix::jobs::JobWaypoint& line = im.waypoints[w];
      float pan = 0, tilt = 0;
      aim(kCamera[w], pan, tilt);
      line.axes[kX].pos = kCamera[w].x;
      line.axes[kY].pos = kCamera[w].y;
      line.axes[kZ].pos = kCamera[w].z;
      line.axes[kPan].pos = pan / kRadPerDeg;
      line.axes[kTilt].pos = tilt / kRadPerDeg;
      line.target = distance_to_target(kCamera[w]);
    }
    const auto out = tavix::jobs::encode_job(im, tavix::jobs::kFormat541, "Tue Dec 15 09:47:34 2026\n");
    tavix::testing::write_file(job, std::string(out.begin(), out.end()));
  }

  bool wait_state(int state, std::size_t from, bool stopped = false) const {
    return tavix::testing::wait_run_state([this] { return states(); }, state, from, stopped);
  }
  void press_run() { x_.click(screen::kRunButtonX, screen::kRunButtonY); }

  // Where the rig stands (display units: metres and degrees), stored into
  // the first waypoint and saved as `name`; the editor then holds that job.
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

  // The rig at `at` (display units) aims the camera at the target: pan and
  // tilt within a count of the aim from where its camera axes stand.
  static void expect_on_target(const std::vector<float>& at, const std::string& where) {
    ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << where;
    float pan = 0, tilt = 0;
    aim(Point{at[kX], at[kY], at[kZ]}, pan, tilt);
    EXPECT_NEAR(at[kPan] * kRadPerDeg, pan, kRadPerCount) << where;
    EXPECT_NEAR(at[kTilt] * kRadPerDeg, tilt, kRadPerCount) << where;
  }
};

TEST_P(WindowTracking, TheHeadKeepsTheTargetInViewThroughTheShot) {
  ASSERT_NO_FATAL_FAILURE(start(road()));
  // The job's rig and flags went to the controller with it.
  EXPECT_EQ(log().find("to the controller failed"), std::string::npos) << context();

  // Run: ready to go to the start; go there; shoot.
  const std::size_t from = states().size();
  x_.focus(main_);
  press_run();
  ASSERT_TRUE(wait_state(kReadyToGoto, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kReadyToShoot, from)) << context();
  press_run();
  ASSERT_TRUE(wait_state(kShooting, from, true)) << context();
  const std::vector<int> all = states();
  const std::vector<int> run(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  EXPECT_TRUE(tavix::testing::passes_through(run, {kGoingTo, kReadyToShoot, kPrerolling, kShooting, kStopped}))
      << tavix::testing::states_text(run);

  // The shot ends on the last waypoint, the head turned to keep the target.
  const std::vector<float> end = rig_positions("end.job");
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_NEAR(end[kX], kCamera[2].x, kMetresPerCount) << context();
  EXPECT_NEAR(end[kY], kCamera[2].y, kMetresPerCount);
  EXPECT_NEAR(end[kZ], kCamera[2].z, kMetresPerCount);
  expect_on_target(end, "at the end of the shot");

  // Between the waypoints the head follows the target, not a curve of its
  // own through the stored angles: at frames 25 and 80 of the move.
  for (const char* frame : {"25", "80"}) {
    ASSERT_NO_FATAL_FAILURE(open_job("autoread.job"));
    ASSERT_NO_FATAL_FAILURE(goto_frame(frame));
    const std::vector<float> at = rig_positions(std::string("frame") + frame + ".job");
    ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
    // The camera is between its waypoints.
    const std::size_t w = frame[0] == '2' ? 0 : 1;
    EXPECT_GT(at[kX], kCamera[w].x + 0.05f) << "frame " << frame;
    EXPECT_LT(at[kX], kCamera[w + 1].x - 0.05f) << "frame " << frame;
    expect_on_target(at, std::string("at frame ") + frame);
  }
}

std::string shot_name(const ::testing::TestParamInfo<std::tuple<Road, bool>>& p) {
  return std::string(std::get<0>(p.param) == Road::BuiltInCore ? "BuiltInCore" : "KeldrunProcess") +
         (std::get<1>(p.param) ? "Faired" : "Fitted");
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowTracking,
                         ::testing::Combine(::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                                            ::testing::Bool()),
                         shot_name);

}  // namespace
