#pragma once
// What the tests of a Keldrun process driving a six-joint robot share, for
// either robot: the process, its requests, the robot rig (six joint axes
// with no board channel, no safety slot, the robot rig record), the robot's
// selection at a 20 ms tick, and a shot loaded, made ready and gone to its
// start.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/param_kind.h"
#include "common/rigdata.h"
#include "root/core/testing/core_run_test_support.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace tavix::root {

class KeldrunRobotTest : public ::testing::Test {
 protected:
  static constexpr int kRobotJoints = 6;

  // A new controller process (the last one ended first), started with `args`.
  void start_process(const std::vector<std::string>& args = {}) {
    proc_.reset();
    std::string error;
    proc_ = KeldrunProcess::start(KELDRUN_PATH, (tmp_.path() / ("rtk" + std::to_string(++starts_))).string(), error,
                                  args);
    ASSERT_TRUE(proc_) << error;
    ASSERT_TRUE(proc_->connect(10000, error)) << error;
  }
  HostReply ask(std::uint8_t cmd, std::uint8_t param, const void* data = nullptr, std::size_t n = 0) {
    return ask_keldrun(*proc_, frame_, cmd, param, data, n, ReplyCheck::kAny);
  }
  std::int16_t run_op(std::int16_t op) { return ask(CMD_COMMAND_ROOT, 0x40, &op, sizeof op).status; }
  int state() {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    return r.value_size >= 4 ? static_cast<int>(std::bit_cast<float>(load_u32le(r.value))) : -1;
  }
  bool wait_for(const std::function<bool()>& done, int seconds = 30) {
    return ::tavix::testing::wait_until(done, std::chrono::seconds(seconds), std::chrono::milliseconds(5));
  }
  // Axis a's demand in thousandths of a unit.
  std::int32_t demand(std::int16_t a) {
    const HostReply r = ask(CMD_GET_AXIS_POSITION, 0x40, &a, sizeof a);
    return r.value_size >= 4 ? static_cast<std::int32_t>(std::lround(std::bit_cast<float>(load_u32le(r.value)) / 0.001))
                             : INT32_MIN;
  }

  // The system started on six joint axes (no board channel: the robot is
  // their drive), no safety board watching them, and the robot rig record
  // (model 11) naming them.
  void set_up_joint_rig() {
    const std::int32_t axes = kRobotJoints;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
    for (int a = 0; a < kRobotJoints; ++a) {
      Axisdata r = testing::run_axis();
      r.pipe = 0;  // a robot joint: no board channel, the robot is its drive
      r.board = 0;
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      ASSERT_TRUE(encode_axisdata(r, bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    // No safety board watches these axes.
    for (int slot = 0; slot < 4; ++slot) {
      const float none = -1.0f;
      ASSERT_EQ(ask(CMD_SET_SAFETY_PARAM, static_cast<std::uint8_t>(0x80 | slot), &none, sizeof none).status, E_OK);
    }
    Rigdata rig{};
    for (std::size_t w = 1; w <= 12; ++w) rig.set_i32(w, -1);
    rig.set_i32(rig::kModel, 11);
    const std::array<std::size_t, kRobotJoints> fields{rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                                       rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t j = 0; j < kRobotJoints; ++j) rig.set_i32(fields[j], static_cast<std::int32_t>(j));
    std::vector<std::uint8_t> rb(Rigdata::kSize);
    ASSERT_TRUE(encode_rigdata(rig, rb));
    ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rb.data(), rb.size()).status, E_OK) << proc_->console();
  }
  // The hardware command's robot selection `robot`, then engaged at 20 ms.
  void select_robot_and_engage(std::int16_t robot) {
    ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(static_cast<int>(ParamKind::Int16) | 3), &robot,
                  sizeof robot).status, E_OK) << proc_->console();
    const float tick_ms = 20.0f;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc_->console();
  }
  void enable_joints() {
    for (std::int16_t a = 0; a < kRobotJoints; ++a) {
      ASSERT_EQ(ask(CMD_ENABLE_AXIS, static_cast<std::uint8_t>(ParamKind::Int16), &a, sizeof a).status, E_OK);
    }
  }
  // Every joint's curve (`block` of axis a) and a shot of `seconds`.
  void load_shot(float seconds, const std::function<std::vector<std::uint8_t>(int a)>& block) {
    for (int a = 0; a < kRobotJoints; ++a) {
      const std::vector<std::uint8_t> b = block(a);
      ASSERT_EQ(ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), b.data(), b.size()).status, E_OK);
    }
    Movedata m{};
    m.set_f32(mvd::r_etime, 1.0f);
    m.set_f32(mvd::r_movetime, seconds);
    m.set_f32(mvd::r_fps, 25.0f);
    m.set_f32(mvd::r_framerate, 25.0f);
    m.set_f32(mvd::r_moveframes, 25.0f * seconds);
    m.set_i32(mvd::mimic_granularity, 2);
    m.set_f32(mvd::gotofac, 1.0f);
    ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc_->console();
  }
  // The shot made ready and gone to its start; false when the run did not
  // come ready there (this test process stalled long enough for the
  // controller to lose the robot, which stops the go-to).
  bool ready() {
    if (ask(CMD_PREPARE_RUN, 0).status != E_OK) return false;
    if (!wait_for([&] { return state() == rs::R_GRDY; })) return false;
    EXPECT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    int st = -1;
    (void)wait_for([&] {
      st = state();
      return st == rs::R_RRDY || st == rs::R_STOP;
    });
    return st == rs::R_RRDY;
  }
  // Times the controller has said `line` (its loss of the robot) so far.
  std::size_t console_count(const char* line) {
    const std::string text = proc_->console();
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  ::tavix::testing::TempDir tmp_;
  std::unique_ptr<KeldrunProcess> proc_;
  std::vector<std::uint8_t> frame_;
  int starts_ = 0;
};

}  // namespace tavix::root
