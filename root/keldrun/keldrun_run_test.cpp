// A whole run of a real Keldrun process driven over its mailboxes and
// nothing else: one board and four dummy axes, engaged at 20 ms, axis
// records, curves and a move downloaded, made ready, gone to the start,
// shot and post-rolled to R_STOP; then the same run through the controller
// core in this process, tick for tick; and a stop sent while shooting.
//
// Every tick of the process is sampled by asking for the run information,
// the axis readings twice and the run information again: a sample counts
// when nothing moved between the first and the last answer, and the last
// sample of each tick is the one kept.
#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "platform/rtk/console.h"
#include "root/core/testing/core_run_test_support.h"
#include "common/param_kind.h"
#include "testing/board_peer_keldrun.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

using namespace rs;

constexpr int kAxes = 4;
constexpr float kAmaxUnits = 300.0f;
constexpr int kSegments = 8;  // each axis's curve as several segments

// One sampled tick of the process.
struct Sample {
  std::int16_t state = 0;
  std::int32_t ncycles = 0;
  std::int32_t total = 0;
  float rtime = 0.0f;
  std::vector<std::int32_t> demand;
};

// The move record of the run.
Movedata run_record(float seconds = 4.0f) {
  Movedata m{};
  m.set_f32(0, 0.0f);      // start
  m.set_f32(4, 1.0f);      // end
  m.set_f32(8, seconds);   // the move's length
  m.set_f32(16, 25.0f);    // fps
  m.set_f32(20, 25.0f);    // frame rate
  m.set_f32(48, 100.0f);   // move frames
  m.set_i32(556, 2);       // mimic granularity
  m.set_f32(472, 1.0f);    // go-to factor
  return m;
}

class KeldrunRun : public tavix::testing::KeldrunProcessTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_keldrun());
  }
  std::int16_t run_op(std::int16_t op) { return ask(CMD_COMMAND_ROOT, 0x40, &op, sizeof op).status; }
  // A move-by-command demand as a held jog key or browse button sends it.
  std::int16_t move_axis(int mode, float axis, float value) {
    const float block[2] = {axis, value};
    return ask(CMD_MOVE_AXIS, static_cast<std::uint8_t>(0xE0 | mode), block, sizeof block).status;
  }

  // Everything up to a controller ready to shoot (mode 0) or, for a browse
  // run (mode 7), browsing at the move's start.
  void prepare(int mode = 0, float seconds = 4.0f) {
    if (udp_boards_) {
      const std::int16_t udp = 2;
      ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
    }
    const std::int32_t axes = kAxes;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
    for (int a = 0; a < kAxes; ++a) {
      std::vector<std::uint8_t> bytes(Axisdata::kSize);
      Axisdata rec = testing::run_axis(kAmaxUnits);
      if (board_axes_) {
        rec.pipe = 0;  // the main pipe
        rec.board = 1;
        rec.port = a;
      }
      ASSERT_TRUE(encode_axisdata(rec, bytes));
      ASSERT_EQ(ask(CMD_SET_AXIS_DATA, static_cast<std::uint8_t>(0xE0 | a), bytes.data(), bytes.size()).status, E_OK);
    }
    const float tick_ms = 20.0f;
    ASSERT_EQ(ask(CMD_ENGAGE, 0x80, &tick_ms, sizeof tick_ms).status, E_OK) << proc->console();
    for (int a = 0; a < kAxes; ++a) {
      const std::vector<std::uint8_t> block = testing::run_curve_block(a, kSegments);
      ASSERT_EQ(ask(CMD_SET_AXIS_CURVES, static_cast<std::uint8_t>(0xE0 | a), block.data(), block.size()).status,
                E_OK);
    }
    Movedata m = run_record(seconds);
    ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
    ASSERT_EQ(ask(CMD_PREPARE_RUN, static_cast<std::uint8_t>(mode)).status, E_OK);
    ASSERT_TRUE(wait_state(R_GRDY)) << proc->console();
    ASSERT_EQ(ask(CMD_GOTO_START, 0).status, E_OK);
    ASSERT_TRUE(wait_state(mode == 0 ? R_RRDY : R_BRWS)) << proc->console();
  }

  struct Info {
    std::int16_t state;
    std::int32_t ncycles, total;
    float rtime;
  };
  Info info() {
    const HostReply r = ask(CMD_GET_RUN_INFO, 0);
    auto f = [&](int k) { return std::bit_cast<float>(load_u32le(r.value + 4 * k)); };
    if (r.value_size < 52) return {-1, 0, 0, 0.0f};
    return {static_cast<std::int16_t>(f(0)), static_cast<std::int32_t>(f(12)), static_cast<std::int32_t>(f(7)), f(1)};
  }
  // Every axis's commanded position (the demand), in counts.
  std::vector<std::int32_t> readings() {
    std::vector<std::int32_t> d;
    for (std::int16_t a = 0; a < kAxes; ++a) {
      const HostReply r = ask(CMD_GET_AXIS_POSITION, 0x40, &a, sizeof a);
      if (r.value_size < 4) return {};
      const float units = std::bit_cast<float>(load_u32le(r.value));
      d.push_back(static_cast<std::int32_t>(std::lround(units / 0.001)));
    }
    return d;
  }
  bool wait_state(std::int16_t want) {
    for (int k = 0; k < 1000; ++k) {
      if (info().state == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // True once the shoot has run `ticks` ticks (false after 30 s).
  bool shooting_for(std::int32_t ticks) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const Info i = info();
      if (i.state == R_RUNN && i.ncycles >= ticks) return true;
    }
    return false;
  }
  // Samples every tick it can until `until` is reached (or 30 s pass);
  // `at_shoot_tick` runs once when the shoot reaches that tick.
  std::map<std::int32_t, Sample> sample_until(std::int16_t until, std::int32_t stop_at_shoot_tick = -1) {
    std::map<std::int32_t, Sample> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool stopped = false;
    while (std::chrono::steady_clock::now() < end) {
      const Info a = info();
      const std::vector<std::int32_t> d1 = readings();
      const std::vector<std::int32_t> d2 = readings();
      const Info b = info();
      // A tick counts its ticks first and its demands later: the run
      // information on both sides must agree whole. A tick's last sample is
      // kept (one taken while the tick thread was held up in its work is
      // followed by one taken after it).
      const bool still = a.total == b.total && a.state == b.state && a.ncycles == b.ncycles && a.rtime == b.rtime;
      if (still && d1 == d2) got[a.total] = Sample{a.state, a.ncycles, a.total, a.rtime, d1};
      if (b.state == until) break;
      if (!stopped && stop_at_shoot_tick >= 0 && b.state == R_RUNN && b.ncycles >= stop_at_shoot_tick) {
        EXPECT_EQ(run_op(RUNOP_STOP), E_OK);
        stopped = true;
      }
    }
    return got;
  }

  bool udp_boards_ = false;  // the controller's boards are a UDP board peer
  bool board_axes_ = false;  // the axes are on board 1's ports, not dummies
};

