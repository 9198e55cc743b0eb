// The run monitor tick by tick against a scripted controller on TCP: the
// status number, text and run buttons of each state, the end of a go-to,
// the stop reasons, and a controller that stops answering.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_monitor_test_support.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {
namespace {

using testing::MonitorTest;

constexpr RunButtons kShoot{true, false, false};
constexpr RunButtons kGoto{false, true, false};
constexpr RunButtons kFwd{false, false, true};

struct Row {
  std::int16_t state;   // the controller's run state this tick
  int run_status;       // job_run_status() before the tick
  int shown;            // the status number shown after it
  const char* text;
  RunButtons buttons;
  bool timer;           // the timer still runs
};

// A whole run forward as the controller reports it, then the states that
// only the operator program knows, one tick each.
TEST_F(MonitorTest, EachStateShowsItsTextAndButtonsTickByTick) {
  start();
  set_job_status(3);
  start_status_timer();
  ASSERT_TRUE(timer_running());
  EXPECT_EQ(timer_ms, 100);
  const Row rows[] = {
      {3, RS_IDLE, 3, "READY TO GOTO", kGoto, true},
      {5, RS_GOING_TO, 5, "GOING TO", kGoto, true},
      {48, RS_GOING_TO, 48, " Mimic Initing ", kFwd, true},
      {4, RS_GOING_TO, 4, "READY TO SHOOT", kShoot, true},
      {6, RS_SHOOTING, 6, "PREROLLING", kShoot, true},
      {7, RS_SHOOTING, 7, "SHOOTING", kShoot, true},
      {8, RS_SHOOTING, 8, "POST ROLLING", kShoot, true},
      {45, RS_SHOOTING, 46, "CAMERA ROLLING", kShoot, true},
      {40, RS_SHOOTING, 40, " BROWSING ", kFwd, true},
      {34, RS_SHOOTING, 34, " VTR Ready to Goto ", kGoto, true},
      {35, RS_SHOOTING, 35, " VTR Going to Start ", kGoto, true},
      {7, RS_RUNNING_BACK, 38, "RUNNING BACK TO NUMBER 1", kFwd, true},
      {1, RS_TIMELAPSE_DELAY, 21, "Time Lapse Delay", kFwd, true},
      {1, RS_STEP_DELAY, 24, "STEP DELAY", kFwd, true},
      {1, RS_CAPPING, 39, " CAPPING ", kFwd, true},
      // A state without an entry: logged, nothing redrawn.
      {2, RS_SHOOTING, 39, " CAPPING ", kFwd, true},
      {1, RS_SHOOTING, 1, " TAVIX MOTION CONTROL ", kFwd, false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE("row " + std::to_string(n++) + " state " + std::to_string(r.state));
    set_job_run_status(r.run_status);
    monitor_state().delay_deadline = monitor_state().cap_deadline = 1 << 30;
    monitor_state().next_frame_tick = 1 << 30;
    tick(r.state, 1000);
    EXPECT_EQ(run_display().status, r.shown);
    EXPECT_EQ(text(), r.text);
    EXPECT_EQ(run_display().buttons, r.buttons);
    EXPECT_EQ(timer_running(), r.timer);
  }
  EXPECT_TRUE(log.contains("Unrecognised Vorn status: 2 in Status"));
  // The final stop: the run is over.
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(job_run_status(), RS_IDLE);
}

// "Back->1 Run again?" on the miscellaneous page: a whole run back to one is
// prepared and run again; a part run back is not, nor anything with it off.
TEST_F(MonitorTest, RunAgainAfterBackToOneFollowsTheMiscellaneousSetting) {
  start();
  record_next_runs();
  struct Case {
    int run_again;
    float run_start;
    bool again;
  };
  for (const Case c : {Case{1, 0.0f, true}, Case{1, 10.0f, false}, Case{0, 0.0f, false}}) {
    SCOPED_TRACE("RunAgain " + std::to_string(c.run_again) + " from " + std::to_string(c.run_start));
    storage::main_settings().RunAgain = c.run_again;
    set_job_move_start(0.0f);
    set_job_move_end(100.0f);
    set_job_run_start(c.run_start);
    set_job_run_end(100.0f);
    events.clear();
    set_job_status(1);
    set_job_run_status(RS_RUNNING_BACK);
    start_status_timer();
    tick(1);
    const bool ran = std::find(events.begin(), events.end(), "runjob") != events.end();
    EXPECT_EQ(ran, c.again);
    EXPECT_EQ(std::find(events.begin(), events.end(), "prepjob 0") != events.end(), c.again);
  }
}

TEST_F(MonitorTest, TheFirstTickAfterAStartRedrawsEvenWithoutAChange) {
  start();
  start_status_timer();
  tick(7);
  EXPECT_EQ(text(), "SHOOTING");
  update_run_display([](RunDisplay& d) { d.status_text = "scribbled"; });
  tick(7);
  EXPECT_EQ(text(), "scribbled");  // no change, no redraw
  start_status_timer();
  tick(7);
  EXPECT_EQ(text(), "SHOOTING");
}

TEST_F(MonitorTest, AFinishedGotoEndsTheRunAndStopsTheTimerInTheSameTick) {
  start();
  set_job_status(3);
  set_job_run_status(RS_GOING_TO);
  start_status_timer();
  tick(5);
  EXPECT_TRUE(timer_running());
  tick(1);
  EXPECT_EQ(job_run_status(), RS_IDLE);
  EXPECT_EQ(job_status(), 0);
  EXPECT_FALSE(timer_running());
  EXPECT_EQ(run_display().status, 1);
  EXPECT_EQ(run_display().buttons, kFwd);

  // A go-to that prepares a step waits ready to step, the timer running.
  set_job_status(3);
  set_job_run_status(RS_GOING_TO);
  set_job_steponly(true);
  start_status_timer();
  tick(1);
  EXPECT_EQ(job_run_status(), RS_READY_TO_STEP);
  EXPECT_EQ(text(), "READY TO STEP");
  EXPECT_EQ(run_display().buttons, kShoot);
  EXPECT_TRUE(timer_running());
}

// A run the controller has not taken up when the first polls come (its tick
// counter still where it stood at the start, a controller slow under load)
// is no finished run: the monitor follows it to its real end. A run the
// controller never takes up ends once its tick has gone on.
TEST_F(MonitorTest, ARunNotYetTakenUpIsFollowedToItsEnd) {
  start();
  set_job_status(1);
  set_job_run_status(RS_SHOOTING);
  tick(4, 100);  // ready to shoot at controller tick 100 when the shot is asked
  start_status_timer();
  tick(1, 100);
  tick(1, 101);
  EXPECT_TRUE(timer_running());
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(job_run_status(), RS_SHOOTING);
  tick(7, 110);
  EXPECT_EQ(text(), "SHOOTING");
  tick(8, 120);
  tick(1, 130);
  EXPECT_FALSE(timer_running());
  EXPECT_EQ(job_status(), 0);

  set_job_status(1);
  set_job_run_status(RS_GOING_TO);
  start_status_timer();
  tick(1, 131);
  EXPECT_TRUE(timer_running());
  tick(1, 135);
  EXPECT_FALSE(timer_running());
  EXPECT_EQ(job_status(), 0);
}

TEST_F(MonitorTest, ReadyStatesGoOnByThemselvesWhenTheJobAsks) {
  start();
  start_status_timer();
  ctl.info[5] = 2.5f;
  tick(3);
  EXPECT_EQ(run_display().goto_text, "Goto 2.50sec");
  EXPECT_TRUE(ctl.take_commands().empty());
  run_job().autogoto = true;
  tick(3);
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"goto 0"}));
  EXPECT_FALSE(run_job().autogoto);
  run_job().autorun = true;
  tick(4);
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"execute"}));
  EXPECT_EQ(run_display().goto_text, "");
}

