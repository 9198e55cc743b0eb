// The rig's kinematic model in the real operator program against a real
// Keldrun: the model the settings name ("KineModel") and its KINE.DBF record
// reach the controller at start-up, and the controller's Cartesian pose
// follows the record's camera height, typed on the Kinematics Setup page with
// real keys, applied and saved; while a run is armed Apply is refused and
// sends nothing. The pose is asked of the Keldrun from outside once the
// program is gone.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/host_packet.h"
#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/keldrun_pose_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/keldrun/host_client.h"
// Qt last: its keyword macros must not meet the records' field names.
#include "operator/tavix/screen_grab_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::wait_until;

// Track, rotate, lift, extend, pan, tilt on axes 0..5; an angular lift.
Rigdata heldane(float camera_height) {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) r.set_i32(i, -1);
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kAxisTrack, 0);
  r.set_i32(rig::kAxisRotate, 1);
  r.set_i32(rig::kAxisLift, 2);
  r.set_i32(rig::kAxisExtend, 3);
  r.set_i32(rig::kAxisPan, 4);
  r.set_i32(rig::kAxisTilt, 5);
  r.set_i32(rig::kLiftType, 3);
  r.set_f32(rig::kJibLength, 2.5f);
  r.set_f32(rig::kLiftPivotOffset, 0.4f);
  r.set_f32(rig::kCameraHeightAt0, camera_height);
  return r;
}

// Where the controller's forward kinematics puts the camera of `record` with
// every axis at zero (the focus axis too: the target four metres out).
std::array<float, 3> forward_at_zero(Rigdata record) {
  root::reset_kinematic_models();
  root::install_kinematic_models();
  std::array<float, 32> axes{};
  Lensdata lens{};
  root::CartPose pose{};
  EXPECT_EQ(root::fwdkine(axes, 4.0f, 0.0f, pose, record, lens), 0);
  root::reset_kinematic_models();
  return {pose[0], pose[1], pose[2]};
}