// The same controller with its boards on a UDP board peer on 127.0.0.1.
class KeldrunRunOnBoards : public KeldrunRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    std::string error;
    proc = start_on_board_peer(KELDRUN_PATH, (tmp.path() / "rtk").string(), peer_, error);
    ASSERT_TRUE(proc) << error;
    ASSERT_TRUE(proc->connect(10000, error)) << error;
    udp_boards_ = true;
  }
  tavix::testing::BoardPeer peer_{"127.0.0.1", 0, "127.0.0.1", 0};
};

// The same run through the core in this process; rows by (state, ncycles).
std::map<std::pair<std::int16_t, std::int32_t>, std::vector<std::int32_t>> in_process_run() {
  rtk::set_console_sink([](std::string_view) {});
  rtk::VirtualClock clock{1000};
  testing::InProcessCore core{clock};
  CoreState& s = core.s;
  s.reset();
  s.start_system(kAxes, 1);
  s.run.r_runstate = R_STOP;
  for (std::size_t w = 1; w <= 12; ++w) s.rec.rig.set_i32(w, -1);
  for (int a = 0; a < kAxes; ++a) {
    s.axes.axis[static_cast<std::size_t>(a)] = testing::run_axis(kAmaxUnits);
    s.plan.movecurve[static_cast<std::size_t>(a)] = testing::run_curve_chain(a, kSegments);
  }
  core.engage(20.0f);
  core.loop.start();
  Movedata m = run_record();
  (void)core.planner.setmovedata(m.b.data(), m.b.size());
  core.messages.post(TM_SETREADY);
  core.messages.post(TM_GOTO);
  std::map<std::pair<std::int16_t, std::int32_t>, std::vector<std::int32_t>> rows;
  bool started = false;
  for (int pass = 0; pass < 200000; ++pass) {
    const std::int32_t before = s.timing.total_ticks;
    core.loop.pass();
    if (s.timing.total_ticks == before) continue;
    std::vector<std::int32_t> d;
    for (int a = 0; a < kAxes; ++a) d.push_back(s.axes.cmd(a));
    rows[{s.run.r_runstate, s.run.ncycles}] = d;
    if (s.run.r_runstate == R_RRDY && !started) {
      core.messages.post(TM_STARTMOVE);
      started = true;
    }
    if (started && s.run.r_runstate == R_STOP) break;
  }
  rtk::set_console_sink({});
  return rows;
}

