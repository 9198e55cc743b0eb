// The hand-held box's tables and key processing, and live control's steps:
// the figures of a stick's dead band, a faulty grip, the speed cap, a mapping
// that takes its key from every other entry, the stop key, followpos's exact
// stop, seeded random demands within the limits, the box's lost word read as
// nothing held, and a silent host's demands dropped; the outer arm and the
// roll following what they are made from, moved by their own jogs only as
// offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "common/blank.h"
#include "common/rigdata.h"
#include "root/hardware/boards/hardware_test_support.h"
#include "root/hardware/live/hhb_box.h"
#include "root/hardware/live/live_control.h"

namespace tavix::hw {
namespace {

constexpr double kDt = 0.02;

class LiveFixture : public testing::UdpBoardFixture {
 protected:
  void SetUp() override {
    UdpBoardFixture::SetUp();
    s.start_system(3, 1);
    s.timing.r_ticktime = static_cast<float>(kDt);
    s.timing.ticks_per_second = 50.0f;
    s.timing.total_ticks = 1;
    // The box's replies are waited for half a tick length: a long one, so
    // a peer held up on a loaded host still answers in time.
    s.timing.tick_ms = 2000.0f;
    for (int a = 0; a < 3; ++a) {
      testing::put_axis(s, a, 1, a);
      Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
      r.display_scale = r.internal_scale = 0.001f;
      r.max_velocity = 20.0f;
      r.max_acceleration = 100.0f;
      r.hhb_velocity = 2.0f;
      r.hhb_acceleration = 10.0f;
      r.max_limit = r.min_limit = blank_float();
      r.mimic_controller = -1;
    }
    moves.axis_target.fill(blank_float());
    moves.cart_target.fill(blank_float());
    box.hhbinit(s, kLinkUdp);
    s.run.hhb_on = 1;
    live.set_host_silence_for_test(0);
  }
  // A tick of a stopped rig: every axis's position is its hand-held one.
  void tick() {
    box.tick(s);
    live.livetick();
    s.axes.rotate();
    for (int a = 0; a < 3; ++a) s.axes.cmd(a) = live.hhbrunpos(a);
  }

