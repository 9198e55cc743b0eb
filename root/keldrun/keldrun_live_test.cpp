// Live control of a real Keldrun process on boards over UDP (a test board
// peer that is also the rig I/O board with the hand-held box): the host maps
// a stick and keys to an axis, a deflected stick runs the axis up to its
// hand-held velocity and it comes to rest on release; a key held while the
// box's word is lost, and an external demand whose host falls silent,
// both end with the axis at rest within its braking time; a browse driven
// by a held jog hands the axis back at rest when it stops; an axis driven
// by its mimic controller follows it and stops with it; an axis driven by
// its stick while shooting in mimic learn is recorded as a curve the host
// reads back, within a count of the path the board was sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/board_packet.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/param_kind.h"
#include "common/rigdata.h"
#include "common/serialdata.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/testing/core_run_test_support.h"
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
constexpr float kScale = 0.001f;   // units a count
constexpr float kHhbVel = 2.0f;    // units/s
constexpr float kHhbAcc = 20.0f;   // units/s^2: 0.1 s from rest to full speed
constexpr std::uint8_t kJoystick0Channel = 2;
constexpr std::uint8_t kKeyIndex5Code = 0x24;
constexpr std::size_t kTrackerSilentTicks = 5;  // an image tracker silent this long lets go
// Full speed: the hand-held velocity times the speed factor (1 reads as 0.99),
// in counts a tick (19.8: the part of a count each tick leaves goes into the
// next, so the steps are 19s and 20s), and the largest whole step it makes.
constexpr double kFullSpeed = kHhbVel * 0.99 / kScale * kTick;
constexpr std::int32_t kFullStep = static_cast<std::int32_t>(kFullSpeed) + 1;
// Ticks to brake from full speed, with two ticks of slack for the demand's
// way to the board.
constexpr std::size_t kBrakeTicks = static_cast<std::size_t>(kHhbVel / kHhbAcc / kTick) + 3;


class KeldrunLive : public tavix::testing::BoardPeerKeldrunTest {
 protected:
  KeldrunLive() : BoardPeerKeldrunTest(ReplyCheck::kAny) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardPeerKeldrunTest::SetUp());
    start();
  }

  // Axis 0's record, with the hand-held acceleration given.
  void send_axis(float hhb_acc) {
    Axisdata a{};
    a.type = kTypeIndependent;
    a.board = 1;
    a.port = 0;
    a.display_scale = a.internal_scale = kScale;
    a.max_velocity = 20.0f;
    a.max_acceleration = 300.0f;
    a.hhb_velocity = kHhbVel;
    a.hhb_acceleration = hhb_acc;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.mimic_controller = -1;
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(a, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0, bytes.data(), bytes.size()).status, E_OK);
  }
  std::int16_t run_state() {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    if (r.value_size < 4) return -1;
    return static_cast<std::int16_t>(std::bit_cast<float>(load_u32le(r.value)));
  }
  bool wait_state(std::int16_t want) {
    return wait_until([&] { return run_state() == want; }, 30s);
  }

  std::int16_t ask16(std::uint8_t cmd, int sub, std::int16_t v) {
    return ask(cmd, static_cast<std::uint8_t>(0x40 | sub), &v, sizeof v).status;
  }

  void start() {
    const std::int16_t udp = 2;
    ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
    const std::int32_t n = naxes_;
    ASSERT_EQ(ask(CMD_START_SYSTEM, static_cast<std::uint8_t>(0x60 | 1), &n, sizeof n).status, E_OK);
    send_axis(kHhbAcc);
    const float tick = kTickMs;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, E_OK) << proc->console();
    const float speed = 1.0f;
    ASSERT_EQ(ask(CMD_SET_HHB_SPEED, 0x80, &speed, sizeof speed).status, E_OK);
    // Joystick 0 and key index 5 (up, bank A) drive axis 0.
    ASSERT_EQ(ask16(CMD_MAP_STICK, 0, 0), E_OK);
    ASSERT_EQ(ask16(CMD_MAP_UP_BUTTON, 0, 5), E_OK);
    const std::int16_t on = RUNOP_HHB_ON;
    ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);
    settle();
  }

  // The demands board 1 was sent for axis `axis` (on port `axis`), one a tick.
  std::vector<std::int32_t> demands(int axis = 0) { return follower.data(1, 1 + axis); }
  // Waits (asking the controller meanwhile, as a polling host does) until
  // `ticks` more ticks went to the board.
  void run_ticks(std::size_t ticks, bool poll = true) {
    const std::size_t from = demands().size();
    ASSERT_TRUE(wait_until([&] {
      if (poll) (void)ask(CMD_GET_RUN_STATE, 0x40);
      return demands().size() >= from + ticks;
    }, 30s)) << proc->console();
  }
  void settle() { run_ticks(20); }
  // The largest step of the last `n` ticks and the last `rest` steps all 0.
  static std::int32_t largest_step(const std::vector<std::int32_t>& d, std::size_t from) {
    std::int32_t most = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < d.size(); ++i) most = std::max(most, std::abs(d[i] - d[i - 1]));
    return most;
  }
  // The last `ticks` steps are whole counts next to full speed and travel
  // full speed's distance within a count.
  static bool at_full_speed(const std::vector<std::int32_t>& d, std::size_t ticks = 5) {
    if (d.size() < ticks + 1) return false;
    for (std::size_t i = d.size() - ticks; i < d.size(); ++i) {
      const std::int32_t step = d[i] - d[i - 1];
      if (step != kFullStep && step != kFullStep - 1) return false;
    }
    const double travel = d.back() - d[d.size() - 1 - ticks];
    return std::fabs(travel - kFullSpeed * static_cast<double>(ticks)) <= 1.0;
  }
  static bool at_rest(const std::vector<std::int32_t>& d, std::size_t ticks) {
    if (d.size() < ticks + 1) return false;
    for (std::size_t i = d.size() - ticks; i < d.size(); ++i) {
      if (d[i] != d[i - 1]) return false;
    }
    return true;
  }
  // Ticks from the first to the last moving step after index `from`.
  static std::size_t moving_ticks_after(const std::vector<std::int32_t>& d, std::size_t from) {
    std::size_t last = from;
    for (std::size_t i = from + 1; i < d.size(); ++i) {
      if (d[i] != d[i - 1]) last = i;
    }
    return last - from;
  }

  std::int32_t naxes_ = 1;
  tavix::testing::TickFollower follower{peer};
};


