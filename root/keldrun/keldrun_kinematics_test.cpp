// The rig models inside a real Keldrun: an arm rig, its lens and dummy axes
// downloaded, the Cartesian state set up from the axes, and the pose read
// back as the operator program reads it.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/axisdata.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/lensdata.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::root {
namespace {

constexpr int kAxes = 8;

class KeldrunKinematics : public tavix::testing::KeldrunProcessTest {
 protected:
  // A controller with eight dummy axes, all at 0, and a model-1 rig and its
  // lens downloaded; `engage` starts its tick.
  void start(bool engage, int axes = kAxes) {
    ASSERT_NO_FATAL_FAILURE(start_controller(engage, axes));
    // Model 1: track, lift, rotate, extend, pan, tilt, roll on axes 0..6; no
    // outer arm, the head held at 10 degrees above the arm.
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kModel, 1);
    const std::size_t roles[] = {rig::kAxisTrack, rig::kAxisLift, rig::kAxisRotate, rig::kAxisExtend,
                                 rig::kAxisPan,   rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t k = 0; k < std::size(roles); ++k) rig.set_i32(roles[k], static_cast<std::int32_t>(k));
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(kword::kArmLengthAtZero, 2.5f);
    rig.set_f32(rig::kLiftPivotOffset, 0.4f);
    rig.set_f32(rig::kCameraHeightAt0, 1.1f);
    rig.set_f32(rig::kHeadAngle, 10.0f);
    rig.set_i32(rig::kRollMode, 3);
    lens.x_nodal_offset = 0.12f;
    ASSERT_NO_FATAL_FAILURE(download_rig_and_lens());
  }
  void start_controller(bool engage, int axes = kAxes) {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
    const std::int32_t count = axes;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &count, sizeof count).status, E_OK);
    for (int a = 0; a < axes; ++a) {
      Axisdata d{};
      d.type = 1;
      d.display_scale = 0.001f;
      d.internal_scale = 0.001f;
      d.max_velocity = 50.0f;
      d.pipe = 2;  // dummy: no board
      d.lookup_controller.fill(blank_float());
      d.lookup_axis.fill(blank_float());
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      ASSERT_TRUE(encode_axisdata(d, bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    if (engage) {
      const float tick_ms = 20.0f;
      ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
    }
  }
  void download_rig_and_lens() {
    std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
    ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
    ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
    std::vector<std::uint8_t> lens_bytes(Lensdata::kSize);
    ASSERT_TRUE(encode_lensdata(lens, lens_bytes));
    ASSERT_EQ(ask(CMD_SET_LENS_DATA, 0xE0, lens_bytes.data(), lens_bytes.size()).status, E_OK) << proc->console();
  }
  // The test's own forward model of the axes at `positions`.
  CartPose pose_at(const std::vector<float>& positions, float focus_distance) {
    reset_kinematic_models();
    install_kinematic_models();
    CartPose want{};
    Rigdata r = rig;
    EXPECT_EQ(fwdkine(positions, focus_distance, 0.0f, want, r, lens), 0);
    reset_kinematic_models();
    return want;
  }
  CartPose pose_at_zero(float focus_distance) { return pose_at(std::vector<float>(kAxes, 0.0f), focus_distance); }
  static float cart_value(const HostReply& r, std::size_t k) {
    return std::bit_cast<float>(load_u32le(r.value + 4 * k));
  }

  Rigdata rig{};
  Lensdata lens{};
};

TEST_F(KeldrunKinematics, ArmRigPoseOfTheAxesComesBackFromTheController) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40, nullptr, 0).status, E_OK) << proc->console();
  const HostReply r = ask(CMD_GET_CART_VALUES, 0, nullptr, 0);
  ASSERT_EQ(r.status, E_OK) << proc->console();
  ASSERT_GE(r.value_size, 12u * 4u);  // the Cartesian values lead the block

  // The test's own forward model of the same axes (all at 0 counts), focus
  // distance 2.0, no horizon.
  const CartPose want = pose_at_zero(2.0f);
  EXPECT_NEAR(want[0], 0.4f + 2.5f * std::cos(0.0f) + 0.12f * std::cos(10.0f * 3.14159265f / 180.0f), 1e-5);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_NEAR(cart_value(r, k), want[k], 1e-5) << "Cartesian value " << k;
  }
}