  root::MoveByCommand moves;
  HhbBox box{boards};
  LiveControl live{s, box, moves, nullptr};
};

TEST_F(LiveFixture, AStickCountsFromItsZeroPlusTheDeadBand) {
  ASSERT_EQ(box.map_stick(0, 0, 3, false), 0);  // joystick 0: channel 2
  struct Case {
    std::uint8_t reading;
    float demand;
  } cases[] = {{125, 0.0f}, {130, 0.0f}, {131, 0.1f}, {140, 1.0f}, {255, 1.0f}, {119, -0.1f}, {0, 0.0f}};
  for (const Case& c : cases) {
    boards.hhb_analog[2] = c.reading;
    box.refresh_tables();
    EXPECT_NEAR(live.hhbdemand(0), c.demand, 1e-6) << "reading " << int(c.reading);
  }
  // Inverted.
  ASSERT_EQ(box.map_stick(0, 0x8000, 3, false), 0);
  boards.hhb_analog[2] = 131;
  box.refresh_tables();
  EXPECT_NEAR(live.hhbdemand(0), -0.1f, 1e-6);
  // The box off gives nothing.
  s.run.hhb_on = 0;
  EXPECT_EQ(live.hhbdemand(0), 0.0f);
}

TEST_F(LiveFixture, AGripWhoseHighByteIsOneGivesNoMotionAndItsFaultLine) {
  s.rec.move.set_i32(380, 1);  // grip mode
  ASSERT_EQ(box.map_stick(1, 2, 3, true), 0);
  boards.grip_zero = {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0};
  boards.grip = boards.grip_zero;
  boards.grip[4] = 1;  // channel 2's high byte
  boards.grip[5] = 200;
  box.refresh_tables();
  s.timing.total_ticks = 50;  // the first tick of a second
  EXPECT_EQ(live.hhbdemand(1), 0.0f);
  EXPECT_NE(text().find("Z: Faulty Grip stick ax 1 reading"), std::string::npos) << text();
  // A sound reading well out of its dead band: three times its share.
  boards.grip[4] = 0x90;
  boards.grip[5] = 0;
  EXPECT_NEAR(live.hhbdemand(1), 3.0 * (16 * 255.0) / 32767.0, 1e-6);
  // A grip channel beyond the four the board delivers is no stick: the keys count.
  ASSERT_EQ(box.map_stick(1, 9, 3, true), 0);
  ASSERT_EQ(box.map_key(0, 1, 5, 3), 0);
  boards.hhb_keys[2] = static_cast<std::uint8_t>(~(1u << 4));  // 0x24 pressed
  box.refresh_tables();
  EXPECT_EQ(live.hhbdemand(1), 1.0f);
}

TEST_F(LiveFixture, KeysExternalDemandsAndTheSpeedCap) {
  ASSERT_EQ(box.map_key(0, 0, 5, 3), 0);           // up: 0x24
  ASSERT_EQ(box.map_key(0, 0, 0x8000 | 6, 3), 0);  // down: 0x64
  box.refresh_tables();
  boards.hhb_keys[2] = static_cast<std::uint8_t>(~(1u << 4));
  EXPECT_EQ(live.hhbdemand(0), 1.0f);
  boards.hhb_keys[6] = static_cast<std::uint8_t>(~(1u << 4));
  EXPECT_EQ(live.hhbdemand(0), 0.0f) << "up and down together";
  boards.hhb_keys.fill(0xFF);
  // An axis without a stick still takes the host's external demand.
  moves.axis_velocity[2] = -0.5f;
  EXPECT_EQ(live.hhbdemand(2), -0.5f);
  box.set_speed(0.95f);
  moves.axis_velocity[2] = 1.0f;
  tick();  // the axis comes under hand-held positioning: its live step runs from the next
  tick();
  EXPECT_FLOAT_EQ(box.speed(), 0.99f);
  box.set_speed(0.5f);
  tick();
  EXPECT_FLOAT_EQ(box.speed(), 0.5f);
}

TEST_F(LiveFixture, AMappedKeyLeavesEveryOtherEntryOfItsBank) {
  ASSERT_EQ(box.map_key(0, 0, 5, 3), 0);
  ASSERT_EQ(box.map_key(0, 1, 0x8000 | 5, 3), 0);
  ASSERT_EQ(box.map_function(0, 3, 5), 0);
  ASSERT_EQ(box.map_key(1, 0, 5, 3), 0);  // bank B keeps its own
  ASSERT_EQ(box.map_key(0, 2, 0x8000 | 5, 3), 0);
  HhbTables t = box.host_tables();
  EXPECT_EQ(t.bank[0].down[2], 0x24);
  EXPECT_EQ(t.bank[0].up[0], kNoKey);
  EXPECT_EQ(t.bank[0].down[1], kNoKey);
  EXPECT_EQ(t.bank[0].function[3], kNoKey);
  EXPECT_EQ(t.bank[1].up[0], 0x24);
  // Axis 31 only unmaps.
  ASSERT_EQ(box.map_key(0, 31, 5, 3), 0);
  t = box.host_tables();
  EXPECT_EQ(t.bank[0].down[2], kNoKey);
  // Out of the tables: 15, nothing changed.
  EXPECT_EQ(box.map_key(0, 3, 5, 3), 15);
  EXPECT_EQ(box.map_key(0, 0, 64, 3), 15);
  EXPECT_EQ(box.map_function(0, 30, 1), 15);
  EXPECT_EQ(box.map_stick(0, 8, 3, false), 15);
  EXPECT_EQ(box.map_stick(0, 16, 3, true), 15);
}

TEST_F(LiveFixture, FunctionKeysQueueTheirEventsAndFunctionZeroStops) {
  ASSERT_EQ(box.map_function(0, 0, 0), 0);  // 0x23
  ASSERT_EQ(box.map_function(0, 4, 1), 0);  // 0x63
  box.tick(s);
  boards.hhb_keys[6] = static_cast<std::uint8_t>(~(1u << 3));
  box.tick(s);
  EXPECT_EQ(box.next_key(), 4);
  EXPECT_EQ(box.next_key(), -1);
  EXPECT_FALSE(s.run.hhb_stop_request);
  boards.hhb_keys[2] = static_cast<std::uint8_t>(~(1u << 3));
  box.tick(s);
  EXPECT_TRUE(s.run.hhb_stop_request);
  EXPECT_EQ(s.run.stop_reason, 6);
  EXPECT_EQ(box.next_key(), -1) << "the stop is queued nowhere";
  // 31 events fit; the 32nd is dropped.
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(box.queue_key(5));
  EXPECT_FALSE(box.queue_key(5));
  std::array<std::uint8_t, 80> block{};
  std::size_t bytes = 0;
  EXPECT_EQ(box.get_keys(0, block.data(), bytes), 0);
  std::int16_t count = 0;
  std::memcpy(&count, block.data(), 2);
  EXPECT_EQ(count, 31);
  EXPECT_EQ(box.get_keys(0, block.data(), bytes), 0);
  std::memcpy(&count, block.data(), 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 2u);
  // A bank byte as a block, done.
  EXPECT_EQ(box.get_keys(3, block.data(), bytes), 0);
  std::memcpy(&count, block.data(), 2);
  EXPECT_EQ(count, boards.hhb_keys[2]);
}

TEST_F(LiveFixture, FollowposStopsOnItsTargetCount) {
  s.axes.axis[0].display_scale = 1e-5f;
  moves.axis_target[0] = 0.5f;  // 50000 counts
  std::vector<std::int32_t> d;
  for (int i = 0; i < 400; ++i) {
    s.axes.rotate();
    live.livetick();
    s.axes.cmd(0) = live.hhbrunpos(0);
    d.push_back(s.axes.cmd(0));
  }
  EXPECT_EQ(s.axes.cmd(0), 50000);
  EXPECT_EQ(d[d.size() - 50], d.back()) << "at rest";
  EXPECT_EQ(live.livevel(0), 0.0f) << "and nothing left to creep on";
  EXPECT_TRUE(is_blank_value(moves.axis_target[0])) << "reached: the target is dropped";
  EXPECT_TRUE(is_blank_value(s.axes.axis[0].max_limit)) << "the record's limits are never changed";
}

// A live speed's travel is carried from tick to tick: the axis stands within
// half a count of its speed's integral at every tick, so a third of a count a
// tick moves it one count in three ticks (truncated, it never moved), and
// once the speed is gone it stands still.
TEST_F(LiveFixture, ALiveSpeedTravelsItsWholeIntegralInWholeCounts) {
  // From a controller: the axis's own velocity (20 units/s, 400 counts a
  // tick) and acceleration (100 units/s^2), no speed factor.
  struct Case {
    double per_tick;  // counts a tick
    int ticks;
    std::int32_t want;
  } cases[] = {{1.0 / 3.0, 300, 100}, {-0.25, 100, -25}, {19.8, 100, 1980}, {0.7, 10, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_tick);
    live.zero_live_velocities();
    std::int32_t pos = 0;
    std::vector<std::int32_t> d;
    const double demand = c.per_tick / kDt * 0.001 / 20.0;
    for (int i = 0; i < c.ticks; ++i) {
      live.liveaxis(0, demand, true, pos);
      pos += live.liveinc(0);
      d.push_back(pos);
      ASSERT_NEAR(pos, c.per_tick * (i + 1), 0.5 + 1e-6) << "tick " << i;
    }
    EXPECT_EQ(pos, c.want);
    if (c.per_tick == 1.0 / 3.0) {
      EXPECT_EQ(d[2], 1) << "one count in three ticks";
    }
    for (int i = 0; i < 20; ++i) {
      live.liveaxis(0, 0.0, true, pos);
      pos += live.liveinc(0);
    }
    EXPECT_EQ(live.livevel(0), 0.0f);
    const std::int32_t rest = pos;
    for (int i = 0; i < 20; ++i) {
      live.liveaxis(0, 0.0, true, pos);
      pos += live.liveinc(0);
    }
    EXPECT_EQ(pos, rest) << "no demand: it stands";
  }
}

TEST_F(LiveFixture, SeededRandomDemandsKeepTheLimits) {
  const std::uint64_t seed = 0x4120;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Axisdata& r = s.axes.axis[0];
  r.max_limit = 3.0f;
  r.min_limit = -3.0f;
  for (int jerk = 0; jerk < 2; ++jerk) {
    r.hhb_jerk = jerk ? 200.0f : 0.0f;
    live.zero_live_velocities();
    s.axes.cmd(0) = 0;
    double demand = 0.0;
    double prev_v = 0.0;
    for (int i = 0; i < 5000; ++i) {
      if (i % 37 == 0) demand = u(rng) > 0.3 ? std::copysign(1.0, u(rng)) : u(rng);
      live.liveaxis(0, demand, false, s.axes.cmd(0));
      s.axes.cmd(0) += live.liveinc(0);
      const double v = live.livevel(0) * 0.001;
      const double p = s.axes.cmd(0) * 0.001;
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " jerk " << jerk << " step " << i);
      // The jerk-limited step may swing past the speed-scaled velocity; the
      // axis's hand-held velocity itself is never passed.
      ASSERT_LE(std::fabs(v), 2.0 + 1e-6);
      ASSERT_LE(std::fabs(v - prev_v) / kDt, 10.0 * 1.001 + 1e-6);
      ASSERT_LE(p, 3.0 + 2.0 * kDt);
      ASSERT_GE(p, -3.0 - 2.0 * kDt);
      prev_v = v;
    }
  }
}

// Held toward the maximum limit an axis slows and stops at it; beyond the
// limit and pushed further out it brakes at full acceleration and goes no
// further; with the limits overridden it runs through.
// A mimic controller as a throttle (Speed Boat: its position) or as a speed
// source (Encoder Vel.: its speed) drives its axis live under the axis's own
// velocity and acceleration, never the box's speed factor.
TEST_F(LiveFixture, AMimicControllerDrivesItsAxisByItsPositionOrItsSpeed) {
  Axisdata& boat = s.axes.axis[0];
  boat.mimic_type = 3;
  boat.mimic_controller = 2;
  boat.mimic_scaling = 1.0f;
  boat.mimic_deadband = 1.0f;  // 64 counts
  Axisdata& enc = s.axes.axis[1];
  enc.mimic_type = 2;
  enc.mimic_controller = 2;
  enc.mimic_scaling = 1.0f;
  box.set_speed(0.5f);
  struct Case {
    std::int32_t controller;
    double boat;
  } cases[] = {{0, 0.0}, {60, 0.0}, {32064, 0.05}, {-32064, -0.05}, {200000, 0.1}};
  for (const Case& c : cases) {
    s.axes.cmd(2) = c.controller;
    EXPECT_NEAR(live.boatdemand(0), c.boat, 1e-9) << c.controller;
  }
  boat.mimic_controller = -1;
  EXPECT_EQ(live.boatdemand(0), 0.0);
  boat.mimic_controller = 2;

  // The controller turns 10 counts a tick from 32064: the throttle holds
  // about half of full (the axis's 20 units/s), the speed source asks 0.5
  // units/s (500 counts/s).
  s.axes.cmd(2) = 32064;
  for (int i = 0; i < 50; ++i) {
    s.axes.rotate();
    s.axes.cmd(2) = s.axes.cmd(2, 1) + (i == 0 ? 0 : 10);
    live.livetick();
    (void)live.liveinc(0);
    (void)live.liveinc(1);
  }
  EXPECT_NEAR(live.encveldemand(1), 0.025, 1e-6);
  EXPECT_NEAR(live.boatdemand(0), (32064 + 490 - 64) / 64000.0 * 0.1, 1e-9);
  EXPECT_NEAR(live.livevel(0), live.boatdemand(0) * 20.0 / 0.001, 1.0) << "the axis's maximum velocity, not the box's speed";
  EXPECT_NEAR(live.livevel(1), 500.0f, 1.0f);
  // The controller stands: the speed source brings its axis to rest.
  for (int i = 0; i < 50; ++i) {
    s.axes.rotate();
    live.livetick();
    (void)live.liveinc(1);
  }
  EXPECT_EQ(live.livevel(1), 0.0f);
}

// A master axis jogged live under Cartesian limits slows as a tracking axis
// runs into the zone before its limit, and the tracking axis is marked.
TEST_F(LiveFixture, AMasterAxisSlowsAsATrackingAxisNearsItsLimit) {
  s.axes.axis[0].type = kTypeMaster;
  s.axes.axis[1].type = kTypeTargetTracking;
  s.axes.axis[1].max_limit = 1.0f;  // 1000 counts
  s.axes.cmd(1, 1) = 900;
  s.axes.cmd(1) = 950;  // 2.5 units/s up: the zone starts 2.5 units before the limit
  s.rec.move.set_i32(mvd::xyz_control_active, 1);
  s.rec.move.set_i32(mvd::live_limit, 0);
  EXPECT_EQ(live.master_guard(0, 1.0), 1.0) << "no Cartesian limits: no guard";
  s.rec.move.set_i32(mvd::live_limit, 1);
  EXPECT_NEAR(live.master_guard(0, 1.0), 0.05 / 2.5, 1e-6);
  EXPECT_EQ(live.limitstate(1) & 2u, 2u);
  EXPECT_EQ(live.master_guard(2, 1.0), 1.0) << "only the master is guarded";
  s.axes.cmd(1, 1) = 960;  // moving away from the limit
  EXPECT_EQ(live.master_guard(0, 1.0), 1.0);
}

TEST_F(LiveFixture, AHeldDemandStopsAtTheSoftLimitUnlessOverridden) {
  s.axes.axis[0].max_limit = 1.0f;  // 1000 counts
  struct Case {
    const char* name;
    std::int32_t from;  // counts
    bool override_on;
  } cases[] = {{"inside", 0, false}, {"beyond, pushed further", 1300, false}, {"overridden", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    live.zero_live_velocities();
    s.axes.cmd(0) = c.from;
    moves.active = c.override_on || c.from > 1000 ? 1 : 0;
    live.livetick();  // forms the override
    if (c.from > 1000) {
      // Run out past the limit at full hand-held speed, then the override off.
      for (int i = 0; i < 30; ++i) {
        live.liveaxis(0, 1.0, false, c.from);
        (void)live.liveinc(0);
      }
      moves.active = 0;
      live.livetick();
    }
    const float v0 = live.livevel(0);
    std::int32_t peak = s.axes.cmd(0);
    int last_move = -1;
    for (int i = 0; i < 400; ++i) {
      live.liveaxis(0, 1.0, false, s.axes.cmd(0));
      const std::int32_t step = live.liveinc(0);
      s.axes.cmd(0) += step;
      if (step != 0) last_move = i;
      peak = std::max(peak, s.axes.cmd(0));
      if (c.from > 1000 && i == 0) {
        EXPECT_NEAR(live.livevel(0), v0 - 10.0 / 0.001 * kDt, 1.0) << "full braking";
      }
    }
    if (c.override_on) {
      EXPECT_GT(s.axes.cmd(0), 1500) << "runs through";
    } else if (c.from > 1000) {
      EXPECT_EQ(live.livevel(0), 0.0f);
      EXPECT_LE(peak, c.from + 250) << "braked from " << v0 << " counts/s at 10000 counts/s^2";
    } else {
      EXPECT_LT(last_move, 350) << "at rest";
      EXPECT_LE(s.axes.cmd(0), 1000 + 40) << "not past the limit by more than a tick's travel";
      EXPECT_GE(s.axes.cmd(0), 990) << "stopped at the limit";
    }
  }
}

TEST_F(LiveFixture, TheBoxsLostWordReadsNothingHeldAndAStickAtRest) {
  ASSERT_EQ(box.map_key(0, 0, 5, 3), 0);
  box.refresh_tables();
  peer.press_key(0x24, true);
  peer.set_stick(2, 200);
  (void)boards.sendtrig(s);
  EXPECT_EQ(live.hhbdemand(0), 1.0f);
  EXPECT_EQ(boards.hhb_analog[2], 200);
  peer.set_triggers_silent(true);
  clock.use_virtual = true;
  (void)boards.sendtrig(s);
  EXPECT_EQ(boards.hhb_keys[2], 0xFF);
  EXPECT_EQ(boards.hhb_analog[2], boards.analog_zero[2]);
  EXPECT_EQ(live.hhbdemand(0), 0.0f);
}

TEST_F(LiveFixture, ASilentHostsDemandsTargetsAndOverrideAreDropped) {
  moves.axis_velocity[1] = 1.0f;
  moves.axis_target[2] = 1.0f;
  moves.active = 1;
  live.live_inputs();
  EXPECT_EQ(moves.axis_velocity[1], 1.0f);
  EXPECT_TRUE(live.live_override());
  live.set_host_silence_for_test(kHostSilenceMs);
  live.live_inputs();
  EXPECT_EQ(moves.axis_velocity[1], 0.0f);
  EXPECT_TRUE(is_blank_value(moves.axis_target[2]));
  EXPECT_EQ(moves.active, 0);
  EXPECT_NE(text().find("R: Host silent: its jog demands are dropped"), std::string::npos);
}

TEST_F(LiveFixture, ABrowseTravelsOnlyWhileItsAxisAsks) {
  s.run.r_timeinc = 0.001;
  double step = 0.0;
  double pos = 0.5;
  for (int i = 0; i < 50; ++i) {
    step = live.browserate(step, pos);
    pos += step;
  }
  EXPECT_EQ(pos, 0.5) << "nothing held, nothing travels";
  moves.axis_velocity[0] = 1.0f;
  for (int i = 0; i < 150; ++i) {
    step = live.browserate(step, pos);
    pos += step;
  }
  EXPECT_GT(pos, 0.5);
  EXPECT_NEAR(step, 0.001 * 0.99, 1e-9) << "at the move's own rate";
  moves.axis_velocity[0] = 0.0f;
  for (int i = 0; i < 150; ++i) {
    step = live.browserate(step, pos);
    pos += step;
  }
  EXPECT_EQ(step, 0.0);
}

TEST(LiveSteps, TrapezoidAndJerkstep) {
  EXPECT_EQ(trapezoid(0.0, 0.0, 1.0, 2.0, 3.0), 0.0);
  EXPECT_EQ(trapezoid(0.5, 0.0, 1.0, 2.0, 3.0), 0.5);
  EXPECT_EQ(trapezoid(1.5, 0.0, 1.0, 2.0, 3.0), 1.0);
  EXPECT_EQ(trapezoid(2.5, 0.0, 1.0, 2.0, 3.0), 0.5);
  EXPECT_EQ(trapezoid(3.5, 0.0, 1.0, 2.0, 3.0), 0.0);
  EXPECT_EQ(capped_speed(0.95f), 0.99f);
  EXPECT_EQ(capped_speed(0.92f), 0.92f);
  EXPECT_EQ(jerkstep(0.02, 10.0, 5.0, 2.0, 0.0, 0.0, 0.0), 0.0);
  EXPECT_NEAR(jerkstep(0.02, 10.0, 5.0, 2.0, 0.0, 0.0, 1.0), 0.02 * 0.2, 1e-12);
}

}  // namespace
}  // namespace tavix::hw

