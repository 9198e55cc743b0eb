// The sequences that follow a stop, driven tick by tick through the run
// monitor against a scripted controller on TCP: step delays across the
// controller counter's wrap, repeat passes and their directions, exposure
// bracketing, the capping wait, and continuing after an operator stop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/link/axis_records.h"
#include "operator/link/run_monitor_test_support.h"
#include "operator/link/stop_sequences.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {
namespace {

class StopSequences : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    record_next_runs();
    monitor_services().set_run_direction = [this](bool backwards, float pre, float post) {
      events.push_back(std::string(backwards ? "backwards" : "forwards") + " holds " + std::to_string(int(pre)) + "/" +
                       std::to_string(int(post)));
      return 0;
    };
    start();
    set_job_move_start(0.0f);
    set_job_move_end(100.0f);
    set_job_run_start(0.0f);
    set_job_run_end(100.0f);
    set_job_step_range_end(100.0f);
  }
  void TearDown() override {
    bracket_table() = BracketTable{};
    reset_axis_table();
    engine::reset_move_state();
    MonitorTest::TearDown();
  }
  bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  bool host_has(const std::string& e) const {
    return std::find(host.events.begin(), host.events.end(), e) != host.events.end();
  }
};

// A two-second step delay that starts 50 ticks before the counter wraps at
// 1,000,000 ends 100 ticks later, just after the wrap.
TEST_F(StopSequences, AStepDelayAcrossTheCounterWrapEndsAfterItsTime) {
  RunJob& job = run_job();
  set_job_status(3);
  set_job_run_status(RS_STEPPING);
  job.step_delay_secs = 2.0f;
  start_status_timer();
  std::int32_t now = kTickCounterWrap - 50;
  tick(1, now);
  ASSERT_EQ(job_run_status(), RS_STEP_DELAY);
  int ticks = 0;
  while (job_run_status() == RS_STEP_DELAY && ticks < 1000) {
    now = (now + 5) % kTickCounterWrap;  // 100 ms of controller ticks
    tick(1, now);
    if (++ticks == 1) {
      EXPECT_EQ(text(), "STEP DELAY");
    }
  }
  EXPECT_EQ(job_run_status(), RS_STEPPING);
  EXPECT_EQ(now, 50);  // 2 s after the start, not 1,000,000 ticks later
  EXPECT_EQ(ticks, 20);
  EXPECT_TRUE(monitor_state().take_pending);
  EXPECT_TRUE(timer_running());
}

// A step delay started after an earlier one that ran before a wrap counts
// from its own start.
TEST_F(StopSequences, AStepDelayAfterAWrapIsNotCutShortByTheLastDeadline) {
  RunJob& job = run_job();
  set_job_run_status(RS_STEPPING);
  job.step_delay_secs = 1.0f;
  monitor_state().delay_deadline = kTickCounterWrap - 10;  // the last step's
  start_status_timer();
  tick(1, 100);
  ASSERT_EQ(job_run_status(), RS_STEP_DELAY);
  tick(1, 105);
  EXPECT_EQ(job_run_status(), RS_STEP_DELAY);
  tick(1, 150);
  EXPECT_EQ(job_run_status(), RS_STEPPING);
}

struct PassCase {
  int direction_mode;
  std::vector<const char*> directions;  // of the passes after the first run
};

// Two repeat passes: three runs in all; the first repeat (pass count 1) runs
// back unless every pass runs forwards; then the end of the passes.
TEST_F(StopSequences, RepeatPassesAlternateTheirDirection) {
  const PassCase cases[] = {
      {0, {"backwards holds 3/2", "forwards holds 2/3"}},
      {1, {"forwards holds 2/3", "forwards holds 2/3"}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.direction_mode);
    events.clear();
    host.events.clear();
    RunJob& job = run_job();
    set_job_status(3);
    set_job_run_status(RS_SHOOTING);
    job.repeat_passes = 2;
    job.pass_count = 0;
    job.direction_mode = c.direction_mode;
    set_job_pre_hold(2.0f);
    set_job_post_hold(3.0f);
    start_status_timer();
    for (std::size_t pass = 0; pass < c.directions.size(); ++pass) {
      tick(1);
      EXPECT_TRUE(has(c.directions[pass])) << pass;
      EXPECT_TRUE(timer_running());
      EXPECT_EQ(job.pass_count, static_cast<int>(pass) + 1);
      const bool back = std::string(c.directions[pass]).starts_with("backwards");
      EXPECT_EQ(job_run_start(), back ? 100.0f : 0.0f);
      EXPECT_EQ(job_run_end(), back ? 0.0f : 100.0f);
      EXPECT_EQ(job_current_frame(), job_run_start());
    }
    EXPECT_TRUE(host_has("inform:Now shooting pass 2 \n of 3 "));
    EXPECT_TRUE(host_has("inform:Now shooting pass 3 \n of 3 "));
    tick(1);
    EXPECT_TRUE(host_has("inform:  Repeat Runs completed  "));
    EXPECT_EQ(job.repeat_passes, 0);
    EXPECT_FALSE(timer_running());
  }
}

