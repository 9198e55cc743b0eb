/*
 * Exercises TickProcessor without hardware. A queue channel feeds arguments and keeps replies,
 * while recording versions of the planning and board operations write each call down as text.
 * Tests send messages through run() and then compare run state, clock values, calls and replies.
 * The last test replaces the queue with a real TickHandoff and a second thread, to show that the
 * same processing works across the thread boundary.
 */
#include "root/core/handoff/tick_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/testing/run_state_test_fakes.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/state/tick_message_numbers.h"

namespace tavix::root {
namespace {

using namespace rs;
using testing::FakeDevices;

// Arguments handed in order; replies kept.
struct QueueChannel : TickChannel {
  std::deque<std::int32_t> args;
  std::string text;
  std::vector<std::int32_t> replies;
  // Counts each take, including one from an empty queue, so a test can prove that a message asked
  // for nothing.
  int taken = 0;
  std::int32_t take_int() override {
    ++taken;
    // An argument too many shows up as -999, which is no valid axis, instead of failing on an
    // empty deque.
    if (args.empty()) return -999;
    const std::int32_t v = args.front();
    args.pop_front();
    return v;
  }
  void take_data(void* dest, std::int16_t size) override {
    ++taken;
    std::memset(dest, 'X', static_cast<std::size_t>(size));  // no terminator of its own
    std::memcpy(dest, text.data(), std::min(text.size(), static_cast<std::size_t>(size)));
  }
  void reply(std::int32_t v) override { replies.push_back(v); }
};

// Adds planning steps to the list the fake keeps, so the order of calls can be compared as a
// whole. zeroaxes returns 1, as if a tick had fallen due.
struct RecordingPlanning : testing::FakePlanning {
  void startmove() override { calls.push_back("startmove"); }
  void stopcamera(int axis) override { calls.push_back("stopcamera " + std::to_string(axis)); }
  void runcameraduringgoto(int axis) override { calls.push_back("runcamera " + std::to_string(axis)); }
  void othermimicgoto(int axis, int state) override {
    calls.push_back("othermimicgoto " + std::to_string(axis) + " " + std::to_string(state));
  }
  int zeroaxes(int axis) override {
    calls.push_back("zeroaxes " + std::to_string(axis));
    return 1;
  }
};

struct RecordingOps : TickMessageOps {
  std::vector<std::string> calls;
  // What the board operations return; set to 1, it imitates a tick falling due during the
  // exchange.
  int report = 0;
  int enableaxis_bd(int axis) override {
    calls.push_back("enable " + std::to_string(axis));
    return report;
  }
  int getaxisstate_bd(int axis, std::int32_t& word) override {
    // Carries the axis number, so a reply shows which axis was asked: axis 3 gives 103.
    word = 100 + axis;
    return report;
  }
  int axisposat(int axis, std::int32_t pos, std::int32_t value) override {
    calls.push_back("posat " + std::to_string(axis) + " " + std::to_string(pos) + " " + std::to_string(value));
    return report;
  }
  std::int16_t vtr_gettime(std::int32_t& time) override {
    time = 123456;
    return 28;
  }
  std::int16_t vtr_inpoint(std::int32_t a, std::int32_t b) override {
    calls.push_back("inpoint " + std::to_string(a) + " " + std::to_string(b));
    return 0;
  }
  // Gives each byte its own decimal place, so a swapped order would show: 1, 2, 3, 4 gives 1 + 20
  // + 300 + 4000 = 4321.
  std::int32_t vyqboards_bd(int b0, int b1, int b2, int b3) override { return b0 + 10 * b1 + 100 * b2 + 1000 * b3; }
  std::int32_t mimic_reference(int slot) override { return slot * 1000; }
};

class TickMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgring().reset();
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    s.reset();
    // Four axes, so 0 to 3 are valid and 4 is the first one refused.
    s.start_system(4, 1);
    for (auto& a : s.axes.axis) a.type = 1;
    s.axes.move_eval.assign(4, EvalKind::Move);
    s.timing.r_ticktime = 0.02f;
  }
  // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override { rtk::set_console_sink({}); }
  // Arguments are replaced on each call, but replies and the take count go on growing through a
  // test; later checks therefore see the earlier messages too.
  void run(std::uint8_t msg, std::deque<std::int32_t> args = {}) {
    ch.args = std::move(args);
    proc.tickproc(msg, ch);
  }
  bool logged(const std::string& t) const { return log_.find(t) != std::string::npos; }