namespace tavix::hw {
namespace {

// Axis 0 is the lift (the arm's angle itself, radians), 1 the outer arm, 2 the roll.
class FollowerFixture : public LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    Rigdata& rig = s.rec.rig;
    rig.set_i32(rig::kModel, 0);
    rig.set_i32(rig::kLiftType, 3);
    rig.set_i32(rig::kAxisLift, 0);
    rig.set_i32(rig::kAxisOuterArm, 1);
    rig.set_i32(rig::kAxisRoll, 2);
    rig.set_i32(rig::kCameraMount, 0);
    ASSERT_EQ(box.map_key(0, 1, 5, 3), 0);  // key 0x24 jogs the outer arm up
    ASSERT_EQ(box.map_key(0, 2, 6, 3), 0);  // key 0x64 jogs the roll up
    box.refresh_tables();
    s.run.r_runstate = root::rs::R_STOP;
  }
  void TearDown() override {
    s.rec.rig = Rigdata{};
    LiveFixture::TearDown();
  }
  // A stopped rig's tick through the evaluators' question.
  void follow_tick() {
    box.tick(s);
    live.livetick();
    s.axes.rotate();
    for (int a = 0; a < 3; ++a) {
      std::int32_t c = s.axes.cmd(a, 1);
      ASSERT_TRUE(live.mimic_controlled(a, 0.0, c));
      s.axes.cmd(a) = c;
    }
  }
  // Key 0x24 is byte 2's bit 4, key 0x64 byte 6's.
  void hold_key(std::size_t byte, bool held) { boards.hhb_keys[byte] = held ? static_cast<std::uint8_t>(~(1u << 4)) : 0xFF; }
};

