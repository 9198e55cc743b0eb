/*
 * Runs the controller against a simulated head and compares the commands it sends with expected
 * text. FakeHead answers the service functions from plain fields, writes the commands it receives
 * into seen, and advances its own time in tick. A test gives a command, then alternates the head's
 * tick with OnTimer until state is 1 again. The head ticks first, so the controller reads the
 * result of the time that has passed.
 */
#include "operator/tools/pantile/drovane_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/blank.h"

namespace tavix::tools {
namespace {

// A pan/tilt head behind the controller's services, on virtual ticks: a
// go-to runs for two ticks, a move is ready to shoot after one, a step
// shoots for one. Every command it gets is one line.
struct FakeHead {
  std::vector<std::string> seen;
  std::vector<std::string> log;
  std::vector<std::string> boxes;
  int run_state = 1;
  int job_status = 0;
  int busy_ticks = 0;
  int after_busy = 1;  // the run state a busy spell ends in
  // Leaves the run state at 3 with the run still armed, as if the go had not been taken.
  bool hold_ready_to_goto = false;
  int pan_axis = 0, tilt_axis = 1, camera = 2;
  int enabled[3] = {1, 1, 1};
  int tripped_axis = -1;
  bool camera_readable = true;
  float pan = 0, tilt = 0, cam = 123.0f;
  // In field order: start (-20, -10), 3 by 2 tiles, area 30 by 20, neither direction reversed.
  // That puts the columns at -20, -10 and 0 and the rows at -10 and 0.
  DrovaneRun run{-20.0f, -10.0f, 3, 2, 30.0, 20.0, false, false};
  std::function<void()> during_box;

  // Ticks from the end of a run until the run monitor disarms it (0: at once).
  int monitor_lag = 0;
  int disarm_in = 0;
  // A go-to that has ended before any tick sees it going.
  bool instant_goto = false;

  void tick() {
    // Only a spell that ends in 1 ends the run; one that ends in 4, as for a move or a step,
    // leaves it armed until tio_stop.
    if (busy_ticks > 0 && --busy_ticks == 0) {
      run_state = after_busy;
      if (run_state == 1) ended();
    } else if (disarm_in > 0 && --disarm_in == 0) {
      job_status = 0;
    }
  }
  void ended() {
    if (monitor_lag == 0) job_status = 0;
    else disarm_in = monitor_lag;
  }
  void note(const char* fmt, auto... args) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, args...);
    seen.emplace_back(line);
  }

  // The functions capture this, so the head must outlive the controller and stay at its address.
  DrovaneServices services() {
    DrovaneServices s;
    s.run_state = [this] { return run_state; };
    s.job_status = [this] { return job_status; };
    s.role_axis = [this](int role) { return role == 6 ? pan_axis : role == 7 ? tilt_axis : -1; };
    s.camera_axis = [this] { return camera; };
    // One less than the axes in use, with the camera on axis 2, so StartTile has to widen its
    // target list; the go-to below reads entry 2.
    s.axis_count = [] { return 2; };
    s.axis_enabled = [this](int a) { return a >= 0 && a < 3 ? enabled[a] : 0; };
    s.read_position = [this](int a, float* p) {
      if (a == camera && !camera_readable) return false;
      *p = a == pan_axis ? pan : a == tilt_axis ? tilt : cam;
      return true;
    };
    s.read_axis_state = [this](int a, int* st) {
      *st = a == tripped_axis ? 1 : 0;
      return true;
    };
    // The head takes on the target position at once; only the run state takes time. A stop on the
    // way therefore does not change pan and tilt.
    s.goto_targets = [this](const std::vector<float>& t) {
      const float p = pan_axis >= 0 ? t[static_cast<std::size_t>(pan_axis)] : blank_float();
      note("goto %.1f %.1f cam %.1f", static_cast<double>(p), static_cast<double>(t[1]), static_cast<double>(t[2]));
      if (pan_axis >= 0) pan = t[static_cast<std::size_t>(pan_axis)];
      tilt = t[1];
      job_status = 1;
      if (hold_ready_to_goto) {
        run_state = 3;
      } else if (instant_goto) {
        run_state = 1;
        ended();
      } else {
        run_state = 5;
        busy_ticks = 2;
        after_busy = 1;
      }
      return 0;
    };
    s.run_goto = [this] {
      note("go again");
      return 0;
    };
    // Clearing busy_ticks keeps a stopped go-to from finishing later by itself.
    s.tio_stop = [this] {
      note("stop");
      run_state = 1;
      job_status = 0;
      busy_ticks = 0;
      return 0;
    };
    s.camera_enable = [this](int on, int) {
      note("camera on %d", on);
      return 0;
    };
    s.camera_turnover = [this](int frames) {
      note("turnover %d", frames);
      job_status = 1;
      busy_ticks = 1;
      after_busy = 1;
    };
    s.take_frames = [] { return 2; };
    s.error_raised = [] { return false; };
    s.clear_error_raised = [] {};
    s.auto_save = [] { return true; };
    s.set_auto_save = [this](bool on) { note("auto save %d", on ? 1 : 0); };
    s.store_tile_position = [this](float p, float t) {
      note("store %.1f %.1f", static_cast<double>(p), static_cast<double>(t));
    };
    // Going for one tick and then ready to shoot, still armed, which is what states 11 and 12 wait
    // for.
    s.run_move = [this](int kind) {
      note("run %d", kind);
      job_status = 1;
      run_state = 5;
      busy_ticks = 1;
      after_busy = 4;
      return 0;
    };
    s.do_step = [this](int dir) {
      note("step %d", dir);
      run_state = 7;
      busy_ticks = 1;
      after_busy = 4;
      return 0;
    };
    s.error_message = [this](const std::string& t) {
      boxes.push_back(t);
      // Runs test code while the box counts as open, in place of a modal box's event loop.
      if (during_box) during_box();
    };
    s.run_parameters = [this] { return run; };
    s.show_tile_state = [](int, int, int) {};
    s.on_idle = [] {};
    s.show_live = [](float, float) {};
    s.redraw_marker = [] {};
    s.log_line = [this](const std::string& l) { log.push_back(l); };
    return s;
  }
};

