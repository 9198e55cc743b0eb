// Axis, run and curve commands in a real Keldrun process over its mailboxes:
// the curve paging of a long recorded move, the tick length engage takes,
// and index checks that leave the controller as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "root/curves/curve_blocks.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

class KeldrunCommands : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
    const std::int32_t axes = 4;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  }
  static std::vector<std::uint8_t> segments(std::size_t n, float t0, float dt) {
    std::vector<std::uint8_t> out(n * kCurveSegmentBytes);
    for (std::size_t k = 0; k < n; ++k) {
      CurveSegment w{};
      w.start = t0 + static_cast<float>(k) * dt;
      w.end = w.start + dt;
      w.coef[0] = static_cast<float>(k);
      write_curve_segment(w, out.data() + k * kCurveSegmentBytes);
    }
    return out;
  }
  // Every page of an upload: (segments, reply kind) of each and the bytes.
  void upload(std::uint8_t cmd, int index, std::vector<std::size_t>& counts, std::vector<std::uint8_t>& kinds,
              std::vector<std::uint8_t>& bytes) {
    std::int16_t flag = 0;
    do {
      const HostReply r = ask(cmd, static_cast<std::uint8_t>(0x40 | index), &flag, sizeof flag);
      ASSERT_EQ(r.status, E_OK);
      counts.push_back(r.value_size / kCurveSegmentBytes);
      kinds.push_back(r.kind);
      bytes.insert(bytes.end(), r.value, r.value + r.value_size);
      flag = 1;
    } while ((kinds.back() & 1) && kinds.size() < 10);
  }
};

TEST_F(KeldrunCommands, SixHundredSegmentsComeBackInPagesOf255_255_90) {
  const float tick = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, E_OK);
  // Sent as the operator program sends a long curve: a first block at time
  // 0, then blocks that start where the previous one ended and append.
  const auto all = segments(600, 0.0f, 0.001f);
  for (std::size_t first = 0; first < 600; first += 255) {
    const std::size_t n = std::min<std::size_t>(255, 600 - first);
    ASSERT_EQ(ask(CMD_SET_AXIS_MIMIC_CURVES, 0xE0 | 2, all.data() + first * 32, n * 32).status, E_OK);
  }
  std::vector<std::size_t> counts;
  std::vector<std::uint8_t> kinds, bytes;
  upload(CMD_GET_AXIS_MIMIC_CURVES, 2, counts, kinds, bytes);
  EXPECT_EQ(counts, (std::vector<std::size_t>{255, 255, 90}));
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0xE1, 0xE1, 0xE0}));
  EXPECT_EQ(bytes, all);

  // A new first block replaces the curve; an index past the axes changes nothing.
  const auto fresh = segments(3, 0.0f, 0.1f);
  ASSERT_EQ(ask(CMD_SET_AXIS_MIMIC_CURVES, 0xE0 | 2, fresh.data(), fresh.size()).status, E_OK);
  EXPECT_EQ(ask(CMD_SET_AXIS_MIMIC_CURVES, 0xE0 | 4, all.data(), 32 * 10).status, E_EXTENT);
  counts.clear();
  kinds.clear();
  bytes.clear();
  upload(CMD_GET_AXIS_MIMIC_CURVES, 2, counts, kinds, bytes);
  EXPECT_EQ(counts, (std::vector<std::size_t>{3}));
  EXPECT_EQ(bytes, fresh);
  EXPECT_EQ(ask(CMD_GET_AXIS_MIMIC_CURVES, 0x40 | 4, &tick, 2).status, E_EXTENT);
}

TEST_F(KeldrunCommands, EngageRefusesATickLengthOutsideOneMillisecondToOneSecond) {
  for (const float ms : {0.5f, 0.0f, 1500.0f}) {
    EXPECT_EQ(ask(CMD_ENGAGE, 0x80, &ms, sizeof ms).status, E_EXTENT) << ms;
  }
  const float ms = 10.0f;
  EXPECT_EQ(ask(CMD_ENGAGE, 0x80, &ms, sizeof ms).status, E_OK);
  const HostReply state = ask(CMD_GET_RUN_STATE, 0x40);
  EXPECT_EQ(state.status, E_OK);
  ASSERT_EQ(state.value_size, 2u);
  const std::int16_t axis = 7;
  EXPECT_EQ(ask(CMD_ENABLE_AXIS, 0x40, &axis, sizeof axis).status, E_AXIS);
  EXPECT_EQ(ask(CMD_GET_AXIS_POSITION, 0x40 | 1, &axis, sizeof axis).status, E_EXTENT);
}

