/*
 * Checks rig playback through the entries the window uses, with the controller, move and clock
 * replaced by fakes. The main fixture fills the global playback link with lambdas over its own
 * fields; a test changes those fields, calls a button function or ticks the timer, then reads the
 * global playback state, the mode and the model's track position. State is global, so it is reset
 * both before and after each test. A second, smaller fixture uses the real link instead, to check
 * the length it reads from the job.
 */
#include "operator/rigview/rig_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"

namespace tavix::rigview {
namespace {

// Joins the logged lines without adding a separator, so the "\n" in the searched texts has to come
// from the logged line itself.
class CapturedLog : public LogSink {
 public:
  std::string text;
  void write(LogClass, std::string_view line) override { text += line; }
};

// The controller and the move as playback sees them: a run state, a clock
// that moves only when the test says, axis 0 the track whose run position
// is 100 t and whose pre-roll and post-roll curves are 10 x seconds.
class Playback : public ::testing::Test {
 protected:
  int state = 1;
  double clock = 100;
  // Frame rate 25, run range 0 to 100, move length 100, current frame 0. With 100 frames,
  // normalised time 0.4 is frame 40.
  PlaybackJob job{25, 0, 100, 100, 0};
  int prep_status = 0, run_status = 0;
  // Shared by several fakes so that a test can check the order across them, not just that each was
  // called.
  std::vector<std::string> calls;
  std::vector<std::string> boxes;
  std::vector<float> posed_at;
  float live_track = 0;
  bool track_has_rolls = true;
  int redraws = 0;

