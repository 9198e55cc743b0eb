#include "root/core/commands/run_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "root/core/testing/recording_post_test_support.h"
#include "root/curves/cseg.h"
#include "platform/rtk/console.h"
#include "root/core/plan/planner.h"

namespace tavix::root {
namespace {

using testing::RecordingPost;

struct DisplayDevices final : RunDevices {
  bool display_configured() override { return true; }
};

struct RunCommandsTest : ::testing::Test {
  CoreState s;
  CommandState c;
  RecordingPost tick;
  CommandSeams seams;
  int state = rs::R_STOP;
  RunCommands h{s, c, seams, [this] { return state; }};
  std::string console;

  void SetUp() override {
    s.reset();
    s.start_system(4, 1);
    seams.post = &tick;
    rtk::set_console_sink([this](std::string_view t) { console += t; });
  }
  void TearDown() override { rtk::set_console_sink({}); }
  std::vector<std::uint8_t> floats(float a, float b) {
    std::vector<std::uint8_t> out(8);
    store_u32le(out.data(), std::bit_cast<std::uint32_t>(a));
    store_u32le(out.data() + 4, std::bit_cast<std::uint32_t>(b));
    return out;
  }
};

using Msg = RecordingPost::Msg;

TEST_F(RunCommandsTest, EngageTakesATickOf1msTo1sOnlyWhileNoRunIsActive) {
  struct Case {
    int state;
    float ms;
    std::int16_t status;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case k : {Case{rs::R_STOP, 20.0f, 0}, Case{rs::R_IDLE, 1.0f, 0}, Case{rs::R_INIT, 1000.0f, 0},
                       Case{rs::R_STOP, 0.999f, 2}, Case{rs::R_STOP, 1000.5f, 2}, Case{rs::R_STOP, 0.0f, 2},
                       Case{rs::R_STOP, -20.0f, 2}, Case{rs::R_STOP, nan, 2}, Case{rs::R_RUNN, 20.0f, 10},
                       Case{rs::R_GRDY, 5.0f, 10}, Case{rs::R_RUNN, 0.0f, 10}}) {
    SCOPED_TRACE(::testing::Message() << "state " << k.state << " ms " << k.ms);
    s.timing = TickTiming{};
    s.timing.tick_ms = 7.0f;
    tick.sent.clear();
    state = k.state;
    EXPECT_EQ(h.engage(k.ms), k.status);
    if (k.status == 0) {
      EXPECT_FLOAT_EQ(s.timing.tick_ms, k.ms);
      EXPECT_FLOAT_EQ(s.timing.r_ticktime, k.ms / 1000.0f);
      EXPECT_FLOAT_EQ(s.timing.ticks_per_second, 1000.0f / k.ms);
      EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_ENGAGE, {}}}));
    } else {
      EXPECT_FLOAT_EQ(s.timing.tick_ms, 7.0f);  // nothing changed
      EXPECT_TRUE(tick.sent.empty());
    }
  }
  EXPECT_NE(console.find("Z: Engaging the axis boards at 50.00 Hz Tick is 20.000ms"), std::string::npos);
}

