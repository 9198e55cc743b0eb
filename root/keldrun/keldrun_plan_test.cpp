// The planner's commands in a real Keldrun process: a move record planned
// and replied, root flags, a go-to to a target handed to the tick loop.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

class KeldrunPlanning : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
  }
};

TEST_F(KeldrunPlanning, MoveRecordIsPlannedAndAGotoReachesTheTickLoop) {
  const std::int32_t axes = 2;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  Axisdata a{};
  a.type = kTypeIndependent;
  a.display_scale = a.internal_scale = 0.001f;
  a.max_velocity = a.max_acceleration = 100.0f;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.max_limit = a.min_limit = blank_float();
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  a.pipe = 2;  // dummy: the axis follows its demand
  std::vector<std::uint8_t> bytes(Axisdata::kSize);
  ASSERT_TRUE(encode_axisdata(a, bytes));
  ASSERT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0 | 0, bytes.data(), bytes.size()).status, E_OK);

  Movedata m{};
  m.set_f32(4, 0.5f);    // run 0 to 0.5
  m.set_f32(8, 10.0f);   // of a 10 s move
  m.set_f32(16, 25.0f);
  m.set_f32(20, 25.0f);  // a move to prepare
  m.set_i32(556, 2);
  m.set_f32(472, 1.0f);
  HostReply r = ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size());
  ASSERT_EQ(r.status, E_OK);
  ASSERT_EQ(r.value_size, Movedata::kSize);
  Movedata back{};
  std::memcpy(back.b.data(), r.value, Movedata::kSize);
  EXPECT_EQ(back.f32(56), 250.0f);  // run ticks

  const std::int16_t unknown_flag = 7 << 8 | 1;
  EXPECT_EQ(ask(CMD_SET_FLAG, 0x40, &unknown_flag, sizeof unknown_flag).status, E_EXTENT);
  r = ask(CMD_GET_FLAG, 10);
  ASSERT_EQ(r.status, E_OK);
  ASSERT_EQ(r.value_size, 2u);

  const float target = 5.0f;  // units: 5000 counts, 0.5 s at V = A = 100
  ASSERT_EQ(ask(CMD_SET_GOTO_TARGET, 0x80 | 0, &target, sizeof target).status, E_OK);
  ASSERT_EQ(ask(CMD_GOTO_POSITIONS, 0).status, E_OK);
  r = ask(CMD_GET_RUN_COUNTER, 3);
  ASSERT_EQ(r.status, E_OK);
  ASSERT_EQ(r.value_size, 4u);
  EXPECT_GT(std::bit_cast<float>(load_u32le(r.value)), 0.0f);  // go-to ticks
  // The ready-to-go-to message reached the tick thread: ready to go to.
  float state = -1.0f;
  for (int k = 0; k < 500 && state != 3.0f; ++k) {
    r = ask(CMD_GET_RUN_INFO, 0);
    ASSERT_EQ(r.status, E_OK);
    ASSERT_GE(r.value_size, 4u);
    state = std::bit_cast<float>(load_u32le(r.value));
    if (state != 3.0f) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state, 3.0f) << proc->console();
}

}  // namespace
}  // namespace tavix::root