// Each stop reason of a run that ended on its own, the box's immediate stop
// among them.
TEST_F(MonitorTest, StopReasonsAreShownAndTheStopFrameKept) {
  start();
  const std::pair<int, const char*> reasons[] = {
      {1, "error: Axis tripped during move "},
      {2, "error:   No Sync Pulse Received  "},
      {3, "error:   Lost Synchronisation  "},
      {4, "error:   Lost Phase Lock  "},
      {5, "inform:  Move stopped remotely "},
      {6, "error:  Move stopped from the hand held box  "},
      {7, "error: Network communication stopped during move "},
  };
  for (const auto& [reason, shown] : reasons) {
    SCOPED_TRACE(reason);
    host.events.clear();
    set_job_status(3);
    set_job_run_status(RS_SHOOTING);
    set_job_move_end(100.0f);
    ctl.stop_reason = static_cast<std::int16_t>(reason);
    ctl.stop_frame = 42.0f;
    start_status_timer();
    tick(1);
    EXPECT_NE(std::find(host.events.begin(), host.events.end(), shown), host.events.end());
    EXPECT_EQ(job_stop_frame(), 42.0f);
    EXPECT_EQ(job_current_frame(), 42.0f);
    EXPECT_FALSE(timer_running());
  }
}

// The operator's stop while shooting: the rig stands at the stop frame, not
// at the frame the shot last showed; the frame counter says so.
TEST_F(MonitorTest, AStopWhileShootingShowsTheStopFrame) {
  start();
  set_job_status(1);
  set_job_run_status(RS_STOP_SHOOTING);
  set_job_move_end(100.0f);
  set_job_current_frame(13.0f);
  ctl.stop_frame = 50.0f;
  start_status_timer();
  tick(1);
  EXPECT_EQ(job_stop_frame(), 50.0f);
  EXPECT_EQ(job_current_frame(), 50.0f);
  EXPECT_EQ(run_display().frame_text, "  50");
  EXPECT_EQ(job_run_status(), RS_IDLE);
  EXPECT_FALSE(timer_running());
}