TEST_F(RunCommandsTest, RunStateGuardsRefuseWithoutPosting) {
  struct Case {
    const char* what;
    int state;
    std::function<std::int16_t()> call;
    std::int16_t status;
    std::vector<Msg> posts;
  };
  s.plan.gotolimitflag = 1;
  const std::vector<Case> cases = {
      {"disengage while shooting", rs::R_RUNN, [&] { return h.disengage(); }, 10, {}},
      {"disengage idle", rs::R_STOP, [&] { return h.disengage(); }, 0, {{TM_DISENGAGE, {}}}},
      {"start idle", rs::R_STOP, [&] { return h.startrun(); }, 10, {}},
      {"start ready", rs::R_RRDY, [&] { return h.startrun(); }, 0, {{TM_STARTMOVE, {}}}},
      {"goto not ready", rs::R_STOP, [&] { return h.gotostart(1); }, 10, {}},
      {"goto past a soft limit", rs::R_GRDY, [&] { return h.gotostart(0); }, 61, {}},
      {"goto past a soft limit, skipped", rs::R_GRDY, [&] { return h.gotostart(1); }, 0, {{TM_GOTO, {}}}},
      {"browse goto not ready", rs::R_RRDY, [&] { return h.browsegoto(); }, 10, {}},
      {"browse goto", rs::R_GRDY, [&] { return h.browsegoto(); }, 0, {{TM_BROWSEGOTO, {}}}},
      {"stop in any state", rs::R_RUNN, [&] { return h.stoprun(); }, 0, {{TM_STOP, {}}}},
      {"enable while going", rs::R_GOIN, [&] { return h.enableaxis(1); }, 10, {}},
      {"home while shooting", rs::R_RUNN, [&] { return h.homeaxis(1); }, 10, {}},
      {"video sync while shooting", rs::R_RUNN, [&] { return h.setvideosync(3); }, 10, {}},
      // Leaving while the rig moves stops the run under control; the e-stop
      // is not dropped under a moving rig.
      {"shutdown while shooting", rs::R_RUNN, [&] { return h.shutdown(); }, 0, {{TM_STOP, {}}}},
      {"shutdown idle", rs::R_STOP, [&] { return h.shutdown(); }, 0, {{TM_DISENGAGE, {}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tick.sent.clear();
    state = k.state;
    EXPECT_EQ(k.call(), k.status);
    EXPECT_EQ(tick.sent, k.posts);
  }
  EXPECT_EQ(s.timing.estop_hold, 50);  // the idle shutdown holds the e-stop
}

TEST_F(RunCommandsTest, EveryIndexFromTheHostIsCheckedAndABadOneChangesNothing) {
  s.start_system(30, 2);  // Cartesian indexes 24..29 are axes, not Cartesian axes
  HandlerReply r;
  const auto mv = floats(24.0f, 5.0f);
  const auto neg = floats(-3.0f, 5.0f);
  const auto nanax = floats(std::numeric_limits<float>::quiet_NaN(), 5.0f);
  std::vector<std::uint8_t> active(2 * 31, 0);
  struct Case {
    const char* what;
    std::function<std::int16_t()> call;
    std::int16_t status;
  };
  const std::vector<Case> cases = {
      {"override limits", [&] { return h.overridelimits(17, 30); }, 15},
      {"enable", [&] { return h.enableaxis(-1); }, 15},
      {"disable", [&] { return h.disableaxis(30); }, 15},
      {"home", [&] { return h.homeaxis(31); }, 15},
      {"board packet", [&] { return h.bdpacket(TM_BOARDPACKETK, 30); }, 15},
      {"read position", [&] { return h.readpos(30); }, 15},
      {"axis state", [&] { return h.getaxisstate(1, 30, r); }, 15},
      {"set position", [&] { return h.setaxisposition(30, 1.0f); }, 2},
      {"axis position", [&] { return h.getaxisposition(0, 30, r); }, 2},
      {"mimic state", [&] { return h.getmimstate(0, 30, r); }, 2},
      {"Cartesian mimic state", [&] { return h.getmimstate(1, 24, r); }, 2},
      {"Cartesian velocity 24", [&] { return h.moveaxis(2, mv.data(), mv.size()); }, 2},
      {"Cartesian target 24", [&] { return h.moveaxis(4, mv.data(), mv.size()); }, 2},
      {"negative axis", [&] { return h.moveaxis(1, neg.data(), neg.size()); }, 2},
      {"no number", [&] { return h.moveaxis(3, nanax.data(), nanax.size()); }, 2},
      {"short block", [&] { return h.moveaxis(1, mv.data(), 4); }, 2},
      {"output board", [&] { return h.setoutput(3, 1, true); }, 2},
      {"output port", [&] { return h.setoutput(1, 32, false); }, 2},
      {"active axes count", [&] { return h.setactiveaxes(30, active.data(), active.size()); }, 2},
      {"active axes short block", [&] { return h.setactiveaxes(3, active.data(), 7); }, 2},
      {"trigger kind", [&] { return h.settrigger(5, 1); }, 0},
      {"trigger edge kind", [&] { return h.settrigger(18, 1); }, 0},
      {"board version", [&] { return h.getboardversion(3, 0, r); }, 2},
  };
  const MoveByCommand before = c.move_by_command;
  const auto triggers = c.trigger_mask;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tick.sent.clear();
    EXPECT_EQ(k.call(), k.status);
    EXPECT_TRUE(tick.sent.empty());
  }
  EXPECT_EQ(std::memcmp(&before, &c.move_by_command, sizeof before), 0);
  EXPECT_EQ(triggers, c.trigger_mask);
  for (auto held : s.plan.axhold) EXPECT_EQ(held, 0);
}

TEST_F(RunCommandsTest, EnableChecksTheBoardLinkBeforeTheCartesianAxes) {
  s.axes.axis[2].type = 4;
  s.rec.move.set_i32(mvd::xyz_control_active, 1);
  s.link_state = 1;
  EXPECT_EQ(h.enableaxis(2), 25);
  s.link_state = 2;
  EXPECT_EQ(h.enableaxis(2), 70);
  EXPECT_EQ(h.disableaxis(2), 70);
  s.link_state = 0;
  EXPECT_EQ(h.enableaxis(2), 41);
  EXPECT_TRUE(tick.sent.empty());
  EXPECT_EQ(h.enableaxis(1), 0);
  EXPECT_EQ(h.disableaxis(2), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_ENABLEAXIS, {1}}, {TM_DISABLEAXIS, {2}}}));
}

