#include "root/core/tick/run_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/blank.h"
#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/testing/run_state_test_fakes.h"
#include "root/core/tick/tick_eval.h"

namespace tavix::root {
namespace {

using namespace rs;

using testing::CurveEvals;
using testing::FakeDevices;
using testing::FakePlanning;

const std::map<std::string, int> kStateNames = {
    {"R_INIT", R_INIT}, {"R_STOP", R_STOP}, {"R_IDLE", R_IDLE}, {"R_GRDY", R_GRDY}, {"R_RRDY", R_RRDY},
    {"R_GOIN", R_GOIN}, {"R_PRER", R_PRER}, {"R_RUNN", R_RUNN}, {"R_PSTR", R_PSTR}, {"R_STPG", R_STPG},
    {"R_SYNC", R_SYNC}, {"R_VCUE", R_VCUE}, {"R_VPRE", R_VPRE}, {"R_VRUN", R_VRUN}, {"R_VSTP", R_VSTP},
    {"R_VMOV", R_VMOV}, {"R_VSYN", R_VSYN}, {"R_VGRD", R_VGRD}, {"R_VGOS", R_VGOS}, {"R_VREV", R_VREV},
    {"R_CFRM", R_CFRM}, {"R_BRWS", R_BRWS}, {"R_BRGO", R_BRGO}, {"R_CSYN", R_CSYN}, {"R_CPRE", R_CPRE},
    {"R_CRUN", R_CRUN}, {"R_MGTO", R_MGTO}};

struct Edge {
  std::string name, from, to;
  int ticks = 0;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The transition rows of run_state.md, the table beside the code.
std::vector<Edge> read_edges() {
  const auto md = std::filesystem::path(TAVIX_CORE_SOURCE_DIR) / "run_state.md";
  std::ifstream in(md);
  std::vector<Edge> edges;
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) in_table = line.rfind("## Transitions", 0) == 0;
    if (!in_table || line.rfind("| ", 0) != 0 || line.rfind("| Case", 0) == 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(trim(cell));
    if (cells.size() < 5) continue;
    edges.push_back({cells[0], cells[1], cells[3], std::stoi(cells[4])});
  }
  return edges;
}

struct Rig {
  CoreState s;
  FakeDevices dev;
  FakePlanning plan;
  CurveEvals evals;
  RunSeams seams{&plan, &evals, &dev, nullptr};