TEST_F(KeldrunLive, ADeflectedStickRampsTheAxisToItsHandHeldVelocityAndRelease) {
  std::vector<std::int32_t> d = demands();
  ASSERT_TRUE(at_rest(d, 10)) << "a box at rest moves nothing";
  peer.set_stick(kJoystick0Channel, 125 + 5 + 10);  // full deflection past the dead band
  run_ticks(50);
  d = demands();
  const std::size_t mark = d.size();
  run_ticks(10);
  d = demands();
  EXPECT_NEAR(d.back() - d[mark - 1], kFullSpeed * static_cast<double>(d.size() - mark), 1.0) << "steady at full speed";
  EXPECT_LE(largest_step(d, 0), kFullStep);
  const std::int32_t before = d.back();
  peer.set_stick(kJoystick0Channel, 125);
  const std::size_t released = demands().size();
  run_ticks(kBrakeTicks + 10);
  d = demands();
  EXPECT_TRUE(at_rest(d, 5));
  EXPECT_LE(moving_ticks_after(d, released), kBrakeTicks);
  EXPECT_GT(d.back(), before);
  // The key word a host reads is answered (no "not supported" line).
  const HostReply key = ask(CMD_GET_HHB_KEY, 0x00);
  EXPECT_EQ(key.status, E_OK);
  EXPECT_EQ(proc->console().find("Command 99"), std::string::npos) << proc->console();
}

TEST_F(KeldrunLive, AKeyHeldWhileTheBoxsWordIsLostBrakesToRest) {
  peer.press_key(kKeyIndex5Code, true);
  run_ticks(40);
  std::vector<std::int32_t> d = demands();
  ASSERT_TRUE(at_full_speed(d)) << "the held key runs the axis";
  // The I/O board stops having the box's word: the key reads released. (A
  // board that stops answering at all is the unit test's: each lost reply
  // holds a real link's tick for its whole receive time-out.)
  peer.set_box_lost(true);
  const std::size_t lost = demands().size();
  run_ticks(kBrakeTicks + 10);
  d = demands();
  EXPECT_TRUE(at_rest(d, 5)) << proc->console();
  EXPECT_LE(moving_ticks_after(d, lost), kBrakeTicks);
}