// While the camera records, a tripped or disengaged camera axis stops the
// run once with its message; an external camera of a set kind needs no
// engaged axis.
TEST_F(MonitorTest, CameraChecksStopTheRunOnceWithTheirMessage) {
  start();
  struct Case {
    bool engaged;
    int status;         // the camera axis' status word
    int external_kind;  // with CamExternal; 0 none
    const char* shown;  // nullptr: nothing
  };
  const Case cases[] = {
      {true, 0, 0, "error:    Camera Tripped    "},
      {false, 1, 0, "error:   Camera is not Engaged  "},
      {false, 1, 3, nullptr},
      {true, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "nothing");
    host.events.clear();
    reset_monitor_state();
    storage::main_settings().CamExternal = c.external_kind != 0;
    storage::settings_state().config.camera.connected = c.external_kind;
    MonitorServices& sv = monitor_services();
    sv.camera_axis = [] { return 2; };
    sv.axis_engaged = [c](int) { return c.engaged; };
    sv.axis_status = [c](int) { return c.status; };
    set_job_camera_on(true);
    set_job_status(3);
    set_job_run_status(RS_SHOOTING);
    start_status_timer();
    tick(7);
    tick(7);
    const auto shown = std::count_if(host.events.begin(), host.events.end(),
                                     [](const std::string& e) { return e.rfind("error:", 0) == 0; });
    // The operator's stop (in the program: the engine's stop of the rig).
    const bool stopped = std::find(host.events.begin(), host.events.end(), "stop") != host.events.end();
    if (c.shown != nullptr) {
      EXPECT_EQ(shown, 1);  // once, not every tick
      EXPECT_NE(std::find(host.events.begin(), host.events.end(), c.shown), host.events.end());
      EXPECT_TRUE(stopped);
    } else {
      EXPECT_EQ(shown, 0);
      EXPECT_FALSE(stopped);
    }
  }
  storage::reset_settings_state();
}

// A camera axis whose display units make several of a frame: the footage
// counts its frames, not its units, and the counters' fields are shown it.
TEST_F(MonitorTest, TheFootageCounterCountsFramesOfTheCameraAxis) {
  struct Scale {
    float display_scale, lines, units;
  };
  // The camera record's own scale (a count is a 64th of a line), four times
  // it, and a record without encoder lines.
  for (const Scale& k : {Scale{1.0f / 64000.0f, 1000.0f, 1.0f}, Scale{4.0f / 64000.0f, 1000.0f, 4.0f},
                         Scale{4.0f / 64000.0f, 0.0f, 1.0f}}) {
    EXPECT_FLOAT_EQ(camera_units_per_frame(k.display_scale, k.lines), k.units) << k.display_scale << " " << k.lines;
  }
  reset_monitor_state();
  float position = 0.0f;
  std::vector<float> shown;
  MonitorServices& sv = monitor_services();
  sv.camera_axis = [] { return 2; };
  sv.axis_position = [&](int axis) { return axis == 2 ? position : 0.0f; };
  sv.camera_units_per_frame = [] { return camera_units_per_frame(4.0f / 64000.0f, 1000.0f); };
  sv.show_film_counters = [&](const MonitorState& m) { shown = {m.frames_used, m.feet_left}; };
  // The camera stood at 100 before the shot (kept as rounded, half a unit on).
  monitor_state().last_camera_position = 100.5f;
  position = 740.0f;  // 160 frames of 4 units
  update_footage_counter(true);
  EXPECT_FLOAT_EQ(monitor_state().frames_used, 160.0f);
  EXPECT_FLOAT_EQ(monitor_state().film_left, 6400.0f - 160.0f);
  EXPECT_FLOAT_EQ(monitor_state().feet_left, 390.0f);
  EXPECT_EQ(shown, (std::vector<float>{160.0f, 390.0f}));
}