  Rig() {
    s.reset();
    s.start_system(2, 1);
    s.timing.engaged = 1;
    s.run.r_stime = 0.0f;
    s.run.r_etime = 1.0f;
    s.run.r_moveticks = 100;
    for (auto& a : s.axes.axis) a.type = 1;  // curve-driven
  }
  void enter(RunState st, std::int32_t ncycles = 0) {
    s.run.r_runstate = st;
    s.run.ncycles = ncycles;
  }
  void tick() { runstatetick(s, seams); }
};

// Sets up the condition each table row names.
const std::map<std::string, std::function<void(Rig&)>>& fixtures() {
  static const std::map<std::string, std::function<void(Rig&)>> f = {
      {"idle_stop", [](Rig& r) { r.enter(R_STOP); }},
      {"idle_ready", [](Rig& r) { r.enter(R_RRDY); }},
      {"goto_done", [](Rig& r) { r.enter(R_GOIN); r.s.run.goto_ticks = 10; }},
      {"goto_back_to_stop", [](Rig& r) { r.enter(R_GOIN); r.s.run.back_to_stop = 1; }},
      {"goto_no_range", [](Rig& r) { r.enter(R_GOIN); r.s.run.r_stime = r.s.run.r_etime = 0.5f; }},
      {"goto_browse", [](Rig& r) { r.enter(R_GOIN); r.s.run.browse_on = 1; }},
      {"goto_vtr_cue", [](Rig& r) { r.enter(R_GOIN); r.s.run.vtr_cue_req = 1; }},
      {"brgo_done",
       [](Rig& r) {
         r.enter(R_BRGO);
         r.s.run.r_gotolen = 0.1f;
         r.s.run.r_timeinc = 0.02;
         r.s.run.r_rtime = 0.09;
       }},
      {"sync_counters", [](Rig& r) { r.enter(R_SYNC); r.dev.ramp = 3; r.dev.sync = 1; }},
      {"sync_camera_speed",
       [](Rig& r) {
         r.enter(R_SYNC);
         r.dev.camera_mode = 2;
         r.dev.arri_sent = 1;
         r.dev.arri_answer = '1';
       }},
      {"csyn_done", [](Rig& r) { r.enter(R_CSYN); r.s.run.r_preticks = 5; }},
      {"preroll_done", [](Rig& r) { r.enter(R_PRER); r.s.run.r_preticks = 5; }},
      {"preroll_synced",
       [](Rig& r) {
         r.enter(R_PRER);
         r.s.run.vtr_mode = 1;
         r.s.run.r_timeinc = 0.015625;  // exact binary steps
         r.s.run.r_rtime = -0.078125;
         r.s.run.run_timescale = 1.0;
       }},
      {"shoot_done", [](Rig& r) { r.enter(R_RUNN); r.s.run.r_timeinc = 0.01; }},
      {"shoot_varispeed",
       [](Rig& r) {
         r.enter(R_RUNN);
         r.s.rec.move.set_i32(mvd::r_varimode, 1);
         r.dev.speed_ratio = 0.125;
         r.s.run.r_timeinc = 0.125;
       }},
      {"cpre_done", [](Rig& r) { r.enter(R_CPRE); r.s.run.r_preticks = 3; }},
      {"crun_done", [](Rig& r) { r.enter(R_CRUN); r.s.run.r_moveticks = 5; }},
      {"cfrm_no_camera", [](Rig& r) { r.enter(R_CFRM); }},
      {"cfrm_open_frame",
       [](Rig& r) {
         // Camera axis 0: 100 counts a frame, open for half of it, moving
         // forwards 10 counts a tick from 40 counts into a frame.
         r.enter(R_CFRM);
         r.s.run.r_moveticks = 1000;
         r.s.rec.camaxis = 0;
         r.s.axes.axis[0].type = kTypeCamera;
         r.s.axes.axis[0].internal_scale = 0.01f;
         r.s.axes.axis[0].ramp_520 = 0.5f;
         r.s.axes.cmd(0, 2) = 1020;
         r.s.axes.cmd(0, 1) = 1030;
         r.s.axes.cmd(0, 0) = 1040;
         r.evals.extra = [](EvalKind, int axis, const AxisTables& t) -> std::optional<std::int32_t> {
           if (axis == 0) return t.cmd(0, 1) + 10;
           return std::nullopt;
         };
       }},
      {"stpg", [](Rig& r) { r.enter(R_STPG); }},
      {"postroll_done", [](Rig& r) { r.enter(R_PSTR, 1); r.s.run.r_postticks = 4; }},
      {"postroll_vtr_short",
       [](Rig& r) {
         r.enter(R_PSTR, 1);
         r.s.run.r_postticks = 2;
         r.s.run.vtr_run = 1;
         r.dev.vtr_is_on = true;
         r.dev.cued = true;
       }},
      {"postroll_vtr_moving",
       [](Rig& r) {
         r.enter(R_PSTR, 1);
         r.s.run.r_postticks = 4;
         r.s.run.vtr_run = 1;
         r.dev.vtr_is_on = true;
       }},
      {"mgto_done", [](Rig& r) { r.enter(R_MGTO); r.s.run.goto_ticks = 3; }},
      {"vcue_done", [](Rig& r) { r.enter(R_VCUE); r.dev.cued = true; }},
      {"vpre_run",
       [](Rig& r) {
         r.enter(R_VPRE);
         r.s.run.preview_step = 1;
         r.dev.locked = true;
         r.dev.syncticks = 3;
       }},
      {"vpre_bad_step", [](Rig& r) { r.enter(R_VPRE); r.s.run.preview_step = 7; }},
      {"vrun_done", [](Rig& r) { r.enter(R_VRUN); r.s.run.r_moveticks = 4; }},
      {"vstp_still", [](Rig& r) { r.enter(R_VSTP); r.dev.still = true; }},
      {"vmov_done", [](Rig& r) { r.enter(R_VMOV); r.dev.still = true; }},
      {"vsyn_locked",
       [](Rig& r) {
         r.enter(R_VSYN);
         r.s.run.r_preticks = 5;
         r.dev.locked = r.dev.time_known = true;
         r.dev.syncticks = 10;
       }},
      {"vsyn_late",
       [](Rig& r) {
         r.enter(R_VSYN);
         r.s.run.r_preticks = 5;
         r.dev.locked = r.dev.time_known = true;
         r.dev.syncticks = 2;
       }},
      {"vgos_cued", [](Rig& r) { r.enter(R_VGOS); r.dev.cued = true; }},
      {"vrev_bad_step", [](Rig& r) { r.enter(R_VREV); r.s.run.review_step = 9; }},
  };
  return f;
}

TEST(RunStateTable, EveryEdgeOfTheDrawnTableHolds) {
  const auto edges = read_edges();
  ASSERT_GE(edges.size(), 30u) << "run_state.md not found or its table changed shape";
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.name);
    auto fx = fixtures().find(e.name);
    ASSERT_NE(fx, fixtures().end()) << "no fixture for the table row";
    Rig rig;
    fx->second(rig);
    ASSERT_EQ(rig.s.run.r_runstate, kStateNames.at(e.from));
    int ticks = 0;
    const int limit = e.ticks == 0 ? 20 : e.ticks + 5;
    while (ticks < limit) {
      rig.tick();
      ++ticks;
      if (rig.s.run.r_runstate != kStateNames.at(e.from)) break;
    }
    EXPECT_EQ(rig.s.run.r_runstate, kStateNames.at(e.to));
    if (e.ticks != 0) {
      EXPECT_EQ(ticks, e.ticks);
    }
  }
}

