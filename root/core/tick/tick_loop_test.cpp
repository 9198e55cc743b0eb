#include "root/core/tick/tick_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "root/core/testing/run_state_test_fakes.h"

namespace tavix::root {
namespace {

using namespace rs;
using testing::FakeDevices;
using testing::FakePlanning;

constexpr rtk::KernelTime kMs = rtk::kTicksPerMs;

// Board I/O that records the phases and can take time on the virtual clock.
struct RecordingBoards : BoardIo {
  rtk::VirtualClock* clock = nullptr;
  std::vector<std::string> log;
  rtk::KernelTime tick_cost = 0;
  std::function<void()> during_tick;
  int sendtrig(CoreState&) override { log.push_back("trig"); return 0; }
  int sendtick(CoreState&) override {
    log.push_back("tick");
    if (clock) clock->advance(tick_cost);
    if (during_tick) during_tick();
    return 0;
  }
  int videosync(CoreState&) override { log.push_back("sync"); return 0; }
  void safetycheck(CoreState&) override { log.push_back("safety"); }
  int readtickdue(CoreState&) override { return 0; }
  int link_type() const override { return 0; }
  bool board_timing() const override { return false; }
};

struct Messages : TickMessages {
  rtk::VirtualClock* clock = nullptr;
  int queued = 0;
  rtk::KernelTime cost = 0;
  std::vector<rtk::KernelTime> served_at;
  bool pending() override { return queued > 0; }
  std::uint8_t take() override { --queued; return 6; }
  void process(std::uint8_t) override {
    served_at.push_back(clock->now());
    clock->advance(cost);
  }
};

struct Loop {
  rtk::VirtualClock clock{1000};
  CoreState s;
  RecordingBoards boards;
  Messages msgs;
  FakeDevices dev;
  FakePlanning plan;
  RunSeams seams{&plan, nullptr, &dev, nullptr};
  TickTock loop{s, seams, boards, msgs, clock};
  std::vector<rtk::KernelTime> due, started;

