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
#include <cstring>
#include <vector>

#include "common/host_packet.h"
#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/keldrun/host_client.h"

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
    [&] {
      ASSERT_GT(tavix::testing::keldrun_pid(mailboxes()), 0);
      ::kill(x_.program(), SIGKILL);
      ASSERT_TRUE(wait_until([&] { return x_.program_ended(); }, seconds(20)));
      std::string error;
      auto host = tavix::root::KeldrunProcess::attach(mailboxes().string(), 10000, error);
      ASSERT_TRUE(host) << error;
      // The killed program may have left the rest of a reply behind, or have
      // a request still in hand whose reply comes first: each answer is the
      // one whose command is the request's.
      (void)host->drop_stray_replies();
      std::vector<std::uint8_t> frame;
      auto ask = [&](std::uint8_t command) -> std::optional<tavix::HostReply> {
        if (!host->request({command, 0x40}, nullptr, 0, frame)) return std::nullopt;
        for (int stray = 0; stray < 4; ++stray) {
          auto reply = tavix::parse_host_reply(frame.data(), frame.size());
          if (reply && reply->command == command) return reply;
          if (!host->read_reply(frame)) break;
        }
        return std::nullopt;
      };
      auto init = ask(tavix::CMD_INIT_XYZ);
      ASSERT_TRUE(init.has_value());
      ASSERT_EQ(init->status, 0);
      auto carts = ask(tavix::CMD_GET_CART_VALUES);
      ASSERT_TRUE(carts.has_value());
      ASSERT_EQ(carts->status, 0);
      ASSERT_GE(carts->value_size, sizeof pose);
      std::memcpy(pose.data(), carts->value, sizeof pose);
      EXPECT_TRUE(host->request_exit());
      EXPECT_TRUE(wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; }, seconds(30)));
    }();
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
  void type_height(const std::string& text) {
    x_.focus(main_);
    x_.key("ctrl+k");
    page_ = x_.window("^Kinematics Setup$");
    ASSERT_FALSE(page_.empty()) << context();
    const auto rows = storage::kine_descriptors(1);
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
    const int field_y = pane_top + 2 + static_cast<int>(index + 1) * row_ + row_ / 2;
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

}  // namespace
}  // namespace tavix