TEST_F(RunCommandsTest, ReadposOnTheTiltAxisSwitchesKeepHorizonOff) {
  s.rec.rig.set_i32(rgf::kTiltAxis, 3);
  s.rec.move.set_i32(mvd::r_mkho, 1);
  s.rec.move.set_i32(mvd::r_mkh, 1);
  s.rec.rig.set_i32(rgf::kRunCopies, 1);
  EXPECT_EQ(h.readpos(3), 44);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkho), 0);
  EXPECT_EQ(s.rec.move.i32(mvd::r_mkh), 0);
  EXPECT_EQ(s.rec.rig.i32(rgf::kRunCopies), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_RESETAXISPOS, {3}}}));
  EXPECT_NE(console.find("R: Readpos on keep horizon level axis - switched off 1"), std::string::npos);

  // An axis no tracking mode drives only has its position read.
  tick.sent.clear();
  EXPECT_EQ(h.readpos(1), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_RESETAXISPOS, {1}}}));
  // One a controller axis drives is refused.
  s.axes.mimic_state[2] = 2;
  EXPECT_EQ(h.readpos(2), 15);
}

TEST_F(RunCommandsTest, PositionsAreRefusedOnKeepLevelAxesAndTakenInCounts) {
  s.axes.axis[1].display_scale = 0.01f;
  EXPECT_EQ(h.setaxisposition(1, 2.5f), 0);
  s.rec.rig.set_i32(rgf::kHeadLevelAxis, 1);
  s.rec.rig.set_i32(rgf::kRunCopies + 1, 1);  // keep head level runs
  EXPECT_EQ(h.setaxisposition(1, 1.0f), 39);
  s.rec.rig.set_i32(rgf::kRunCopies + 1, 0);
  s.rec.move.set_i32(mvd::r_mkho, 1);
  EXPECT_EQ(h.setaxisposition(1, 1.0f), 40);
  s.axes.axis[0].display_scale = 0.0f;  // no count can hold it
  EXPECT_EQ(h.setaxisposition(0, 1.0f), 2);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_AXISPOSAT, {1, 250, 1}}}));
  // The nearest count, never one short: 1/64,000 is not exact in a float.
  s.rec.move.set_i32(mvd::r_mkho, 0);
  s.axes.axis[1].display_scale = 1.0f / 64000.0f;
  tick.sent.clear();
  EXPECT_EQ(h.setaxisposition(1, 3.0f), 0);
  EXPECT_EQ(h.setaxisposition(1, -3.0f), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_AXISPOSAT, {1, 192000, 1}}, {TM_AXISPOSAT, {1, -192000, 1}}}));
}