TEST_F(FollowerFixture, TheOuterArmFollowsTheArmsAngleByItsMode) {
  s.rec.move.set_i32(152, 1);
  s.axes.cmd(0) = s.axes.cmd(0, 1) = 300;  // the arm at 0.3 rad
  struct Case {
    int mode;
    double units;
  } cases[] = {{1, -0.3}, {2, std::numbers::pi / 2 - 0.3}, {4, std::numbers::pi - 0.3}};
  for (const Case& c : cases) {
    s.rec.rig.set_i32(rig::kOuterArmMode, c.mode);
    follow_tick();
    EXPECT_NEAR(s.axes.cmd(1) * 0.001, c.units, 0.0015) << "mode " << c.mode;
  }
  // Mode 3: the outer arm's own jog moves its offset; released, it stops.
  s.rec.rig.set_i32(rig::kOuterArmMode, 3);
  follow_tick();
  EXPECT_NEAR(s.axes.cmd(1) * 0.001, -0.3, 0.0015);
  hold_key(2, true);
  for (int i = 0; i < 20; ++i) follow_tick();
  const std::int32_t jogged = s.axes.cmd(1);
  EXPECT_GT(jogged, -300 + 100);
  hold_key(2, false);
  for (int i = 0; i < 30; ++i) follow_tick();
  const std::int32_t rest = s.axes.cmd(1);
  follow_tick();
  EXPECT_EQ(s.axes.cmd(1), rest) << "at rest once the key is let go";
  // The arm moves: the outer arm follows it, its offset kept.
  s.axes.cmd(0) = 400;
  follow_tick();
  EXPECT_NEAR(s.axes.cmd(1), rest - 100, 1);
  const std::int32_t followed = s.axes.cmd(1);
  // Another mode word: the outer arm is hand-held as any axis.
  s.rec.rig.set_i32(rig::kOuterArmMode, 0);
  follow_tick();
  EXPECT_EQ(s.axes.cmd(1), followed);
}

TEST_F(FollowerFixture, TheRollsJogMovesItsHorizonOnlyInTheAdjustableMode) {
  hold_key(6, true);  // 0x64 held throughout
  s.rec.move.set_i32(156, 1);
  for (int i = 0; i < 20; ++i) follow_tick();
  EXPECT_EQ(s.axes.cmd(2), 0) << "mode 1 keeps the horizon where the model puts it";
  s.rec.move.set_i32(156, 2);
  for (int i = 0; i < 20; ++i) follow_tick();
  EXPECT_GT(s.axes.cmd(2), 50) << "mode 2: the jog sets the horizon";
  hold_key(6, false);
  for (int i = 0; i < 30; ++i) follow_tick();
  const std::int32_t rest = s.axes.cmd(2);
  follow_tick();
  EXPECT_EQ(s.axes.cmd(2), rest);
  // A camera on its own mount keeps its roll: the roll is hand-held.
  s.rec.rig.set_i32(rig::kCameraMount, 1);
  hold_key(6, true);
  for (int i = 0; i < 10; ++i) follow_tick();
  EXPECT_GT(s.axes.cmd(2), rest);
}

}  // namespace
}  // namespace tavix::hw