TEST_F(KeldrunRun, RunOverTheMailboxesFollowsTheCurvesAndMatchesTheCoreTickForTick) {
  prepare();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  const std::map<std::int32_t, Sample> got = sample_until(R_STOP);
  ASSERT_EQ(info().state, R_STOP) << proc->console();

  // At the shoot's ticks the dummy axes stand on their curves, in counts.
  int on_curve = 0;
  for (const auto& [total, sm] : got) {
    if (sm.state != R_RUNN) continue;
    for (int a = 0; a < kAxes; ++a) {
      EXPECT_NEAR(sm.demand[static_cast<std::size_t>(a)], std::trunc(testing::run_curve(a, sm.rtime)), 1.0)
          << "axis " << a << " shoot tick " << sm.ncycles;
    }
    ++on_curve;
  }
  EXPECT_GT(on_curve, 100);  // most of the 200 shoot ticks were caught

  // The core in this process gives the same demands at the same ticks.
  const auto rows = in_process_run();
  int compared = 0;
  for (const auto& [total, sm] : got) {
    if (sm.state != R_PRER && sm.state != R_RUNN && sm.state != R_PSTR && sm.state != R_GOIN) continue;
    // Both are taken after the tick, keyed by the state and tick count it left.
    const auto it = rows.find({sm.state, sm.ncycles});
    if (it == rows.end()) continue;
    EXPECT_EQ(sm.demand, it->second) << "state " << sm.state << " tick " << sm.ncycles;
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

TEST_F(KeldrunRun, StopWhileShootingRestsWithinMaximumAccelerationAndEndsStopped) {
  prepare();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  const std::map<std::int32_t, Sample> got = sample_until(R_STOP, 60);
  ASSERT_EQ(info().state, R_STOP) << proc->console();
  ASSERT_EQ(proc->console().find("Emergency"), std::string::npos);
  // The demand history of the last 50 ticks, as sampled: second differences
  // over consecutive ticks stay within the axes' acceleration (two counts
  // of truncation aside).
  const std::int32_t last = got.rbegin()->first;
  const double dt = 0.02;
  const double limit = kAmaxUnits * 1000.0 + 2.0 / (dt * dt);
  int triples = 0;
  bool saw_post = false;
  for (std::int32_t t = last - 49; t <= last; ++t) {
    if (!got.count(t) || !got.count(t - 1) || !got.count(t - 2)) continue;
    saw_post |= got.at(t).state == R_PSTR;
    for (int a = 0; a < kAxes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      const double d2 = static_cast<double>(got.at(t).demand[i]) - 2.0 * got.at(t - 1).demand[i] + got.at(t - 2).demand[i];
      EXPECT_LE(std::fabs(d2) / (dt * dt), limit) << "axis " << a << " tick " << t;
    }
    ++triples;
  }
  EXPECT_TRUE(saw_post);
  EXPECT_GT(triples, 15);  // most of the stop was caught (fewer on a loaded machine)
  // At rest at the end.
  const std::vector<std::int32_t> a1 = readings();
  const std::vector<std::int32_t> a2 = readings();
  EXPECT_EQ(a1, a2);
  // The stop's place in the move, as the host's mimic truncation reads it:
  // the stop frame (100 frames, from frame 0) over the move's frames.
  const HostReply stop = ask(CMD_GET_STOP_FRAME, 1);
  ASSERT_EQ(stop.status, E_OK);
  ASSERT_EQ(stop.value_size, 4u);
  const float stop_frame = std::bit_cast<float>(load_u32le(stop.value));
  EXPECT_GT(stop_frame, 0.0f);
  EXPECT_LT(stop_frame, 100.0f);
  const HostReply place = ask(CMD_GET_STOP_FRAME, 0);
  ASSERT_EQ(place.status, E_OK) << "the built-in answer";
  ASSERT_EQ(place.value_size, 4u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(load_u32le(place.value)), stop_frame / 100.0f);
}

// The host's end while the rig shoots. A host that dies (its process killed
// outright) leaves the run to run to its end. A host that ends the
// controller as it closes (the shutdown, then the exit request) has the run
// stopped under control first: the controller ends only with the rig at rest.
TEST_F(KeldrunRun, AHostThatGoesAwayWhileShootingLeavesTheRunToRunToItsEnd) {
  prepare();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  ASSERT_TRUE(shooting_for(50)) << proc->console();
  proc->disconnect();
  ASSERT_TRUE(proc->wait_console("Z: After shoot", 30000)) << proc->console();
  // A new host finds the rig at the move's end, at rest.
  std::string error;
  ASSERT_TRUE(proc->connect(10000, error)) << error;
  ASSERT_TRUE(wait_state(R_STOP)) << proc->console();
  const std::vector<std::int32_t> d = readings();
  ASSERT_EQ(d.size(), static_cast<std::size_t>(kAxes));
  for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(d[static_cast<std::size_t>(a)], testing::run_curve(a, 1.0), 1.0) << a;
  EXPECT_EQ(proc->console().find("Emergency"), std::string::npos);
}

// A host that falls silent (killed, hung, its link cut) holds nothing any
// more: once a whole receive time-out passes without a request, a browse is
// stopped under control and ends stopped, where it was, and held jog demands
// are dropped. A shot is not held by the host and still runs to its end.
TEST_F(KeldrunRun, AHostThatFallsSilentHasItsBrowseStoppedButNotItsShot) {
  struct Case {
    const char* name;
    int mode;         // 7 browse, 0 shoot
    float seconds;    // the move's length: a shot outlasts the time-out
    bool jog_held;    // a browse button (axis 0 forward) held as the host goes
  };
  const Case cases[] = {
      {"browsing, nothing held", 7, 4.0f, false},
      {"browsing, browse button held", 7, 4.0f, true},
      {"shooting, browse button held", 0, 8.0f, true},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      proc.reset();
      SetUp();
    }
    first = false;
    prepare(c.mode, c.seconds);
    if (c.mode == 0) {
      ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
      ASSERT_TRUE(shooting_for(50)) << proc->console();
    }
    if (c.jog_held) {
      ASSERT_EQ(move_axis(1, 0.0f, 1.0f), E_OK);
    }
    const std::vector<std::int32_t> before = readings();
    proc->disconnect();
    const char* const dropped = "R: Host silent: its jog demands are dropped";
    if (c.jog_held) {
      ASSERT_TRUE(proc->wait_console(dropped, 30000)) << proc->console();
    }
    if (c.mode == 7) {
      ASSERT_TRUE(proc->wait_console("R: Host silent in run state 40: the browse is stopped under control", 30000))
          << proc->console();
    } else {
      ASSERT_TRUE(proc->wait_console("Z: After shoot", 60000)) << proc->console();
    }
    std::string error;
    ASSERT_TRUE(proc->connect(10000, error)) << error;
    ASSERT_TRUE(wait_state(R_STOP)) << proc->console();
    const std::vector<std::int32_t> after = readings();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kAxes));
    for (int a = 0; a < kAxes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      // A browse stops where it stands; the shot ends at the move's end.
      EXPECT_NEAR(after[i], c.mode == 7 ? before[i] : testing::run_curve(a, 1.0), 1.0) << a;
    }
    const std::string log = proc->console();
    EXPECT_EQ(log.find("Emergency"), std::string::npos) << log;
    if (!c.jog_held) {
      EXPECT_EQ(log.find(dropped), std::string::npos) << log;
    }
    if (c.mode == 0) {
      // The host's silence was seen while the shot still ran, and left it on.
      EXPECT_LT(log.find(dropped), log.find("Z: After shoot")) << log;
      EXPECT_EQ(log.find("the browse is stopped"), std::string::npos) << log;
    }
  }
}