TEST_F(KeldrunLive, AnExternalDemandStopsWhenItsHostFallsSilent) {
  const float block[2] = {0.0f, 1.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, block, sizeof block).status, E_OK);
  run_ticks(40);
  std::vector<std::int32_t> d = demands();
  ASSERT_TRUE(at_full_speed(d));
  // The host goes away mid-jog: no request for a second.
  proc->disconnect();
  const std::size_t gone = demands().size();
  run_ticks(100, false);
  d = demands();
  EXPECT_TRUE(at_rest(d, 10));
  // Silent 500 ms (50 ticks), then braking.
  EXPECT_LE(moving_ticks_after(d, gone), 50 + kBrakeTicks + 5);
}

// The boards fall silent under a jog the host holds (a PC key) and a key
// held on the box: the ticks go on at their time (no reply is waited for
// past the tick's period), and after three silent ticks the link's fault
// drops every jog demand, so the axis brakes to rest in its braking time;
// the host reads the fault with the axis readings.
TEST_F(KeldrunLive, BoardsThatFallSilentUnderAHeldJogBrakeItToRestOnTicksThatKeepTime) {
  const float block[2] = {0.0f, 1.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, block, sizeof block).status, E_OK);
  peer.press_key(kKeyIndex5Code, true);
  run_ticks(40);
  std::vector<std::int32_t> d = demands();
  ASSERT_TRUE(at_full_speed(d)) << "the held jog runs the axis";
  peer.set_silent(true);
  const std::size_t silent = demands().size();
  // A tick holding each lost reply for the link's whole receive time-out
  // would take minutes for these.
  run_ticks(kBrakeTicks + 100);
  d = demands();
  EXPECT_TRUE(at_rest(d, 20)) << proc->console();
  EXPECT_LE(moving_ticks_after(d, silent), 3 + kBrakeTicks) << proc->console();
  EXPECT_EQ(ask(CMD_GET_AXIS_READINGS, 0).status, 73);
  // The host still holds its jog: nothing moves while the fault stands.
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, block, sizeof block).status, E_OK);
  run_ticks(20);
  EXPECT_TRUE(at_rest(demands(), 20));
}

// The "Data Input" slot on UDP from a sender on 127.0.0.1: an image
// tracker's records ("T") drive axis 0, the rig's pan axis, at full
// hand-held speed, and once the tracker falls silent the axis brakes to rest
// (five silent ticks, then its braking time).
TEST_F(KeldrunLive, AnImageTrackerDrivesThePanAxisAndItsSilenceBrakesIt) {
  Rigdata rig{};
  for (std::size_t f = rig::kModel; f <= rig::kAxisNorthSouth; ++f) rig.set_i32(f, -1);
  rig.set_i32(rig::kAxisPan, 0);
  std::vector<std::uint8_t> rb(Rigdata::kSize);
  ASSERT_TRUE(encode_rigdata(rig, rb));
  ASSERT_EQ(ask(CMD_SET_RIG_DATA, 0xE0, rb.data(), rb.size()).status, E_OK) << proc->console();
  const std::uint16_t in_port = tavix::testing::free_udp_port();
  auto open_slot = [&](std::int32_t mode) {
    Serialdata slot{};
    slot.function = 5;
    slot.mode = mode;
    slot.link = 1;
    slot.direction = 1;
    slot.ip_address = 0x0100007Fu;  // 127.0.0.1
    slot.socket_port = in_port;
    std::vector<std::uint8_t> bytes(Serialdata::kSize);
    ASSERT_TRUE(encode_record(slot, MutableByteSpan(bytes)));
    ASSERT_EQ(ask(CMD_SET_SERIAL_DEVICE, 0xE0 | 5, bytes.data(), bytes.size()).status, E_OK) << proc->console();
  };
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(in_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send_text = [&](const std::string& t) {
    (void)::sendto(fd, t.data(), t.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };

  open_slot(3);  // "Image Tracker"
  bool full = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!full && std::chrono::steady_clock::now() < until) {
    send_text("T 20 0\n");
    run_ticks(1);
    const auto d = demands();
    full = at_full_speed(d);
  }
  ::close(fd);
  ASSERT_TRUE(full) << proc->console();
  const std::size_t gone = demands().size();
  run_ticks(kTrackerSilentTicks + kBrakeTicks + 30);
  const auto d = demands();
  EXPECT_TRUE(at_rest(d, 10));
  EXPECT_LE(moving_ticks_after(d, gone), kTrackerSilentTicks + kBrakeTicks + 5);
}

TEST_F(KeldrunLive, WithTheBoxOffNoKeyStickOrJogMovesTheAxis) {
  const std::int16_t off = RUNOP_HHB_OFF;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &off, sizeof off).status, E_OK);
  settle();
  const float block[2] = {0.0f, 1.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, block, sizeof block).status, E_OK);
  peer.press_key(kKeyIndex5Code, true);
  peer.set_stick(kJoystick0Channel, 200);
  run_ticks(40);
  EXPECT_TRUE(at_rest(demands(), 39));
  // On again: the sticks are zeroed where they stand (deflected here), so
  // the held key and the jog drive the axis.
  const std::int16_t on = RUNOP_HHB_ON;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &on, sizeof on).status, E_OK);
  run_ticks(40);
  EXPECT_TRUE(at_full_speed(demands()));
}

