// A target-tracking shot through the real operator program, on both
// controller roads. The rig is an orthogonal one (track, lift and lateral
// carry the camera under a pan/tilt head), all five of its axes Target
// Tracking axes, on the demo's dummy axes; the job, read at start-up, has
// three waypoints, each with its axis positions and the distance to a
// target that walks along a straight line while the camera travels past
// it, its curves fitted (splines) or faired (bezier paths through the
// camera, target and up points). Checked from outside,
// as an operator sees it: the run states in the program's log and the
// rig's positions stored into a waypoint and saved. At the end of the shot
// the rig stands on the last waypoint looking at its target; wherever a
// go-to stops the rig on the move, the camera looks along a line that
// meets the target's path (this rig's geometry, worked out here).

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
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
// A micrometre a count on the camera axes, a microradian on the head;
// shown in metres and degrees.
constexpr float kMetresPerCount = 1e-6f;
constexpr float kRadPerCount = 1e-6f;
// A count, and the rounding of a position saved in display units.
constexpr float kCountAndRounding = 1.2f * kMetresPerCount;
// Four roundings of a float near 5 (metres): a point on a bezier path.
constexpr double kPathRounding = 4 * 4.77e-7;
// Radians in a degree as the axis set-up's units reckon them.
constexpr float kRadPerDeg = 0.0174533f;

struct Point {
  float x, y, z;
};
// Where the camera is at frames 0, 50 and 100, and where the target is
// then: it walks along a straight line, the same way each time.
constexpr Point kCamera[3] = {{0.0f, -1.0f, 1.2f}, {1.0f, 0.0f, 1.5f}, {2.0f, 1.0f, 1.2f}};
constexpr Point kTarget[3] = {{5.0f, 0.0f, 1.0f}, {5.0f, 0.6f, 1.1f}, {5.0f, 1.2f, 1.2f}};

