// The rig's kinematic model in the real operator program against a real
// Keldrun: the model the settings name ("KineModel") and its KINE.DBF record
// reach the controller at start-up, and the controller's Cartesian pose
// follows the record's camera height. The pose is asked of the Keldrun from
// outside once the program is gone.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/host_packet.h"
#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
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
  // Starts the program on a Keldrun with the record of `camera_height`,
  // ends the program, and asks the Keldrun for its pose from the axes.
  std::array<float, 3> pose_after_start(float camera_height) {
    std::array<float, 3> pose{};
    [&] {
      ASSERT_NO_FATAL_FAILURE(prepare_home("*TargetTracking: TRUE\n*KineModel: tosk\n"));
      ASSERT_EQ(storage::write_kine_dbf(home_ / "configs", heldane(camera_height)), 1);
      // The log of an earlier start is not this one's.
      std::error_code ec;
      std::filesystem::remove(home_ / "TavixOut.txt", ec);
      ASSERT_NO_FATAL_FAILURE(start(Road::KeldrunProcess));
      EXPECT_EQ(log().find("Reading in the kineparams failed"), std::string::npos) << log();
      EXPECT_EQ(log().find("No/illegal kinematics model"), std::string::npos) << log();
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
      // Ended as the program would have ended it.
      EXPECT_TRUE(host->request_exit());
      EXPECT_TRUE(wait_until([&] { return tavix::testing::keldrun_pid(mailboxes()) == 0; }, seconds(30)));
    }();
    return pose;
  }
};

TEST_F(WindowKinematics, TheStartUpRecordGovernsAKeldrunsPose) {
  const std::array<float, 3> low = pose_after_start(1.1f);
  if (HasFatalFailure()) return;
  const std::array<float, 3> high = pose_after_start(1.6f);
  if (HasFatalFailure()) return;
  // The arm's end ahead of the track: the pivot offset and the arm.
  EXPECT_NEAR(low[0], 0.4f + 2.5f, 0.2f);
  EXPECT_NEAR(high[0], low[0], 1e-4f);
  EXPECT_NEAR(high[1], low[1], 1e-4f);
  EXPECT_NEAR(high[2] - low[2], 0.5f, 1e-4f);
}

}  // namespace
}  // namespace tavix