  CoreState s;
  RecordingPlanning plan;
  FakeDevices dev;
  testing::CurveEvals evals;
  RunSeams seams{&plan, &evals, &dev, nullptr};
  RecordingOps ops;
  NoBoardLink link;
  DummyPipe pipe{link};
  // Members are built in declaration order, so proc stays below the state, seams, operations and
  // pipe that its constructor is given.
  TickProcessor proc{s, seams, ops, &pipe};
  QueueChannel ch;
  std::string log_;
};

TEST_F(TickMessagesTest, NumbersWithoutAMessageOnlyLogTheBadLine) {
  // 37 and 50 lie among the used numbers but have no case; 128, 200 and 255 turn negative as
  // signed bytes. All must leave the run state alone and take no argument.
  for (int msg : {0, 1, 10, 34, 37, 50, 71, 76, 128, 200, 255}) {
    log_.clear();
    s.run.r_runstate = R_RRDY;
    run(static_cast<std::uint8_t>(msg));
    EXPECT_TRUE(logged("Tick Proc got bad msg " + std::to_string(msg) + " - last")) << msg << ": " << log_;
    EXPECT_EQ(s.run.r_runstate, R_RRDY) << msg;
    EXPECT_EQ(ch.taken, 0) << msg;
  }
  EXPECT_TRUE(plan.calls.empty());
}

TEST_F(TickMessagesTest, EngageAndDisengage) {
  run(TM_ENGAGE);
  EXPECT_EQ(s.timing.engaged, 1);
  // Compared with the count before the disengage, because the engage alone is not expected to send
  // trigger words.
  const std::uint32_t before = link.sent();
  run(TM_DISENGAGE);
  EXPECT_EQ(s.timing.engaged, 0);
  EXPECT_GT(link.sent(), before);  // the trigger words went out, e-stop line dropped
  EXPECT_EQ(pipe.trigger_words[0] & kEstopEnableBit, 0);
}

TEST_F(TickMessagesTest, SetReadyChoosesTheStateAndBrowsesWhenAsked) {
  struct Case {
    std::int32_t goto_ticks;
    float stime, etime;
    std::int16_t cue, browse;
    std::int16_t want;
  };
  const Case cases[] = {
      {10, 0.0f, 1.0f, 0, 0, R_GRDY}, {0, 0.5f, 0.5f, 0, 0, R_STOP}, {0, 0.0f, 1.0f, 1, 0, R_VGRD},
      {0, 0.0f, 1.0f, 0, 0, R_RRDY},  {0, 0.2f, 0.6f, 0, 1, R_BRWS},
  };
  for (const Case& c : cases) {
    s.run.r_runstate = R_STOP;
    // A leftover reason, so the check for 0 proves that each outcome clears it.
    s.run.stop_reason = 7;
    s.run.goto_ticks = c.goto_ticks;
    s.run.r_stime = c.stime;
    s.run.r_etime = c.etime;
    s.run.vtr_cue_req = c.cue;
    s.run.browse_on = c.browse;
    s.run.r_moveticks = 40;
    run(TM_SETREADY);
    EXPECT_EQ(s.run.r_runstate, c.want);
    EXPECT_EQ(s.run.stop_reason, 0);
  }
  // The browse: move evaluators, the clock at the run start, stepping the run in its ticks.
  EXPECT_EQ(s.axes.active_eval[2], EvalKind::Move);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_rtime), 0.2f);
  // (0.6 - 0.2) / 40 = 0.01; the tolerance covers the start and end times being floats.
  EXPECT_NEAR(s.run.r_timeinc, 0.01, 1e-7);
  // Two calls from five cases: the plain ready case and the browse, which passes through R_RRDY
  // first. The other three return before mimic_init.
  EXPECT_EQ(plan.calls, (std::vector<std::string>{"mimic_init", "mimic_init"}));
}