// Pan and tilt (radians) that aim a camera at `from` at `to`.
void aim(const Point& from, const Point& to, float& pan, float& tilt) {
  const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
  pan = static_cast<float>(std::atan2(dy, dx));
  tilt = static_cast<float>(std::atan2(dz, std::hypot(dx, dy)));
}
double distance(const Point& a, const Point& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

// The rig record: an orthogonal rig, every other role "not installed".
tavix::Rigdata ortho_rig() { return tavix::testing::orthogonal_rig(); }

class WindowTracking : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  Road road() const { return GetParam(); }
  // Beziers: the camera, target and up points travel along bezier paths.
  virtual bool faired() const { return false; }

  // The demo home with tracking on and the orthogonal rig set up; the job
  // read at start-up ("autoread.job") is the tracking move: the demo job's
  // three waypoints with the camera and head positions above, each with its
  // distance to the target, tracked by target points, fitted (splines) or
  // faired.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n", true));
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", ortho_rig()), 1);
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    ASSERT_EQ(im.waypoints.size(), 3u);
    im.jobflags.flags[0] = 1;                                        // tracking by target points
    im.jobflags.flags[2] = 0;                                        // the axes have priority
    im.jobflags.flags[tavix::JobFlags::S_CURV] = faired() ? 1 : 0;  // beziers or splines
    tavix::testing::make_orthogonal_job(im, ortho_rig());
    for (std::size_t w = 0; w < 3; ++w) {
      tavix::jobs::JobWaypoint& line = im.waypoints[w];
      float pan = 0, tilt = 0;
      aim(kCamera[w], kTarget[w], pan, tilt);
      line.axes[kX].pos = kCamera[w].x;
      line.axes[kY].pos = kCamera[w].y;
      line.axes[kZ].pos = kCamera[w].z;
      line.axes[kPan].pos = pan / kRadPerDeg;
      line.axes[kTilt].pos = tilt / kRadPerDeg;
      line.target = static_cast<float>(distance(kCamera[w], kTarget[w]));
    }
    tavix::testing::write_job_image(job, im, "Tue Dec 15 09:47:34 2026\n");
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
    EXPECT_EQ(log().find("has tripped out"), std::string::npos) << context();
  }

  // How far (radians, seen from the camera) the rig's line of sight passes
  // the point `to`, or (with `along`) the line through `to` along `along`.
  // Its own counts allow a head count and the angle half a camera count
  // makes at that distance.
  static double miss(const std::vector<float>& at, const Point& to, const Point* along, double& allowed) {
    const double p = at[kPan] * kRadPerDeg, t = at[kTilt] * kRadPerDeg;
    const double d[3] = {std::cos(t) * std::cos(p), std::cos(t) * std::sin(p), std::sin(t)};
    const double r[3] = {to.x - at[kX], to.y - at[kY], to.z - at[kZ]};
    const double range = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    allowed = kRadPerCount + 0.87 * kMetresPerCount / range;
    // Without a line: the angle between the sight and the point.
    if (along == nullptr) {
      const double c[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
      return std::asin(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / range);
    }
    // With one: the distance between the two lines over the range.
    const double l[3] = {along->x, along->y, along->z};
    const double n[3] = {d[1] * l[2] - d[2] * l[1], d[2] * l[0] - d[0] * l[2], d[0] * l[1] - d[1] * l[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::fabs(n[0] * r[0] + n[1] * r[1] + n[2] * r[2]) / nn / range;
  }


  void shoot_and_check();
};

class WindowFairedTracking : public WindowTracking {
 protected:
  bool faired() const override { return true; }
};

void WindowTracking::shoot_and_check() {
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
  // No axis tripped out on the way: the hard axes past the rig's (never
  // engaged), first seen by the poll with the run under way, are no trip.
  EXPECT_EQ(log().find("has tripped out"), std::string::npos) << context();

  // The shot ends on the last waypoint, the head turned to keep the target.
  const std::vector<float> end = rig_positions("end.job");
  ASSERT_EQ(end.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_NEAR(end[kX], kCamera[2].x, kCountAndRounding) << context();
  EXPECT_NEAR(end[kY], kCamera[2].y, kCountAndRounding);
  EXPECT_NEAR(end[kZ], kCamera[2].z, kCountAndRounding);
  double allowed = 0;
  EXPECT_LE(miss(end, kTarget[2], nullptr, allowed), allowed) << "the camera looks at the last target";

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
    const Point way{kTarget[1].x - kTarget[0].x, kTarget[1].y - kTarget[0].y, kTarget[1].z - kTarget[0].z};
    const double off = miss(at, kTarget[0], &way, allowed);
    // A bezier path's points are single floats: a few of their roundings
    // (about 5 m from the origin) at the target's range.
    if (faired()) allowed += kPathRounding / distance({at[kX], at[kY], at[kZ]}, kTarget[0]);
    EXPECT_LE(off, allowed) << "the camera looks at the target's path at frame " << frame;
    // Not at a waypoint's target.
    EXPECT_GT(miss(at, kTarget[w], nullptr, allowed), 100 * allowed) << "frame " << frame;
  }
}

TEST_P(WindowTracking, TheHeadKeepsTheTargetInViewThroughTheShot) { shoot_and_check(); }

// The same shot faired: the bezier paths go to the controller with the move.
TEST_P(WindowFairedTracking, TheHeadKeepsTheTargetInViewAlongTheBezierPaths) { shoot_and_check(); }

INSTANTIATE_TEST_SUITE_P(Roads, WindowTracking, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, WindowFairedTracking, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

// The targets display of the same job on the built-in core, edited with the
// mouse as an operator does: F12 shows the four views, "E" picks "Edit
// Point", and a left drag of the camera's middle waypoint in the plan view
// moves that waypoint's camera X and Y to the metres under the mouse; a
// second drag moves it on by exactly the metres dragged (one pixel's worth).
// The go-to to that waypoint's frame stops the rig there.
class WindowTrackingTargets : public WindowTracking {
 protected:
  // The screen's pixels (0xRRGGBB), read from the X server.
  std::vector<std::uint32_t> grab_screen() {
    std::vector<std::uint32_t> px;
    xcb_connection_t* c = xcb_connect(x_.display().c_str(), nullptr);
    if (xcb_connection_has_error(c) == 0) {
      const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, scr->root, 0, 0, kScreenW, kScreenH, ~0u);
      if (xcb_get_image_reply_t* r = xcb_get_image_reply(c, cookie, nullptr)) {
        const std::uint8_t* d = xcb_get_image_data(r);
        if (xcb_get_image_data_length(r) >= kScreenW * kScreenH * 4) {
          px.resize(static_cast<std::size_t>(kScreenW * kScreenH));
          for (std::size_t i = 0; i < px.size(); ++i) {
            px[i] = static_cast<std::uint32_t>(d[4 * i]) | static_cast<std::uint32_t>(d[4 * i + 1]) << 8 |
                    static_cast<std::uint32_t>(d[4 * i + 2]) << 16;
          }
        }
        std::free(r);
      }
    }
    xcb_disconnect(c);
    return px;
  }
  // The last scale (pixels a metre) the program logged for the plan view.
  double plan_scale() const {
    const std::string text = log();
    const std::string key = "For path PLAN VIEW, the xmin is ";
    const std::size_t at = text.rfind(key);
    if (at == std::string::npos) return 0;
    const std::size_t sc = text.find("scale ", at);
    return sc == std::string::npos ? 0 : std::stod(text.substr(sc + 6));
  }
  // Left drag from `from` to `to` in small steps, as a hand does.
  void drag(int fx, int fy, int tx, int ty) {
    std::string cmd = "mousemove " + std::to_string(fx + 1) + " " + std::to_string(fy) + " mousemove --sync " +
                      std::to_string(fx) + " " + std::to_string(fy) + " mousedown 1";
    for (int k = 1; k <= 4; ++k) {
      cmd += " mousemove --sync " + std::to_string(fx + (tx - fx) * k / 4) + " " + std::to_string(fy + (ty - fy) * k / 4);
    }
    cmd += " mouseup 1";
    (void)x_.xdo(cmd);
  }
  // File, "Save As..." `name`: the job as the program holds it.
  std::vector<float> saved_waypoint(const std::string& name, std::size_t line) {
    x_.focus(main_);
    x_.key("alt+f");
    x_.key("s");
    x_.key("s");
    x_.key("Return");
    const std::string dialog = x_.window("^Save Job As$");
    EXPECT_FALSE(dialog.empty()) << context();
    if (dialog.empty()) return {};
    x_.focus(dialog);
    x_.type(name);
    x_.key("Return");
    const auto file = home_ / "jobs" / name;
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); }, seconds(20))) << context();
    const auto job = tavix::testing::read_saved_job(file);
    return line < job.lines.size() ? job.lines[line].pos : std::vector<float>{};
  }
  // File, "Save As..." `name`: the whole job as the program holds it.
  void saved_image(const std::string& name, tavix::jobs::JobImage& im) {
    ASSERT_FALSE(saved_waypoint(name, 0).empty()) << context();
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(home_ / "jobs" / name, im));
  }
  // The mean place of the pixels of `colour` in the rectangle, or (-1, -1).
  std::pair<double, double> mean_of(std::uint32_t colour, int left, int top, int right, int bottom) {
    const std::vector<std::uint32_t> px = grab_screen();
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = top; y < bottom && !px.empty(); ++y) {
      for (int x = left; x < right; ++x) {
        if ((px[static_cast<std::size_t>(y * kScreenW + x)] & 0xFFFFFF) != colour) continue;
        sx += x;
        sy += y;
        ++n;
      }
    }
    return n == 0 ? std::pair{-1.0, -1.0} : std::pair{sx / n, sy / n};
  }
  // The centres of the camera profile's knot and handle marks (hollow
  // 4 x 4 squares of its colour) on the screen, left to right.
  std::vector<std::pair<int, int>> camera_marks() {
    constexpr std::uint32_t kCameraColour = 0x0014C8;
    std::vector<std::pair<int, int>> marks;
    const std::vector<std::uint32_t> px = grab_screen();
    if (px.empty()) return marks;
    const auto on = [&](int x, int y) {
      return (px[static_cast<std::size_t>(y * kScreenW + x)] & 0xFFFFFF) == kCameraColour;
    };
    for (int y = kBarY + kRow / 2; y + 3 < kScreenH; ++y) {
      for (int x = 0; x + 3 < kScreenW; ++x) {
        bool ring = true;
        for (int k = 0; k < 4 && ring; ++k) ring = on(x + k, y) && on(x + k, y + 3) && on(x, y + k) && on(x + 3, y + k);
        if (ring) marks.emplace_back(x + 2, y + 2);
      }
    }
    std::sort(marks.begin(), marks.end());
    return marks;
  }
  void knot_dragged_later();
  bool logged(const std::string& text) {
    return wait_until([&] { return log().find(text) != std::string::npos; }, seconds(20));
  }
  // The display area's top bar: rows of 24 pixels from y 22; a radio
  // button's cell of `cell` pixels, the `n`th from 0, clicked on its label.
  void click_mode(int n, int cell) { x_.click(n * cell + 30, kBarY); }
  static constexpr int kRow = 24, kBarY = 22 + kRow / 2;
  static constexpr int kScreenW = 1280, kScreenH = 1024;
  static constexpr std::uint32_t kBlue = 0x0000FF, kGrey = 0x6E6E6E;
  // The plan view on the screen (the targets display of the fresh settings).
  static constexpr int kPlanLeft = 0, kPlanRight = 630, kPlanTop = 520, kPlanBottom = 950;
};