class WindowKinematics : public ProgramWindowTest<> {
 protected:
  // Starts the program on a Keldrun; with a height, KINE.DBF first holds
  // the record of that camera height, else it keeps what is there.
  void start_on_keldrun(std::optional<float> camera_height) {
    if (!prepared_) {
      ASSERT_NO_FATAL_FAILURE(prepare_home("*TargetTracking: TRUE\n*KineModel: tosk\n"));
      prepared_ = true;
    }
    if (camera_height) {
      ASSERT_EQ(storage::write_kine_dbf(configs(), heldane(*camera_height)), 1);
    }
    // The log of an earlier start is not this one's.
    std::error_code ec;
    std::filesystem::remove(home_ / "TavixOut.txt", ec);
    ASSERT_NO_FATAL_FAILURE(start(Road::KeldrunProcess));
    EXPECT_EQ(log().find("Reading in the kineparams failed"), std::string::npos) << log();
    EXPECT_EQ(log().find("No/illegal kinematics model"), std::string::npos) << log();
  }
  // Ends the program, asks its Keldrun for the pose from its axes, and ends
  // the Keldrun as the program would have.
  std::array<float, 3> pose_and_end() {
    std::array<float, 3> pose{};
    tavix::testing::keldrun_pose_after_program(x_, mailboxes(), pose);
    return pose;
  }
  std::filesystem::path configs() const { return home_ / "configs"; }
  // The camera height KINE.DBF holds (its record after the 71-byte head).
  float stored_height() const {
    const std::string bytes = tavix::testing::read_file(configs() / "KINE.DBF");
    float h = 0;
    if (bytes.size() >= 71 + 1160) std::memcpy(&h, bytes.data() + 71 + 4 * rig::kCameraHeightAt0, 4);
    return h;
  }
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) const {
    Geometry g;
    const std::string text = x_.xdo("getwindowgeometry --shell " + window);
    std::sscanf(text.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // Ctrl+K: the page; the height's field found from the page's rows (the
  // model's rows follow its count and the "Rig Type" line), `text` typed
  // into it with real keys.
  void type_height(const std::string& text, int model_class = 1) {
    x_.focus(main_);
    x_.key("ctrl+k");
    page_ = x_.window("^Kinematics Setup$");
    ASSERT_FALSE(page_.empty()) << context();
    const auto rows = storage::kine_descriptors(model_class);
    std::size_t index = 0;
    while (index < rows.size() && std::string_view(rows[index].label) != "Camera Height At 0") ++index;
    ASSERT_LT(index, rows.size());
    page_geometry_ = geometry(page_);
    const Geometry& g = page_geometry_;
    const int shown = std::min(static_cast<int>(rows.size()), 25);
    row_ = g.height / (shown + 6);
    ASSERT_GE(row_, 14) << g.height;
    const int pane_top = 14 + 2 * row_;
    const int field_x = 4 + (g.width * 8 / 10) * 8 / 10;
    // (The Heldane page holds one row more, above its parameters.)
    const int above = model_class == 1 ? 1 : 0;
    const int field_y = pane_top + 2 + static_cast<int>(index + above) * row_ + row_ / 2;
    x_.click(g.x + field_x, g.y + field_y);
    x_.key("End");
    for (int i = 0; i < 12; ++i) x_.key("BackSpace");
    x_.type(text);
    x_.key("Return");
  }
  // The page's buttons across the top: 1 Save, 2 Apply.
  void click_button(int column) {
    const Geometry& g = page_geometry_;
    const int button = (g.width - 40) / 4;
    const int margin = (g.width - 4 * button) / 8;
    const int x = margin + (button + 2 * margin) * (column - 1) + button / 2;
    x_.click(g.x + x, g.y + 8 + row_ + row_ / 2);
  }

  bool prepared_ = false;
  std::string page_;
  Geometry page_geometry_;
  int row_ = 0;
};

// The record KINE.DBF holds at start-up reaches the controller; a camera
// height typed on the Kinematics Setup page and applied moves the
// controller's pose by the change; Save keeps it for the next start.
TEST_F(WindowKinematics, TheRecordInForceGovernsAKeldrunsPoseAndTheTypedHeightIsKept) {
  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(1.1f));
  const std::array<float, 3> low = pose_and_end();
  if (HasFatalFailure()) return;
  // Exactly the controller's forward kinematics of the file's record: the
  // arm's end ahead of the track by the pivot offset and the arm.
  const std::array<float, 3> expected = forward_at_zero(heldane(1.1f));
  EXPECT_NEAR(expected[0], 0.4f + 2.5f, 1e-4f);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(low[i], expected[i], 1e-4f) << i;

  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(std::nullopt));
  ASSERT_NO_FATAL_FAILURE(type_height("1.6"));
  // Apply, then Save.
  click_button(2);
  click_button(1);
  EXPECT_TRUE(wait_until([&] { return stored_height() == 1.6f; }, seconds(30)))
      << stored_height() << "\n" << context();
  // (Apply checks the record with its messages on: the demo's axes are not
  // of the tracking type, and an error window says which.)
  EXPECT_EQ(log().find("Illegal Tavix state"), std::string::npos) << log();
  const std::array<float, 3> applied = pose_and_end();
  if (HasFatalFailure()) return;
  EXPECT_NEAR(applied[0], low[0], 1e-4f);
  EXPECT_NEAR(applied[1], low[1], 1e-4f);
  EXPECT_NEAR(applied[2] - low[2], 0.5f, 1e-4f);

  // The next start reads what was saved.
  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(std::nullopt));
  const std::array<float, 3> again = pose_and_end();
  if (HasFatalFailure()) return;
  EXPECT_NEAR(again[2], applied[2], 1e-4f);
}

