// The rig's kinematic model in the real operator program against a real
// Keldrun: the model the settings name ("KineModel") and its KINE.DBF record
// reach the controller at start-up, and the controller's Cartesian pose
// follows the record's camera height, typed on the Kinematics Setup page with
// real keys, applied and saved. The pose is asked of the Keldrun from outside
// once the program is gone.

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
#include "operator/tavix/x_session_test_support.h"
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
      std::vector<std::uint8_t> frame;
      ASSERT_TRUE(host->request({tavix::CMD_INIT_XYZ, 0x40}, nullptr, 0, frame));
      auto init = tavix::parse_host_reply(frame.data(), frame.size());
      ASSERT_TRUE(init.has_value());
      ASSERT_EQ(init->status, 0);
      ASSERT_TRUE(host->request({tavix::CMD_GET_CART_VALUES, 0x40}, nullptr, 0, frame));
      auto carts = tavix::parse_host_reply(frame.data(), frame.size());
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

  bool prepared_ = false;
};

// The record KINE.DBF holds at start-up reaches the controller; a camera
// height typed on the Kinematics Setup page and applied moves the
// controller's pose by the change; Save keeps it for the next start.
TEST_F(WindowKinematics, TheRecordInForceGovernsAKeldrunsPoseAndTheTypedHeightIsKept) {
  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(1.1f));
  const std::array<float, 3> low = pose_and_end();
  if (HasFatalFailure()) return;
  // The arm's end ahead of the track: the pivot offset and the arm.
  EXPECT_NEAR(low[0], 0.4f + 2.5f, 0.2f);

  // Ctrl+K: the page; the height's field found from the page's rows (the
  // model's rows follow its count and the "Rig Type" line).
  ASSERT_NO_FATAL_FAILURE(start_on_keldrun(std::nullopt));
  x_.focus(main_);
  x_.key("ctrl+k");
  const std::string page = x_.window("^Kinematics Setup$");
  ASSERT_FALSE(page.empty()) << context();
  const auto rows = storage::kine_descriptors(1);
  std::size_t index = 0;
  while (index < rows.size() && std::string_view(rows[index].label) != "Camera Height At 0") ++index;
  ASSERT_LT(index, rows.size());
  const Geometry g = geometry(page);
  const int shown = std::min(static_cast<int>(rows.size()), 25);
  const int row = g.height / (shown + 6);
  ASSERT_GE(row, 14) << g.height;
  const int pane_top = 14 + 2 * row;
  const int field_x = 4 + (g.width * 8 / 10) * 8 / 10;
  const int field_y = pane_top + 2 + static_cast<int>(index + 1) * row + row / 2;
  x_.click(g.x + field_x, g.y + field_y);
  x_.key("End");
  for (int i = 0; i < 12; ++i) x_.key("BackSpace");
  x_.type("1.6");
  x_.key("Return");
  // Apply, then Save: the second and first of four buttons across the top.
  const int button = (g.width - 40) / 4;
  const int margin = (g.width - 4 * button) / 8;
  const auto button_x = [&](int column) { return margin + (button + 2 * margin) * (column - 1) + button / 2; };
  x_.click(g.x + button_x(2), g.y + 8 + row + row / 2);
  x_.click(g.x + button_x(1), g.y + 8 + row + row / 2);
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

}  // namespace
}  // namespace tavix