  void SetUp() override {
    clear_rig_view_model();
    reset_rig_view_settings_state();
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    setup::kinematics_state() = setup::KinematicsState{};
    Rigdata& r = setup::rig_active();
    r.set_i32(rig::kModel, 1);
    // The track's own slot is in this range, so its axis number has to be set after the loop.
    for (std::size_t a = rig::kAxisTrack; a <= rig::kAxisNorthSouth; ++a) r.set_i32(a, -1);
    for (std::size_t a = rig::kAxisStrut1; a <= rig::kAxisRotateOver; ++a) r.set_i32(a, -1);
    r.set_i32(rig::kAxisMMPan, -1);
    r.set_i32(rig::kAxisTrack, 0);
    r.set_i32(rig::kAxisPan, 1);
    rig_view_mode() = kModeStopped;
    // Equal to the job's frame rate, so the tests can work in plain seconds: one second of ticking
    // is 25 frames.
    rig_view_panel_state().rig_view_play_speed = 25;
    rig_view_panel_state().rig_view_loop = 0;
    playback_state() = PlaybackState{};
    PlaybackLink& l = playback_link();
    // Entries not filled in below stay empty, and calling an empty std::function throws
    // std::bad_function_call. Playback code that starts to use another entry needs a fake here or
    // its own test for empty.
    l = PlaybackLink{};
    l.run_state = [this] { return state; };
    l.ctl_stop = [this] {
      calls.push_back("stop");
      // Going idle on a stop is what lets a wait for the controller finish; the browse test swaps
      // this fake for one that leaves the state alone.
      state = 1;
    };
    l.poll_pause = [] {};
    l.seconds_clock = [this] { return clock; };
    l.read_job = [this] { return job; };
    l.set_current_frame = [this](float f) { job.current_frame = f; };
    l.set_run_range = [this](float from, float to) {
      calls.push_back("range " + std::to_string(static_cast<int>(from)) + " " + std::to_string(static_cast<int>(to)));
    };
    l.roll_seconds = [this](int which) { return which == 0 ? pre : post; };
    l.prepjob = [this](int kind) {
      calls.push_back("prep " + std::to_string(kind));
      return prep_status;
    };
    l.runjob = [this] {
      calls.push_back("runjob");
      return run_status;
    };
    l.stop_live_control = [this] { calls.push_back("stop live"); };
    l.run_position = [this](int axis, float t, int, float& out) {
      if (axis == 0) posed_at.push_back(t);
      // In a 100-frame move 100 t equals the frame, so the track position can be compared directly
      // with the current frame. The other axes get a constant.
      out = axis == 0 ? 100 * t : 7;
      return true;
    };
    l.run_velocity = [](int, float) { return 0.0f; };
    l.run_acceleration = [](int, float) { return 0.0f; };
    l.axis_position = [this](int axis) { return axis == 0 ? live_track : 0.0f; };
    l.cart_value = [](int) { return 0.0f; };
    l.roll_curve = [this](int, int axis, float secs, double& value, bool& covered) {
      if (axis != 0 || !track_has_rolls) return false;
      covered = true;
      value = 10 * secs;
      return true;
    };
    l.axis_scale = [](int) { return 1.0f; };
    l.waypoint_frames = [] { return std::vector<float>{0, 40, 100}; };
    l.inform_box = [this](const std::string& t) { boxes.push_back(t); };
    l.error_box = [this](const std::string& t) { boxes.push_back(t); };
    l.redraw = [this] { ++redraws; };
  }
  void TearDown() override {
    // The lambdas hold a pointer to this fixture, which is destroyed after the test, so they must
    // not stay in the global link.
    playback_link() = PlaybackLink{};
    playback_state() = PlaybackState{};
    rig_view_mode() = kModeStopped;
    clear_rig_view_model();
    setup::kinematics_state() = setup::KinematicsState{};
  }
  float pre = 0, post = 0;
  // The clock moves first, then the timer fires once, however long the step. A long tick is
  // therefore one late timer event, not many 40 ms ones, and the tests need a tick for each phase
  // change.
  void tick(double seconds) {
    clock += seconds;
    rig_view_on_timer(kRigViewTimer);
  }
  const PlaybackState& st() const { return playback_state(); }
  float track() const { return rig_view_model().track_pos; }
};

TEST_F(Playback, LiveModesFollowByRunState) {
  // Stopped: only outside the idle states 1 and 2 (a real run).
  live_track = 50;
  state = 1;
  tick(0.04);
  EXPECT_EQ(track(), 0);
  state = 5;
  tick(0.04);
  EXPECT_EQ(track(), 50);
  const int drawn = redraws;
  tick(0.04);  // nothing changed: no redraw
  EXPECT_EQ(redraws, drawn);
  // HHB: only while idle; run state 3 asks for a go-to.
  rig_view_mode() = kModeHhb;
  live_track = 60;
  tick(0.04);
  // The controller is still in run state 5 here, so the hand-held mode must ignore the new
  // position, the reverse of the stopped mode above.
  EXPECT_EQ(track(), 50);
  state = 2;
  tick(0.04);
  EXPECT_EQ(track(), 60);
  state = 3;
  tick(0.04);
  EXPECT_EQ(rig_view_mode(), kModeGoto);
  EXPECT_EQ(boxes, std::vector<std::string>{"Needs a Goto"});
  live_track = 60.005f;  // under the tolerance
  tick(0.04);
  // The model keeps 60 rather than taking 60.005, so a change under the tolerance is not stored
  // either.
  EXPECT_EQ(track(), 60);
  state = 1;
  tick(0.04);
  EXPECT_EQ(rig_view_mode(), kModeHhb);
}

TEST_F(Playback, StartNearTheEndStartsFromTheOtherEnd) {
  struct Case {
    int direction;
    float current;
    float from, to;
  };
  // The run range is 0 to 100. Forwards from 98.6, only 1.4 frames are left, so play starts again
  // at 0; from 97, 3 frames are left and play starts there. Backwards mirrors this: 1.4 starts
  // from 100, 3 from 3.
  for (const Case c : {Case{0, 98.6f, 0, 100}, Case{0, 97, 97, 100}, Case{1, 1.4f, 100, 0}, Case{1, 3, 3, 0}}) {
    job.current_frame = c.current;
    run_rig(c.direction);
    EXPECT_EQ(st().play_from_frame, c.from) << c.current;
    EXPECT_EQ(st().play_to_frame, c.to) << c.current;
    EXPECT_EQ(job.current_frame, c.from);
    EXPECT_EQ(rig_view_mode(), c.direction == 0 ? kModeRunForwards : kModeRunBackwards);
  }
}

TEST_F(Playback, BusyControllerIsStoppedBeforeAndAfterThePreparation) {
  state = 4;
  playback_link().runjob = [this] {
    calls.push_back("runjob");
    state = 4;  // the run job leaves it busy
    return 18;
  };
  run_rig(0);
  // The first stop clears the busy state before the range is set and the move prepared; the second
  // clears the one the run job left. Status 18 counts as ready, so play still starts.
  const std::vector<std::string> want{"stop", "range 0 100", "stop live", "prep 2", "runjob", "stop"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(rig_view_mode(), kModeRunForwards);
}

TEST_F(Playback, BadMoveLeavesTheModeAlone) {
  // Three separate causes share one message: preparation status 3, run status 5, and a move of no
  // frames with both statuses good.
  for (int which : {0, 1, 2}) {
    prep_status = which == 0 ? 3 : 0;
    run_status = which == 1 ? 5 : 0;
    job.move_frames = which == 2 ? 0 : 100;
    boxes.clear();
    rig_view_mode() = kModeStopped;
    run_rig(0);
    EXPECT_EQ(rig_view_mode(), kModeStopped) << which;
    EXPECT_EQ(boxes, std::vector<std::string>{"No valid job to run\n Possibly invalid frame counts"}) << which;
  }
}

TEST_F(Playback, PlaysPreRollMovePostRollAndLoops) {
  pre = 2;
  post = 1;
  rig_view_panel_state().rig_view_loop = 1;
  run_rig(0);
  ASSERT_EQ(st().play_phase, kPhasePreRoll);
  tick(1);  // one second into the two-second pre-roll: the track's curve at -1 s
  EXPECT_EQ(st().play_phase, kPhasePreRoll);
  EXPECT_EQ(track(), -10);
  // 2.5 s in all, past the 2 s pre-roll.
  tick(1.5);
  EXPECT_EQ(st().play_phase, kPhaseMove);
  tick(2);  // 2.5 s past the pre-roll's end at 25 frames a second: frame 50... counted from the pre-roll
  EXPECT_EQ(st().play_phase, kPhaseMove);
  // 50 frames is the 2 s of the last tick at 25 a second: the move's time counts from the tick
  // that ended the pre-roll, so its 0.5 s overshoot is not carried over.
  EXPECT_NEAR(job.current_frame, 50, 1e-3);
  EXPECT_NEAR(track(), 50, 1e-3);
  // 4.1 s into the move is frame 102.5, beyond the run end of 100.
  tick(2.1);  // past the end
  EXPECT_EQ(st().play_phase, kPhasePostRoll);
  tick(0.5);
  EXPECT_EQ(st().play_phase, kPhasePostRoll);
  tick(1);
  EXPECT_EQ(st().play_phase, kPhasePreRoll);  // the loop starts again
  EXPECT_EQ(rig_view_mode(), kModeRunForwards);
  rig_view_panel_state().rig_view_loop = 0;
  tick(2.1);
  tick(4.1);
  EXPECT_EQ(st().play_phase, kPhasePostRoll);
  tick(1.3);
  EXPECT_EQ(st().play_phase, kPhaseFinished);
  EXPECT_EQ(rig_view_mode(), kModeStopped);
}

TEST_F(Playback, NoPreRollStartsInTheMoveAndAnAxisWithoutCurvesStays) {
  track_has_rolls = false;
  run_rig(0);
  EXPECT_EQ(st().play_phase, kPhaseMove);
  tick(4.1);
  // The post-roll is entered even though its length is 0, whereas a zero pre-roll was skipped at
  // the start.
  EXPECT_EQ(st().play_phase, kPhasePostRoll);
  const float at_end = track();
  tick(0.01);
  EXPECT_EQ(track(), at_end);
}

TEST_F(Playback, BrowseStaysInTheRunRange) {
  job.current_frame = 90;
  rig_view_browse(4);
  EXPECT_EQ(st().play_phase, kPhaseBrowse);
  // Preparation is the last call, so browsing reads the curves without running the job, unlike
  // ">".
  EXPECT_EQ(calls.back(), "prep 2");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "range 90 100"), calls.end());
  // 10 s would be 250 frames, far past the end; the position is held at 100 and the phase stays
  // until the button is released.
  tick(10);
  EXPECT_EQ(st().play_phase, kPhaseBrowse);
  EXPECT_EQ(job.current_frame, 100);
  rig_view_browse(0);
  EXPECT_EQ(rig_view_mode(), kModeStopped);
  job.current_frame = 10;
  rig_view_browse(5);
  tick(10);
  EXPECT_EQ(job.current_frame, 0);
  EXPECT_EQ(st().play_phase, kPhaseBrowse);
  // A controller that stays busy: no browse.
  rig_view_browse(0);
  // The controller now never goes idle. The fake clock stands still as well, so a wait timed by it
  // would not end.
  playback_link().ctl_stop = [] {};
  state = 4;
  boxes.clear();
  rig_view_browse(4);
  EXPECT_EQ(rig_view_mode(), kModeStopped);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("System was in a run state", 0), 0u);
}

