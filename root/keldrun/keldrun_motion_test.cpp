// Motion of a real Keldrun process on boards over UDP (a test board peer
// whose motors go where their count registers say): seeded random go-tos
// keep every axis's go-to acceleration tick by tick; zeroing sets the board's
// position register so the motor does not move and the next go-to starts
// there; set-active-axes reaches the axis's own board and port; keeping the
// horizon level turns the roll to the arm rig's horizon roll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/cartdata.h"
#include "common/blank.h"
#include "common/board_packet.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/param_kind.h"
#include "common/le_bytes.h"
#include "common/lensdata.h"
#include "common/movedata.h"
#include "common/serialdata.h"
#include "common/rigdata.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"
#include "testing/board_peer_keldrun.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/wait_until.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

using ::tavix::testing::wait_until;
using namespace std::chrono_literals;

constexpr float kTickMs = 10.0f;
constexpr double kTick = kTickMs / 1000.0;


// An axis on a board of the main pipe.
Axisdata board_axis(int board, int port, float scale, float vmax, float amax) {
  Axisdata a{};
  a.type = kTypeIndependent;
  a.board = board;
  a.port = port;
  a.pipe = 0;
  a.display_scale = a.internal_scale = scale;
  a.max_velocity = vmax;
  a.max_acceleration = amax;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.preroll_factor = a.postroll_factor = 1.0f;
  a.max_limit = a.min_limit = blank_float();
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  return a;
}

class KeldrunMotion : public tavix::testing::BoardPeerKeldrunTest {
 protected:
  KeldrunMotion() : BoardPeerKeldrunTest(ReplyCheck::kAny) {}

  std::int16_t run_state() { return reply_i16(ask(CMD_GET_RUN_STATE, 0x40)); }
  // Demand (kind 0) or measured position (kind 1) in units.
  float position(std::int16_t axis, int kind) {
    return reply_f32(ask(CMD_GET_AXIS_POSITION, static_cast<std::uint8_t>(0x40 | kind), &axis, sizeof axis));
  }

  // Board link over UDP, `boards` boards, the axes' records, engaged.
  void start(int boards, const std::vector<Axisdata>& axes) {
    const std::int16_t udp = 2;
    ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
    const auto n = static_cast<std::int32_t>(axes.size());
    ASSERT_EQ(ask(CMD_START_SYSTEM, static_cast<std::uint8_t>(0x60 | boards), &n, sizeof n).status, E_OK);
    for (std::size_t k = 0; k < axes.size(); ++k) set_axis(static_cast<int>(k), axes[k]);
    const float tick = kTickMs;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, E_OK) << proc->console();
  }
  void set_axis(int k, Axisdata a) {
    a.axis_number = k;
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(a, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | k), bytes.data(), bytes.size()).status, E_OK);
  }

  // A go-to of the axes to `units` (blank: stay), played to its end.
  void go(const std::vector<float>& units) {
    for (std::size_t k = 0; k < units.size(); ++k) {
      const float u = units[k];
      ASSERT_EQ(ask(CMD_SET_GOTO_TARGET, static_cast<std::uint8_t>(0x80 | k), &u, sizeof u).status, E_OK);
    }
    ASSERT_EQ(ask(CMD_GOTO_POSITIONS, 0).status, E_OK) << proc->console();
    ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
    ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
    // Each tick sends the demand the tick before it made: a few ticks more
    // and the boards have the go-to's last one.
    const std::size_t sent = tick_packets();
    ASSERT_TRUE(wait_until([&] { return tick_packets() > sent + 3; }, 60s));
  }
  std::size_t tick_packets() { return follower.ticks().size(); }

  // The demands board `board` was sent on `port`, one a tick, in order.
  std::vector<std::int32_t> demands(int board, int port) { return follower.data(board, port + 1); }

  testing::TickFollower follower{peer};
};

TEST_F(KeldrunMotion, SeededRandomGotosKeepEveryAxisGotoAccelerationAtEveryTick) {
  const std::uint64_t seed = 0x6070ULL;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Fine counts, so whole-count demands show the acceleration to 0.1 %.
  constexpr float kScale = 1e-5f;
  std::vector<Axisdata> axes;
  for (int k = 0; k < 3; ++k) {
    Axisdata a = board_axis(1, k, kScale, 5.0f + 45.0f * unit(rng), 50.0f + 450.0f * unit(rng));
    a.goto_velocity = 0.3f + 0.7f * unit(rng);
    a.goto_acceleration = 0.3f + 0.7f * unit(rng);
    axes.push_back(a);
  }
  start(1, axes);
  for (int run = 0; run < 4; ++run) {
    std::vector<float> target;
    for (int k = 0; k < 3; ++k) target.push_back((unit(rng) - 0.5f) * 2.0f * (0.05f + 5.0f * unit(rng)));
    peer.clear();
    go(target);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " run " << run << " axis " << k);
      const Axisdata& a = axes[static_cast<std::size_t>(k)];
      const double amax = a.max_acceleration * a.goto_acceleration / kScale;  // counts/s^2
      const std::vector<std::int32_t> d = demands(1, k);
      ASSERT_GT(d.size(), 10u);
      EXPECT_NEAR(d.back() * kScale, target[static_cast<std::size_t>(k)], 2e-4);
      double peak = 0.0;
      for (std::size_t i = 1; i + 1 < d.size(); ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(d[i + 1]) - 2.0 * d[i] + d[i - 1]) / (kTick * kTick));
      }
      // Whole counts add at most 2 counts a tick squared.
      EXPECT_LE(peak, amax * 1.001 + 2.0 / (kTick * kTick)) << "peak " << peak * kScale << " units/s^2 of "
                                                            << amax * kScale;
    }
  }
}