TEST(RunStateTable, EveryFixtureHasARow) {
  const auto edges = read_edges();
  for (const auto& fixture : fixtures()) {
    const auto& name = fixture.first;
    const bool found = std::any_of(edges.begin(), edges.end(), [&](const Edge& e) { return e.name == name; });
    EXPECT_TRUE(found) << name;
  }
}

// A whole run with hand-made curves: go-to, ready, pre-roll, shoot,
// post-roll, stop, with every axis demand following the curve in force.
TEST(RunState, WholeRunPlaysEachCurveInItsPhase) {
  Rig r;
  r.s.run.goto_ticks = 4;
  r.s.run.r_preticks = 3;
  r.s.run.r_moveticks = 10;
  r.s.run.r_postticks = 2;
  r.s.axes.move_eval = {EvalKind::Move, EvalKind::Move};
  // Axis 0: go-to from 0 to 500 counts over 4 ticks (0.08 s), move 500..1500
  // over the move, post-roll holds at 1500.
  r.evals.curves[{EvalKind::Goto, 0}] = cseg_append(0.0f, 0.08f, 0, 0, 0, 500, 0, 0);
  r.evals.curves[{EvalKind::Move, 0}] = cseg_append(0.0f, 1.0f, 500, 0, 0, 1500, 0, 0);
  r.evals.curves[{EvalKind::Postroll, 0}] = cseg_append(0.0f, 0.04f, 1500, 0, 0, 1500, 0, 0);

  r.enter(R_GOIN);
  setevaluators(r.s, EvalKind::Goto);
  r.s.run.r_timeinc = r.s.timing.r_ticktime;
  std::vector<int> states;
  for (int i = 0; i < 40 && r.s.run.r_runstate != R_STOP; ++i) {
    if (r.s.run.r_runstate == R_RRDY) {
      r.s.run.r_runstate = R_PRER;  // the start trigger
      r.s.run.ncycles = 0;
    }
    const int before = r.s.run.r_runstate;
    r.tick();
    if (states.empty() || states.back() != before) states.push_back(before);
    if (before == R_RUNN && r.s.run.r_runstate == R_RUNN) {
      const double expect = cseg_eval(r.evals.curves.at({EvalKind::Move, 0}).get(), r.s.run.r_rtime);
      EXPECT_EQ(r.s.axes.cmd(0), static_cast<std::int32_t>(expect)) << "t=" << r.s.run.r_rtime;
    }
  }
  EXPECT_EQ(states, (std::vector<int>{R_GOIN, R_PRER, R_RUNN, R_PSTR}));
  EXPECT_EQ(r.s.run.r_runstate, R_STOP);
  EXPECT_EQ(r.s.axes.cmd(0), 1500);
  EXPECT_EQ(r.s.axes.active_eval[0], EvalKind::Mimic);
  EXPECT_NE(std::find(r.plan.calls.begin(), r.plan.calls.end(), "compute_stop 0 1"), r.plan.calls.end());
  EXPECT_NE(std::find(r.plan.calls.begin(), r.plan.calls.end(), "mimic_init"), r.plan.calls.end());
}