// "Timelock" (or the job) gives the camera's profile a knot at each
// waypoint's time, so the go-to to frame 50 stops the camera on the middle
// waypoint. That knot dragged a tenth of the move later, its progress kept,
// makes the camera reach the middle waypoint later: at frame 50 it is
// still short of it, and the go-to to the knot's new frame stops it there.
// (On the faired
// shot the end knots' handles lie flat; moving a knot turns them with
// their chords, so that the profile would run the camera back at the start
// and the run refuses it: "Edit Control" and a middle click on each end
// knot lay them flat again.)
void WindowTrackingTargets::knot_dragged_later() {
  if (!faired()) {
    // Timelock works on the faired paths' lengths only: the spline-fitted
    // job brings its profiles time-locked (a straight line through a knot
    // at each waypoint's time; its curves pass the waypoints at their times).
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    const std::vector<tavix::jobs::VelocityPathPoint> line{
        {{0.0f, 0.0f, 0.0f, 0.3f}}, {{0.5f, 0.5f, 0.0f, 0.3f}}, {{1.0f, 1.0f, 0.0f, 0.3f}}};
    im.velocity_paths = {line, line};
    tavix::testing::write_job_image(job, im, "Tue Dec 15 09:47:34 2026\n");
  }
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("s");
  ASSERT_TRUE(logged("Building the Speed Profiling graphics window")) << context();
  if (faired()) x_.click(17 * kRow, kBarY);  // "Timelock", right of the three modes
  tavix::jobs::JobImage locked;
  ASSERT_NO_FATAL_FAILURE(saved_image("locked.job", locked));
  ASSERT_FALSE(locked.velocity_paths.empty()) << context();
  ASSERT_EQ(locked.velocity_paths[0].size(), 3u) << context();
  ASSERT_NEAR(locked.velocity_paths[0][1].v[0], 0.5f, 1e-6f);
  const float progress = locked.velocity_paths[0][1].v[1];

  // A point on the camera's path is a few float roundings off the
  // waypoint; the rig's position is stored and saved rounded.
  const auto off_middle = [](const std::vector<float>& at) {
    return std::hypot(at[kX] - kCamera[1].x, at[kY] - kCamera[1].y, at[kZ] - kCamera[1].z);
  };
  constexpr double kOnWaypoint = 2 * kCountAndRounding + kPathRounding;
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  const std::vector<float> before = rig_positions("before.job");
  ASSERT_EQ(before.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_LE(off_middle(before), kOnWaypoint) << "at frame 50 before the drag\n" << context();

  // Storing the rig's position changed the first waypoint: the locked job
  // again, and its camera profile in "Edit Point".
  ASSERT_NO_FATAL_FAILURE(open_job("locked.job"));
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("s");
  click_mode(1, 15 * kRow / 3);
  // The first knot (time 0, progress 0) is the leftmost mark, the last
  // (time 1, progress 1) the rightmost; the middle knot lies between.
  std::vector<std::pair<int, int>> marks;
  ASSERT_TRUE(wait_until(
      [&] {
        marks = camera_marks();
        return marks.size() >= 3;
      },
      seconds(10)))
      << context();
  const auto [x0, y0] = marks.front();
  const auto [x1, y1] = marks.back();
  const double want_x = x0 + 0.5 * (x1 - x0), want_y = y0 + progress * (y1 - y0);
  const auto middle = *std::min_element(marks.begin(), marks.end(), [&](const auto& a, const auto& b) {
    return std::hypot(a.first - want_x, a.second - want_y) < std::hypot(b.first - want_x, b.second - want_y);
  });
  ASSERT_LE(std::hypot(middle.first - want_x, middle.second - want_y), 3.0) << "no middle knot on the screen";
  drag(middle.first, middle.second, middle.first + (x1 - x0) / 10, middle.second);
  click_mode(2, 15 * kRow / 3);
  x_.click(x0, y0, 2);
  x_.click(x1, y1, 2);
  tavix::jobs::JobImage profiled;
  ASSERT_NO_FATAL_FAILURE(saved_image("profiled.job", profiled));
  ASSERT_EQ(profiled.velocity_paths[0].size(), 3u) << context();
  const float later = profiled.velocity_paths[0][1].v[0];
  EXPECT_NEAR(later, 0.6f, 0.01f);
  // Its progress is the release's, a pixel's worth at most from where it was.
  const float kept = profiled.velocity_paths[0][1].v[1];
  EXPECT_NEAR(kept, progress, 1.0 / (y0 - y1));

  // Frame 50: short of the middle waypoint, on the way from the first.
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  const std::vector<float> short_of = rig_positions("short.job");
  ASSERT_EQ(short_of.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_LT(short_of[kX], kCamera[1].x - 0.1f) << context();
  EXPECT_GT(short_of[kX], kCamera[0].x + 0.1f);

  // The knot's own frame (typed to a tenth): the middle waypoint, to the
  // path (under 3 metres) the camera covers in the knot's change of
  // progress and in half a tenth of a frame (at most three times its mean
  // pace).
  ASSERT_NO_FATAL_FAILURE(open_job("profiled.job"));
  char frame[16];
  std::snprintf(frame, sizeof frame, "%.1f", 100.0 * later);
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame(frame));
  const std::vector<float> there = rig_positions("there.job");
  ASSERT_EQ(there.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  const double allowed = kOnWaypoint + (std::fabs(kept - progress) + 0.0005 * 3) * 3.0;
  EXPECT_LE(off_middle(there), allowed) << "at frame " << frame << "\n" << context();
}

// On the spline-fitted shot the profile paces the tracking curves.
TEST_P(WindowTrackingTargets, AProfileKnotDraggedLaterMakesTheCameraPassItsWaypointLater) {
  knot_dragged_later();
}

TEST_P(WindowTrackingTargets, APlanDragMovesTheCameraWaypointAndTheGoToStopsThere) {
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("F12");
  ASSERT_TRUE(wait_until([&] { return plan_scale() > 0; }, seconds(20))) << context();
  x_.key("e");
  const double s = plan_scale();
  // The plan view: the lower left of the four. The camera's path runs up
  // to the right from (0, -1) through (1, 0) to (2, 1) metres; its top
  // right end is the last waypoint.
  ASSERT_TRUE(wait_until([&] { return !grab_screen().empty(); }, seconds(10)));
  const std::vector<std::uint32_t> px = grab_screen();
  int ex = -1, ey = -1;
  for (int y = kPlanTop; y < kPlanBottom; ++y) {
    for (int x = kPlanLeft; x < kPlanRight; ++x) {
      if ((px[static_cast<std::size_t>(y * kScreenW + x)] & 0xFFFFFF) != kBlue) continue;
      if (ex < 0 || x - y > ex - ey) {
        ex = x;
        ey = y;
      }
    }
  }
  ASSERT_GE(ex, 0) << "no camera path in the plan view\n" << context();
  // The middle waypoint, a metre back along each way.
  const int mx = ex - static_cast<int>(std::lround(s)), my = ey + static_cast<int>(std::lround(s));
  // The rig's reach from the engine's rig model: the track's travel (its
  // limits, -100 to 100 m) at the arm's reach either side (0 m on this rig),
  // a grey dotted line along Y = 0, the middle waypoint's row, across the view.
  int reach_row = -1, reach_pixels = 0;
  for (int y = kPlanTop; y < kPlanBottom; ++y) {
    int n = 0;
    for (int x = kPlanLeft; x < kPlanRight; ++x) n += (px[static_cast<std::size_t>(y * kScreenW + x)] & 0xFFFFFF) == kGrey;
    if (n > reach_pixels) {
      reach_pixels = n;
      reach_row = y;
    }
  }
  EXPECT_GT(reach_pixels, (kPlanRight - kPlanLeft) / 4) << context();
  EXPECT_NEAR(reach_row, my, 1) << context();
  drag(mx, my, mx + 30, my - 20);
  const std::vector<float> first = saved_waypoint("drag1.job", 1);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_NEAR(first[kX], kCamera[1].x + 30 / s, 3 / s);
  EXPECT_NEAR(first[kY], kCamera[1].y + 20 / s, 3 / s);
  // On from where it stands now by (+40, +25) pixels: right and down.
  x_.focus(main_);
  x_.key("F12");
  x_.key("e");
  drag(mx + 30, my - 20, mx + 70, my + 5);
  const std::vector<float> second = saved_waypoint("drag2.job", 1);
  ASSERT_EQ(second.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  EXPECT_NEAR(second[kX] - first[kX], 40 / s, 1 / s);
  EXPECT_NEAR(second[kY] - first[kY], -25 / s, 1 / s);
  // The other waypoints stay.
  const std::vector<float> last = tavix::testing::read_saved_job(home_ / "jobs" / "drag2.job").lines.back().pos;
  EXPECT_NEAR(last[kX], kCamera[2].x, kCountAndRounding);
  EXPECT_NEAR(last[kY], kCamera[2].y, kCountAndRounding);

  // The go-to to the waypoint's frame stops the rig on the moved camera point.
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  const std::vector<float> at = rig_positions("at50.job");
  ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  // The waypoint saved and the rig's position stored are rounded once each.
  EXPECT_NEAR(at[kX], second[kX], 2 * kCountAndRounding);
  EXPECT_NEAR(at[kY], second[kY], 2 * kCountAndRounding);
}

// "Transform" (the fourth of the targets' mode buttons): a first press in
// the plan view shows the whole move's centre (a green ring); a drag from
// the centre moves the whole move by the metres dragged: the job keeps the
// offset (scaling set 4) with the adjustment on while its waypoints stay,
// and the path drawn and the run both move by it.
TEST_P(WindowTrackingTargets, ATransformDragFromTheCentreOffsetsTheWholeMove) {
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("F12");
  ASSERT_TRUE(wait_until([&] { return plan_scale() > 0; }, seconds(20))) << context();
  const double s = plan_scale();
  click_mode(3, 20 * kRow / 4);
  // A press and release in the plan view: the preview and its centre.
  x_.click((kPlanLeft + kPlanRight) / 2, kPlanTop + 40);
  constexpr std::uint32_t kCentreGreen = 0x008C00;
  std::pair<double, double> c{-1, -1};
  ASSERT_TRUE(wait_until(
      [&] {
        c = mean_of(kCentreGreen, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom);
        return c.first >= 0;
      },
      seconds(10)))
      << "no centre ring in the plan view\n"
      << context();
  const int cx = static_cast<int>(std::lround(c.first)), cy = static_cast<int>(std::lround(c.second));
  const std::pair<double, double> path = mean_of(kBlue, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom);
  ASSERT_GE(path.first, 0) << "no camera path in the plan view\n" << context();
  drag(cx, cy, cx + 30, cy - 20);
  // The camera's path (and its waypoint marks) are drawn where the run
  // will go: the dragged pixels on.
  std::pair<double, double> moved{-1, -1};
  EXPECT_TRUE(wait_until(
      [&] {
        moved = mean_of(kBlue, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom);
        return std::fabs(moved.first - path.first - 30) < 1.5 && std::fabs(moved.second - path.second + 20) < 1.5;
      },
      seconds(10)))
      << "the camera path moved by (" << moved.first - path.first << ", " << moved.second - path.second << ")";
  tavix::jobs::JobImage im;
  ASSERT_NO_FATAL_FAILURE(saved_image("moved.job", im));
  EXPECT_EQ(im.jobflags.flags[19], 1) << context();
  EXPECT_NEAR(im.scaling[4][0], 30 / s, 1.5 / s) << context();
  EXPECT_NEAR(im.scaling[4][1], 20 / s, 1.5 / s) << context();
  EXPECT_NEAR(im.scaling[4][3], 0.0, 1e-6);  // no turn
  // The waypoints themselves stay where they were.
  ASSERT_EQ(im.waypoints.size(), 3u);
  EXPECT_NEAR(im.waypoints[1].axes[kX].pos, kCamera[1].x, kCountAndRounding);
  EXPECT_NEAR(im.waypoints[1].axes[kY].pos, kCamera[1].y, kCountAndRounding);

  // The run goes there: the go-to to the middle waypoint's frame stops the
  // camera on that waypoint moved by the offsets.
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  const std::vector<float> at = rig_positions("at50.job");
  ASSERT_EQ(at.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  const float ox = im.scaling[4][0], oy = im.scaling[4][1];
  EXPECT_NEAR(at[kX], kCamera[1].x + ox, 2 * kCountAndRounding) << context();
  EXPECT_NEAR(at[kY], kCamera[1].y + oy, 2 * kCountAndRounding);
  EXPECT_NEAR(at[kZ], kCamera[1].z, 2 * kCountAndRounding);
  // A move shifted without a turn keeps its aim: the head stands as it
  // stood at that waypoint (to a count of each, as the positions above).
  float pan = 0, tilt = 0;
  aim(kCamera[1], kTarget[1], pan, tilt);
  EXPECT_NEAR(at[kPan] * kRadPerDeg, pan, 2 * kRadPerCount);
  EXPECT_NEAR(at[kTilt] * kRadPerDeg, tilt, 2 * kRadPerCount);
}

// "Speed Profiling" from the View menu, "Edit Point" (its second mode
// button): a right click in the camera's profile adds a knot there, and
// that knot dragged 150 pixels right lands at the time under the release
// with its progress kept (the camera reaches that part of its path later).
TEST_P(WindowTrackingTargets, ASpeedProfileKnotDragMovesTheKnotsTime) {
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("s");
  ASSERT_TRUE(logged("Building the Speed Profiling graphics window")) << context();
  click_mode(1, 15 * kRow / 3);
  // The camera profile's first knot (progress 0 at time 0, the plot's
  // bottom left): a hollow 4 x 4 square of its colour.
  constexpr std::uint32_t kCameraColour = 0x0014C8;
  int x0 = -1, y0 = -1;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::uint32_t> px = grab_screen();
        if (px.empty()) return false;
        const auto on = [&](int x, int y) {
          return (px[static_cast<std::size_t>(y * kScreenW + x)] & 0xFFFFFF) == kCameraColour;
        };
        for (int y = kBarY + kRow; y + 3 < kScreenH; ++y) {
          for (int x = 0; x + 3 < kScreenW / 4; ++x) {
            bool ring = true;
            for (int k = 0; k < 4 && ring; ++k) ring = on(x + k, y) && on(x + k, y + 3) && on(x, y + k) && on(x + 3, y + k);
            if (!ring) continue;
            x0 = x + 2;
            y0 = y + 2;
            return true;
          }
        }
        return false;
      },
      seconds(10)))
      << context();
  const int xm = x0 + 400, ym = y0 - 150;
  x_.click(xm, ym, 3);
  tavix::jobs::JobImage added;
  ASSERT_NO_FATAL_FAILURE(saved_image("added.job", added));
  ASSERT_FALSE(added.velocity_paths.empty()) << context();
  ASSERT_EQ(added.velocity_paths[0].size(), 3u) << context();
  const double t0 = added.velocity_paths[0][1].v[0], p0 = added.velocity_paths[0][1].v[1];
  ASSERT_GT(t0, 0.05);
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("s");
  drag(xm, ym, xm + 150, ym);
  tavix::jobs::JobImage im;
  ASSERT_NO_FATAL_FAILURE(saved_image("profiled.job", im));
  ASSERT_EQ(im.velocity_paths[0].size(), 3u) << context();
  // Time runs from the first knot's x: the added knot's own time gives the
  // pixels a unit of time.
  const double per_pixel = t0 / (xm - x0);
  EXPECT_NEAR(im.velocity_paths[0][1].v[0], t0 + 150 * per_pixel, 1.5 * per_pixel);
  EXPECT_NEAR(im.velocity_paths[0][1].v[1], p0, 1e-6);
  // The ends keep their times.
  EXPECT_EQ(im.velocity_paths[0][0].v[0], 0.0f);
  EXPECT_EQ(im.velocity_paths[0][2].v[0], 1.0f);
}

// "Vary Camera Speed" from the View menu of a job with a camera speed
// profile: "Frames Snap" 10, "Speed Snap" 12 typed into the top bar and
// "Add Point" give the job a speed point at frame 10 of 12 frames a second.
TEST_P(WindowTrackingTargets, AddPointAddsTheSpeedPointOfTheSnaps) {
  add_settings("*CamInternal: TRUE\n");
  {
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    im.jobflags.flags[6] = 1;  // the camera's speed varies through the move
    tavix::testing::write_job_image(job, im, "Tue Dec 15 09:47:34 2026\n");
  }
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("v");
  ASSERT_TRUE(logged("Building the Variable Camera Speed graphics window")) << context();
  // The fields' edit boxes end where the next control starts (16, 24 and
  // 32 rows along).
  for (const auto& [right, value] : {std::pair{24 * kRow, "10"}, std::pair{32 * kRow, "12"}}) {
    x_.click(right - 10, kBarY);
    x_.type(value);
    x_.key("Return");
  }
  x_.click(34 * kRow, kBarY);  // "Add Point"
  tavix::jobs::JobImage im;
  ASSERT_NO_FATAL_FAILURE(saved_image("speeds.job", im));
  bool found = false;
  for (const tavix::jobs::SpeedPathPoint& p : im.speed_path) found = found || (p.time == 10.0f && p.speed == 12.0f);
  EXPECT_TRUE(found) << im.speed_path.size() << " speed points\n" << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowTrackingTargets, ::testing::Values(Road::BuiltInCore),
                         tavix::testing::road_name);

// The same targets display on the faired shot: the camera rides its bezier
// path at the pace its speed profile gives, on the controller as in the
// editor.
class WindowFairedTrackingTargets : public WindowTrackingTargets {
 protected:
  bool faired() const override { return true; }
};

TEST_P(WindowFairedTrackingTargets, AProfileKnotDraggedLaterMakesTheCameraPassItsWaypointLater) {
  knot_dragged_later();
}

// "Timelock" after a go-to, the move already on the controller: the next
// go-to runs the new profile, as the same job read afresh does (frame 25,
// where the time-locked profile and the one before it differ).
TEST_P(WindowFairedTrackingTargets, ATimelockAfterAGoToReachesTheController) {
  ASSERT_NO_FATAL_FAILURE(start(road()));
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("50"));
  x_.focus(main_);
  x_.key("alt+v");
  x_.key("s");
  ASSERT_TRUE(logged("Building the Speed Profiling graphics window")) << context();
  x_.click(17 * kRow, kBarY);  // "Timelock"
  tavix::jobs::JobImage locked;
  ASSERT_NO_FATAL_FAILURE(saved_image("locked.job", locked));
  ASSERT_EQ(locked.velocity_paths[0].size(), 3u) << context();
  x_.focus(main_);
  x_.key("F9");
  ASSERT_NO_FATAL_FAILURE(goto_frame("25"));
  const std::vector<float> edited = rig_positions("edited.job");
  ASSERT_EQ(edited.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  ASSERT_NO_FATAL_FAILURE(open_job("locked.job"));
  ASSERT_NO_FATAL_FAILURE(goto_frame("75"));
  ASSERT_NO_FATAL_FAILURE(goto_frame("25"));
  const std::vector<float> read = rig_positions("read.job");
  ASSERT_EQ(read.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  for (const int a : {kX, kY, kZ}) EXPECT_NEAR(edited[a], read[a], 2 * kCountAndRounding) << "axis " << a;
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowFairedTrackingTargets, ::testing::Values(Road::BuiltInCore),
                         tavix::testing::road_name);

}  // namespace