// A negative count of frames per step: that many brackets of one frame
// each, one per stop, then the step moves on.
TEST_F(StopSequences, NegativeFramesPerStepMeanBracketing) {
  set_job_status(3);
  set_job_run_status(RS_STEPPING);
  set_job_camera_on(true);
  set_job_frames_per_step(-3);
  set_job_continuous_step(false);
  set_job_step_position(10.0f);
  set_job_step_frames(1);
  monitor_services().camera_axis = [] { return 3; };
  monitor_services().axis_engaged = [](int) { return true; };
  start_status_timer();
  for (int b = 1; b <= 3; ++b) {
    tick(1);
    EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"camera 1/1"})) << b;
    EXPECT_TRUE(host_has("inform:    Bracket " + std::to_string(b) + " of 3 stop 0.000    \n    ROLLING "));
  }
  EXPECT_TRUE(host_has("inform:All Wedges Shot at frame 0, moving onto next frame"));
  EXPECT_FALSE(has("prepjob 3"));
  tick(1);  // the brackets are taken: the next position
  EXPECT_TRUE(ctl.take_commands().empty());
  EXPECT_EQ(job_step_position(), 10.0f);  // a forward step's frame was reached by the step itself
  EXPECT_EQ(job_current_frame(), 10.0f);
  EXPECT_TRUE(has("prepjob 3"));
  EXPECT_TRUE(has("runjob"));
}

// Brackets from the bracket table: each frame at its own speed; a frame
// whose shutter angle the shutter axis is not at sends the shutter there
// first (the other axes stay), and is taken when that go-to has stopped.
TEST_F(StopSequences, BracketFramesRollAtTheirSpeedAfterTheShutterIsThere) {
  bracket_table().frame = [](int index) -> std::optional<BracketFrame> {
    static const std::vector<BracketFrame> frames{{-2.0f, 45.0f, 2.0f, true}, {3.0f, 180.0f, 16.0f, false},
                                                  {0.0f, 180.0f, 2.0f, true}};
    if (index < 0 || index >= static_cast<int>(frames.size())) return std::nullopt;
    return frames[static_cast<std::size_t>(index)];
  };
  storage::main_settings().SoftAxes = 3;
  axis_table_state().shutter_axis = 2;
  engine::reset_move_state();
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    ctl.axis_position = 180.0f;
  }
  set_job_status(3);
  set_job_run_status(RS_STEPPING);
  set_job_camera_on(true);
  set_job_frames_per_step(-3);
  set_job_continuous_step(false);
  set_job_step_position(10.0f);
  set_job_step_frames(1);
  monitor_services().camera_axis = [] { return 0; };
  monitor_services().axis_engaged = [](int) { return true; };
  start_status_timer();

  tick(1);  // frame 1 wants 45 degrees: the shutter goes first
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"target 2 45.000", "gotop", "goto 0"}));
  EXPECT_EQ(job_run_status(), RS_SHUTTER_MOVING);
  EXPECT_TRUE(host_has("inform:Shutter moving to position"));
  EXPECT_FLOAT_EQ(engine::move_state().camspeed[0], 2.0f);
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    ctl.axis_position = 45.0f;
  }
  tick(1);  // the go-to stopped with the shutter there: frame 1 rolls
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"camera 1/1"}));
  EXPECT_TRUE(host_has("inform:    Bracket 1 of 3 stop -2.000    \n    ROLLING "));
  tick(1);  // frame 2 by speed alone, wherever the shutter is
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"camera 1/1"}));
  EXPECT_FLOAT_EQ(engine::move_state().camspeed[0], 16.0f);
  tick(1);  // the base frame puts the shutter back at its base angle first
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"target 2 180.000", "gotop", "goto 0"}));
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    ctl.axis_position = 180.0f;
  }
  tick(1);
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"camera 1/1"}));
  EXPECT_FLOAT_EQ(engine::move_state().camspeed[0], 2.0f);
  EXPECT_TRUE(host_has("inform:All Wedges Shot at frame 0, moving onto next frame"));

}