TEST_F(KeldrunMotion, ZeroingSetsTheBoardsCountAndTheNextGotoStartsThere) {
  // Axis 0 zeroed directly; axes 1 and 2 homed against a stop (slip zero),
  // axis 2 then moved by its zero offset: each ends with the board counting
  // from its new zero, the motor where zeroing left it.
  std::vector<Axisdata> axes;
  for (int k = 0; k < 3; ++k) {
    Axisdata a = board_axis(1, k, 0.001f, 20.0f, 300.0f);
    a.zero_style = k == 0 ? 0 : 4;
    a.zero_velocity = 10.0f;
    a.zero_time = 0.5f;
    a.zero_offset = k == 2 ? 1.5f : 0.0f;
    axes.push_back(a);
  }
  start(1, axes);
  go({2.0f, -3.0f, 4.0f});
  // A motor moves at most 20 units/s: 200 counts a tick, with some slack.
  constexpr std::int32_t kMostStep = 260;
  for (std::int16_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(::testing::Message() << "axis " << k << " style " << axes[static_cast<std::size_t>(k)].zero_style);
    const std::int32_t motor_before = peer.motor(1, k);
    peer.clear_steps();
    peer.clear();
    ASSERT_EQ(ask(CMD_HOME_AXIS, 0x40, &k, sizeof k).status, E_OK);
    if (k == 0) {
      ASSERT_TRUE(wait_until([&] { return position(k, 0) == 0.0f; }, 60s)) << proc->console();
    } else {
      // Homed once the zeroing has begun (its state seen, or its first
      // line: a quick one may start and end between two reads) and the run
      // state is back at 1 with the axis at its new zero. A state read
      // before the request is served, or between the zeroing's steps, is
      // not its end.
      const std::string began = "Z: Z Ax " + std::to_string(k) + ". Style";
      bool left = false;
      ASSERT_TRUE(wait_until([&] {
        const std::int16_t st = run_state();
        left = left || st != 1 || proc->console().find(began) != std::string::npos;
        return left && st == 1 && position(k, 0) == 0.0f;
      }, 60s)) << proc->console();
    }
    // A few ticks on, the board counts from the demand's zero.
    const std::size_t ticks = demands(1, k).size();
    ASSERT_TRUE(wait_until([&] { return demands(1, k).size() > ticks + 5; }, 60s));
    EXPECT_EQ(position(k, 0), 0.0f) << proc->console();
    EXPECT_EQ(position(k, 1), 0.0f);
    EXPECT_EQ(peer.position(1, k), 0);
    EXPECT_LE(peer.largest_step(1, k), kMostStep) << "the motor jumped";
    const std::int32_t motor_zero = peer.motor(1, k);
    if (k == 0) {
      EXPECT_EQ(motor_zero, motor_before) << "a direct zero moves nothing";
    }
    // The next go-to starts where zeroing left the axis.
    peer.clear();
    peer.clear_steps();
    std::vector<float> target(3, blank_float());
    target[static_cast<std::size_t>(k)] = 1.0f;
    go(target);
    const std::vector<std::int32_t> d = demands(1, k);
    ASSERT_FALSE(d.empty());
    EXPECT_LE(std::abs(d.front()), kMostStep);
    EXPECT_LE(peer.largest_step(1, k), kMostStep);
    // 1 unit is 1000 counts, less the truncations of the target and of the
    // curve's last value; the motor went exactly as far as the demand.
    EXPECT_NEAR(d.back(), 1000, 2);
    EXPECT_EQ(peer.motor(1, k), motor_zero + d.back());
  }
}

// End-stop calibration (zero style 8) of a lens axis on a board whose motor
// has two mechanical ends: at reduced current it finds the far end, zeroes
// there, finds the near end and sets its limit from the travel less a
// backlash at each end; its own record (full current, trip limit) comes
// back. A stop midway gives the record back as well.
TEST_F(KeldrunMotion, EndStopCalibrationFindsBothEndsSetsTheLimitAndRestoresTheCurrent) {
  Axisdata lens = board_axis(1, 0, 0.001f, 20.0f, 300.0f);
  lens.zero_style = 8;
  lens.zero_velocity = 10.0f;  // 100 counts a tick: well above the 50 of a stall
  lens.zero_time = 5.0f;
  lens.zero_offset = 0.0f;
  lens.current_limit = 20.0f;  // 2 A
  lens.homing_current = 50;    // calibrate at 1 A
  lens.trip_limit = 100;
  lens.backlash_offset = 0.1f;
  peer.set_hard_stops(1, 0, -3000, 4000);  // 7 units of travel
  start(1, {lens});
  auto record = [&] {
    const HostReply r = ask(CMD_GET_AXIS_DATA, 0);
    Axisdata a{};
    EXPECT_EQ(r.value_size, Axisdata::kSize);
    if (r.value_size == Axisdata::kSize) {
      EXPECT_TRUE(decode_axisdata(ByteSpan(r.value, r.value_size), a));
    }
    return a;
  };
  auto currents_sent = [&] {
    std::vector<std::int32_t> out;
    for (const BoardPacket& p : peer.packets()) {
      if (p.code() == BC_AXIS_PARAMS && p.address() == 1) out.push_back(p.data(4));
    }
    return out;
  };
  auto completion = [&] {
    const std::int16_t read = 0;
    return reply_i16(ask(CMD_GET_COMPLETION_CODE, 0x40, &read, sizeof read));
  };
  const std::int16_t reset = -1;
  (void)ask(CMD_GET_COMPLETION_CODE, 0x40, &reset, sizeof reset);
  peer.clear();
  const std::int16_t axis = 0;
  ASSERT_EQ(ask(CMD_HOME_AXIS, 0x40, &axis, sizeof axis).status, E_OK);
  bool left = false;
  ASSERT_TRUE(wait_until([&] {
    const std::int16_t st = run_state();
    left = left || st != 1;
    return left && st == 1;
  }, 60s)) << proc->console();
  EXPECT_EQ(completion(), 0) << proc->console();
  const Axisdata done = record();
  // 7 units between the ends, a backlash of 0.1 short of each.
  EXPECT_NEAR(done.max_limit, 6.8f, 0.05f) << proc->console();
  EXPECT_EQ(done.min_limit, 0.0f);
  EXPECT_EQ(done.current_limit, 20.0f);
  EXPECT_EQ(done.trip_limit, 100);
  // The near end reads a backlash below 0.
  EXPECT_NEAR(position(0, 1), -0.1f, 0.002f);
  EXPECT_EQ(peer.motor(1, 0), -3000);
  const std::vector<std::int32_t> sent = currents_sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), 10) << "the seek runs at the homing current";
  EXPECT_EQ(sent.back(), 20) << "the axis's own current comes back";

  // Stopped while it seeks: the record comes back all the same.
  set_axis(0, lens);
  peer.clear();
  ASSERT_EQ(ask(CMD_HOME_AXIS, 0x40, &axis, sizeof axis).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 49; }, 60s)) << proc->console();
  const std::int16_t stop = RUNOP_STOP;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &stop, sizeof stop).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  const Axisdata stopped = record();
  EXPECT_EQ(stopped.current_limit, 20.0f);
  EXPECT_EQ(stopped.trip_limit, 100);
  EXPECT_TRUE(is_blank_value(stopped.max_limit)) << "a stopped calibration sets no limit";
  const std::vector<std::int32_t> after_stop = currents_sent();
  ASSERT_FALSE(after_stop.empty());
  EXPECT_EQ(after_stop.back(), 20) << proc->console();
  EXPECT_EQ(completion(), 3);
}