// Standing still with the readout asked for, the controller's tick keeps the
// Cartesian values at the rig's pose (focus distance 4 m without a focus
// axis), with no Cartesian set-up asked for.
TEST_F(KeldrunKinematics, IdleReadoutKeepsTheCartesianValuesAtThePose) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  Movedata m{};
  m.set_i32(288, 1);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  const CartPose want = pose_at_zero(4.0f);
  HostReply r;
  bool matched = false;
  // Each tick refreshes the values; the first ticks after the download may
  // still show the empty table.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!matched && std::chrono::steady_clock::now() < deadline) {
    r = ask(CMD_GET_CART_VALUES, 0, nullptr, 0);
    ASSERT_EQ(r.status, E_OK) << proc->console();
    matched = std::fabs(cart_value(r, 3) - want[3]) < 1e-5f;
  }
  ASSERT_TRUE(matched) << proc->console();
  for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(cart_value(r, k), want[k], 1e-5) << "Cartesian value " << k;
}

// The head, table, motion-base, several-head, robot and spin rigs inside
// the controller: their rigs downloaded in
// turn over axes moved away from 0, the Cartesian set-up gives the test's own
// forward pose of the same axes.
TEST_F(KeldrunKinematics, HeadTableBaseAndSpinRigPosesComeBackFromTheController) {
  ASSERT_NO_FATAL_FAILURE(start_controller(true));
  // Track 0, lift 1, rotate 2, outer arm or E/W 3, lateral or N/S 4, pan 5,
  // tilt 6, roll 7; each position as the axis holds it, in whole counts.
  const std::vector<float> wanted{0.4f, 0.3f, 0.2f, 0.1f, 0.25f, 0.5f, -0.2f, 0.1f};
  std::vector<float> held(kAxes);
  for (int a = 0; a < kAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    ASSERT_EQ(ask(CMD_SET_AXIS_POSITION, static_cast<std::uint8_t>(0x80 | a), &wanted[i], 4).status, E_OK)
        << proc->console();
    // A position set is taken at its nearest count (0.3 is 299.99... counts in a float).
    held[i] = static_cast<float>(std::round(static_cast<double>(wanted[i]) / static_cast<double>(0.001f))) * 0.001f;
  }
  struct Rig {
    const char* name;
    int model;
    std::vector<std::pair<std::size_t, int>> roles;
    std::size_t written = 12;  // Cartesian values the model fills
  };
  const std::vector<Rig> rigs{
      {"pan/tilt head", 4, {{rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}}},
      {"offset head",
       5,
       {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6},
        {rig::kAxisRoll, 7}},
       9},
      {"overhead rig",
       6,
       {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisOuterArm, 3},
        {rig::kAxisLateral, 4}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}}},
      {"animation table", 7, {{rig::kAxisTrack, 0}, {rig::kAxisRotate, 2}, {rig::kAxisEastWest, 3},
                              {rig::kAxisNorthSouth, 4}}, 6},
      // The motion base reports its home pose whatever its struts hold.
      {"motion base", 10, {{rig::kAxisStrut1, 0}, {rig::kAxisStrut1 + 1, 1}, {rig::kAxisStrut1 + 2, 2},
                           {rig::kAxisStrut1 + 3, 3}, {rig::kAxisStrut1 + 4, 4}, {rig::kAxisStrut1 + 5, 5}}},
      // Several heads: the master (head 1) pans on axis 5 and tilts on 6,
      // the subject's height on axis 1.
      {"several heads", 9, {{175, 5}, {183, 6}, {rig::kMultiHeightAxis, 1}}, 9},
      {"industrial robot",
       11,
       {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisOuterArm, 3}, {rig::kAxisPan, 5},
        {rig::kAxisTilt, 6}, {rig::kAxisRoll, 7}}},
      {"spin rig",
       12,
       {{rig::kAxisTrack, 0}, {rig::kAxisLift, 1}, {rig::kAxisRotate, 2}, {rig::kAxisPan, 5}, {rig::kAxisTilt, 6},
        {rig::kAxisRoll, 7}},
       9},
  };
  for (const Rig& r : rigs) {
    SCOPED_TRACE(r.name);
    rig = Rigdata{};
    for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisNorthSouth; ++slot) rig.set_i32(slot, -1);
    rig.set_i32(rig::kAxisMMPan, -1);
    rig.set_i32(rig::kModel, r.model);
    for (std::size_t w = 174; w < 206; ++w) rig.set_i32(w, -1);  // no head or lens-table axes
    for (auto [role, axis] : r.roles) rig.set_i32(role, axis);
    rig.set_i32(rig::kLiftType, 3);
    rig.set_f32(kword::kArmLengthAtZero, 2.0f);
    rig.set_f32(rig::kLiftPivotOffset, 0.3f);
    rig.set_f32(rig::kCameraHeightAt0, 1.1f);
    rig.set_f32(rig::kPanToTiltOffset, 0.15f);
    rig.set_f32(rig::kOuterArmLength, 0.5f);
    rig.set_f32(148, 1.4f);  // the motion base's top height at zero
    rig.set_f32(156, 0.1f);  // its camera's offset from the top's centre
    rig.set_f32(154, 0.3f);  // the spin rig's base mount
    rig.set_i32(rig::kMasterHead, 1);
    rig.set_f32(225, 2.0f);  // the master's position
    rig.set_f32(226, -1.0f);
    rig.set_f32(227, 8.0f);
    rig.set_f32(14, 15.0f);  // and pan offset, degrees
    rig.set_f32(kword::kArm1Length, 1.0f);  // the robot's arms
    rig.set_f32(kword::kArm2Length, 0.9f);
    rig.set_f32(kword::kArm2Offset, 0.1f);
    lens = Lensdata{};
    lens.x_nodal_offset = 0.12f;
    lens.table_offset = 0.25f;
    ASSERT_NO_FATAL_FAILURE(download_rig_and_lens());
    const CartPose want = pose_at(held, 2.0f);
    // The axes take their new positions on the next ticks.
    HostReply got;
    bool matched = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!matched && std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40, nullptr, 0).status, E_OK) << proc->console();
      got = ask(CMD_GET_CART_VALUES, 0, nullptr, 0);
      ASSERT_EQ(got.status, E_OK) << proc->console();
      matched = std::fabs(cart_value(got, 0) - want[0]) < 1e-5f && std::fabs(cart_value(got, 2) - want[2]) < 1e-5f;
    }
    ASSERT_TRUE(matched) << proc->console();
    for (std::size_t k = 0; k < r.written; ++k) {
      EXPECT_NEAR(cart_value(got, k), want[k], 1e-5) << "Cartesian value " << k;
    }
  }
}