// A plain step: the camera takes the frames, then, with continuous steps
// and no interval, run control is asked for the next step. A forward step
// stays at the frame its step request reached; a backward one moves back by
// the step (run control's backward single step stays where it is).
TEST_F(StopSequences, AStepTakesItsFramesThenAsksForTheNext) {
  struct Case {
    bool backwards;
    float position;
    const char* next;
  };
  for (const Case& c : {Case{false, 20.0f, "step prep 0/1"}, Case{true, 15.0f, "step prep 1/1"}}) {
    SCOPED_TRACE(c.backwards);
    events.clear();
    set_job_status(3);
    set_job_run_status(RS_STEPPING);
    set_job_camera_on(true);
    set_job_frames_per_step(2);
    set_job_continuous_step(true);
    set_job_step_position(20.0f);
    set_job_step_frames(5);
    set_job_step_backwards(c.backwards);
    monitor_services().camera_axis = [] { return 3; };
    monitor_services().axis_engaged = [](int) { return true; };
    start_status_timer();
    tick(1);
    EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"camera 1/2"}));
    tick(46);
    tick(1);
    EXPECT_EQ(job_step_position(), c.position);
    EXPECT_EQ(job_current_frame(), c.position);
    EXPECT_TRUE(has(c.next));
    EXPECT_TRUE(timer_running());
  }
}

// The cap closes before a take and the take waits Cap Time on the
// controller's counter, across its wrap.
TEST_F(StopSequences, TheCappingWaitFollowsTheCounterAcrossItsWrap) {
  set_job_run_status(RS_STEPPING);
  set_job_camera_on(true);
  monitor_options().capping_on = true;
  monitor_options().cap_time = 1.0f;
  monitor_services().has_capping = [] { return true; };
  monitor_services().capping_output = [this](bool closed) { events.push_back(closed ? "cap closed" : "cap open"); };
  monitor_services().camera_axis = [] { return 3; };
  monitor_services().axis_engaged = [](int) { return true; };
  start_status_timer();
  tick(1, kTickCounterWrap - 20);
  EXPECT_TRUE(has("cap closed"));
  EXPECT_EQ(job_run_status(), RS_CAPPING);
  tick(1, kTickCounterWrap - 5);
  EXPECT_EQ(job_run_status(), RS_CAPPING);  // not ended early by the deadline past the wrap
  EXPECT_EQ(text(), " CAPPING ");
  tick(1, 20);
  EXPECT_EQ(job_run_status(), RS_CAPPING);
  tick(1, 30);
  EXPECT_EQ(job_run_status(), RS_STEPPING);
}