TEST(RunState, ShootEndsOnTheTickTheClockReachesTheEnd) {
  Rig r;
  r.enter(R_RUNN);
  r.s.run.r_moveticks = 100;
  r.s.run.r_stime = 0.25f;
  r.s.run.r_etime = 0.75f;
  r.s.run.r_rtime_base = 0.25f;
  r.s.run.r_timeinc = 0.005;
  double last_rtime = 0.0;
  for (int i = 0; i < 101; ++i) {
    last_rtime = r.s.run.r_rtime;
    r.tick();
  }
  EXPECT_EQ(r.s.run.r_runstate, R_PSTR);
  // The clock of the final shoot tick was r_stime + 100 increments = r_etime;
  // the end-of-shoot step then restarts it at 0 for the post-roll.
  EXPECT_NEAR(last_rtime, 0.75 - 0.005, 1e-9);
  EXPECT_EQ(r.s.run.r_rtime, 0.0);
  EXPECT_EQ(r.s.run.ncycles, 1);
  EXPECT_NEAR(r.s.run.end_frame, 0.0f, 1e-6);  // r_movetime 0 in this fixture
}

TEST(RunState, EndOfShootStopsTheExternalCameraAndPlansThePostroll) {
  Rig r;
  r.enter(R_CRUN);
  r.s.run.r_moveticks = 0;
  r.tick();
  EXPECT_EQ(r.s.run.r_runstate, R_PSTR);
  EXPECT_EQ(r.dev.calls.front(), "setextcamrun 0");
  EXPECT_EQ(r.plan.calls.back(), "compute_stop 0 1");
  EXPECT_EQ(r.s.axes.active_eval[0], EvalKind::Postroll);
}

TEST(RunState, SyncAndCameraRunLinesReachTheConsoleByLogLevel) {
  std::string console;
  rtk::set_console_sink([&](std::string_view t) { console += t; });
  auto ring_line = [] {
    char line[128] = {};
    return msgring_get(line, sizeof line) > 0 ? std::string(line) : std::string();
  };
  struct Case {
    RunState state;
    std::int32_t log_level;
    const char* console;  // "" none
    const char* ring;     // "" none
  };
  const Case cases[] = {
      // Printed every tick: on the console only, never queued for the host.
      {R_SYNC, 0, "I: R_SYNC ramp 3, sync 1 ncycles 0 t2t 0\n", ""},
      {R_CSYN, 0, "I: R_CSYN ramp 3, sync 1 ncycles 0\n", ""},
      {R_CPRE, 4, "I: R_CPRE preticks 3 ncycles 3\n", "Z: Run the camera 0 now pre-roll done - move 0 speed   25\n"},
      {R_CPRE, 3, "Z: Run the camera 0 now pre-roll done - move 0 speed   25\n",
       "Z: Run the camera 0 now pre-roll done - move 0 speed   25\n"},
      {R_CPRE, 2, "", ""},
  };
  for (const Case& c : cases) {
    Rig r;
    msgring().reset();
    console.clear();
    r.dev.ramp = 3;
    r.dev.sync = 1;
    r.s.rec.camaxis = 0;
    r.s.rec.move.set_i32(mvd::log_level, c.log_level);
    r.s.rec.move.set_f32(mvd::r_fps, 25.0f);
    r.enter(c.state, 3);
    r.s.run.r_preticks = 3;
    r.s.run.ncycles = c.state == R_CPRE ? 3 : 0;
    r.tick();
    const std::string what = std::to_string(c.state) + " level " + std::to_string(c.log_level);
    EXPECT_EQ(console.rfind(c.console, 0), 0u) << what << ": " << console;
    if (*c.console == '\0') {
      EXPECT_EQ(console, "") << what;
    }
    EXPECT_EQ(ring_line(), c.ring) << what;
  }
  rtk::set_console_sink({});
  msgring().reset();
}