TEST_F(Playback, WaypointButtons) {
  const std::vector<float> w{10, 40, 100};
  struct Case {
    int which;
    float current, want;
  };
  // On a waypoint, the step goes to its neighbour; between two, to the nearer one in that
  // direction. Outside the waypoints or at an end it stops at the first or last: 5 gives 10 and
  // 120 gives 100 either way.
  const Case cases[] = {
      {1, 40, 10}, {2, 40, 100}, {1, 50, 40},  {2, 50, 100}, {1, 10, 10}, {1, 5, 10},
      {2, 5, 10},  {2, 10, 40},  {2, 100, 100}, {2, 120, 100}, {1, 120, 100}, {0, 70, 10}, {3, 0, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(waypoint_frame(c.which, c.current, w), c.want) << c.which << " " << c.current;
  EXPECT_EQ(waypoint_frame(2, 33, {}), 33);
  job.current_frame = 0;
  rig_view_goto_waypoint(2);
  EXPECT_EQ(job.current_frame, 40);
  EXPECT_NEAR(track(), 40, 1e-3);
  EXPECT_EQ(rig_view_mode(), kModeStopped);  // the mode is not changed
}

TEST_F(Playback, TimeOutsideTheMoveIsLoggedAndPosesZero) {
  CapturedLog log;
  LogSink* previous = set_log_sink(&log);
  rig_view_set_frame(1.2f);
  // The sink points at a local object, so the old one goes back before the ASSERT below, which can
  // leave the test early.
  set_log_sink(previous);
  EXPECT_NE(log.text.find("Set Rig Frame called with normtime 1.200\n"), std::string::npos);
  ASSERT_FALSE(posed_at.empty());
  // The track is 0 after the reset anyway, so the time asked for is checked too.
  EXPECT_EQ(posed_at.back(), 0.0f);
  EXPECT_EQ(track(), 0);
}

TEST_F(Playback, TimerIdsAndZeroSpeeds) {
  CapturedLog log;
  LogSink* previous = set_log_sink(&log);
  rig_view_on_timer(1002);
  rig_view_on_timer(7);
  rig_view_mode() = 4;
  rig_view_on_timer(kRigViewTimer);
  rig_view_mode() = kModeRunForwards;
  // Set by hand, so the zero frame rate reaches the move phase without run_rig.
  playback_state().play_phase = kPhaseMove;
  job.frame_rate = 0;
  tick(1);  // no division by a frame rate of 0: the model stops
  set_log_sink(previous);
  EXPECT_NE(log.text.find("Invalid Rig timer value 7\n"), std::string::npos);
  EXPECT_NE(log.text.find("Invalid Rig state 4\n"), std::string::npos);
  EXPECT_EQ(rig_view_mode(), kModeStopped);
}

// The program's own link reads the move's length from the job, whichever
// waypoint the engine stands on: the first waypoint's move frames are blank,
// the others' the frames since the one before.
class PlaybackJobLength : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    playback_link() = PlaybackLink{};
    playback_state() = PlaybackState{};
    jobs::reset_job_state();
    engine::reset_move_state(2);
  }
};

TEST_F(PlaybackJobLength, IsTheJobsMoveLengthWhicheverWaypointIsCurrent) {
  for (const float time : {0.0f, 40.0f, 100.0f}) {
    ASSERT_EQ(engine::addwayp(), 0);
    // The last waypoint is 60 frames after the one before, so its own span cannot pass for the
    // job's length of 100.
    engine::move_state().lastwayp->time = time;
  }
  link::set_job_f32(jobs::jobf::kMoveLength, 100);
  // The fixture leaves the link empty, so the real entries must be put back before read_job is
  // called.
  reset_playback_link();
  engine::MoveState& m = engine::move_state();
  for (engine::wayp* w : {m.firstwayp, m.lastwayp}) {
    m.cwayp = w;
    EXPECT_EQ(playback_link().read_job().move_frames, 100.0f);
  }
}

}  // namespace
}  // namespace tavix::rigview
