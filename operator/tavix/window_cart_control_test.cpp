// Cartesian control through the real operator program, on both controller
// roads: the operator chooses a Cartesian mode from the side menu's cart
// list and jogs with the keyboard; the controller's inverse kinematics turn
// the camera's motion into axis motion. The rig is an orthogonal one
// (track, lift and lateral carry the camera under a pan/tilt head), its
// five axes Target Tracking axes on the demo's dummy axes. Checked from
// outside: the program's log and the rig's positions stored into a waypoint
// and saved.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/orthogonal_rig_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace screen = tavix::testing::screen;
using tavix::testing::count_of;
using tavix::testing::read_file;
using tavix::testing::Road;
using std::chrono::seconds;

// The axes: track (x), lift (z), lateral (y), pan, tilt.
enum : int { kX = 0, kZ = 1, kY = 2, kPan = 3, kTilt = 4 };
constexpr float kRadPerDeg = 0.0174533f;

// The side menu: its "Control Menu" button, and on that panel the cart list.
constexpr int kSideButtonX = 1199, kSideButtonY = 36;
constexpr int kCartListX = 1199, kCartListY = 311;
// " Locked View" in the cart list (after " Carts Off", " Cart World",
// " Locked World", " Carts View").
constexpr int kLockedView = 4;

tavix::Rigdata ortho_rig() {
  tavix::Rigdata r = tavix::testing::orthogonal_rig();
  r.set_i32(139, -1);
  return r;
}

class WindowCartControl : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  // The demo home with tracking on and the orthogonal rig; the job read at
  // start-up carries the rig and the five axes' records (metres and
  // degrees, a micrometre or microradian a count).
  void SetUp() override {
    tavix::jobs::reset_job_state();
    tavix::engine::reset_move_state();
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: ORTHOGONAL\n", true));
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", ortho_rig()), 1);
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    tavix::jobs::JobImage im;
    ASSERT_NO_FATAL_FAILURE(tavix::testing::read_job_image(job, im));
    // The demo job carries the fresh settings' Cartesian records.
    for (int n = 0; n < 9; ++n) {
      ASSERT_GT(im.carts_records[static_cast<std::size_t>(n)].hhb_velocity, 0.0f) << "Cartesian record " << n;
    }
    tavix::testing::make_orthogonal_job(im, ortho_rig());
    tavix::testing::write_job_image(job, im, "Wed Dec 16 11:40:00 2026\n");
  }

  bool logged(const std::string& text, std::size_t before, seconds limit = seconds(20)) const {
    return tavix::testing::wait_until([&] { return count_of(log(), text) > before; }, limit);
  }
  int readout_y() const { return screen::cell_y(0) - 52; }
  // The keyboard to a control that takes no text: the last axis's readout.
  void keyboard_to_readout() { x_.click(screen::cell_x(tavix::demo::kDemoAxes - 1), readout_y(), 2); }

  tavix::testing::SavedJob temp_saved() {
    const auto temp = home_ / "jobs" / "temp.job";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    x_.focus(main_);
    constexpr int kTempSaveX = 862, kMenuY = 11;
    x_.click(kTempSaveX, kMenuY);
    tavix::testing::SavedJob job;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          job = tavix::testing::read_saved_job(temp);
          return !job.lines.empty();
        },
        seconds(20)))
        << context();
    return job;
  }
  // Where the rig stands (metres and degrees), by the mouse alone.
  std::vector<float> stored_positions() {
    x_.click(screen::kPosnsX, screen::cell_y(0), 3, "shift");
    const tavix::testing::SavedJob job = temp_saved();
    return job.lines.empty() ? std::vector<float>{} : job.lines.front().pos;
  }
  // Where the rig comes to rest; empty when it never rests.
  std::vector<float> rest_positions() {
    std::vector<float> last = stored_positions();
    for (int k = 0; k < 10; ++k) {
      std::vector<float> now = stored_positions();
      if (now == last && !now.empty()) return now;
      last = std::move(now);
    }
    return {};
  }
  // Holds `key` (jogging `axis`) for two seconds, as an operator does; the
  // jog runs from the press to the release (anything that reads the rig's
  // positions through the menu bar would take the keyboard and stop it).
  void hold(const std::string& key, int axis) {
    const std::string up = "Jog axis " + std::to_string(axis) + " code 1";
    const std::string stop = "Jog axis " + std::to_string(axis) + " code 0";
    keyboard_to_readout();
    const std::size_t n_up = count_of(log(), up), n_stop = count_of(log(), stop);
    x_.xdo("keydown " + key + " sleep 2 keyup " + key);
    ASSERT_TRUE(logged(up, n_up)) << context();
    ASSERT_TRUE(logged(stop, n_stop)) << context();
  }
  // The cart list of the side menu's control panel: `index` chosen.
  void choose_cart_mode(int index) {
    x_.focus(main_);
    x_.click(kSideButtonX, kSideButtonY);
    x_.click(kCartListX, kCartListY);
    for (int k = 0; k < index; ++k) x_.key("Down");
    x_.key("Return");
  }
  void grab(const std::string& name) { tavix::testing::grab_for_review(x_.display(), name); }
};