TEST_F(RunCommandsTest, MoveAxisTruncatesTheAxisNumberAndClearsEverythingOnMode0) {
  const auto b = floats(2.9f, 0.5f);
  EXPECT_EQ(h.moveaxis(1, b.data(), b.size()), 0);
  EXPECT_FLOAT_EQ(c.move_by_command.axis_velocity[2], 0.5f);
  EXPECT_EQ(h.moveaxis(4, b.data(), b.size()), 0);
  EXPECT_FLOAT_EQ(c.move_by_command.cart_target[2], 0.5f);
  EXPECT_EQ(h.moveaxis(5, b.data(), b.size()), 0);
  EXPECT_EQ(c.move_by_command.active, 1);
  EXPECT_EQ(h.moveaxis(0, nullptr, 0), 0);
  EXPECT_FLOAT_EQ(c.move_by_command.axis_velocity[2], 0.0f);
  EXPECT_EQ(isblank(c.move_by_command.cart_target[2]), 1);
  EXPECT_EQ(c.move_by_command.active, 0);
}

// A host gone silent: only a browse (held by the host) and an end-stop
// calibration are stopped; the run
// states it does not hold are left alone. Held jog demands (velocity, or
// the move-by-command switch) are dropped in every state; targets alone are
// no travel and stay.
TEST_F(RunCommandsTest, AHostGoneSilentStopsOnlyABrowseAndDropsHeldJogDemands) {
  struct Case {
    int state;
    int held_mode;  // 0 none, 1 axis velocity, 2 Cartesian velocity, 5 switch on, 3 a target only
    bool stop;
  };
  for (const Case k : {Case{rs::R_BRWS, 0, true}, Case{rs::R_BRGO, 1, true}, Case{rs::R_RUNN, 1, false},
                       Case{rs::R_GOIN, 2, false}, Case{rs::R_PRER, 0, false}, Case{rs::R_STPG, 5, false},
                       Case{rs::R_RRDY, 0, false}, Case{rs::R_STOP, 1, false}, Case{rs::R_STOP, 3, false},
                       // End-stop calibration drives a lens axis at reduced current: it stops too.
                       Case{49, 0, true}, Case{50, 0, true}, Case{52, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "state " << k.state << " held " << k.held_mode);
    c.move_by_command = MoveByCommand{};
    const auto b = floats(1.0f, 1.0f);
    if (k.held_mode != 0) {
      ASSERT_EQ(h.moveaxis(k.held_mode, b.data(), b.size()), 0);
    }
    console.clear();
    tick.sent.clear();
    state = k.state;
    h.host_silent();
    const std::vector<Msg> want = k.stop ? std::vector<Msg>{{TM_STOP, {}}} : std::vector<Msg>{};
    EXPECT_EQ(tick.sent, want);
    const bool held = k.held_mode == 1 || k.held_mode == 2 || k.held_mode == 5;
    EXPECT_EQ(console.find("R: Host silent: its jog demands are dropped") != std::string::npos, held) << console;
    EXPECT_FLOAT_EQ(c.move_by_command.axis_velocity[1], 0.0f);
    EXPECT_FLOAT_EQ(c.move_by_command.cart_velocity[1], 0.0f);
    EXPECT_EQ(c.move_by_command.active, 0);
  }
}

TEST_F(RunCommandsTest, TriggerInputsStoreAMaskAndAnswerTheirBit) {
  HandlerReply r;
  EXPECT_EQ(h.settrigger(0, 5), 0);
  EXPECT_EQ(c.trigger_mask[0], -1);
  EXPECT_EQ(h.gettrigger(0, r), 0);
  EXPECT_EQ(r.i16, -1);
  EXPECT_EQ(r.kind, ParamKind::Int16);
  EXPECT_EQ(h.settrigger(1, 3), 0);
  EXPECT_EQ(h.gettrigger(1, r), 0);
  EXPECT_EQ(r.i16, 3);
  EXPECT_EQ(h.settrigger(16, 2), 0);
  EXPECT_EQ(h.gettrigger(16, r), 0);
  EXPECT_EQ(r.i16, 2);
  EXPECT_EQ(h.gettrigger(7, r), 0);
  EXPECT_NE(console.find("Z: Error invalid trigger type 7"), std::string::npos);
  EXPECT_EQ(h.settestbit(1, 35), 0);
  EXPECT_EQ(c.trigger_test_mask, 8);
  EXPECT_EQ(h.settestbit(0, 3), 0);
  EXPECT_EQ(c.trigger_test_mask, 0);
}

TEST_F(RunCommandsTest, RunCameraPlansHalfTheTimeForAFastPullDownAndRefusesUnknownRecorders) {
  s.rec.camaxis = 0;
  s.axes.axis[0].brake = 1;  // the camera's fast pull-down word
  s.plan.r_fps = 1.0f;
  EXPECT_EQ(h.runcamera(1, 1), 0);
  EXPECT_FLOAT_EQ(s.run.r_runtime, 0.5f);
  EXPECT_EQ(s.run.r_moveticks, 25);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_CAMERAAXIS, {1}}}));

  tick.sent.clear();
  s.plan.r_fps = 25.0f;
  EXPECT_EQ(h.runcamera(8, 50), 12);
  EXPECT_FLOAT_EQ(s.run.r_runtime, 2.0f);  // the run values are prepared all the same
  EXPECT_EQ(s.run.r_moveticks, 100);
  EXPECT_FLOAT_EQ(s.run.r_etime, 1.0f);
  EXPECT_TRUE(tick.sent.empty());

  EXPECT_EQ(h.runcamera(4, 10), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_VTRCUE, {10}}}));

  state = rs::R_GOIN;
  EXPECT_EQ(h.runcamera(1, 1), 10);  // the camera is not in the move
  state = rs::R_RUNN;
  EXPECT_EQ(h.runcamera(1, 1), 10);
}