// A browse held by the host's jog (axis 0 forward, as the browse button
// sends it) runs the move clock with the axis on its curve. The jog
// released and the browse stopped together: the axis is handed back at
// rest where the curve left it, with no live velocity of its own to drift on
// (the braking from a held jog would take a whole second here).
TEST_F(KeldrunLive, ABrowseHeldByAJogHandsTheAxisBackAtRestOnItsCurve) {
  send_axis(2.0f);  // 1 s to brake from the hand-held velocity
  const CsegChain chain = root::testing::run_curve_chain(0, 8);
  std::vector<float> block;
  for (const cseg* c = chain.get(); c != nullptr; c = c->next) {
    block.insert(block.end(), {c->start, c->end, c->coef[0], c->coef[1], c->coef[2], c->coef[3], c->coef[4], c->coef[5]});
  }
  ASSERT_EQ(ask(CMD_SET_AXIS_CURVES, 0xE0, block.data(), block.size() * sizeof(float)).status, E_OK);
  Movedata m{};
  m.set_f32(4, 1.0f);     // end
  m.set_f32(8, 4.0f);     // the move's length, s
  m.set_f32(16, 25.0f);   // fps
  m.set_f32(20, 25.0f);   // frame rate
  m.set_f32(48, 100.0f);  // move frames
  m.set_i32(556, 2);      // mimic granularity
  m.set_f32(472, 1.0f);   // go-to factor
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  // A browse run: the rig stands at the move's start, so it browses at once.
  ASSERT_EQ(ask(CMD_PREPARE_RUN, 1).status, E_OK);
  ASSERT_TRUE(wait_state(rs::R_BRWS)) << run_state() << proc->console();
  const std::int32_t at_start = demands().back();

  const float jog[2] = {0.0f, 1.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 1, jog, sizeof jog).status, E_OK);
  run_ticks(150);
  EXPECT_GT(demands().back(), at_start + 100) << "the held jog browses forward";
  const float none[2] = {0.0f, 0.0f};
  ASSERT_EQ(ask(CMD_MOVE_AXIS, 0xE0 | 0, none, sizeof none).status, E_OK);
  const std::int16_t stop = RUNOP_STOP;
  ASSERT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &stop, sizeof stop).status, E_OK);
  ASSERT_TRUE(wait_state(rs::R_STOP)) << proc->console();
  const std::size_t stopped = demands().size();
  run_ticks(120);
  const std::vector<std::int32_t> d = demands();
  EXPECT_EQ(moving_ticks_after(d, stopped), 0u) << "axis 0 drifted from " << d[stopped - 1] << " to " << d.back();
}