TEST_F(StopSequences, AnOperatorStopWhileShootingContinuesOrAsks) {
  RunJob& job = run_job();
  ctl.stop_frame = 37.0f;
  // Continue from the stop frame.
  set_job_status(3);
  set_job_run_status(RS_STOP_SHOOTING);
  job.stop_continue = 1;
  start_status_timer();
  tick(1);
  EXPECT_EQ(job_run_start(), 37.0f);
  EXPECT_EQ(job.part_end, 100.0f);
  EXPECT_TRUE(has("prepjob 2"));
  EXPECT_TRUE(timer_running());
  // Ask: the Part Run question, and the run ends.
  int asked = 0;
  monitor_services().part_run_dialog = [&] { ++asked; };
  set_job_run_status(RS_STOP_SHOOTING);
  job.stop_continue = 2;
  tick(1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(job.part_start, 37.0f);
  EXPECT_EQ(job_current_frame(), 37.0f);
  EXPECT_FALSE(timer_running());
}

// A time-lapse frame that is due stops the controller; the next step is
// prepared on a later tick, once the controller is out of its run state.
TEST_F(StopSequences, ATimeLapseFrameThatIsDuePreparesTheStepWithoutWaitingInTheTick) {
  set_job_run_status(RS_TIMELAPSE_DELAY);
  monitor_state().next_frame_tick = 500;
  // The count-down follows the wait where the time-lapse display shows it.
  monitor_services().timelapse_display_shown = [] { return true; };
  start_status_timer();
  tick(1, 400);
  EXPECT_EQ(job_run_status(), RS_TIMELAPSE_DELAY);
  EXPECT_EQ(run_display().countdown, "2");
  tick(3, 500);
  EXPECT_EQ(job_run_status(), RS_STEPPING);
  EXPECT_EQ(ctl.take_commands(), (std::vector<std::string>{"stop"}));
  EXPECT_FALSE(has("step prep 0/1"));
  tick(3, 505);
  EXPECT_FALSE(has("step prep 0/1"));
  tick(1, 510);
  EXPECT_TRUE(has("step prep 0/1"));
}


// A time-lapse set to start on its own waits, while the time-lapse display
// shows, until its time of day, then presses the step button once, on
// whichever poll first falls in its minute (times of day are timecode
// frames, here at 25 a second); with no button to press it keeps waiting.
TEST_F(StopSequences, AnAutoStartTimeLapseStartsAtItsTimeOfDayOnlyWithItsStepButton) {
  RunJob& job = run_job();
  job.autostart = true;
  auto frames = [](int hh, int mm) { return (hh * 3600 + mm * 60) * 25; };
  job.autostart_time = frames(10, 30) + 7;  // a frame inside the minute
  int now = frames(10, 29);
  bool display = false;
  monitor_services().time_of_day = [&now] { return now; };
  monitor_services().timecode_rate = [] { return 25.0f; };
  monitor_services().timelapse_display_shown = [&display] { return display; };
  set_job_run_status(RS_IDLE);
  start_status_timer();
  tick(1, 95);
  EXPECT_EQ(job_run_status(), RS_IDLE) << "not waiting without the time-lapse display";
  display = true;
  tick(1, 100);
  EXPECT_EQ(job_run_status(), RS_WAIT_AUTOSTART);
  EXPECT_FALSE(job.autostarted);

  now = frames(10, 30);  // but nothing to press
  tick(1, 105);
  EXPECT_FALSE(job.autostarted);
  EXPECT_FALSE(host_has("inform:Auto Started"));

  int pressed = 0;
  monitor_services().press_take_a_step = [&pressed] { ++pressed; };
  tick(1, 110);
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(job.autostarted);
  EXPECT_TRUE(host_has("inform:Auto Started"));
  tick(1, 115);
  EXPECT_EQ(pressed, 1) << "once";
}

}  // namespace
}  // namespace tavix::link

namespace tavix::link {
namespace {

// While a stop-motion link holds the rig, the monitor keeps ticking: Zezira
// is polled every tick and told "Done" once each time the rig comes to
// rest; Stop Motion Pro gets its reply once at rest and its status file is
// read then and every tenth tick after.
TEST_F(StopSequences, StopMotionLinksAreToldOnceEachTimeTheRigComesToRest) {
  int polls = 0;
  int dones = 0;
  std::vector<std::string> vod;
  MonitorServices& m = monitor_services();
  m.zezira_poll = [&] { ++polls; };
  m.zezira_tell_done = [&] { ++dones; };
  m.vod_write_status = [&](int frame, int status, int error) {
    vod.push_back("write " + std::to_string(frame) + " " + std::to_string(status) + " " + std::to_string(error));
  };
  m.vod_read_status = [&] { vod.push_back("read"); };
  set_job_current_frame(7.0f);

  set_job_status(1);
  set_job_run_status(RS_ZEZIRA_CONTROL);
  start_status_timer();
  std::int32_t now = 1000;
  for (int state : {1, 1, 1, 5, 5, 1, 1}) tick(state, now += 5);
  EXPECT_EQ(dones, 2);
  EXPECT_EQ(polls, 7);
  EXPECT_EQ(text(), " Under Zezira Control ");
  EXPECT_EQ(job_run_status(), RS_ZEZIRA_CONTROL);
  EXPECT_TRUE(timer_running());

  set_job_run_status(RS_STOP_MOTION_PRO);
  monitor_state().stop_motion_ticks = 0;
  for (int i = 0; i < 21; ++i) tick(1, now += 5);
  EXPECT_EQ(vod, (std::vector<std::string>{"write 7 -1 0", "read", "read", "read"}));
  EXPECT_EQ(text(), " Stop Motion Pro Control ");
  vod.clear();
  tick(5, now += 5);
  tick(1, now += 5);
  EXPECT_EQ(vod, (std::vector<std::string>{"write 7 -1 0", "read"}));
  EXPECT_EQ(polls, 7);  // Zezira is not polled under Stop Motion Pro
  EXPECT_TRUE(timer_running());
}

}  // namespace
}  // namespace tavix::link