// The controller stops answering: the link's failure path tells the
// operator, and the monitor ends rather than polling forever.
TEST_F(MonitorTest, AControllerThatStopsAnsweringEndsTheMonitorThroughTheLinkFailure) {
  start(150);
  host.answers = {true, true};  // Retry
  set_job_status(3);
  set_job_run_status(RS_SHOOTING);
  start_status_timer();
  run_job().autostep = true;  // a stepped job: no step may follow a dead link
  tick(7);
  EXPECT_EQ(text(), "SHOOTING");
  ctl.silent = true;
  tick_until_stopped(100);
  EXPECT_FALSE(timer_running());
  EXPECT_FALSE(run_job().autostep);
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(job_run_status(), RS_IDLE);
  EXPECT_TRUE(log.contains("the run is no longer followed"));
  EXPECT_NE(std::find_if(host.events.begin(), host.events.end(),
                         [](const std::string& e) { return e.find("Error communicating") != std::string::npos; }),
            host.events.end());
}

// A controller slow to answer: the tick returns without its answer and a
// later tick takes it; a request sent between ticks waits for the awaited
// reply first and leaves it to the monitor.
TEST_F(MonitorTest, ASlowAnswerIsAwaitedOverTicksWithoutHoldingTheWindow) {
  start();
  set_job_status(3);
  start_status_timer();
  ctl.hold(true);
  ctl.set(7, 0);
  status_timer_tick();
  status_timer_tick();
  EXPECT_EQ(run_display().status, -1);  // two ticks, no answer, nothing held
  EXPECT_TRUE(timer_running());
  ctl.hold(false);
  for (int i = 0; i < 500 && ctl.state_replies == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tick(7);
  EXPECT_EQ(text(), "SHOOTING");

  ctl.hold(true);
  ctl.set(8, 0);
  status_timer_tick();
  EXPECT_EQ(text(), "SHOOTING");
  ctl.hold(false);
  EXPECT_EQ(ctl_stop(), 0);  // the awaited reply comes first, then the stop's
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"stop"}));
  tick(8);
  EXPECT_EQ(text(), "POST ROLLING");
  EXPECT_FALSE(log.contains("dropped"));
  EXPECT_TRUE(host.events.empty());
}

TEST_F(MonitorTest, NothingIsPolledWhileTheLinkAsksItsQuestion) {
  start();
  start_status_timer();  // asks the controller's tick once
  const std::size_t asked = peer->requests().size();
  link_state().link_poll_hold = true;
  tick(7);
  EXPECT_EQ(peer->requests().size(), asked);
  EXPECT_EQ(run_display().status, -1);
}

// A step stops the armed run and waits for the controller before it arms
// its own: the stopped controller the monitor would see meanwhile is not the
// end of a step. The monitor waits until the command is done.
TEST_F(MonitorTest, NothingIsPolledWhileAMotionCommandWorks) {
  start();
  set_job_status(1);
  set_job_run_status(RS_STEPPING);
  start_status_timer();
  const std::size_t asked = peer->requests().size();
  bool working = true;
  monitor_services().command_working = [&] { return working; };
  tick(1);
  EXPECT_EQ(peer->requests().size(), asked);
  EXPECT_EQ(job_run_status(), RS_STEPPING);
  EXPECT_EQ(job_status(), 1);
  EXPECT_TRUE(timer_running());
  working = false;
  tick(4);
  EXPECT_GT(peer->requests().size(), asked);
  EXPECT_EQ(run_display().status, 4);
}

}  // namespace
}  // namespace tavix::link