// Two axes on the board: axis 1 follows axis 0's position (Encoder Pos.,
// scaling 1) while axis 0 is driven by the stick.
class KeldrunMimic : public KeldrunLive {
 protected:
  void SetUp() override {
    naxes_ = 2;
    KeldrunLive::SetUp();
    Axisdata a{};
    a.type = kTypeIndependent;
    a.board = 1;
    a.port = 1;
    a.display_scale = a.internal_scale = kScale;
    a.max_velocity = 20.0f;
    a.max_acceleration = 300.0f;
    a.hhb_velocity = kHhbVel;
    a.hhb_acceleration = kHhbAcc;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.travel = 1000.0f;
    a.mimic_controller = 0;
    a.mimic_type = 1;  // Encoder Pos.
    a.mimic_scaling = 1.0f;
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(a, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0 | 1, bytes.data(), bytes.size()).status, E_OK);
    settle();
  }
};

TEST_F(KeldrunMimic, AnAxisDrivenByItsControllerFollowsItAndStopsWithIt) {
  ASSERT_EQ(ask16(CMD_SET_AXIS_MIMIC_STATE, 1, 4), E_OK) << proc->console();
  settle();
  peer.set_stick(kJoystick0Channel, 125 + 5 + 10);
  run_ticks(60);
  std::vector<std::int32_t> ctl = demands(0);
  std::vector<std::int32_t> fol = demands(1);
  ASSERT_GT(ctl.back(), ctl.front() + 100) << "the stick drives the controller";
  EXPECT_GT(fol.back(), fol.front() + 100) << "the follower moves with it\n" << proc->console();
  peer.set_stick(kJoystick0Channel, 125);
  const std::size_t released = demands().size();
  run_ticks(kBrakeTicks + 20);
  ctl = demands(0);
  fol = demands(1);
  EXPECT_TRUE(at_rest(fol, 10)) << "the follower stops with its controller";
  EXPECT_LE(moving_ticks_after(fol, released), kBrakeTicks + 2);
  EXPECT_EQ(fol.back(), ctl.back()) << "scaling 1: the follower stands where its controller stands";
}

