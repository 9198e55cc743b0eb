// Zeroing in a real Keldrun process over its mailboxes: four dummy axes
// homed one after the other by two styles (a datum with its zero marker and
// an opto datum), each read back at 0 with its result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

class KeldrunZeroing : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
  }
  static std::int16_t i16(const HostReply& r) { return reply_i16(r); }
  static float f32(const HostReply& r) { return reply_f32(r); }
};

TEST_F(KeldrunZeroing, FourDummyAxesZeroedByTwoStylesReadBackAtZero) {
  const std::int32_t axes = 4;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  const float tick = 10.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, E_OK);
  for (std::int16_t k = 0; k < 4; ++k) {
    Axisdata a{};
    a.axis_number = k;
    a.type = kTypeIndependent;
    a.display_scale = a.internal_scale = 0.001f;
    a.max_velocity = 100.0f;
    a.max_acceleration = 300.0f;
    a.goto_velocity = a.goto_acceleration = a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    a.pipe = 2;  // dummy: its sensor from Zero At, its marker every 4 x 500 counts
    a.zero_style = k < 2 ? 2 : 5;
    a.zero_velocity = 30.0f;
    a.zero_time = 3.0f;
    a.zero_at = 2.3f + 2.0f * static_cast<float>(k);
    a.lines_per_frame = 500.0f;
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(a, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0 | static_cast<std::uint8_t>(k), bytes.data(), bytes.size()).status, E_OK);
  }
  for (std::int16_t k = 0; k < 4; ++k) {
    const std::int16_t reset = -1;
    (void)ask(CMD_GET_COMPLETION_CODE, 0x40, &reset, sizeof reset);
    ASSERT_EQ(ask(CMD_HOME_AXIS, 0x40, &k, sizeof k).status, E_OK) << k;
    // Zeroing runs on the tick thread until the run state is back at stop.
    std::int16_t state = -1;
    bool left_stop = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      state = i16(ask(CMD_GET_RUN_STATE, 0x40));
      if (state != 1) left_stop = true;
      if (left_stop && state == 1) break;
    }
    ASSERT_EQ(state, 1) << "axis " << k << "\n" << proc->console();
    const std::int16_t read = 0;
    EXPECT_EQ(i16(ask(CMD_GET_COMPLETION_CODE, 0x40, &read, sizeof read)), 0) << "axis " << k << "\n" << proc->console();
  }
  for (std::int16_t k = 0; k < 4; ++k) {
    for (const std::uint8_t kind : {0, 1}) {
      const HostReply r = ask(CMD_GET_AXIS_POSITION, static_cast<std::uint8_t>(0x40 | kind), &k, sizeof k);
      EXPECT_EQ(r.status, E_OK);
      EXPECT_EQ(f32(r), 0.0f) << "axis " << k << " kind " << int(kind);
    }
  }
}

}  // namespace
}  // namespace tavix::root