// While a run is armed (READY TO SHOOT) Apply on the Kinematics Setup page
// is refused in an error window and nothing reaches the controller: its
// pose is still the one of the record read at start-up.
TEST_F(WindowKinematics, ApplyWhileArmedIsRefusedAndSendsNothing) {
  using namespace tavix::testing::run_state;
  // Run states and shown errors reach the log at this level.
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: tosk\n"));
  prepared_ = true;
  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(1.1f));
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  const std::size_t from = states().size();
  x_.click(tavix::testing::screen::kRunButtonX, tavix::testing::screen::kRunButtonY);
  const auto armed = [&](int state) {
    const std::vector<int> s = states();
    return s.size() > from && std::find(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), state) != s.end();
  };
  ASSERT_TRUE(wait_until([&] { return armed(kReadyToGoto) || armed(kReadyToShoot); }, seconds(30)))
      << tavix::testing::states_text(states()) << "\n" << context();
  if (!armed(kReadyToShoot)) x_.click(tavix::testing::screen::kRunButtonX, tavix::testing::screen::kRunButtonY);
  ASSERT_TRUE(wait_until([&] { return armed(kReadyToShoot); }, seconds(30))) << context();

  ASSERT_NO_FATAL_FAILURE(type_height("2"));
  click_button(2);
  static const std::string kRefusal = "Illegal Tavix state ";
  ASSERT_TRUE(wait_until([&] { return log().find(kRefusal) != std::string::npos; }, seconds(30))) << context();
  const std::string l = log();
  const std::size_t at = l.find(kRefusal) + kRefusal.size();
  int state = 0;
  int used = 0;
  ASSERT_EQ(std::sscanf(l.c_str() + at, "%d%n", &state, &used), 1);
  EXPECT_NE(state, 0);
  EXPECT_EQ(l.substr(at + static_cast<std::size_t>(used), 29), " for downloading\n Kinematics ");
  EXPECT_FALSE(x_.window("^Error$").empty()) << context();

  const std::size_t before_stop = states().size();
  x_.click(tavix::testing::screen::kStopButtonX, tavix::testing::screen::kStopButtonY);
  EXPECT_TRUE(tavix::testing::wait_run_state([&] { return states(); }, kStopped, before_stop))
      << tavix::testing::states_text(states()) << "\n" << context();
  const std::array<float, 3> pose = pose_and_end();
  if (HasFatalFailure()) return;
  const std::array<float, 3> expected = forward_at_zero(heldane(1.1f));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(pose[i], expected[i], 1e-4f) << i;
  EXPECT_EQ(stored_height(), 1.1f);
}

// A Cartesian move imported after a new record was applied is worked out
// into axis positions by the record applied: an orthogonal rig whose camera
// height is typed on the Kinematics Setup page and applied (and saved), then
// File, CGI Import... of the camera's and target's points in the running
// program; the saved job's axes put the camera on the file's points through
// the applied record's forward kinematics, half a metre from where the
// record read at start-up would have put it.
class WindowKinematicsImport : public WindowKinematics {
 protected:
  // The orthogonal rig with the camera `camera_height` above the lift.
  static Rigdata ortho(float camera_height) {
    Rigdata r = tavix::testing::orthogonal_rig();
    r.set_f32(rig::kCameraHeightAt0, camera_height);
    return r;
  }
  // The demo home with tracking on and the orthogonal rig; the job read at
  // start-up carries that rig and makes its five axes target-tracking axes.
  void prepare() {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n", true));
    prepared_ = true;
    ASSERT_EQ(storage::write_kine_dbf(configs(), ortho(0.0f)), 1);
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    im.jobflags.flags[0] = 1;  // tracking by target points
    tavix::testing::make_orthogonal_job(im, ortho(0.0f));
    tavix::testing::write_job_image(job, im, "Wed Dec 16 09:47:34 2026\n");
  }
  static constexpr float kRadPerDeg = tavix::testing::ortho::kRadPerDeg;
};