// A zeroing whose board misses one state reply (below the link's fault
// count): waiting on a level (an opto datum) it rides over the miss and ends
// once the datum goes off; counting zero markers off its datum, where the
// lost word may have carried one, it ends under control saying so and the
// host reads it not zeroed. Unanswered, the word was read as the packet
// sent: every switch open and a marker at phase 0.
TEST_F(KeldrunMotion, AZeroingRidesOverOneMissedStateReplyOrEndsSayingSo) {
  Axisdata a = board_axis(1, 0, 0.001f, 20.0f, 300.0f);
  a.zero_velocity = 2.0f;
  a.zero_time = 5.0f;
  a.zero_offset = 0.0f;
  start(1, {a});
  auto completion = [&] {
    const std::int16_t read = 0;
    return reply_i16(ask(CMD_GET_COMPLETION_CODE, 0x40, &read, sizeof read));
  };
  auto state_requests = [&] {
    std::size_t n = 0;
    for (const BoardPacket& p : peer.packets()) n += p.code() == BC_GET_STATE ? 1 : 0;
    return n;
  };
  constexpr std::uint16_t kOpen = 0xFF00;   // no marker, the datum open
  constexpr std::uint16_t kDatum = 0xFF04;  // no marker, on the datum
  struct Case {
    std::int32_t style;
    std::int16_t completion;
    const char* line;
  };
  for (const Case c : {Case{5, 0, "Z: Axis 0 zeroing: its board missed a state reply (1 in a row)"},
                       Case{2, 2, "Z: Axis 0 not zeroed: its board missed a state reply while counting its zero markers"}}) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style);
    a.zero_style = c.style;
    set_axis(0, a);
    peer.set_state_word(1, 0, kOpen);
    const std::int16_t reset = -1;
    (void)ask(CMD_GET_COMPLETION_CODE, 0x40, &reset, sizeof reset);
    const std::int16_t axis = 0;
    ASSERT_EQ(ask(CMD_HOME_AXIS, 0x40, &axis, sizeof axis).status, E_OK);
    ASSERT_TRUE(wait_until([&] { return run_state() == 11; }, 60s)) << proc->console();
    peer.set_state_word(1, 0, kDatum);
    ASSERT_TRUE(wait_until([&] { return run_state() == 12; }, 60s)) << proc->console();
    peer.clear();
    if (c.style == 2) {
      // Off the datum, counting markers (none yet).
      peer.set_state_word(1, 0, kOpen);
      ASSERT_TRUE(wait_until([&] { return state_requests() >= 3; }, 60s));
    }
    const std::size_t asked = state_requests();
    peer.drop_next_of(BC_GET_STATE);
    ASSERT_TRUE(wait_until([&] { return state_requests() >= asked + 3 || run_state() != 12; }, 60s)) << proc->console();
    if (c.style == 5) {
      EXPECT_EQ(run_state(), 12) << "still waiting for the datum to go off\n" << proc->console();
      peer.set_state_word(1, 0, kOpen);
    }
    ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
    EXPECT_EQ(completion(), c.completion) << proc->console();
    // The line comes through the console's pipe after the state that follows it.
    EXPECT_TRUE(wait_until([&] { return proc->console().find(c.line) != std::string::npos; }, 10s)) << proc->console();
  }
}

TEST_F(KeldrunMotion, SetActiveAxesReachesTheAxissOwnBoardAndPort) {
  std::vector<Axisdata> axes;
  for (int k = 0; k < 3; ++k) axes.push_back(board_axis(1, k, 0.001f, 20.0f, 300.0f));
  axes.push_back(board_axis(2, 1, 0.001f, 20.0f, 300.0f));
  start(2, axes);
  peer.clear();
  // Axis 3 held out of the move.
  const std::array<std::int16_t, 4> held{0, 0, 0, 1};
  ASSERT_EQ(ask(CMD_SET_ACTIVE_AXES, static_cast<std::uint8_t>(0xE0 | 3), held.data(), sizeof held).status, E_OK);
  std::vector<BoardPacket> active;
  ASSERT_TRUE(wait_until([&] {
    active.clear();
    for (const BoardPacket& p : peer.packets()) {
      if (p.code() == BC_AXIS_ACTIVE) active.push_back(p);
    }
    return !active.empty();
  }, 10s));
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].address(), 2);
  EXPECT_EQ(active[0].port_or_link(), 1);
  EXPECT_EQ(active[0].data(1), 0);  // "1 when the new active value is not 1"
}