TEST_F(KeldrunCommands, HandlersThatWaitGetTheirAnswerFromTheTickThread) {
  const float tick = 20.0f;
  ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, E_OK);
  const std::int16_t axis = 2;
  HostReply r = ask(CMD_GET_AXIS_STATE, 0x40 | 1, &axis, sizeof axis);  // fresh from the tick thread
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.value_size, 2u);
  const std::int32_t identity = 0;
  r = ask(CMD_GET_BOARD_VERSION, 0x60 | 1, &identity, sizeof identity);
  EXPECT_EQ(r.status, E_OK);
  EXPECT_EQ(r.kind, 0x60);
  r = ask(CMD_GET_BOARD_VERSION, 0x60 | 0, &identity, sizeof identity);
  ASSERT_EQ(r.value_size, 4u);
  std::int32_t word = 0;
  std::memcpy(&word, r.value, 4);
  EXPECT_EQ(word, ((5411 << 16) + 4112) | 2);
  const std::int16_t input = 1;
  EXPECT_EQ(ask(CMD_GET_HHB_INPUT, 0x40 | 0, &input, sizeof input).status, E_OK);

  // A run prepared with nothing to run stays stopped; stop-at-end sees the stop.
  EXPECT_EQ(ask(CMD_PREPARE_RUN, 0).status, E_OK);
  r = ask(CMD_GET_RUN_STATE, 0x40);
  ASSERT_EQ(r.value_size, 2u);
  std::int16_t state = -1;
  std::memcpy(&state, r.value, 2);
  EXPECT_EQ(state, 1);
  // Shooting needs a run that is ready.
  const std::int16_t execute = RUNOP_EXECUTE;
  EXPECT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &execute, sizeof execute).status, E_RUNSTATE);
  EXPECT_EQ(ask(CMD_GOTO_START, 0).status, E_RUNSTATE);
  const std::int16_t stop_eof = RUNOP_STOP_EOF;
  EXPECT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &stop_eof, sizeof stop_eof).status, E_OK);
  // The process is still serving: nothing above timed out.
  EXPECT_EQ(ask(CMD_NOP, 0).status, E_OK);
}

TEST_F(KeldrunCommands, TriggerKindsOutsideTheTablesAnswerZeroWithTheirErrorLine) {
  struct Case {
    std::uint8_t kind;
    const char* line;
  };
  for (const Case& k : {Case{3, "Z: Error invalid trigger type 3 "}, Case{18, "Z: Error invalid trigger edge type 3 "}}) {
    SCOPED_TRACE(int(k.kind));
    const std::int16_t value = 1;
    EXPECT_EQ(ask(CMD_SET_TRIGGER, static_cast<std::uint8_t>(0x40 | k.kind), &value, sizeof value).status, E_OK);
    EXPECT_TRUE(proc->wait_console(k.line, 5000)) << proc->console();
    const HostReply r = ask(CMD_GET_TRIGGER, static_cast<std::uint8_t>(0x40 | k.kind), &value, sizeof value);
    EXPECT_EQ(r.status, E_OK);
    EXPECT_EQ(r.kind, 0x40);
  }
}

TEST_F(KeldrunCommands, RunInformationShowsTheStateTheStartLeft) {
  // The fixture's start answered a moment ago; nothing has waited since.
  const HostReply r = ask(CMD_GET_RUN_INFO, 0);
  ASSERT_EQ(r.status, E_OK);
  ASSERT_GE(r.value_size, 4u);
  float state = 0.0f;
  std::memcpy(&state, r.value, 4);
  EXPECT_EQ(state, 1.0f);
}

// A track rig's record names which of the track and its extend arm leads:
// the leader becomes the master axis, the other follows the tracking.
TEST_F(KeldrunCommands, ARigRecordMakesTheTrackOrItsExtendTheMasterAxis) {
  struct Case {
    std::int32_t extend_leads;
    std::int32_t track_type, extend_type;
  };
  for (const Case& k : {Case{0, kTypeMaster, kTypeTargetTracking}, Case{1, kTypeTargetTracking, kTypeMaster}}) {
    SCOPED_TRACE(k.extend_leads);
    Rigdata rig;
    for (std::size_t w = 1; w <= 12; ++w) rig.set_i32(w, -1);
    rig.set_i32(0, 1);
    rig.set_i32(rig::kAxisTrack, 1);
    rig.set_i32(rig::kAxisExtend, 2);
    rig.set_i32(rig::kMasterTrackExtend, k.extend_leads);
    const auto bytes = record_bytes(rig);
    ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, bytes.data(), bytes.size()).status, E_OK);
    auto type_of = [&](std::uint8_t axis) {
      const HostReply r = ask(CMD_GET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | axis));
      Axisdata a;
      EXPECT_TRUE(decode_axisdata({r.value, r.value_size}, a));
      return a.type;
    };
    EXPECT_EQ(type_of(1), k.track_type);
    EXPECT_EQ(type_of(2), k.extend_type);
  }
}

}  // namespace
}  // namespace tavix::root