// Axis 1 on port 1 in mimic learn, driven by joystick 0 (no controller):
// a gentle ramp, so the recorded cubics can keep within a count of the path.
class KeldrunMimicLearn : public KeldrunLive {
 protected:
  void SetUp() override {
    naxes_ = 2;
    KeldrunLive::SetUp();
    Axisdata a{};
    a.type = kTypeIndependent;
    a.board = 1;
    a.port = 1;
    a.display_scale = a.internal_scale = kScale;
    a.max_velocity = 20.0f;
    a.max_acceleration = 300.0f;
    a.hhb_velocity = kHhbVel;
    a.hhb_acceleration = 2.0f;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.mimic_controller = -1;
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    std::vector<std::uint8_t> bytes(Axisdata::kSize);
    ASSERT_TRUE(encode_axisdata(a, bytes));
    ASSERT_EQ(ask(CMD_SET_AXIS_DATA, 0xE0 | 1, bytes.data(), bytes.size()).status, E_OK);
    ASSERT_EQ(ask16(CMD_MAP_STICK, 1, 0), E_OK);
    settle();
  }
  // One shoot of a 2 s move with both axes' curves standing at 0; `during`
  // runs once the shoot has begun. Returns the board index of the first
  // demand sent after the run was prepared.
  template <class During>
  std::size_t shoot(During during) {
    for (std::uint8_t a = 0; a < 2; ++a) {
      const float flat[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      EXPECT_EQ(ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), flat, sizeof flat).status, E_OK);
    }
    Movedata m{};
    m.set_f32(4, 1.0f);     // end
    m.set_f32(8, 2.0f);     // the move's length, s
    m.set_f32(16, 25.0f);   // fps
    m.set_f32(20, 25.0f);   // frame rate
    m.set_f32(48, 50.0f);   // move frames
    m.set_i32(556, 2);      // mimic granularity
    m.set_f32(472, 1.0f);   // go-to factor
    EXPECT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
    const std::size_t from = demands(1).size();
    EXPECT_EQ(ask(CMD_PREPARE_RUN, 0).status, E_OK);
    // A rig already standing at the start is ready at once; else it goes there.
    EXPECT_TRUE(wait_until([&] {
      const std::int16_t st = run_state();
      return st == rs::R_GRDY || st == rs::R_RRDY;
    }, 30s)) << proc->console();
    if (run_state() == rs::R_GRDY) {
      EXPECT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    }
    EXPECT_TRUE(wait_state(rs::R_RRDY)) << run_state() << proc->console();
    const std::int16_t execute = RUNOP_EXECUTE;
    EXPECT_EQ(ask(CMD_COMMAND_ROOT, 0x40, &execute, sizeof execute).status, E_OK);
    EXPECT_TRUE(wait_state(rs::R_RUNN)) << proc->console();
    during();
    EXPECT_TRUE(wait_state(rs::R_STOP)) << proc->console();
    run_ticks(5);
    return from;
  }
  // Axis 1's recorded move as the host reads it (list 12).
  std::vector<std::array<float, 8>> recorded() {
    std::vector<std::array<float, 8>> out;
    std::int16_t more = 0;
    for (int page = 0; page < 20; ++page) {
      const HostReply r = ask(CMD_GET_AXIS_MIMIC_CURVES, 0x40 | 1, &more, sizeof more);
      if (r.status != E_OK) break;
      for (std::size_t at = 0; at + 32 <= r.value_size; at += 32) {
        std::array<float, 8> w{};
        for (std::size_t k = 0; k < 8; ++k) w[k] = std::bit_cast<float>(load_u32le(r.value + at + 4 * k));
        out.push_back(w);
      }
      if (!(r.kind & 1)) break;
      more = 1;
    }
    return out;
  }
  // The largest gap between the recorded curve (up to its last segment, the
  // one carried on to the move's end) and the demands the board was sent,
  // at the best alignment of move time to ticks.
  static double fit(const std::vector<std::array<float, 8>>& segs, const std::vector<std::int32_t>& d, std::size_t from) {
    const double tstep = 1.0 / (2.0 / kTick);
    double best = 1e9;
    if (segs.size() < 2) return best;
    const double t0 = segs.front()[0];
    const double t1 = segs[segs.size() - 2][1];
    const auto ticks = static_cast<std::size_t>(std::lround((t1 - t0) / tstep));
    for (std::size_t j0 = from; j0 + ticks < d.size(); ++j0) {
      double worst = 0.0;
      for (std::size_t k = 0; k <= ticks && worst < best; ++k) {
        const double t = t0 + k * tstep;
        const std::array<float, 8>* seg = &segs.front();
        for (const auto& g : segs) {
          if (t >= g[0] - 1e-7) seg = &g;
        }
        const double x = t - (*seg)[0];
        const double v = (*seg)[2] + x * ((*seg)[3] + x * ((*seg)[4] + x * ((*seg)[5] + x * ((*seg)[6] + x * (*seg)[7]))));
        worst = std::max(worst, std::fabs(v - d[j0 + k]));
      }
      best = std::min(best, worst);
    }
    return best;
  }
};

TEST_F(KeldrunMimicLearn, AnAxisDrivenByItsStickWhileShootingIsRecordedWithinACountOfItsPath) {
  ASSERT_EQ(ask16(CMD_SET_AXIS_MIMIC_STATE, 1, 1), E_OK) << proc->console();
  const std::size_t learnt_from = shoot([&] {
    peer.set_stick(kJoystick0Channel, 125 + 5 + 10);
    run_ticks(60);
    peer.set_stick(kJoystick0Channel, 125);
  });
  const std::vector<std::int32_t> learnt = demands(1);
  ASSERT_GT(*std::max_element(learnt.begin() + static_cast<std::ptrdiff_t>(learnt_from), learnt.end()), 200)
      << "the stick drove axis 1 while shooting";
  const std::vector<std::array<float, 8>> segs = recorded();
  ASSERT_GE(segs.size(), 10u) << proc->console();
  EXPECT_EQ(segs.back()[1], 1.0f) << "the recording reaches the move's end";
  EXPECT_LE(fit(segs, learnt, learnt_from), 1.0) << "the recorded curve keeps within a count of the path";
  // The values the host's pre-roll insertion reads: the shoot's recording
  // began near the move's start and stopped at its end.
  const HostReply info = ask(CMD_GET_MIMIC_INSERT_INFO, 0);
  ASSERT_EQ(info.status, E_OK) << proc->console();
  ASSERT_EQ(info.value_size, 24u);
  float v[6];
  for (std::size_t k = 0; k < 6; ++k) v[k] = std::bit_cast<float>(load_u32le(info.value + 4 * k));
  EXPECT_GE(v[0], 0.0f);
  EXPECT_LT(v[0], segs.front()[1]) << "the first sample comes before the first segment ends";
  EXPECT_NEAR(v[5], 1.0f, 1e-3);
  EXPECT_EQ(proc->console().find("mimic_insert_values"), std::string::npos) << proc->console();

  EXPECT_EQ(proc->console().find("Command 99"), std::string::npos);
}