// The host's axis state (not fresh) carries a trip the board reported: bit
// 0 and the code in bits 4-7, the limit bits beside it; a cleared trip
// leaves none.
TEST_F(KeldrunMotion, TheAxisStateCarriesTheTripCodeTheBoardReported) {
  start(1, {board_axis(1, 2, 0.001f, 20.0f, 300.0f)});
  auto state = [&] {
    const std::int16_t axis = 0;
    return reply_i16(ask(CMD_GET_AXIS_STATE, 0x40, &axis, sizeof axis));
  };
  peer.set_trip(1, 2, 5);
  ASSERT_TRUE(wait_until([&] { return (state() & 0xF1) == 0x51; }, 10s)) << state() << proc->console();
  peer.set_trip(1, 2, 0);
  ASSERT_TRUE(wait_until([&] { return (state() & 0xF0) == 0; }, 10s)) << state();
}

TEST_F(KeldrunMotion, KeepHorizonLevelTurnsTheRollToTheHorizonModelsAngle) {
  // An arm rig: lift (the arm's angle), outer arm, pan and tilt on board 1,
  // the roll on board 2.
  std::vector<Axisdata> axes;
  for (int k = 0; k < 4; ++k) axes.push_back(board_axis(1, k, 0.001f, 20.0f, 300.0f));
  axes.push_back(board_axis(2, 0, 0.001f, 20.0f, 300.0f));
  start(2, axes);
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 1);
  rig.set_i32(rig::kLiftType, 3);
  rig.set_i32(rig::kAxisLift, 0);
  rig.set_i32(rig::kAxisOuterArm, 1);
  rig.set_i32(rig::kAxisPan, 2);
  rig.set_i32(rig::kAxisTilt, 3);
  rig.set_i32(rig::kAxisRoll, 4);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  go({0.2f, 0.1f, 0.6f, 0.3f, blank_float()});

  // Keeping the horizon level goes to the roll that levels it for the head
  // as it stands: pitched by arm and outer arm together.
  const std::int16_t keep_level = 10 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &keep_level, sizeof keep_level).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  float memory = blank_float();
  const float level = horizonroll(0.6f, 0.3f, 0.0f, 0.2f, 0.1f, 0.0f, &memory, rig, Lensdata{});
  EXPECT_GT(std::fabs(level), 0.05f);
  EXPECT_NEAR(position(4, 0), level, 2e-3) << proc->console();
  const std::array<float, 4> held{0.2f, 0.1f, 0.6f, 0.3f};
  for (std::int16_t k = 0; k < 4; ++k) EXPECT_NEAR(position(k, 0), held[static_cast<std::size_t>(k)], 2e-3);
  EXPECT_FALSE(proc->console().find("refused") != std::string::npos) << proc->console();
  const std::int16_t off = 10 << 8 | 0;
  EXPECT_EQ(ask(CMD_SET_FLAG, 0x40, &off, sizeof off).status, E_OK);
}

// An arm rig without an outer-arm axis holds its head at a fixed 20 degrees
// to the world, whatever the arm's angle: keeping the horizon level goes to
// the roll at which the rig's forward model shows the picture level.
TEST_F(KeldrunMotion, KeepHorizonLevelWithoutAnOuterArmLevelsThePictureTheForwardModelShows) {
  std::vector<Axisdata> axes;
  for (int k = 0; k < 4; ++k) axes.push_back(board_axis(1, k, 0.001f, 20.0f, 300.0f));
  start(1, axes);
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 1);
  rig.set_i32(rig::kLiftType, 3);
  rig.set_f32(rig::kHeadAngle, 20.0f);
  rig.set_f32(kword::kArmLengthAtZero, 2.0f);
  rig.set_i32(rig::kAxisLift, 0);
  rig.set_i32(rig::kAxisPan, 1);
  rig.set_i32(rig::kAxisTilt, 2);
  rig.set_i32(rig::kAxisRoll, 3);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  go({0.3f, 0.7f, -0.25f, blank_float()});

  const std::int16_t keep_level = 10 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &keep_level, sizeof keep_level).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  const float roll = position(3, 0);
  EXPECT_GT(std::fabs(roll), 0.05f) << "a head pitched and panned needs a roll to be level";

  reset_kinematic_models();
  install_kinematic_models();
  std::vector<float> at{0.0f, 0.0f, 0.0f, 0.0f};
  for (std::int16_t k = 0; k < 4; ++k) at[static_cast<std::size_t>(k)] = position(k, 0);
  CartPose pose{};
  Lensdata lens{};
  Rigdata r = rig;
  ASSERT_EQ(fwdkine(at, 4.0f, 0.0f, pose, r, lens), 0);
  reset_kinematic_models();
  // The picture's side (the view crossed with the camera's up) is level.
  const double v[3] = {pose[3] - pose[0], pose[4] - pose[1], pose[5] - pose[2]};
  const double u[3] = {pose[9] - pose[0], pose[10] - pose[1], pose[11] - pose[2]};
  const double side[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
  const double tilt_of_side =
      std::atan2(side[2], std::sqrt(side[0] * side[0] + side[1] * side[1]));
  EXPECT_NEAR(tilt_of_side, 0.0, 2e-3) << "roll " << roll << proc->console();
  const std::int16_t off = 10 << 8 | 0;
  EXPECT_EQ(ask(CMD_SET_FLAG, 0x40, &off, sizeof off).status, E_OK);
}