// " Locked View": the track's key drives the camera along its line of
// sight, so the track, the lateral and the lift move together in the ratio
// of the head's aim, and the head keeps its aim. Released, the rig comes to
// rest; held while a menu takes the keyboard, it stops too.
TEST_P(WindowCartControl, InLockedViewTheTrackKeyMovesTheCameraAlongItsSight) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), home_ / "console.txt"));
  grab("started.png");
  // The head turned away from the track first (its own key, no Cartesian
  // control yet), so that the sight is not along an axis.
  ASSERT_NO_FATAL_FAILURE(hold("f", kPan));
  const std::vector<float> aimed = rest_positions();
  ASSERT_EQ(aimed.size(), static_cast<std::size_t>(tavix::demo::kDemoAxes)) << context();
  ASSERT_GT(aimed[kPan], 3.0f) << context();
  ASSERT_LT(aimed[kPan], 80.0f) << context();

  const std::size_t n_mode = count_of(log(), "Setting Cart control to 0 or maybe 4");
  choose_cart_mode(kLockedView);
  grab("locked_view.png");
  ASSERT_TRUE(logged("Setting Cart control to 0 or maybe 4", n_mode)) << context();
  EXPECT_EQ(log().find("Error selecting Cart Control"), std::string::npos) << context();

  ASSERT_NO_FATAL_FAILURE(hold("a", kX));
  const std::vector<float> moved = rest_positions();
  grab("after_jog.png");
  ASSERT_EQ(moved.size(), aimed.size()) << "at rest once let go\n" << context();
  const double dx = moved[kX] - aimed[kX], dy = moved[kY] - aimed[kY], dz = moved[kZ] - aimed[kZ];
  const double travel = std::sqrt(dx * dx + dy * dy + dz * dz);
  ASSERT_GT(travel, 0.01) << "the camera moved\n" << context() << read_file(home_ / "console.txt");
  // Along the line of sight: the head's aim, as the pan and tilt read.
  const double p = aimed[kPan] * kRadPerDeg, t = aimed[kTilt] * kRadPerDeg;
  EXPECT_NEAR(dx / travel, std::cos(t) * std::cos(p), 1e-3) << context();
  EXPECT_NEAR(dy / travel, std::cos(t) * std::sin(p), 1e-3);
  EXPECT_NEAR(dz / travel, std::sin(t), 1e-3);
  EXPECT_NEAR(moved[kPan], aimed[kPan], 1e-3) << "the head keeps its aim";
  EXPECT_NEAR(moved[kTilt], aimed[kTilt], 1e-3);

  // Held while the Goto menu takes the keyboard: the camera stops with the
  // key still down.
  keyboard_to_readout();
  const std::string up0 = "Jog axis 0 code 1", stop0 = "Jog axis 0 code 0";
  const std::size_t n_up = count_of(log(), up0), n_stop = count_of(log(), stop0);
  x_.xdo("keydown a");
  ASSERT_TRUE(logged(up0, n_up)) << context();
  x_.key("alt+g");
  ASSERT_TRUE(logged(stop0, n_stop)) << context();
  x_.key("Escape");
  const std::vector<float> still = rest_positions();
  x_.xdo("keyup a");
  ASSERT_FALSE(still.empty()) << "at rest with the key still down\n" << context();
  EXPECT_GE(still[kX], moved[kX]) << context();
  EXPECT_EQ(log().find("cannot reach the pose"), std::string::npos) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowCartControl, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