// The learnt move replayed (mimic state 3): with the stick at rest axis 1
// plays its recording, tick for tick on the path it was driven along.
TEST_F(KeldrunMimicLearn, ALearntMoveReplaysOnThePathItWasDrivenAlong) {
  ASSERT_EQ(ask16(CMD_SET_AXIS_MIMIC_STATE, 1, 1), E_OK) << proc->console();
  const std::size_t learnt_from = shoot([&] {
    peer.set_stick(kJoystick0Channel, 125 + 5 + 10);
    run_ticks(60);
    peer.set_stick(kJoystick0Channel, 125);
  });
  const std::vector<std::int32_t> learnt = demands(1);
  const std::vector<std::array<float, 8>> segs = recorded();
  ASSERT_GE(segs.size(), 10u) << proc->console();
  ASSERT_EQ(ask16(CMD_SET_AXIS_MIMIC_STATE, 1, 3), E_OK) << proc->console();
  const std::size_t replay_from = shoot([] {});
  const std::vector<std::int32_t> all = demands(1);
  const std::vector<std::int32_t> replay(all.begin() + static_cast<std::ptrdiff_t>(replay_from), all.end());
  ASSERT_GT(*std::max_element(replay.begin(), replay.end()), 200) << "the replay moves axis 1";
  EXPECT_LE(fit(segs, all, replay_from), 2.0) << "the replay follows its recording\n" << proc->console();
  // And the path itself: the learnt demands against the replayed ones, tick
  // for tick, lined up on the tick each first passes half the learnt travel
  // (the replay's go-to brings the axis back within a count of where the
  // learning started; the ramp's first ticks move less than a count each,
  // so the first tick off the start is no fixed point of the path).
  const std::int32_t start = learnt[learnt_from];
  const std::int32_t peak = *std::max_element(learnt.begin() + static_cast<std::ptrdiff_t>(learnt_from), learnt.end());
  const std::int32_t half = start + (peak - start) / 2;
  std::size_t rest = replay_from;
  while (rest + 1 < all.size() && !(all[rest] == all[rest + 1] && std::abs(all[rest] - start) <= 1)) ++rest;
  ASSERT_LT(rest + 1, all.size()) << "the replay's go-to brings axis 1 back to the start";
  auto passes_half = [&](const std::vector<std::int32_t>& d, std::size_t from) {
    while (from < d.size() && d[from] < half) ++from;
    return from;
  };
  const std::size_t a = passes_half(learnt, learnt_from), b = passes_half(all, rest);
  ASSERT_LT(a, learnt.size());
  ASSERT_LT(b, all.size());
  const std::size_t before = std::min({a - learnt_from, b - rest, std::size_t{60}});
  std::int32_t worst = 0;
  std::ptrdiff_t worst_at = 0;
  for (std::size_t k = 0; a - before + k < learnt.size() && b - before + k < all.size() && k < 150; ++k) {
    const std::int32_t gap = std::abs(learnt[a - before + k] - all[b - before + k]);
    if (gap > worst) {
      worst = gap;
      worst_at = static_cast<std::ptrdiff_t>(k);
    }
  }
  const std::size_t wa = a - before + static_cast<std::size_t>(worst_at), wb = b - before + static_cast<std::size_t>(worst_at);
  EXPECT_LE(worst, 2) << "tick " << worst_at << " learnt " << learnt[wa] << " replayed " << all[wb];
  EXPECT_EQ(proc->console().find("jump to"), std::string::npos) << proc->console();
}

}  // namespace
}  // namespace tavix::root