// So does a termination signal (a system shutting down, an operator's
// Ctrl+C): it ends the process the way the exit request does.
TEST_F(KeldrunRun, AHostEndingTheControllerWhileShootingHasTheRunStoppedUnderControlFirst) {
  enum class End { ShutdownThenExit, ExitAlone, TerminationSignal };
  for (const End end : {End::ShutdownThenExit, End::ExitAlone, End::TerminationSignal}) {
    SCOPED_TRACE(end == End::ShutdownThenExit ? "shutdown, then the exit request"
                 : end == End::ExitAlone      ? "the exit request alone"
                                              : "a termination signal");
    if (end != End::ShutdownThenExit) SetUp();
    // A shot far longer than the test: however slowly the test is served,
    // the shot is still running when the end comes.
    prepare(0, 120.0f);
    ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
    ASSERT_TRUE(shooting_for(50)) << proc->console();
    if (end == End::ShutdownThenExit) {
      EXPECT_EQ(run_op(RUNOP_SHUTDOWN), E_OK);
      EXPECT_TRUE(proc->wait_console("R: Shutdown in run state 7: the run is stopped under control", 5000));
    }
    if (end == End::TerminationSignal) {
      ASSERT_EQ(::kill(proc->pid(), SIGTERM), 0);
    } else {
      ASSERT_TRUE(proc->request_exit());
    }
    EXPECT_EQ(proc->wait_exit(60000), 0) << proc->console();
    const std::string log = proc->console();
    if (end == End::ShutdownThenExit) {
      // The shutdown stopped the run already: the exit finds it still
      // stopping and waits for it, or finds it at rest (the stop may well be
      // over by the time the exit request is served).
      const bool stopping = log.find("R: Ending in run state 9") != std::string::npos;
      EXPECT_TRUE(stopping || log.find("R: Ending in run state") == std::string::npos) << log;
      if (stopping) {
        EXPECT_NE(log.find("R: The rig is at rest (run state 1): ending"), std::string::npos) << log;
      }
    } else {
      EXPECT_NE(log.find("R: Ending in run state 7"), std::string::npos) << log;
      EXPECT_NE(log.find("R: The rig is at rest (run state 1): ending"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("Emergency"), std::string::npos) << log;
    EXPECT_EQ(log.find("Z: After shoot"), std::string::npos) << "stopped, not run to its end";
    if (end == End::TerminationSignal) {
      EXPECT_NE(log.find("R: Termination signal: ending as on an exit request"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

// The boards fall silent while the rig shoots (its axes on board 1): the
// ticks keep their time (a lost reply holds none past its period), and after
// three silent ticks the shot stops under control, the host reading the
// link's fault. The demands of every tick are read where the boards are sent
// them (a silent board still takes its packets): the host's own readings
// seldom fall between two ticks that each wait out their replies.
TEST_F(KeldrunRunOnBoards, BoardsThatFallSilentWhileShootingStopTheShotUnderControl) {
  board_axes_ = true;
  tavix::testing::TickFollower follower{peer_};
  prepare();
  ASSERT_EQ(run_op(RUNOP_EXECUTE), E_OK);
  ASSERT_TRUE(shooting_for(30)) << proc->console();
  const std::size_t silent_from = follower.ticks().size();
  peer_.set_silent(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (info().state != R_STOP && std::chrono::steady_clock::now() < end) {
  }
  ASSERT_EQ(info().state, R_STOP) << proc->console();
  // A second of ticks more, at rest.
  const std::size_t stopped = follower.ticks().size();
  const auto more = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (follower.ticks().size() < stopped + 50 && std::chrono::steady_clock::now() < more) {
  }
  EXPECT_EQ(proc->console().find("Emergency"), std::string::npos) << proc->console();
  const double dt = 0.02;
  const double limit = kAmaxUnits * 1000.0 + 2.0 / (dt * dt);
  for (int a = 0; a < kAxes; ++a) {
    SCOPED_TRACE(::testing::Message() << "axis " << a);
    const std::vector<std::int32_t> d = follower.data(1, 1 + a);
    ASSERT_GT(d.size(), silent_from + 50);
    ASSERT_GE(silent_from, 2u);
    // Moving when the boards fell silent, at rest within a second (50 ticks)
    // of the three misses, the post-roll included: stopped well before the
    // move's end (200 shoot ticks).
    EXPECT_NE(d[silent_from], d[silent_from - 1]);
    std::size_t last_move = silent_from;
    for (std::size_t i = silent_from; i < d.size(); ++i) {
      if (d[i] != d[i - 1]) last_move = i;
    }
    EXPECT_LE(last_move - silent_from, 3u + 50u);
    EXPECT_LT(last_move + 20, d.size()) << "at rest at the end";
    // Within the axis's acceleration at every tick of the stop.
    for (std::size_t i = silent_from; i < d.size(); ++i) {
      const double d2 = static_cast<double>(d[i]) - 2.0 * d[i - 1] + d[i - 2];
      ASSERT_LE(std::fabs(d2) / (dt * dt), limit) << "tick " << i - silent_from << " after the boards fell silent";
    }
  }
  EXPECT_EQ(ask(CMD_GET_AXIS_READINGS, 0).status, 73);
  EXPECT_EQ(readings(), readings()) << "at rest";
}

}  // namespace
}  // namespace tavix::root