  explicit Loop(float tick_ms = 20.0f) {
    s.reset();
    s.start_system(1, 1);
    s.timing.tick_ms = tick_ms;
    s.timing.ticks_per_second = 1000.0f / tick_ms;
    s.timing.engaged = 1;
    boards.clock = &clock;
    msgs.clock = &clock;
    loop.on_tick = [this](rtk::KernelTime d, rtk::KernelTime st) {
      due.push_back(d);
      started.push_back(st);
    };
    loop.start();
  }
  // Passes until the virtual clock has moved `ms` on; returns the passes.
  int run_for(int ms) {
    const rtk::KernelTime end = clock.now() + static_cast<rtk::KernelTime>(ms) * kMs;
    int passes = 0;
    for (; clock.now() < end; ++passes) loop.pass();
    return passes;
  }
};

TEST(TickLoop, TicksFallDueOnWholeMillisecondDeadlinesAndStartOnTime) {
  Loop l;
  l.run_for(1000);
  ASSERT_EQ(l.due.size(), 50u);
  for (std::size_t i = 0; i < l.due.size(); ++i) {
    EXPECT_EQ(l.started[i], l.due[i]) << i;
    if (i > 0) {
      EXPECT_EQ(l.due[i] - l.due[i - 1], 20 * kMs) << i;
    }
  }
  // The tick is due 1 ms before each deadline (the loop's slack).
  EXPECT_EQ(l.due[0], 1000 + 19 * kMs);
  EXPECT_EQ(l.s.timing.total_ticks, 50);
}

TEST(TickLoop, NothingTicksUntilEngagedButMessagesAreServed) {
  Loop l;
  l.s.timing.engaged = 0;
  l.msgs.queued = 2;
  l.run_for(200);
  EXPECT_TRUE(l.due.empty());
  EXPECT_EQ(l.msgs.served_at.size(), 2u);
  EXPECT_EQ(l.s.timing.last_msg, 6);
}

TEST(TickLoop, SleepsFromDeadlineToDeadlineNotKernelTickByKernelTick) {
  // A second at 20 ms ticks is 50 deadlines: a pass to wait for each one and
  // a pass to run it, and one sleep to each deadline (no earlier wake-up to
  // look for messages); never a pass per kernel tick (10000 a second).
  for (const float tick_ms : {20.0f, 1.0f}) {
    Loop engaged(tick_ms);
    const std::uint64_t sleeps_before = engaged.clock.sleeps();
    const int ticks = static_cast<int>(1000.0f / tick_ms);
    EXPECT_LE(engaged.run_for(1000), 2 * ticks) << tick_ms;
    EXPECT_EQ(engaged.due.size(), static_cast<std::size_t>(ticks)) << tick_ms;
    // (The last sleep may reach past the second, to the next deadline.)
    const std::uint64_t sleeps = engaged.clock.sleeps() - sleeps_before;
    EXPECT_GE(sleeps, static_cast<std::uint64_t>(ticks)) << tick_ms;
    EXPECT_LE(sleeps, static_cast<std::uint64_t>(ticks) + 1) << tick_ms;
  }
  // Engaged by nothing, it sleeps until a message comes or a second passes;
  // an engage then finds the next deadline ahead, not a backlog to run.
  Loop idle;
  idle.s.timing.engaged = 0;
  EXPECT_LE(idle.run_for(10000), 10);
  EXPECT_TRUE(idle.due.empty());
  idle.s.timing.engaged = 1;
  idle.run_for(100);
  EXPECT_GE(idle.due.size(), 4u);
  EXPECT_LE(idle.due.size(), 6u);
  for (std::size_t i = 1; i < idle.due.size(); ++i) EXPECT_EQ(idle.due[i] - idle.due[i - 1], 20 * kMs) << i;
}

// Messages that arrive while the loop sleeps: the wait ends when one comes.
struct ArrivingMessages : Messages {
  rtk::KernelTime arrives_at = 0;
  void wait(rtk::Clock& c, rtk::KernelTime deadline) override {
    if (queued == 0 && arrives_at > c.now() && arrives_at < deadline) {
      c.sleep_until(arrives_at);
      queued = 1;
      return;
    }
    c.sleep_until(deadline);
  }
};

TEST(TickLoop, MessageArrivingBetweenTicksIsServedWhenItArrives) {
  for (const std::int32_t engaged : {0, 1}) {
    rtk::VirtualClock clock{1000};
    CoreState s;
    s.reset();
    s.start_system(1, 1);
    s.timing.engaged = engaged;
    RecordingBoards boards;
    ArrivingMessages msgs;
    msgs.clock = &clock;
    msgs.arrives_at = 1000 + 7 * kMs + 3;  // 7.3 ms in, between two deadlines
    FakeDevices dev;
    FakePlanning plan;
    RunSeams seams{&plan, nullptr, &dev, nullptr};
    TickTock loop{s, seams, boards, msgs, clock};
    loop.start();
    while (msgs.served_at.empty() && clock.now() < 1000 + 100 * kMs) loop.pass();
    ASSERT_EQ(msgs.served_at.size(), 1u) << "engaged " << engaged;
    EXPECT_EQ(msgs.served_at[0], msgs.arrives_at) << "engaged " << engaged;
  }
}

TEST(TickLoop, TickPhasesRunInOrderAndFollowTheIoMode) {
  struct Case { std::int32_t mode; std::vector<std::string> phases; };
  for (const Case& c : {Case{0, {"trig", "tick", "sync", "safety"}}, Case{-1, {"tick", "safety"}},
                        Case{1, {"trig", "tick", "safety"}}, Case{2, {"trig", "tick", "sync", "safety"}}}) {
    Loop l;
    l.s.rec.move.set_i32(mvd::tick_io_mode, c.mode);
    l.loop.tickio();
    EXPECT_EQ(l.boards.log, c.phases) << c.mode;
  }
}

TEST(TickLoop, OvertimeIsCountedFromTheStartThresholdOnly) {
  struct Case { float engage_ms; rtk::KernelTime cost_ms; std::uint64_t overtime; };
  for (const Case& c : {Case{20, 20, 0}, Case{20, 21, 1}, Case{10, 12, 0}, Case{10, 21, 1}}) {
    Loop l;
    l.s.timing.tick_ms = c.engage_ms;  // an engage after the thread started
    l.boards.tick_cost = c.cost_ms * kMs;
    l.run_for(25);
    EXPECT_EQ(l.loop.overtime_ticks(), c.overtime) << c.engage_ms << " " << c.cost_ms;
  }
}

TEST(TickLoop, FortyMillisecondTicksCountTestTicksUpTo24) {
  Loop l(40.0f);
  std::vector<std::int32_t> seen;
  l.loop.on_tick = [&](rtk::KernelTime, rtk::KernelTime) { seen.push_back(l.s.timing.test_ticks); };
  l.run_for(2000);
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 24);
  EXPECT_EQ(l.s.timing.test_ticks, 0);  // 50 ticks: two whole seconds
}

TEST(TickLoop, MessagePostedDuringATickIsServedRightAfterIt) {
  Loop l;
  l.boards.during_tick = [&] {
    if (l.due.size() == 3) l.msgs.queued = 1;
  };
  l.run_for(100);
  ASSERT_EQ(l.msgs.served_at.size(), 1u);
  EXPECT_EQ(l.msgs.served_at[0], l.started[2]) << "served before the loop slept again";
}

TEST(TickLoop, NoTickIsLostWhileTheThreadIsBusy) {
  Loop l;
  l.msgs.cost = 65 * kMs;  // a slow message, e.g. a board command with waits
  l.boards.during_tick = [&] {
    if (l.due.size() == 2) l.msgs.queued = 1;
  };
  l.run_for(1000);
  EXPECT_EQ(l.due.size(), 50u);
  // The deadlines kept their 20 ms spacing; the late ones ran back to back.
  for (std::size_t i = 1; i < l.due.size(); ++i) EXPECT_EQ(l.due[i] - l.due[i - 1], 20 * kMs) << i;
  EXPECT_GT(l.started[3], l.due[3]);
  EXPECT_EQ(l.started[10], l.due[10]);
}

struct Timecode : FakeDevices {
  std::int32_t frame = 0;
  bool timecode_read(std::int32_t* f) override {
    *f = frame;
    return true;
  }
  int timecode_mode() override { return 1; }
};

struct StartPlanning : FakePlanning {
  int starts = 0;
  void startmove() override { ++starts; }
};

TEST(TickLoop, TimecodeTriggerStartsTheMoveWhenTheFrameIsMetOrJustMissed) {
  struct Case { std::int32_t prev, cur; float dir; int starts; };
  for (const Case& c : {Case{999, 1000, 2.0f, 1}, Case{998, 1003, 2.0f, 1}, Case{998, 1010, 2.0f, 0},
                        Case{1003, 998, 0.5f, 1}, Case{1010, 990, 0.5f, 0}, Case{998, 1003, 0.5f, 0}}) {
    CoreState s;
    s.reset();
    s.start_system(1, 1);
    s.run.r_runstate = R_RRDY;
    s.rec.move.set_i32(mvd::timecode_trigger_frame, 1000);
    s.rec.move.set_f32(mvd::timecode_trigger_direction, c.dir);
    Timecode dev;
    StartPlanning plan;
    RunSeams seams{&plan, nullptr, &dev, nullptr};
    RecordingBoards boards;
    NoTickMessages none;
    rtk::VirtualClock clock;
    TickTock loop(s, seams, boards, none, clock);
    dev.frame = c.prev;
    loop.tickio();
    dev.frame = c.cur;
    loop.tickio();
    EXPECT_EQ(plan.starts, c.starts) << c.prev << "->" << c.cur;
  }
}

// A planner whose stop goes through the controlled stop, as the stop
// planning does.
struct StoppingPlanning : FakePlanning {
  CoreState* s = nullptr;
  void stopmove(int arg) override {
    FakePlanning::stopmove(arg);
    s->run.r_runstate = R_STPG;
  }
};

// A board link that starts answering with a failed link state on cue.
struct FailingLink : BoardLink {
  bool failed = false;
  int link_type() const override { return 0; }
  void chan_out(const BoardPacket&) override {}
  void chan_in(BoardPacket& p) override {
    if (failed) p.set_link(1);
  }
};

TEST(TickLoop, ARunOnDummyAxesStopsWhenTheBoardLinkFails) {
  rtk::VirtualClock clock;
  CoreState s;
  s.reset();
  s.start_system(2, 1);
  s.timing.engaged = 1;
  s.axes.axis[0].pipe = kPipeDummy;
  s.axes.axis[0].type = 1;
  s.axes.axis[0].tick_step_limit = 1000.0f;  // its curve steps 100 counts a tick
  s.axes.axis[1].board = 1;  // a real board axis, so the link is used
  s.axes.axis[1].type = 1;
  StoppingPlanning plan;
  plan.s = &s;
  testing::CurveEvals evals;
  evals.curves[{EvalKind::Move, 0}] = cseg_append(0.0f, 1.0f, 0, 0, 0, 10000, 0, 0);
  RunSeams seams{&plan, &evals, nullptr, nullptr};
  FailingLink link;
  DummyPipe pipe(link);
  NoTickMessages none;
  TickTock loop(s, seams, pipe, none, clock);
  loop.start();
  s.run.r_runstate = R_RUNN;
  s.run.r_moveticks = 100;
  s.run.r_stime = 0.0f;
  s.run.r_etime = 1.0f;
  s.run.r_timeinc = 0.01;
  s.axes.active_eval[0] = EvalKind::Move;
  std::vector<std::int16_t> states;
  for (int i = 0; i < 40000 && states.size() < 30; ++i) {
    const std::int32_t before = s.timing.total_ticks;
    loop.pass();
    if (s.timing.total_ticks != before) states.push_back(s.run.r_runstate);
    if (states.size() == 10) link.failed = true;
  }
  // Dummy axis 0 followed its curve: actual position is its demand.
  EXPECT_GT(s.axes.act(0), 0);
  EXPECT_EQ(s.axes.act(0), s.axes.cmd(0, 1));
  EXPECT_EQ(states[9], R_RUNN);
  EXPECT_EQ(plan.calls.front(), "stopmove 0");
  // After the stop: controlled stop, post-roll, then stopped.
  EXPECT_NE(std::find(states.begin(), states.end(), R_PSTR), states.end());
  EXPECT_EQ(states.back(), R_STOP);
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

TEST(TickLoop, MimicInputsKeepTheirRangeAndAreNeverDriven) {
  rtk::VirtualClock clock;
  CoreState s;
  s.reset();
  s.start_system(3, 1);
  s.axes.axis[0].type = kTypeMimicInput;
  s.axes.axis[1].mimic_type = 2;         // encoder velocity input...
  s.axes.axis[1].mimic_controller = 2;   // ...naming axis 2 as its input
  s.rec.cart[1].mimic_type = 3;          // Cartesian value 1 follows axis 1 (its own index)
  RunSeams seams;
  RecordingBoards boards;
  NoTickMessages none;
  TickTock loop(s, seams, boards, none, clock);
  for (std::int32_t p : {50, 80, 20, 30}) {
    s.axes.act(0) = p;
    s.axes.act(1) = p + 1;
    s.axes.act(2) = p + 2;
    s.axes.cmd(1) = 9999;
    s.axes.cmd(2) = 9999;
    loop.mimic_inputs();
    EXPECT_EQ(s.axes.cmd(2), p + 2);
    EXPECT_EQ(s.axes.cmd(1), p + 1);
  }
  EXPECT_EQ(s.axes.mi_high[0], 80);
  EXPECT_EQ(s.axes.mi_low[0], 20);
  EXPECT_EQ(s.axes.mi_dir[0], 1);  // the last new extreme was a lowest
  EXPECT_EQ(s.axes.mi_high[1], std::numeric_limits<std::int32_t>::min()) << "one entry per input axis";
}

}  // namespace
}  // namespace tavix::root