TEST_F(RunCommandsTest, PrepareRunStartsAVeryShortGotoWhenTheMoveAsksForIt) {
  s.run.goto_ticks = 5;
  s.run.r_gotolen = 0.1f;
  EXPECT_EQ(h.preparerun(0), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_SETREADY, {}}}));
  tick.sent.clear();
  s.rec.move.set_i32(mvd::auto_goto, 1);
  s.eval.mimic_adjust[1] = 3.0f;
  EXPECT_EQ(h.preparerun(2), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_SETREADY, {}}, {TM_GOTO, {}}}));
  EXPECT_EQ(s.eval.mimic_adjust[1], 0.0f);
  EXPECT_EQ(s.run.browse_on, 2);
  state = rs::R_RUNN;
  tick.sent.clear();
  EXPECT_EQ(h.preparerun(1), 10);
  EXPECT_EQ(s.rec.move.i32(mvd::plan_mode), 1);  // stored before the guard
  EXPECT_TRUE(tick.sent.empty());
}

TEST_F(RunCommandsTest, StopAtEndWaitsForTheStopForAtMost25Looks) {
  int sleeps = 0;
  seams.sleep_ms = [&](int ms) {
    EXPECT_EQ(ms, 10);
    if (++sleeps == 3) state = rs::R_STPG;
  };
  state = rs::R_RUNN;
  EXPECT_EQ(h.stop_eof(), 0);
  EXPECT_EQ(sleeps, 3);
  sleeps = -1000;
  state = rs::R_RUNN;
  EXPECT_EQ(h.stop_eof(), 12);
  EXPECT_EQ(sleeps, -975);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_STOPEOF, {}}, {TM_STOPEOF, {}}}));
}

TEST_F(RunCommandsTest, ActiveAxesPostOnlyTheAxesThatChanged) {
  std::vector<std::uint8_t> block(8, 0);
  store_u16le(block.data() + 2, 1);
  EXPECT_EQ(h.setactiveaxes(3, block.data(), block.size()), 0);
  EXPECT_EQ(h.setactiveaxes(3, block.data(), block.size()), 0);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_AXISACTIVE, {1, 0}}}));
  std::array<std::uint8_t, 64> area{};
  HandlerReply r;
  EXPECT_EQ(h.getactiveaxes(area, r), 0);
  EXPECT_EQ(r.block_len, 8u);
  EXPECT_EQ(load_u16le(area.data() + 2), 1);
}