TEST_F(TickMessagesTest, GotoSetsTheGotoEvaluatorsAndClock) {
  s.axes.axis[3].type = 256;  // not played by a curve
  s.axes.active_eval.assign(4, EvalKind::Mimic);
  // Stale clock values, so the zeros checked below must come from the restart.
  s.run.r_rtime = 0.7;
  s.run.ncycles = 9;
  run(TM_GOTO);
  EXPECT_EQ(s.run.r_runstate, R_GOIN);
  EXPECT_EQ(s.axes.active_eval[0], EvalKind::Goto);
  EXPECT_EQ(s.axes.active_eval[3], EvalKind::Mimic);
  EXPECT_EQ(s.run.r_rtime, 0.0);
  EXPECT_EQ(s.run.ncycles, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.run.r_timeinc), 0.02f);
  run(TM_BROWSEGOTO);
  EXPECT_EQ(s.run.r_runstate, R_BRGO);
}

TEST_F(TickMessagesTest, StopAtEndOfFrameCompletesTheFrameOnlyWhileShooting) {
  s.run.r_runstate = R_RUNN;
  run(TM_STOPEOF);
  EXPECT_EQ(s.run.r_runstate, R_CFRM);
  EXPECT_TRUE(plan.calls.empty());
  // Any state but R_RUNN makes this message act as an ordinary stop, which is why stopmove appears
  // twice below, each time with the engaged flag.
  s.run.r_runstate = R_PRER;
  s.timing.engaged = 1;
  run(TM_STOPEOF);
  run(TM_STOP);
  run(TM_STARTMOVE);
  EXPECT_EQ(plan.calls, (std::vector<std::string>{"stopmove 1", "stopmove 1", "startmove"}));
}

TEST_F(TickMessagesTest, HandHeldBoxOffStopsUnderControl) {
  run(TM_HHBON);
  EXPECT_EQ(s.run.hhb_on, 1);
  EXPECT_EQ(s.run.stick_zero[1], 10);
  s.run.r_runstate = R_RUNN;
  // Sent from a running state, to show that the box going off leads to a computed stop in R_STPG
  // and not straight to R_STOP.
  run(TM_HHBOFF);
  EXPECT_EQ(s.run.hhb_on, 0);
  EXPECT_EQ(s.run.r_runstate, R_STPG);
  EXPECT_EQ(plan.calls, (std::vector<std::string>{"compute_stop 0 0"}));
}

TEST_F(TickMessagesTest, MimicGotoWithoutAGotoStops) {
  s.run.goto_ticks = 0;
  run(TM_MIMICGOTO);
  EXPECT_EQ(s.run.r_runstate, R_STOP);
  s.run.goto_ticks = 5;
  run(TM_MIMICGOTO);
  EXPECT_EQ(s.run.r_runstate, R_MGTO);
  EXPECT_EQ(s.axes.active_eval[1], EvalKind::Goto);
}

TEST_F(TickMessagesTest, AxisMessagesSkipAnAxisOutsideTheTableButStillAnswer) {
  ops.report = 1;
  run(TM_ENABLEAXIS, {2});
  // Axis 4 is just past the table and -1 just below it, so both ends of the range are covered.
  run(TM_ENABLEAXIS, {4});
  run(TM_ENABLEAXIS, {-1});
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"enable 2"}));
  EXPECT_EQ(s.timing.tick_due, 1);  // the exchange's report of a tick that fell due is kept
  s.timing.tick_due = 0;
  run(TM_GETAXISSTATE, {3});
  run(TM_GETAXISSTATE, {9});
  // Axis 3 answers 100 + 3; axis 9 is refused, yet still gets a 0.
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{103, 0}));  // the host always gets its answer
  run(TM_ZEROAXIS, {1});
  EXPECT_EQ(plan.calls.back(), "zeroaxes 1");
}

TEST_F(TickMessagesTest, RepliesAndArgumentOrder) {
  run(TM_VTRGETTIME);
  run(TM_VTRINPOINT, {5, 6});
  run(TM_VYQBOARDS, {0x04030201});
  run(TM_BOARDVERSION, {2});
  run(TM_BOOT, {7});
  // In order: status 28 and the time, 0 for the in point, 4321 for the boards, 0 for the version,
  // and 7 from the default bootcards.
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{28, 123456, 0, 4321, 0, 7}));
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"inpoint 6 5"}));  // the first argument goes last
  run(TM_AUXBOARDS, {0x0305});
  EXPECT_EQ(proc.aux_board_mask(), 5);
}