// Switching XYZ control on sends the tracked axes of an orthogonal rig to
// the Cartesian pose the controller holds: set up where the rig stood, the
// pose takes the rig back there after it was moved away.
TEST_F(KeldrunMotion, XyzControlOnSendsTheTrackedAxesToTheHeldPose) {
  // Track, lift and lateral carry the nodal point; pan and tilt aim it (the
  // tilt on a board of its own: a board has four ports).
  std::vector<Axisdata> axes;
  for (int k = 0; k < 5; ++k) {
    Axisdata a = board_axis(k < 4 ? 1 : 2, k % 4, 0.001f, 20.0f, 300.0f);
    a.type = kTypeTargetTracking;
    axes.push_back(a);
  }
  start(2, axes);
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 3);
  rig.set_i32(rig::kAxisTrack, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisLateral, 2);
  rig.set_i32(rig::kAxisPan, 3);
  rig.set_i32(rig::kAxisTilt, 4);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  const std::vector<float> held{0.4f, 0.3f, -0.2f, 0.5f, 0.1f};
  go(held);
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40).status, E_OK) << proc->console();
  go({1.1f, 0.6f, 0.25f, -0.4f, -0.2f});

  const std::int16_t xyz_on = 21 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &xyz_on, sizeof xyz_on).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  // The go-to planned: each axis from where it stands to the held pose's
  // position (the go-to's record: length, from, to in units).
  for (std::uint8_t k = 0; k < 5; ++k) {
    const HostReply r = ask(CMD_GET_AXIS_GOTO, k);
    ASSERT_EQ(r.status, E_OK);
    ASSERT_GE(r.value_size, 12u);
    EXPECT_GT(std::bit_cast<float>(load_u32le(r.value)), 0.0f) << "axis " << int(k);
    EXPECT_NEAR(std::bit_cast<float>(load_u32le(r.value + 8)), held[k], 2e-3) << "axis " << int(k) << proc->console();
  }
  EXPECT_EQ(proc->console().find("go-to is not available"), std::string::npos) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  const std::int16_t off = 21 << 8 | 0;
  EXPECT_EQ(ask(CMD_SET_FLAG, 0x40, &off, sizeof off).status, E_OK);
}


// XYZ control with the box on: the stick of the track drives the camera
// along X (locked world: the target goes with it, so pan and tilt keep their
// aim); the rig's inverse kinematics move the track at the Cartesian
// record's hand-held velocity; let go, it comes to rest. A Cartesian jog
// from the host moves the camera sideways until the host goes away.
TEST_F(KeldrunMotion, UnderXyzControlTheBoxsStickMovesTheCameraThroughTheKinematics) {
  std::vector<Axisdata> axes;
  for (int k = 0; k < 5; ++k) {
    Axisdata a = board_axis(k < 4 ? 1 : 2, k % 4, 0.001f, 20.0f, 300.0f);
    a.type = kTypeTargetTracking;
    a.hhb_velocity = 2.0f;
    a.hhb_acceleration = 20.0f;
    axes.push_back(a);
  }
  start(2, axes);
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kModel, 3);
  rig.set_i32(rig::kAxisTrack, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisLateral, 2);
  rig.set_i32(rig::kAxisPan, 3);
  rig.set_i32(rig::kAxisTilt, 4);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  // Every Cartesian slot: 1 m/s (or rad/s), 20 m/s^2 from the box.
  for (std::uint8_t k = 0; k < 9; ++k) {
    Cartdata c{};
    c.number = k;
    c.hhb_velocity = 1.0f;
    c.hhb_acceleration = 20.0f;
    c.max_limit = c.min_limit = blank_float();
    std::vector<std::uint8_t> bytes(Cartdata::kSize);
    ASSERT_TRUE(encode_cartdata(c, bytes));
    ASSERT_EQ(ask(CMD_SET_CART_DATA, static_cast<std::uint8_t>(0xE0 | k), bytes.data(), bytes.size()).status, E_OK);
  }
  go({0.4f, 0.3f, -0.2f, 0.5f, 0.1f});
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40).status, E_OK) << proc->console();
  go({0.5f, 0.35f, -0.1f, 0.45f, 0.05f});
  const std::int16_t locked_world = 21 << 8 | 2;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &locked_world, sizeof locked_world).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  const float speed = 1.0f;
  ASSERT_EQ(ask(CMD_SET_HHB_SPEED, 0x80, &speed, sizeof speed).status, E_OK);
  const std::int16_t stick0 = 0;
  ASSERT_EQ(ask(CMD_MAP_STICK, 0x40 | 0, &stick0, sizeof stick0).status, E_OK);  // joystick 0: the track
  const std::int16_t on = RUNOP_HHB_ON;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);

  auto run_ticks = [&](std::size_t n, bool poll = true) {
    const std::size_t from = tick_packets();
    ASSERT_TRUE(wait_until([&] {
      if (poll) (void)run_state();
      return tick_packets() >= from + n;
    }, 60s)) << proc->console();
  };
  auto at_rest = [](const std::vector<std::int32_t>& d, std::size_t n) {
    if (d.size() < n + 1) return false;
    for (std::size_t i = d.size() - n; i < d.size(); ++i) {
      if (d[i] != d[i - 1]) return false;
    }
    return true;
  };
  run_ticks(40);
  {
    std::string seen;
    for (int port = 0; port < 5; ++port) {
      const std::vector<std::int32_t> d = demands(port < 4 ? 1 : 2, port % 4);
      seen += "\naxis " + std::to_string(port) + ":";
      for (std::size_t i = d.size() > 15 ? d.size() - 15 : 0; i < d.size(); ++i) seen += " " + std::to_string(d[i]);
    }
    ASSERT_TRUE(at_rest(demands(1, 0), 10)) << "nothing held: the rig stands" << seen << proc->console();
  }
  const std::int32_t pan_before = demands(1, 3).back(), tilt_before = demands(2, 0).back();

  peer.set_stick(2, 125 + 5 + 10);  // joystick 0 (channel 2) fully deflected
  run_ticks(100);
  std::vector<std::int32_t> d = demands(1, 0);
  // 0.99 m/s (the speed factor's cap) at 10 ms a tick: 9.9 counts a tick.
  const std::int32_t step = d.back() - d[d.size() - 11];
  EXPECT_NEAR(step, 99, 3) << proc->console();
  EXPECT_NEAR(demands(1, 3).back(), pan_before, 3) << "the aim is kept";
  EXPECT_NEAR(demands(2, 0).back(), tilt_before, 3);
  peer.set_stick(2, 125);
  run_ticks(200);
  d = demands(1, 0);
  EXPECT_TRUE(at_rest(d, 20)) << proc->console();

  // The keyboard's jog of the track (a velocity demand on the axis): the
  // track's Cartesian value moves the camera.
  {
    const float key[2] = {0.0f, 1.0f};
    ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, key, sizeof key).status, E_OK);
    run_ticks(100);
    d = demands(1, 0);
    EXPECT_GT(d.back() - d[d.size() - 11], 30) << "the keyboard's jog carries the camera" << proc->console();
    const float off[2] = {0.0f, 0.0f};
    ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, off, sizeof off).status, E_OK);
    run_ticks(200);
    EXPECT_TRUE(at_rest(demands(1, 0), 20)) << proc->console();
  }

  // The host's Cartesian jog sideways; then the host is gone.
  const float jog[2] = {1.0f, 0.5f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 2, jog, sizeof jog).status, E_OK);
  run_ticks(100);
  d = demands(1, 2);
  EXPECT_GT(d.back() - d[d.size() - 11], 30) << "the lateral carries the camera";
  proc->disconnect();
  run_ticks(300, false);
  d = demands(1, 2);
  EXPECT_TRUE(at_rest(d, 20)) << "silent 500 ms, then braked";
  EXPECT_EQ(proc->console().find("cannot reach the pose"), std::string::npos) << proc->console();
}