class DrovaneControl : public ::testing::Test {
 protected:
  DrovaneControl() : control_(head_.services()) {}
  // Ticks until the sequence is back to Idle (at most `limit`); the ticks used.
  int run_to_idle(int limit = 2000) {
    // Running out of ticks gives -1, which fails the callers' ASSERT_GT.
    for (int n = 1; n <= limit; ++n) {
      head_.tick();
      control_.OnTimer(CDrovaneControl::kTimerId);
      if (control_.state == 1) return n;
    }
    return -1;
  }
  std::vector<std::string> gotos() const {
    std::vector<std::string> out;
    for (const auto& s : head_.seen) {
      if (s.rfind("goto", 0) == 0) out.push_back(s);
    }
    return out;
  }

  // Declared before control_, whose constructor argument is built from it, and destroyed after it.
  FakeHead head_;
  CDrovaneControl control_;
};

TEST_F(DrovaneControl, ShootVisitsTheTilesRowByRowAndShootsEach) {
  control_.Shoot(true);
  ASSERT_EQ(control_.state, 2);
  ASSERT_GT(run_to_idle(), 0);
  const std::vector<std::string> expected = {
      "goto -20.0 -10.0 cam 123.0", "goto -10.0 -10.0 cam 123.0", "goto 0.0 -10.0 cam 123.0",
      "goto -20.0 0.0 cam 123.0",   "goto -10.0 0.0 cam 123.0",   "goto 0.0 0.0 cam 123.0"};
  EXPECT_EQ(gotos(), expected);
  // The mark NextTile leaves on a finished grid: one past the last column and row. Shoot(false)
  // below steps the column back to 2, NextTile takes it to 3 and then fails on row 3, so no go-to
  // is sent.
  EXPECT_EQ(control_.pan_index, 3);
  EXPECT_EQ(control_.tilt_index, 2);
  // Each tile: auto-save off, the position stored, the move run and stepped,
  // stopped, auto-save back.
  const std::vector<std::string> first(head_.seen.begin(), head_.seen.begin() + 7);
  const std::vector<std::string> shot = {"goto -20.0 -10.0 cam 123.0", "auto save 0", "store -20.0 -10.0", "run 0",
                                         "step 0", "stop", "auto save 1"};
  EXPECT_EQ(first, shot);
  // A second Shoot without the from-start flag finds no tile left.
  head_.seen.clear();
  control_.Shoot(false);
  ASSERT_GT(run_to_idle(), 0);
  EXPECT_TRUE(gotos().empty());
}

TEST_F(DrovaneControl, TheLogNamesEveryStateChange) {
  control_.GotoStart();
  ASSERT_GT(run_to_idle(), 0);
  // Done to Idle is logged when Idle first runs, one tick after run_to_idle returns.
  control_.OnTimer(CDrovaneControl::kTimerId);
  const std::vector<std::string> expected = {
      "Drovane  --> Move Pre\n",      "Drovane Move Pre --> Move To\n", "Drovane Move To --> Moving To\n",
      "Drovane Moving To --> Moved To\n", "Drovane Moved To --> Done\n",  "Drovane Done --> Idle\n"};
  EXPECT_EQ(head_.log, expected);
  EXPECT_EQ(gotos(), std::vector<std::string>{"goto -20.0 -10.0 cam 123.0"});
}