// The lens readout of a zoom axis in field-size mode: across the camera's
// aperture width while nothing else holds the field, and the field size the
// go-to fixed once XYZ control is on.
TEST_F(KeldrunKinematics, FieldSizeReadoutTakesTheCameraGateAndTheGoToFieldUnderXyzControl) {
  ASSERT_NO_FATAL_FAILURE(start(true, 10));
  std::vector<std::uint8_t> bytes(Axisdata::kSize);
  auto lens_axis = [&](int axis, std::int32_t type, std::int16_t mode, float at) {
    Axisdata d{};
    d.type = type;
    d.control_mode = mode;
    d.display_scale = d.internal_scale = 0.001f;
    d.max_velocity = 50.0f;
    d.pipe = 2;
    d.lookup_controller.fill(blank_float());
    d.lookup_axis.fill(blank_float());
    ASSERT_TRUE(encode_axisdata(d, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | axis), bytes.data(), bytes.size()).status,
              E_OK);
    ASSERT_EQ(ask(CMD_SET_AXIS_POSITION, static_cast<std::uint8_t>(0x80 | axis), &at, 4).status, E_OK);
  };
  ASSERT_NO_FATAL_FAILURE(lens_axis(8, 32, 0, 0.0f));   // focus at infinity: 1000 m
  ASSERT_NO_FATAL_FAILURE(lens_axis(9, 64, 4, 0.05f));  // zoom, field-size kind; 50 mm without a table
  const std::int16_t computer_focus = 1 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &computer_focus, sizeof computer_focus).status, E_OK);
  auto field = [&] {
    const HostReply r = ask(CMD_GET_CART_VALUES, 0, nullptr, 0);
    EXPECT_EQ(r.status, E_OK);
    return cart_value(r, 24 + 1);
  };
  // A camera without an aperture: one inch.
  ASSERT_TRUE(::tavix::testing::wait_until([&] { return std::fabs(field() - 50800.0f) < 1.0f; },
                                           std::chrono::seconds(20)))
      << field() << proc->console();
  std::vector<std::uint8_t> camera(844, 0);
  const float aperture = 0.035f;
  std::memcpy(camera.data() + 144, &aperture, 4);
  ASSERT_EQ(ask(CMD_SET_CAMERA_DATA, 0xE0, camera.data(), camera.size()).status, E_OK);
  EXPECT_NEAR(field(), 1000.0f * 0.035f / 0.05f * 100.0f, 1.0f);

  // The go-to keeps the field at 20 m at most: 20 x 0.035 / 0.05.
  const std::int16_t field_zoom = 23 << 8 | 4;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &field_zoom, sizeof field_zoom).status, E_OK) << proc->console();
  const std::int16_t xyz = 21 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &xyz, sizeof xyz).status, E_OK) << proc->console();
  // XYZ control becomes active when the go-to its flag started has ended.
  float got = 0.0f;
  EXPECT_TRUE(::tavix::testing::wait_until([&] { return std::fabs((got = field()) - 14.0f) < 1e-3f; },
                                           std::chrono::seconds(30)))
      << got << proc->console();
}

}  // namespace
}  // namespace tavix::root