// A rig under Cartesian control driven by the box: five target-tracked axes
// (track, lift, lateral, pan on board 1, tilt on board 2) of an orthogonal
// rig, `extra` further axes after them on board 2; every Cartesian slot at
// 1 m/s (or rad/s) from the box; joystick 0 on the track; the box on.
class KeldrunCartesian : public KeldrunMotion {
 protected:
  void cartesian_rig(std::vector<Axisdata> extra, Rigdata& rig);
};

void KeldrunCartesian::cartesian_rig(std::vector<Axisdata> extra, Rigdata& rig) {
  KeldrunCartesian& t = *this;
  std::vector<Axisdata> axes;
  for (int k = 0; k < 5; ++k) {
    Axisdata a = board_axis(k < 4 ? 1 : 2, k % 4, 0.001f, 20.0f, 300.0f);
    a.type = kTypeTargetTracking;
    a.hhb_velocity = 2.0f;
    a.hhb_acceleration = 20.0f;
    axes.push_back(a);
  }
  for (Axisdata& a : extra) axes.push_back(a);
  t.start(2, axes);
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kCartIndex3Axis, -1);  // no axis drives the distance
  rig.set_i32(rig::kModel, 3);
  rig.set_i32(rig::kAxisTrack, 0);
  rig.set_i32(rig::kAxisLift, 1);
  rig.set_i32(rig::kAxisLateral, 2);
  rig.set_i32(rig::kAxisPan, 3);
  rig.set_i32(rig::kAxisTilt, 4);
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(t.ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << t.proc->console();
  for (std::uint8_t k = 0; k < 9; ++k) {
    Cartdata c{};
    c.number = k;
    c.hhb_velocity = 1.0f;
    c.hhb_acceleration = 20.0f;
    c.max_limit = c.min_limit = blank_float();
    std::vector<std::uint8_t> bytes(Cartdata::kSize);
    ASSERT_TRUE(encode_cartdata(c, bytes));
    ASSERT_EQ(t.ask(CMD_SET_CART_DATA, static_cast<std::uint8_t>(0xE0 | k), bytes.data(), bytes.size()).status, E_OK);
  }
  const float speed = 1.0f;
  ASSERT_EQ(t.ask(CMD_SET_HHB_SPEED, 0x80, &speed, sizeof speed).status, E_OK);
  const std::int16_t stick0 = 0;
  ASSERT_EQ(t.ask(CMD_MAP_STICK, 0x40 | 0, &stick0, sizeof stick0).status, E_OK);  // joystick 0: the track
  const std::int16_t on = RUNOP_HHB_ON;
  ASSERT_EQ(t.ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);
}

bool at_rest(const std::vector<std::int32_t>& d, std::size_t n) {
  if (d.size() < n + 1) return false;
  for (std::size_t i = d.size() - n; i < d.size(); ++i) {
    if (d[i] != d[i - 1]) return false;
  }
  return true;
}

// Transform mode 6 under Cartesian control: an auxiliary axis named as the
// rig's camera X mirrors the camera's X while the track's stick carries the
// camera along, and rests with it.
TEST_F(KeldrunCartesian, AnAuxiliaryAxisNamedAsTheCameraXMirrorsItUnderTheBoxsStick) {
  Axisdata aux = board_axis(2, 1, 0.001f, 20.0f, 300.0f);
  aux.type = kTypeMinAux;
  Rigdata rig{};
  rig.set_i32(rig::kAxisAuxXV, 5);
  cartesian_rig({aux}, rig);
  if (HasFatalFailure()) return;
  go({0.4f, 0.3f, -0.2f, 0.5f, 0.1f, blank_float()});
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40).status, E_OK) << proc->console();
  go({0.5f, 0.35f, -0.1f, 0.45f, 0.05f, blank_float()});  // away: the flag's go-to brings the rig back
  const std::int16_t locked_world = 21 << 8 | 2;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &locked_world, sizeof locked_world).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  // The move record of the job: locked world, transform mode 6.
  Movedata m{};
  m.set_i32(136, 2);
  m.set_i32(160, 2);
  m.set_i32(256, 6);
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  auto run_ticks = [&](std::size_t n) {
    const std::size_t from = tick_packets();
    ASSERT_TRUE(wait_until([&] {
      (void)run_state();
      return tick_packets() >= from + n;
    }, 60s)) << proc->console();
  };
  run_ticks(30);
  const std::int32_t track0 = demands(1, 0).back(), aux0 = demands(2, 1).back();
  peer.set_stick(2, 125 + 5 + 10);
  run_ticks(60);
  peer.set_stick(2, 125);
  run_ticks(100);
  const std::vector<std::int32_t> track = demands(1, 0), mirror = demands(2, 1);
  ASSERT_TRUE(at_rest(track, 20)) << proc->console();
  EXPECT_TRUE(at_rest(mirror, 20)) << "the mirror rests with the camera";
  EXPECT_GT(track.back() - track0, 100) << proc->console();
  EXPECT_NEAR(mirror.back() - aux0, track.back() - track0, 2) << "the camera's X, as the track carried it";
  EXPECT_EQ(proc->console().find("cannot reach the pose"), std::string::npos) << proc->console();
}