TEST(RunState, PostrollLookaheadStopsAnAxisHeadingPastItsLimit) {
  Rig r;
  r.s.rec.move.set_i32(mvd::run_state_word, 1);
  auto& ax = r.s.axes.axis[0];
  ax.display_scale = 0.01f;  // display units per count
  ax.max_limit = 10.0f;
  ax.min_limit = -10.0f;
  ax.max_acceleration = 1.0f;
  ax.postroll_factor = 1.0f;
  // Moving up 20 counts a tick (10 units/s) at 9.5 units: the post-roll
  // decelerates over 0.5 s and turns at 12 units, beyond the limit.
  r.s.axes.cmd(0, 1) = 930;
  r.s.axes.cmd(0, 0) = 950;
  r.evals.curves[{EvalKind::Postroll, 0}] = cseg_append(0.0f, 0.5f, 950, 1000, 0, 1200, 0, 0);
  r.evals.extra = [](EvalKind k, int axis, const AxisTables& t) -> std::optional<std::int32_t> {
    if (k == EvalKind::Postroll && axis == 0) return t.cmd(0, 1) + 20;  // still moving up
    return std::nullopt;
  };
  r.enter(R_PSTR, 1);
  setevaluators(r.s, EvalKind::Postroll);
  r.s.run.r_postticks = 20;
  for (int i = 0; i < 3; ++i) r.tick();
  EXPECT_EQ(r.s.run.pst_limit_hit, 1);
  EXPECT_EQ(r.s.run.pst_limit_stop, 1);
  EXPECT_EQ(r.plan.calls.back(), "compute_stop 1 0");
  EXPECT_EQ(r.s.run.ncycles, 2);  // set to 1, then counted

  // The same post-roll towards a blank upper limit is not examined.
  Rig free;
  free.s.rec.move.set_i32(mvd::run_state_word, 1);
  free.s.axes.axis[0] = ax;
  free.s.axes.axis[0].max_limit = blank_float();
  free.s.axes.cmd(0, 1) = 930;
  free.s.axes.cmd(0, 0) = 950;
  free.evals.curves[{EvalKind::Postroll, 0}] = cseg_append(0.0f, 0.5f, 950, 1000, 0, 1200, 0, 0);
  EXPECT_EQ(postroll_limit_check(free.s, free.evals), 0);
  free.s.axes.axis[0].max_limit = 10.0f;
  EXPECT_EQ(postroll_limit_check(free.s, free.evals), 1);
}

TEST(RunState, FrameCompletionFollowsTheShutterDirection) {
  Rig r;
  r.s.rec.camaxis = 0;
  r.s.axes.axis[0].internal_scale = 0.01f;  // 100 counts a frame
  r.s.axes.axis[0].ramp_520 = 0.25f;        // closes 75 counts into a frame
  struct Case { std::int32_t c2, c1, c0; bool ok; };
  for (const Case& c : {Case{1000, 1010, 1020, true}, Case{1060, 1070, 1075, true}, Case{1066, 1071, 1076, false},
                        Case{1000, 1000, 1000, false}, Case{1090, 1080, 1070, true}, Case{1030, 1020, 1010, false}}) {
    r.s.axes.cmd(0, 2) = c.c2;
    r.s.axes.cmd(0, 1) = c.c1;
    r.s.axes.cmd(0, 0) = c.c0;
    EXPECT_EQ(frame_completion_ok(r.s), c.ok) << c.c0;
  }
  r.s.axes.axis[0].internal_scale = 0.0f;
  EXPECT_FALSE(frame_completion_ok(r.s));
}

TEST(RunState, ZeroMoveTicksGiveAStillClockInsteadOfNaN) {
  Rig r;
  r.enter(R_PRER);
  r.s.run.r_moveticks = 0;
  r.tick();
  EXPECT_EQ(r.s.run.r_runstate, R_RUNN);
  EXPECT_EQ(r.s.run.r_timeinc, 0.0);
  EXPECT_FALSE(std::isnan(r.s.run.r_rtime));
}

TEST(RunState, MimicGotoFollowsItsControllerOnlyToACountPosition) {
  struct Case {
    float scaling;
    const char* call;  // empty: the go-to is left as it is
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{2.5f, "retarget_goto 0 2500"}, Case{nan, ""}, Case{1.0e7f, ""},
                        Case{-1.0e7f, ""}, Case{std::numeric_limits<float>::infinity(), ""}}) {
    Rig r;
    auto& ax = r.s.axes.axis[0];
    ax.mimic_type = 4;  // encoder pot
    ax.mimic_controller = 1;
    ax.mimic_scaling = c.scaling;
    r.s.axes.mimic_state[0] = 7;
    r.s.axes.act(1) = 1000;
    r.enter(R_MGTO);
    r.s.run.goto_ticks = 10;
    r.tick();
    const auto& calls = r.plan.calls;
    const bool retargeted = std::find(calls.begin(), calls.end(), std::string(c.call)) != calls.end();
    const bool any = std::any_of(calls.begin(), calls.end(),
                                 [](const std::string& s) { return s.rfind("retarget_goto", 0) == 0; });
    if (*c.call) {
      EXPECT_TRUE(retargeted) << c.scaling;
    } else {
      EXPECT_FALSE(any) << c.scaling;
    }
  }
}

}  // namespace
}  // namespace tavix::root