// A tile reached by Step or Goto costs two ticks beside its go-to: the tick
// that sees the head arrive also confirms it and hands the window back. Once
// the controller was seen going to the tile its idle is the arrival, however
// late the run monitor disarms the go-to; a go-to that ended unseen waits for
// the monitor.
TEST_F(DrovaneControl, AMoveOnlyTileCostsTwoTicksBesideItsGoto) {
  struct Case {
    bool instant;
    int monitor_lag;
    int ticks;
  };
  // The first two ticks take 2 to 3 and 3 to 4. A normal go-to then needs two more, giving 4 with
  // either disarm delay; the instant one waits three for job_status, giving 5.
  for (const Case& c : {Case{false, 0, 4}, Case{false, 3, 4}, Case{true, 3, 5}}) {
    FakeHead head;
    head.instant_goto = c.instant;
    head.monitor_lag = c.monitor_lag;
    CDrovaneControl control(head.services());
    control.GotoTile(1, 0);
    int ticks = 0;
    while (control.state != 1 && ticks < 50) {
      ++ticks;
      head.tick();
      control.OnTimer(CDrovaneControl::kTimerId);
    }
    EXPECT_EQ(ticks, c.ticks) << c.instant << " " << c.monitor_lag;
    EXPECT_EQ(head.seen, std::vector<std::string>{"goto -10.0 -10.0 cam 123.0"});
    EXPECT_EQ(head.log.back(), "Drovane Moved To --> Done\n");
  }
}

TEST_F(DrovaneControl, ShootAfterAStopShootsTheInterruptedTileAgain) {
  control_.GotoTile(1, 1);
  // Stopped on the way to (1, 1).
  for (int i = 0; i < 4 && control_.state != 4; ++i) {
    head_.tick();
    control_.OnTimer(CDrovaneControl::kTimerId);
  }
  ASSERT_EQ(control_.state, 4);
  control_.Stop();
  ASSERT_GT(run_to_idle(), 0);
  EXPECT_EQ(head_.seen.back(), "stop");
  head_.seen.clear();
  // The cursor stayed at (1, 1). Shoot takes column 1 to 0 and NextTile back to 1, so the first
  // tile shot is the interrupted one.
  control_.Shoot(false);
  ASSERT_GT(run_to_idle(), 0);
  EXPECT_EQ(gotos(), (std::vector<std::string>{"goto -10.0 0.0 cam 123.0", "goto 0.0 0.0 cam 123.0"}));
}

TEST_F(DrovaneControl, GotoThenShootAndStepPastTheLastColumn) {
  control_.GotoTile(2, 0);
  ASSERT_GT(run_to_idle(), 0);
  // From column 2 NextTile reaches 3, which is not below the 3 columns, and wraps to column 0 of
  // row 1.
  control_.StepTile();
  ASSERT_GT(run_to_idle(), 0);
  EXPECT_EQ(gotos(), (std::vector<std::string>{"goto 0.0 -10.0 cam 123.0", "goto -20.0 0.0 cam 123.0"}));
  EXPECT_EQ(control_.pan_index, 0);
  EXPECT_EQ(control_.tilt_index, 1);

  head_.seen.clear();
  control_.GotoTile(2, 1);
  ASSERT_GT(run_to_idle(), 0);
  control_.Shoot(false);
  ASSERT_GT(run_to_idle(), 0);
  // The same tile twice: once to stand there, once to shoot it; "run 0" proves that a shot was
  // made.
  EXPECT_EQ(gotos(), (std::vector<std::string>{"goto 0.0 0.0 cam 123.0", "goto 0.0 0.0 cam 123.0"}));
  EXPECT_NE(std::find(head_.seen.begin(), head_.seen.end(), "run 0"), head_.seen.end());
}

TEST_F(DrovaneControl, AGoThatNeverStartsIsReissuedTwiceThenTheRigIsStopped) {
  head_.hold_ready_to_goto = true;
  control_.GotoStart();
  const int ticks = run_to_idle();
  // 402 ticks here: two to start the go-to and 400 until the timeout reaches 0. The stop comes
  // from state 4 itself, not from state 15.
  ASSERT_GT(ticks, CDrovaneControl::kMoveTimeoutTicks);
  int again = 0;
  for (const auto& s : head_.seen) again += s == "go again" ? 1 : 0;
  EXPECT_EQ(again, 2);
  EXPECT_EQ(head_.seen.back(), "stop");
}