// Cartesian mode 9: the rig follows a steady XYZ stream from a sender on
// 127.0.0.1; the track's stick (the camera's X) shifts the real-time
// scaling, so the rig moves while the stream stands still, and stays
// shifted once the stick is let go.
TEST_F(KeldrunCartesian, InModeNineTheBoxsXStickShiftsTheFollowedPose) {
  Rigdata rig{};
  cartesian_rig({}, rig);
  if (HasFatalFailure()) return;
  const std::uint16_t in_port = testing::free_udp_port();
  Serialdata slot{};
  slot.function = 5;
  slot.mode = 1;  // "XYZ"
  slot.link = 1;
  slot.direction = 1;
  slot.ip_address = 0x0100007Fu;
  slot.socket_port = in_port;
  std::vector<std::uint8_t> bytes(Serialdata::kSize);
  ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
  ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  // The pose of the rig where it stands, 4 m ahead.
  reset_kinematic_models();
  install_kinematic_models();
  CartPose home{};
  Lensdata lens{};
  const std::vector<float> zero(5, 0.0f);
  ASSERT_EQ(fwdkine(zero, 4.0f, 0.0f, home, rig, lens), 0);
  reset_kinematic_models();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send_home = [&] {
    const float pose[8] = {home[0], home[1], home[2], home[3], home[4], home[5], 0.0f, 0.035f};
    std::vector<std::uint8_t> rec(44, 0);
    for (int i = 0; i < 8; ++i) store_u32le(rec.data() + 4 * i, std::bit_cast<std::uint32_t>(pose[i]));
    std::uint32_t x = 0;
    for (int w = 0; w < 9; ++w) x ^= load_u32le(rec.data() + 4 * w);
    store_u32le(rec.data() + 36, x);
    store_u32le(rec.data() + 40, 0x7F800010u);
    (void)::sendto(fd, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // The stream goes on all along, one pose per host poll.
  auto streamed_ticks = [&](std::size_t n) {
    const std::size_t from = tick_packets();
    ASSERT_TRUE(wait_until([&] {
      send_home();
      (void)run_state();
      return tick_packets() >= from + n;
    }, 60s)) << proc->console();
  };
  ASSERT_TRUE(wait_until([&] {
    send_home();
    const HostReply r = ask(CMD_GET_CART_SETS, 0);
    return r.value_size >= 48u * 4u && std::bit_cast<float>(load_u32le(r.value + 96)) == home[0];
  }, 30s)) << proc->console();
  Movedata m{};
  m.set_f32(336, 1.0f);  // the real-time scale
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40).status, E_OK) << proc->console();
  const std::int16_t mode9 = (21 << 8) | 9;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &mode9, sizeof mode9).status, E_OK) << proc->console();
  streamed_ticks(30);
  {
    const HostReply active = ask(CMD_GET_FLAG, 0x40 | 21);
    std::int16_t mode = 0;
    if (active.value_size >= 2) std::memcpy(&mode, active.value, 2);
    ASSERT_EQ(mode, 9) << "run state " << run_state() << proc->console();
  }
  const std::int32_t track0 = demands(1, 0).back();
  EXPECT_NEAR(track0, 0, 1) << "the rig stands where the stream has it";
  peer.set_stick(2, 125 + 5 + 10);
  streamed_ticks(100);  // a tick packet to each board: half a second
  peer.set_stick(2, 125);
  streamed_ticks(100);
  ::close(fd);
  const std::vector<std::int32_t> track = demands(1, 0);
  EXPECT_TRUE(at_rest(track, 20)) << proc->console();
  std::string seen;
  for (std::size_t i = track.size() > 120 ? track.size() - 120 : 0; i < track.size(); ++i) seen += " " + std::to_string(track[i]);
  // Full stick at 0.99 m/s for about half a second (a loaded host lets it
  // run a few ticks more), less its soft start.
  EXPECT_GT(track.back() - track0, 250) << "the stick shifted the pose along X" << seen << proc->console();
  EXPECT_LT(track.back() - track0, 1000) << seen;
  EXPECT_EQ(proc->console().find("XYZ control cannot reach"), std::string::npos) << proc->console();
}