TEST_F(TickMessagesTest, DisplayTextTravelsAsTextNeverAsAnAddress) {
  dev.has_display = true;
  // Shorter than the buffer, so the channel pads it with X up to the last byte and leaves the
  // terminator to tickproc.
  ch.text = "READY TO SHOOT";
  run(TM_DISPLAYTEXT);
  ASSERT_EQ(dev.display.size(), 1u);
  EXPECT_EQ(dev.display[0].substr(0, 14), "READY TO SHOOT");
  // The text and its padding fill everything up to the last byte, which tickproc overwrites with
  // the terminator.
  EXPECT_EQ(dev.display[0].size(), static_cast<std::size_t>(kDisplayTextBytes - 1));  // always terminated
}

TEST_F(TickMessagesTest, MimicPositionKeepsTheOffsetAndJoinsARunningMimicGoto) {
  s.axes.axis[1].board = 2;
  s.axes.axis[1].port = 3;  // slot 2 x 4 + 3 - 4 = 7
  s.run.r_runstate = R_MGTO;
  run(TM_MIMICPOS, {0, 1, 9000, 4, 7});
  // The reference of slot 7 is 7 * 1000, which leaves an offset of 2000.
  EXPECT_EQ(proc.mimic_offsets()[7], 9000 - 7000);
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"posat 1 9000 4"}));
  EXPECT_EQ(s.axes.mimic_state[0], 7);
  EXPECT_EQ(plan.calls, (std::vector<std::string>{"othermimicgoto 0 7"}));
  // A controller on a board beyond the slots changes nothing but the state.
  s.axes.axis[1].board = 99;
  s.run.r_runstate = R_STOP;
  ops.calls.clear();
  run(TM_MIMICPOS, {0, 1, 9000, 4, 2});
  EXPECT_TRUE(ops.calls.empty());
  EXPECT_EQ(s.axes.mimic_state[0], 2);
}

TEST_F(TickMessagesTest, CameraMessageRollsTheCameraOrStopsItMidMove) {
  s.rec.camaxis = 2;
  s.axes.axis[2].type = 8;
  s.run.r_preticks = 25;
  s.run.r_runstate = R_RRDY;
  s.run.r_runtime = 3.0f;
  // Flags 3 sets both bits, so one message has to pre-roll the axis and start the external camera.
  run(TM_CAMERAAXIS, {3});
  EXPECT_EQ(s.run.r_runstate, R_CPRE);
  EXPECT_EQ(s.axes.active_eval[2], EvalKind::Preroll);
  // 25 pre-ticks of 0.02 before time zero.
  EXPECT_NEAR(s.run.r_rtime, -0.5, 1e-6);
  EXPECT_EQ(dev.calls, (std::vector<std::string>{"setextcamrun 1"}));
  EXPECT_EQ(s.run.run_timescale, 3.0);

  // Three messages in the middle of a move: running with camaxon clear stops the camera, running
  // with it set starts it, and a go-to that already has a curve for the axis stops it.
  s.run.r_runstate = R_RUNN;
  s.plan.camaxon = 0;
  run(TM_CAMERAAXIS, {1});
  s.plan.camaxon = 1;
  run(TM_CAMERAAXIS, {1});
  s.run.r_runstate = R_GOIN;
  s.plan.gotocurve[2] = cseg_new(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  run(TM_CAMERAAXIS, {1});
  EXPECT_EQ(plan.calls, (std::vector<std::string>{"stopcamera 2", "runcamera 2", "stopcamera 2"}));
  // A camera change in mid move must leave the run state as it was.
  EXPECT_EQ(s.run.r_runstate, R_GOIN);
}

// The real hand-off: a host thread posts a message with an argument and
// takes the answer while the tick side serves it through the channel.
TEST_F(TickMessagesTest, ServedThroughTheHandOff) {
  TickHandoff h;
  h.set_timeout_action([](int) {});
  std::int32_t answer = -1;
  std::thread host([&] {
    h.sendtick_byte(TM_GETAXISSTATE);
    h.sendtick_int(1);
    answer = h.rcvtick_int();
  });
  HandoffChannel channel(h);
  while (!h.tickmsg_pending()) std::this_thread::yield();
  // The message number is taken here, directly from the hand-off; the channel then carries the
  // axis and the reply.
  proc.tickproc(h.rcvmain_byte(), channel);
  // The host thread writes answer, so it has to be joined before the value is read.
  host.join();
  EXPECT_EQ(answer, 101);
  // Both directions must end empty: a value left over would be taken for part of the next message.
  EXPECT_EQ(h.pending(), 0);
  EXPECT_EQ(h.reply_pending(), 0);
}

}  // namespace
}  // namespace tavix::root