TEST_F(DrovaneControl, CommandsAreRefusedBeforeAnythingMoves) {
  struct Case {
    std::function<void(FakeHead&)> setup;
    const char* box;
  };
  // 31 and 1 lie just outside the range, 0xFFFFFFFF is what -1 becomes in an unsigned count, and
  // an enabled entry of 2 fails because only 1 passes.
  const Case cases[] = {
      {[](FakeHead& h) { h.run.pan_tiles = 31; }, "Error: Number of tiles (Pan) outside limits"},
      {[](FakeHead& h) { h.run.pan_tiles = 1; }, "Error: Number of tiles (Pan) outside limits"},
      {[](FakeHead& h) { h.run.tilt_tiles = 0xFFFFFFFFu; }, "Error: Number of tiles (Tilt) outside limits"},
      {[](FakeHead& h) { h.camera_readable = false; }, "The camera position could not be read"},
      {[](FakeHead& h) { h.enabled[0] = 0, h.enabled[2] = 0; }, "Pan, Camera Not enabled"},
      {[](FakeHead& h) { h.enabled[1] = 2; }, "Tilt Not enabled"},
  };
  for (const Case& c : cases) {
    FakeHead head;
    c.setup(head);
    CDrovaneControl control(head.services());
    control.Shoot(true);
    EXPECT_EQ(control.state, 1) << c.box;
    ASSERT_EQ(head.boxes.size(), 1u) << c.box;
    EXPECT_EQ(head.boxes[0], c.box);
    EXPECT_TRUE(head.seen.empty()) << c.box;
  }
}

TEST_F(DrovaneControl, ARigWithoutAPanRoleStillMoves) {
  FakeHead head;
  // No axis has the pan role, so CheckEnabled lets the rig through and target 0 keeps the blank
  // value. The fake prints a blank as inf in the line checked at the end.
  head.pan_axis = -1;
  head.tripped_axis = 0;  // axis 0 is no role's: never checked
  CDrovaneControl control(head.services());
  control.GotoStart();
  EXPECT_EQ(control.state, 2);
  for (int i = 0; i < 50 && control.state != 1; ++i) {
    head.tick();
    control.OnTimer(CDrovaneControl::kTimerId);
  }
  EXPECT_EQ(control.state, 1);
  EXPECT_TRUE(head.boxes.empty());
  ASSERT_EQ(head.seen.size(), 1u);
  EXPECT_EQ(head.seen[0].rfind("goto inf -10.0", 0), 0u) << head.seen[0];
}

TEST_F(DrovaneControl, ATripStopsTheSequenceAndTheTickWaitsWhileTheBoxIsOpen) {
  control_.Shoot(true);
  head_.tick();
  control_.OnTimer(CDrovaneControl::kTimerId);  // Move Pre
  head_.tripped_axis = 1;
  int state_in_box = -1;
  head_.during_box = [&] {
    // The box's own event loop delivers ticks: they change nothing.
    const int before = control_.state;
    // These calls return at once because in_box_ and in_tick_ are set; state is still 3, since 15
    // is set only after the box closes.
    for (int i = 0; i < 5; ++i) control_.OnTimer(CDrovaneControl::kTimerId);
    state_in_box = control_.state == before ? before : -2;
  };
  head_.tick();
  control_.OnTimer(CDrovaneControl::kTimerId);  // Move To: tripped
  ASSERT_EQ(head_.boxes, std::vector<std::string>{"Tilt Tripped"});
  EXPECT_EQ(state_in_box, 3);
  EXPECT_EQ(control_.state, 15);
  head_.during_box = nullptr;
  ASSERT_GT(run_to_idle(), 0);
  EXPECT_EQ(head_.seen.back(), "stop");
  // The trip is checked before state 3 starts a go-to, so none was sent.
  EXPECT_TRUE(gotos().empty());
}

TEST_F(DrovaneControl, TakeTurnsTheCameraOverWhereTheHeadStands) {
  control_.Take();
  ASSERT_GT(run_to_idle(), 0);
  // Take does not move the head and sends no stop, so only the enable and the turnover appear.
  EXPECT_EQ(head_.seen, (std::vector<std::string>{"camera on 1", "turnover 2"}));
  // A Stop in Idle changes nothing.
  control_.Stop();
  EXPECT_EQ(control_.state, 1);
}

}  // namespace
}  // namespace tavix::tools