// Two pan/tilt heads (model 9), head 0 the master at (0, 0, 3) and head 1
// at (4, 0, 3), aimed at one subject on the floor. In Cartesian mode 1 the
// host's jog of the target's X carries the subject along: head 1 walks to
// the kinematics' aim at it, at rest once the jog ends, while the master
// head is the operator's and holds.
TEST_F(KeldrunCartesian, TheHeadsOfARigOfSeveralHeadsWalkToTheirKinematicsAim) {
  std::vector<Axisdata> axes;
  for (int k = 0; k < 4; ++k) {
    Axisdata a = board_axis(1, k, 0.001f, 20.0f, 300.0f);
    a.type = kTypeTargetTracking;
    a.hhb_velocity = 2.0f;
    a.hhb_acceleration = 20.0f;
    axes.push_back(a);
  }
  start(1, axes);
  Rigdata rig{};
  for (std::size_t slot = rig::kAxisTrack; slot <= rig::kAxisLateral; ++slot) rig.set_i32(slot, -1);
  rig.set_i32(rig::kAxisMMPan, -1);
  rig.set_i32(rig::kCartIndex3Axis, -1);
  rig.set_i32(rig::kMultiHeightAxis, -1);
  for (std::size_t i = 0; i < 6; ++i) rig.set_i32(rig::kAxisStrut1 + i, -1);
  for (std::size_t w = rig::kMultiHeadFirst; w < rig::kMultiHeadFirst + 48; ++w) rig.set_i32(w, -1);
  for (std::size_t w = 222; w < 222 + 24; ++w) rig.set_f32(w, blank_float());  // head positions
  rig.set_i32(rig::kModel, 9);
  rig.set_i32(rig::kMasterHead, 0);
  rig.set_i32(246, 2);  // two heads
  const float heads[2][3] = {{0.0f, 0.0f, 3.0f}, {4.0f, 0.0f, 3.0f}};
  for (std::size_t h = 0; h < 2; ++h) {
    rig.set_i32(rig::kMultiHeadFirst + h, static_cast<std::int32_t>(2 * h));          // pan
    rig.set_i32(rig::kMultiHeadFirst + 8 + h, static_cast<std::int32_t>(2 * h + 1));  // tilt
    for (std::size_t c = 0; c < 3; ++c) rig.set_f32(222 + 3 * h + c, heads[h][c]);
  }
  std::vector<std::uint8_t> rig_bytes(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rig_bytes));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rig_bytes.data(), rig_bytes.size()).status, E_OK) << proc->console();
  for (std::uint8_t k = 0; k < 9; ++k) {
    Cartdata c{};
    c.number = k;
    c.hhb_velocity = 1.0f;
    c.hhb_acceleration = 20.0f;
    c.max_limit = c.min_limit = blank_float();
    std::vector<std::uint8_t> bytes(Cartdata::kSize);
    ASSERT_TRUE(encode_cartdata(c, bytes));
    ASSERT_EQ(ask(CMD_SET_CART_DATA, static_cast<std::uint8_t>(0xE0 | k), bytes.data(), bytes.size()).status, E_OK);
  }
  // Where a head's view (pan, tilt in counts) meets the floor.
  auto on_floor = [&](std::size_t h, std::int32_t pan, std::int32_t tilt) {
    const double p = pan * 0.001, t = tilt * 0.001, level = heads[h][2] / std::tan(-t);
    return std::array<double, 2>{heads[h][0] + level * std::cos(p), heads[h][1] + level * std::sin(p)};
  };
  // The master looks at (2, 1) on the floor; head 1 elsewhere.
  const double tilt0 = -std::atan2(3.0, std::sqrt(5.0));
  go({static_cast<float>(std::atan2(1.0, 2.0)), static_cast<float>(tilt0), 2.0f, -0.4f});
  ASSERT_EQ(ask(CMD_INIT_XYZ, 0x40).status, E_OK) << proc->console();
  const std::int16_t world = 21 << 8 | 1;
  ASSERT_EQ(ask(CMD_SET_FLAG, 0x40, &world, sizeof world).status, E_OK) << proc->console();
  ASSERT_TRUE(wait_until([&] { return run_state() == 3; }, 60s)) << proc->console();
  ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
  ASSERT_TRUE(wait_until([&] { return run_state() == 1; }, 60s)) << proc->console();
  const float speed = 1.0f;
  ASSERT_EQ(ask(CMD_SET_HHB_SPEED, 0x80, &speed, sizeof speed).status, E_OK);
  const std::int16_t on = RUNOP_HHB_ON;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);
  auto run_ticks = [&](std::size_t n) {
    const std::size_t from = tick_packets();
    ASSERT_TRUE(wait_until([&] {
      (void)run_state();
      return tick_packets() >= from + n;
    }, 60s)) << proc->console();
  };
  run_ticks(30);
  const std::array<double, 2> seen = on_floor(1, demands(1, 2).back(), demands(1, 3).back());
  EXPECT_NEAR(seen[0], 2.0, 0.01) << "the go-to aimed head 1 at the master's subject" << proc->console();
  EXPECT_NEAR(seen[1], 1.0, 0.01);
  const std::int32_t pan0 = demands(1, 0).back(), tilt0_counts = demands(1, 1).back();
  const std::size_t jog_from = demands(1, 2).size();

  const float jog[2] = {3.0f, 0.5f};  // the target's X at half speed
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 2, jog, sizeof jog).status, E_OK);
  run_ticks(100);
  const float stop[2] = {3.0f, 0.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 2, stop, sizeof stop).status, E_OK);
  run_ticks(200);
  const std::vector<std::int32_t> pan1 = demands(1, 2), tilt1 = demands(1, 3);
  EXPECT_TRUE(at_rest(pan1, 20) && at_rest(tilt1, 20)) << proc->console();
  const std::array<double, 2> now = on_floor(1, pan1.back(), tilt1.back());
  EXPECT_NEAR(now[1], 1.0, 0.02) << "head 1 follows the subject along X";
  EXPECT_GT(now[0] - 2.0, 0.3) << proc->console();
  EXPECT_LT(now[0] - 2.0, 1.0);
  // Walked, not jumped: no tick's step beyond the hand-held speed.
  for (std::size_t i = jog_from; i < pan1.size(); ++i) {
    ASSERT_LE(std::abs(pan1[i] - pan1[i - 1]), 21) << "tick " << i;
    ASSERT_LE(std::abs(tilt1[i] - tilt1[i - 1]), 21) << "tick " << i;
  }
  EXPECT_EQ(demands(1, 0).back(), pan0) << "the master head is the operator's";
  EXPECT_EQ(demands(1, 1).back(), tilt0_counts);
  EXPECT_EQ(proc->console().find("cannot reach the pose"), std::string::npos) << proc->console();
}

}  // namespace
}  // namespace tavix::root