TEST_F(WindowKinematicsImport, ACartesianImportAfterApplyTakesTheAppliedRecord) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  // Where the camera and its target are at frames 0, 50 and 100.
  struct Point {
    float x, y, z;
  };
  constexpr Point kCamera[3] = {{0.0f, -1.0f, 1.2f}, {1.0f, 0.0f, 1.5f}, {2.0f, 1.0f, 1.2f}};
  constexpr Point kTarget[3] = {{5.0f, 0.0f, 1.0f}, {5.0f, 0.6f, 1.1f}, {5.0f, 1.2f, 1.2f}};
  const auto file = home_ / "camera.xyz";
  {
    std::string text = "DATA_TYPE CARTS_RAW ZOLT_COORDS IN_METRES\nPOINTS 3 SPEED 25\nFrame XV YV ZV XT YT ZT\n";
    char row[200];
    for (int k = 0; k < 3; ++k) {
      const Point& c = kCamera[k];
      const Point& t = kTarget[k];
      std::snprintf(row, sizeof row, "%d %.6f %.6f %.6f %.6f %.6f %.6f\n", 50 * k, c.x, c.y, c.z, t.x, t.y, t.z);
      text += row;
    }
    tavix::testing::write_file(file, text);
  }
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  EXPECT_EQ(log().find("to the controller failed"), std::string::npos) << context();

  // The camera height typed, applied and saved.
  ASSERT_NO_FATAL_FAILURE(type_height("0.5", 3));
  tavix::testing::grab_for_review(x_.display(), "kinematics-import-typed.png");
  click_button(2);
  tavix::testing::grab_for_review(x_.display(), "kinematics-import-applied.png");
  click_button(1);
  ASSERT_TRUE(wait_until([&] { return stored_height() == 0.5f; }, seconds(30))) << stored_height() << "\n" << context();

  // File, CGI Import...: the file's name typed into the dialog's file field
  // (the second row, after the Browse button), then Import (the first top
  // button), pressed until the import has run.
  x_.focus(main_);
  x_.key("alt+f");
  x_.key("i");
  const std::string dialog = x_.window("^CGI Data Import$", {}, seconds(30));
  ASSERT_FALSE(dialog.empty()) << context();
  const Geometry g = geometry(dialog);
  int rh = 0;
  for (int r = 14; r < 200 && rh == 0; ++r) {
    const int base = static_cast<int>(27.5 * r);
    if (g.height == base || g.height == base + r) rh = r;
  }
  ASSERT_GT(rh, 0) << g.height;
  x_.click(g.x + rh / 2 + 6 * rh + (g.width - rh - 6 * rh) / 2, g.y + rh / 4 + rh + rh / 4 + rh / 2);
  x_.key("ctrl+a");
  x_.type(file.string());
  x_.key("Return");
  ASSERT_TRUE(wait_until(
      [&] {
        x_.click(g.x + (g.width - 18 * rh) / 6 + 3 * rh, g.y + rh / 4 + rh / 2);
        return log().find("Now do the reverse kinematics on the imported move") != std::string::npos;
      },
      seconds(60)))
      << context();

  // File, "Save As...": the move as the program now holds it.
  x_.focus(main_);
  x_.key("alt+f");
  x_.key("s");
  x_.key("s");
  x_.key("Return");
  const std::string save = x_.window("^Save Job As$");
  ASSERT_FALSE(save.empty()) << context();
  x_.focus(save);
  x_.type("imported.job");
  x_.key("Return");
  const auto saved = home_ / "jobs" / "imported.job";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved); }, seconds(20))) << context();
  const auto job = tavix::testing::read_saved_job(saved);
  ASSERT_EQ(job.lines.size(), 3u) << context();

  root::reset_kinematic_models();
  root::install_kinematic_models();
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(::testing::Message() << "waypoint " << k);
    std::array<float, 32> axes{};
    for (std::size_t a = 0; a < 5; ++a) axes[a] = job.lines[k].pos[a] * (a >= 3 ? kRadPerDeg : 1.0f);
    Lensdata lens{};
    root::CartPose applied{}, at_start{};
    Rigdata now = ortho(0.5f), before = ortho(0.0f);
    ASSERT_EQ(root::fwdkine(axes, 4.0f, 0.0f, applied, now, lens), 0);
    ASSERT_EQ(root::fwdkine(axes, 4.0f, 0.0f, at_start, before, lens), 0);
    EXPECT_NEAR(applied[0], kCamera[k].x, 1e-4f);
    EXPECT_NEAR(applied[1], kCamera[k].y, 1e-4f);
    EXPECT_NEAR(applied[2], kCamera[k].z, 1e-4f);
    EXPECT_NEAR(applied[2] - at_start[2], 0.5f, 1e-4f);
    // The head aims at the target.
    const double dx = kTarget[k].x - kCamera[k].x, dy = kTarget[k].y - kCamera[k].y, dz = kTarget[k].z - kCamera[k].z;
    EXPECT_NEAR(axes[3], std::atan2(dy, dx), 1e-4);
    EXPECT_NEAR(axes[4], std::atan2(dz, std::hypot(dx, dy)), 1e-4);
  }
  root::reset_kinematic_models();
}

}  // namespace
}  // namespace tavix