TEST_F(RunCommandsTest, DisplayTextTravelsAsTextNotAsAnAddress) {
  const std::string text = "TAKE 12 - A LONG TITLE THAT DOES NOT FIT";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(h.showdisplaytext(1, bytes, text.size()), 0);
  EXPECT_TRUE(tick.sent.empty());  // no display set up
  DisplayDevices display;
  RunSeams with_display;
  with_display.display = &display;
  seams.tick = &with_display;
  EXPECT_EQ(h.showdisplaytext(0, bytes, text.size()), 0);
  EXPECT_EQ(h.showdisplaytext(1, bytes, text.size()), 0);
  ASSERT_EQ(tick.pieces.size(), 1u);
  EXPECT_EQ(tick.sent, (std::vector<Msg>{{TM_DISPLAYTEXT, {}}}));
  ASSERT_EQ(tick.pieces[0].size(), static_cast<std::size_t>(kDisplayTextBytes));
  EXPECT_EQ(tick.pieces[0].substr(0, 31), text.substr(0, 31));
  EXPECT_EQ(tick.pieces[0][31], '\0');
}

TEST_F(RunCommandsTest, WithoutATickSideNothingWaitsForAnAnswer) {
  tick.on = false;
  HandlerReply r;
  EXPECT_EQ(h.getaxisstate(1, 1, r), 12);
  EXPECT_EQ(h.setvyqboards(3), 12);
  EXPECT_EQ(h.gethhbinput(0, 1, r), 12);
  EXPECT_EQ(h.stop_eof(), 0);  // already stopped: nothing to wait for
  state = rs::R_RUNN;
  EXPECT_EQ(h.stop_eof(), 12);
  EXPECT_EQ(h.bootrequest(1), 7);
  // Board 0 is the controller itself and needs no tick.
  EXPECT_EQ(h.getboardversion(0, 0, r), 0);
  EXPECT_EQ(r.i32, ((kControllerVersion << 16) + 4112) | 2);
  EXPECT_EQ(r.kind, ParamKind::Int32);
}

TEST_F(RunCommandsTest, ValueHandlersAnswerFromControllerState) {
  HandlerReply r;
  s.axes.act(1) = 400;
  s.axes.cmd(1) = 300;
  s.axes.axis[1].display_scale = 0.5f;
  EXPECT_EQ(h.getaxisposition(1, 1, r), 0);
  EXPECT_FLOAT_EQ(r.f32, 200.0f);
  EXPECT_EQ(h.getaxisposition(2, 1, r), 0);
  EXPECT_FLOAT_EQ(r.f32, 400.0f);
  s.link_state = 1;
  EXPECT_EQ(h.getaxisposition(0, 1, r), 25);
  EXPECT_FLOAT_EQ(r.f32, 150.0f);  // still sent
  s.run.zero_result = 3;
  EXPECT_EQ(h.getcompletioncode(0, r), 0);
  EXPECT_EQ(r.i16, 3);
  EXPECT_EQ(h.getcompletioncode(-1, r), 0);
  EXPECT_EQ(r.i16, -1);
  EXPECT_EQ(s.run.zero_result, 0);
  EXPECT_EQ(h.getstopframe(0, r), 7);
  s.plan.stopframe = 12.5f;
  seams.frame_counter = [] { return 77; };
  EXPECT_EQ(h.getstopframe(1, r), 0);
  EXPECT_FLOAT_EQ(r.f32, 12.5f);
  EXPECT_EQ(h.getstopframe(0, r), 0);
  EXPECT_EQ(std::bit_cast<std::int32_t>(r.f32), 77);
  state = rs::R_PSTR;
  EXPECT_EQ(h.getrunstate(r), 0);
  EXPECT_EQ(r.i16, rs::R_PSTR);
  s.axes.state_word[3] = 0;
  EXPECT_EQ(h.getaxisstate(0, 3, r), 0);
  EXPECT_EQ(r.i16, 1);
}

}  // namespace
}  // namespace tavix::root