namespace tavix::root {
namespace {

struct Robot : FakeDevices {
  std::vector<int> answers;  // 1: telegram came
  std::size_t next = 0;
  int kuka_tickwait() override { return next < answers.size() ? answers[next++] : 1; }
};

TEST(TickLoop, UdpRobotTelegramsPaceTheNextDeadline) {
  rtk::VirtualClock clock;
  CoreState s;
  s.reset();
  s.start_system(1, 1);
  s.timing.engaged = 1;
  s.timing.robot_type = 2;
  Robot robot;
  robot.answers = {1, 0, 0, 0, 0, 0};
  RunSeams seams{nullptr, nullptr, &robot, nullptr};
  RecordingBoards boards;
  NoTickMessages none;
  TickTock loop(s, seams, boards, none, clock);
  loop.start();
  std::vector<std::int32_t> gaps;  // next deadline minus tick start, as the tick sees it
  std::vector<std::int32_t> misses;
  boards.during_tick = [&] {
    gaps.push_back(s.timing.next_due - s.timing.tickstart);
    misses.push_back(s.timing.robot_misses);
  };
  for (int i = 0; i < 20000 && gaps.size() < 6; ++i) loop.pass();
  ASSERT_EQ(gaps.size(), 6u);
  // The next deadline is set from the tick's start: 18 ms after a telegram,
  // 15 ms after a miss (the telegram wait is what really paces the robot).
  EXPECT_EQ(gaps[0], 18);
  EXPECT_EQ(gaps[1], 15);
  EXPECT_EQ(misses, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.timing.robot_fail, (std::array<std::int32_t, 2>{1, 1}));
}

// The host-link thread starts the system (new axis tables) while the tick
// thread works: the tick never sees half-replaced tables or freed ones (run
// this under the address sanitizer to see the difference). Each start waits
// for the next tick to begin, so starts and ticks overlap however the machine
// schedules the two threads.
TEST(TickLoop, ASystemStartOnAnotherThreadNeverReplacesTheTablesUnderATick) {
  constexpr int kStarts = 400;
  Loop l(1.0f);
  l.s.start_system(8, 1);
  std::atomic<bool> done{false};
  std::atomic<int> ticks{0};
  int torn = 0;
  std::int64_t sum = 0;
  l.boards.during_tick = [&] {
    ticks.fetch_add(1);
    const AxisTables& t = l.s.axes;
    const auto n = static_cast<std::size_t>(t.naxes);
    if (t.axis.size() != n || t.mimic_state.size() != n || t.actpos[2].size() != n) ++torn;
    for (int a = 0; a < t.naxes; ++a) sum += t.cmd(a, kDemandHistory - 1) + t.act(a, 2) + t.mimic_state[static_cast<std::size_t>(a)];
  };
  int starts = 0;
  std::thread host([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int seen = 0; starts < kStarts; ++starts) {
      while (ticks.load() == seen && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      if (ticks.load() == seen) break;  // the tick loop stopped ticking
      seen = ticks.load();
      l.s.start_system(1 + starts % kMaxAxes, 1);
    }
    done.store(true);
  });
  while (!done.load()) l.loop.pass();
  host.join();
  EXPECT_EQ(starts, kStarts) << "each start followed a tick";
  EXPECT_EQ(torn, 0);
  EXPECT_GE(ticks.load(), kStarts);
  EXPECT_EQ(sum, 0);
}

}  // namespace
}  // namespace tavix::root
