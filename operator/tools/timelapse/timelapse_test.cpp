/*
 * Exercises the time-lapse's value edits, its buttons, Test Move and the timing helpers without a
 * controller or windows. The fixture fills the services with small functions that note calls in
 * `events_` and answer from its own members, so a test changes a member, calls a handler and
 * checks both the state and the order of calls. Message boxes and log lines are caught in lists
 * instead of being shown. The state under test is global, so the fixture resets it before and
 * after a test. The idle wait is tested on its own, with counted reads and pauses.
 */
#include "operator/tools/timelapse/timelapse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/shell/messages.h"
#include "operator/tools/timelapse/timelapse_timing.h"
#include "operator/tools/timelapse/wait_for_idle.h"

namespace tavix::tools {
namespace {

// Keeps the text of a box with its kind in front, so a test can tell an error from a warning with
// the same words. The search matches any part of a text.
class Boxes : public shell::HeadlessMessages {
 public:
  std::vector<std::string> shown;
  int show_error(const std::string& t) override { return note("error:" + t); }
  int show_warning(const std::string& t) override { return note("warning:" + t); }
  int show_information(const std::string& t) override { return note("inform:" + t); }
  bool has(const std::string& part) const {
    for (const auto& s : shown) {
      if (s.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  int note(const std::string& s) {
    shown.push_back(s);
    return static_cast<int>(s.size());
  }
};

// Copies a log line into a string, because the view it receives need not outlive the call.
struct Lines : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view l) override { lines.emplace_back(l); }
  bool has(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

constexpr float kRate = 25.0f;

// Puts known services, boxes and a log sink around the global time-lapse state. The installed
// functions capture this object, so they must be gone before it is destroyed.
class Timelapse : public ::testing::Test {
 protected:
  void SetUp() override {
    jobs::reset_job_state();
    link::reset_run_job();
    reset_timelapse_state();
    reset_timelapse_services();
    previous_boxes_ = shell::install_message_windows(&boxes_);
    previous_sink_ = set_log_sink(&log_);
    TimelapseServices& s = timelapse_services();
    s.timecode_rate = [] { return kRate; };
    s.default_fps = [] { return 25.0f; };
    s.time_of_day = [this] { return now_; };
    s.move_length = [this] { return length_; };
    // Reports a first waypoint even when it is at 0, so the tests cover the choice made on its
    // time; the answer that there is none is not used here.
    s.first_waypoint_time = [this](float* f) {
      *f = first_;
      return true;
    };
    s.shift_waypoints = [this](float by) { events_.push_back("shift " + std::to_string(static_cast<int>(by))); };
    // Takes over the new length as a real move would, so a later read of move_length sees the
    // scaled value.
    s.scale_move = [this](float frames) {
      events_.push_back("scale " + std::to_string(static_cast<int>(frames)));
      length_ = frames;
      return 0;
    };
    // Records the kind so that a test can tell a preparation for browsing (-1) from one for a run
    // (0), and answers with a status the test can turn into a failure.
    s.prepjob = [this](int kind) {
      events_.push_back("prepjob " + std::to_string(kind));
      return prep_status_;
    };
    s.step_it = [this] { events_.push_back("step it"); };
    s.step_forward = [this] { events_.push_back("step"); };
    s.clear_status_flags = [] {};
    s.tio_stop = [this] {
      events_.push_back("stop");
      return 0;
    };
    // 1 is the idle state, so a stop ends at its first read and the tests do not sleep.
    s.run_state = [] { return 1; };
    s.camera_enable = [this](int) {
      events_.push_back("camera");
      return 0;
    };
    s.uses_shutter = [this] { return shutter_; };
    s.set_camera_speed = [this](float fps) { fps_ = fps; };
    s.repaint = [] {};
    s.show_run_status = [] {};
    s.update_frame_sliders = [] {};
    s.on_phase = [] { return 0.0f; };
    s.off_phase = [] { return 1.0f; };
    // With stereo off, Test Move asks for no interocular values. The axis count, positions and
    // go-to planning are left empty here, and the tests that measure a move supply them.
    s.stereo_mode = [] { return 0; };
  }
  // The previous windows and sink go back first, because the installed ones are members of this
  // fixture and the globals would otherwise point at destroyed objects.
  void TearDown() override {
    shell::install_message_windows(previous_boxes_);
    set_log_sink(previous_sink_);
    reset_timelapse_services();
    reset_timelapse_state();
    link::reset_run_job();
    jobs::reset_job_state();
  }
  // Compares whole entries, so "step" does not match "step it", which matters to the tests that
  // tell arming from stepping.
  bool saw(const std::string& e) const { return std::find(events_.begin(), events_.end(), e) != events_.end(); }

  Boxes boxes_;
  Lines log_;
  shell::MessageWindows* previous_boxes_ = nullptr;
  LogSink* previous_sink_ = nullptr;
  std::vector<std::string> events_;
  // Two in the afternoon is 14 x 3600 x 25 = 1260000 timecode frames. The clock stands still
  // unless a test moves it.
  int now_ = time_of_day_frames(14, 0, kRate);
  float length_ = 100.0f;
  float first_ = 0.0f;
  int prep_status_ = 0;
  bool shutter_ = true;
  float fps_ = 0.0f;
};

// 100 frames x 10 s x 25 = 25000. The start at nine is 32400 x 25 = 810000, so the end is 835000.
TEST_F(Timelapse, DurationFollowsFramesAndDelayWithCalculateFramesOff) {
  TimelapseState& st = timelapse_state();
  st.move_frames = 100.0f;
  link::run_job().autostart_time = time_of_day_frames(9, 0, kRate);
  on_timelapse_changed(10.0f);
  EXPECT_EQ(st.duration, 25000);
  EXPECT_EQ(st.end_time, time_of_day_frames(9, 0, kRate) + 25000);
}

// The inverse of the test above: 25000 / 25 / 10 = 100 frames, and the move must be scaled to that
// length as well.
TEST_F(Timelapse, FramesFollowDurationAndTheMoveIsRescaledWithCalculateFramesOn) {
  TimelapseState& st = timelapse_state();
  st.calculate_frames = true;
  st.duration = 25000;
  on_timelapse_changed(10.0f);
  EXPECT_FLOAT_EQ(st.move_frames, 100.0f);
  EXPECT_TRUE(saw("scale 100"));
  EXPECT_FALSE(boxes_.has("Move did not start at 0"));

  // A move that starts later is moved to start at 0 first, and says so.
  events_.clear();
  first_ = 12.0f;
  on_timelapse_changed(10.0f);
  // Stops the test here if the count is wrong, since the next lines index into the list.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], "shift 12");
  EXPECT_EQ(events_[1], "scale 100");
  EXPECT_TRUE(boxes_.has("inform:Move did not start at 0, needs to for TimeLapse."));
}

// The delay is spread over all 100 frames, 25000 / 25 / 100 = 10 s. The recalculation then counts
// only the 80 frames from frame 20 on, so the duration becomes 80 x 10 x 25 = 20000.
TEST_F(Timelapse, DurationEditWithRunFromSetsTheDelayFromAllFrames) {
  TimelapseState& st = timelapse_state();
  st.move_frames = 100.0f;
  st.run_from = 20.0f;
  on_duration_changed(25000);
  EXPECT_FLOAT_EQ(link::job_timelapse_secs(), 10.0f);
  EXPECT_EQ(st.duration, 20000);
}

// The time-lapse display chosen (or a job read while it shows): the move's
// frames and the duration they take at the delay; the move is prepared for
// browsing only while nothing runs.
TEST_F(Timelapse, TheDisplayTakesTheMovesFramesAndPreparesItOnlyWhenIdle) {
  length_ = 240.0f;
  link::set_job_timelapse_secs(2.0f);
  timelapse_refresh_for_move();
  EXPECT_TRUE(saw("prepjob -1"));
  EXPECT_FLOAT_EQ(timelapse_state().move_frames, 240.0f);
  EXPECT_EQ(timelapse_state().duration, 240 * 2 * 25);
  EXPECT_TRUE(log_.has("Show it"));

  // Status 1 stands for a run in progress: the length is still read, but prepjob must not be
  // called.
  events_.clear();
  link::set_job_status(1);
  length_ = 300.0f;
  timelapse_refresh_for_move();
  EXPECT_FALSE(saw("prepjob -1")) << "a running move is left as it is";
  EXPECT_FLOAT_EQ(timelapse_state().move_frames, 300.0f);
}

TEST_F(Timelapse, DivisionsByNothingKeepTheFieldsAndSayWhy) {
  TimelapseState& st = timelapse_state();
  // Duration edit with no frames: the delay becomes one second.
  st.move_frames = 0.0f;
  on_duration_changed(5000);
  EXPECT_FLOAT_EQ(link::job_timelapse_secs(), 1.0f);
  EXPECT_TRUE(log_.has("Attempt to divide by 0, no frames for move?"));
  // Calculate Frames with a delay of 0: frames and the move stay as they were.
  st.calculate_frames = true;
  st.move_frames = 80.0f;
  st.duration = 25000;
  events_.clear();
  on_timelapse_changed(0.0f);
  EXPECT_FLOAT_EQ(st.move_frames, 80.0f);
  // No events at all shows that neither the shift nor the scaling was reached, so the move itself
  // is untouched and not just the field.
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(log_.has("the time lapse delay is 0"));
  // And a rate of 0 the same.
  timelapse_services().timecode_rate = [] { return 0.0f; };
  on_timelapse_changed(10.0f);
  EXPECT_FLOAT_EQ(st.move_frames, 80.0f);
  EXPECT_TRUE(log_.has("the timecode rate is 0"));
}

// Follows one job through the three ways an end time edit can be resolved. The steps build on each
// other, so the start of 15000 set by the first edit is used by the next two.
TEST_F(Timelapse, EndTimeEditFollowsTheAutoStartRule) {
  TimelapseState& st = timelapse_state();
  link::RunJob& job = link::run_job();
  st.move_frames = 100.0f;
  link::set_job_timelapse_secs(10.0f);
  job.autostart_time = 1000;
  timelapse_recalc();
  ASSERT_EQ(st.duration, 25000);
  // Auto Start off: the start moves, the duration stays.
  on_end_time_changed(40000);
  EXPECT_EQ(job.autostart_time, 15000);
  EXPECT_EQ(st.duration, 25000);
  EXPECT_EQ(st.end_time, 40000);
  // Auto Start on, Calculate Frames off: the duration comes back from frames and delay.
  job.autostart = true;
  // The edit first makes the duration 50000 - 15000 = 35000, but 100 frames at 10 s still take
  // 25000, so the recalculation puts that back and the end returns to 40000.
  on_end_time_changed(50000);
  EXPECT_EQ(job.autostart_time, 15000);
  EXPECT_EQ(st.duration, 25000);
  EXPECT_EQ(st.end_time, 40000);
  // With Calculate Frames on the frames follow the new duration.
  st.calculate_frames = true;
  // 65000 - 15000 = 50000, and 50000 / 25 / 10 = 200 frames. Here the duration is the input, so
  // the edited end time stands.
  on_end_time_changed(65000);
  EXPECT_EQ(st.duration, 50000);
  EXPECT_FLOAT_EQ(st.move_frames, 200.0f);
}

// With a shutter the speed is the open part of the turn divided by the exposure: 180 / 360 / 0.5 =
// 1, and 90 degrees gives 0.5. Without one the whole frame is exposed, 1 / 0.5 = 2. An angle of
// 400 is out of range and is replaced by 180 in the state.
TEST_F(Timelapse, ExposureGivesTheCameraSpeed) {
  TimelapseState& st = timelapse_state();
  struct Case {
    bool shutter;
    float angle;
    float fps;
    float angle_after;
  };
  for (const Case c : {Case{true, 180.0f, 1.0f, 180.0f}, Case{false, 180.0f, 2.0f, 180.0f},
                       Case{true, 400.0f, 1.0f, 180.0f}, Case{true, 90.0f, 0.5f, 90.0f}}) {
    shutter_ = c.shutter;
    st.shutter_angle = c.angle;
    fps_ = 0.0f;
    on_exposure_changed(0.5f);
    EXPECT_FLOAT_EQ(fps_, c.fps) << c.shutter << " " << c.angle;
    EXPECT_FLOAT_EQ(st.shutter_angle, c.angle_after);
  }
  // A marker no case produces: if it is still there after an exposure of 0, no speed was sent to
  // the camera.
  fps_ = -1.0f;
  on_exposure_changed(0.0f);
  EXPECT_FLOAT_EQ(fps_, -1.0f);
  on_speed_changed(0.0f);
  EXPECT_TRUE(boxes_.has("error:Speed of 0.0 is illegal\n"));
}

// The clock is at 14:00, so the first three start times have passed for today and fall on the next
// day: from 14:00 to 13:05 is 23 hours 5 minutes. Only 15:45 is still ahead. Half past midnight is
// written as 0:30 am, while noon is 12:00 pm.
TEST_F(Timelapse, AutoStartMessageNamesTheWaitTheDayAndTheClock) {
  struct Case {
    int hh, mm;
    const char* text;
  };
  for (const Case c : {Case{13, 5, "in 23 hours 5 minutes, tomorrow at 1:05 pm."},
                       Case{12, 0, "in 22 hours 0 minutes, tomorrow at 12:00 pm."},
                       Case{0, 30, "in 10 hours 30 minutes, tomorrow at 0:30 am."},
                       Case{15, 45, "in 1 hours 45 minutes, today at 3:45 pm."}}) {
    const std::string m = autostart_message(time_of_day_frames(c.hh, c.mm, kRate), time_of_day_frames(14, 0, kRate),
                                            kRate);
    EXPECT_EQ(m, std::string("Move will automatically start ") + c.text);
  }
}

// Start and clock are compared by the minute. For 13:05, a poll at 13:05:59 is due, while 13:04:59
// and 13:06:00 are not. Seven extra frames in the start time make no difference, and an unknown
// clock (-1) is not due.
TEST_F(Timelapse, AutoStartIsDueOnAnyPollOfItsMinute) {
  const int start = time_of_day_frames(13, 5, kRate);
  EXPECT_TRUE(start_is_due(start, clock_frames(13 * 3600 + 5 * 60 + 59, kRate), kRate));
  EXPECT_TRUE(start_is_due(start + 7, clock_frames(13 * 3600 + 5 * 60, kRate), kRate));
  EXPECT_FALSE(start_is_due(start, clock_frames(13 * 3600 + 4 * 60 + 59, kRate), kRate));
  EXPECT_FALSE(start_is_due(start, clock_frames(13 * 3600 + 6 * 60, kRate), kRate));
  EXPECT_FALSE(start_is_due(start, -1, kRate));
}

// The limits belong to the worse verdict: exactly 1 second to spare is already tight, and exactly
// 0 is already too long.
TEST_F(Timelapse, TestMoveVerdictAtTheEdges) {
  EXPECT_EQ(test_move_verdict(1.5f, 3, false).verdict, TestVerdict::Ok);
  const TestResult tight = test_move_verdict(1.0f, 3, false);
  EXPECT_EQ(tight.verdict, TestVerdict::Tight);
  // Searching backwards from position 0 can only match there, so this checks how the text begins.
  EXPECT_EQ(tight.text.rfind("Less than 1 second (1.00)", 0), 0u);
  const TestResult over = test_move_verdict(0.0f, 3, false);
  EXPECT_EQ(over.verdict, TestVerdict::TooLong);
  EXPECT_NE(over.text.find("goto at frame 3 is longer than the time lapse delay by 0.000 seconds"), std::string::npos);
  EXPECT_NE(test_move_verdict(-0.25f, 7, true).text.find("stereo frame"), std::string::npos);
}

TEST_F(Timelapse, TestMoveFindsTheSlowestFrame) {
  TimelapseServices& s = timelapse_services();
  s.axis_count = [] { return 2; };
  // With the fixture's length of 100, axis 0 stands at the frame number, which lets the planner
  // below recognise a frame by its position. The window of half a frame either side allows for
  // float rounding.
  s.position_at = [](int axis, float fraction, float* p) {
    *p = static_cast<float>(axis + 1) * fraction * 100.0f;
    return true;
  };
  // Frame 40 to 41 is the slow one.
  s.plan_goto = [](const std::vector<float>& from, const std::vector<float>&, float* secs) {
    *secs = from[0] > 39.5f && from[0] < 40.5f ? 3.0f : 0.5f;
    return true;
  };
  link::set_job_step_frames(1);
  link::set_job_frames_per_step(1);
  timelapse_state().exposure = 0.5f;
  link::set_job_timelapse_secs(5.0f);
  timelapse_test_move();
  EXPECT_TRUE(saw("prepjob -1"));
  // 5 s of delay less 3 s of go-to and 0.5 s of exposure leaves 1.5 s. With the delay cut to 3 s
  // below, the same sum gives -0.5 s.
  EXPECT_TRUE(boxes_.has("inform:There are 1.50 seconds available")) << boxes_.shown.size();
  link::set_job_timelapse_secs(3.0f);
  timelapse_test_move();
  EXPECT_TRUE(boxes_.has("goto at frame 40 is longer than the time lapse delay by 0.500 seconds"));
  // A shutter that is not fully open warns, and the test goes on.
  s.on_phase = [] { return 0.1f; };
  timelapse_test_move();
  EXPECT_TRUE(boxes_.has("warning:Time lapse currently assume a 360 degree shutter"));
}

// The boards' interval: ticks of 20 ms for the slowest frame, plus one,
// when more than a second is left; else a box and 0.
TEST_F(Timelapse, BoardTimingCheckGivesTicksOrABoxAndZero) {
  TimelapseServices& s = timelapse_services();
  s.axis_count = [] { return 1; };
  s.position_at = [](int, float fraction, float* p) {
    *p = fraction * 100.0f;
    return true;
  };
  float slowest = 2.5f;
  s.plan_goto = [&slowest](const std::vector<float>& from, const std::vector<float>&, float* secs) {
    *secs = from[0] > 59.5f && from[0] < 60.5f ? slowest : 0.25f;
    return true;
  };
  link::set_job_step_frames(1);
  link::set_job_frames_per_step(1);
  // The board check takes its exposure from the job's camera speed and not from the time-lapse
  // state. The state's default of 0.02 s would leave 1.98 s in the 4.5 s case, where the box says
  // 1.00.
  link::set_job_camera_speed(1.0f);  // one second of exposure
  struct Case {
    float delay;
    int ticks;
    const char* box;
  };
  // The slowest go-to is 2.5 s, or 125 ticks of 20 ms, and one more makes 126. Delays of 4.5 s and
  // 3 s leave 1.00 s and -0.50 s after 3.5 s of moving and exposing, so both are refused with 0.
  const Case cases[] = {
      {8.5f, 126, nullptr},  // 2.5 s moving, 1 s exposing, 5 s spare
      {4.5f, 0, "error:WARNING: With the time lapse delay specified, there is less than 1 second (1.00) available\n"
                "after exposure and rig movement, at frame 60.\n"},
      {3.0f, 0, "error:ERROR: The exposure time plus the rig movement time is longer than\nthe time lapse delay by "
                "0.50 seconds, at frame 60.\n"},
  };
  for (const Case& c : cases) {
    boxes_.shown.clear();
    link::set_job_timelapse_secs(c.delay);
    EXPECT_EQ(tlapse_check_timing(), c.ticks) << c.delay;
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes_.shown.empty()) << c.delay;
    } else {
      ASSERT_EQ(boxes_.shown.size(), 1u) << c.delay;
      EXPECT_EQ(boxes_.shown[0], c.box);
    }
  }
  // A camera speed of 0 has no exposure to add: refused before dividing.
  boxes_.shown.clear();
  link::set_job_camera_speed(0.0f);
  EXPECT_EQ(tlapse_check_timing(), 0);
  EXPECT_TRUE(boxes_.has("error:Speed of 0.0 is illegal"));
}

// A negative frames-per-step asks for bracketing, which a plain time-lapse replaces with 1. The
// second half fails the preparation and checks that the run ends idle without the step-it call.
TEST_F(Timelapse, RunMoveArmsAStepAndAFailedPreparationArmsNothing) {
  link::set_job_frames_per_step(-3);
  timelapse_state().run_from = 5.0f;
  timelapse_run_move();
  EXPECT_TRUE(saw("camera"));
  EXPECT_TRUE(saw("step it"));
  EXPECT_EQ(link::job_run_status(), link::RS_READY_TO_STEP);
  EXPECT_EQ(link::job_status(), 1);
  EXPECT_FLOAT_EQ(link::job_current_frame(), 5.0f);
  EXPECT_EQ(link::job_frames_per_step(), 1);
  EXPECT_TRUE(log_.has("Bracketing Frames diallowed here"));
  EXPECT_TRUE(link::job_continuous_step());

  events_.clear();
  link::set_job_run_status(0);
  link::set_job_status(0);
  // An arbitrary nonzero status, since 0 alone counts as success.
  prep_status_ = 18;
  timelapse_run_move();
  EXPECT_FALSE(saw("step it"));
  EXPECT_FALSE(saw("camera")) << "the camera is enabled once";
  EXPECT_EQ(link::job_run_status(), link::RS_IDLE);
  EXPECT_EQ(link::job_status(), 0);
}

// `autostarted` begins as true, as a stop leaves it, to show that Run Move clears it and so allows
// the automatic start again.
TEST_F(Timelapse, RunMoveTellsWhenAnAutoStartWillCome) {
  link::RunJob& job = link::run_job();
  job.autostart = true;
  job.autostarted = true;
  job.autostart_time = time_of_day_frames(13, 5, kRate);
  timelapse_run_move();
  EXPECT_FALSE(job.autostarted);
  EXPECT_TRUE(boxes_.has("inform:Move will automatically start in 23 hours 5 minutes, tomorrow at 1:05 pm."));
}

TEST_F(Timelapse, FirstStepSetsTheStartToNowUnlessAutoStarting) {
  link::RunJob& job = link::run_job();
  timelapse_run_move();
  // A positive delay is needed here, because Run Move turns a blank one into 0 and a delay of 0
  // would keep the start time from being set.
  link::set_job_timelapse_secs(2.0f);
  // 7 is a marker no clock reading in this test gives, so finding it afterwards proves that the
  // start time was left alone.
  job.autostart_time = 7;
  job.autostart = true;
  timelapse_take_step();
  EXPECT_EQ(job.autostart_time, 7);
  EXPECT_TRUE(saw("step"));

  timelapse_run_move();
  job.autostart = false;
  // However long ago the last frame was due, the first is due at the press.
  link::monitor_state().next_frame_tick = 100;
  link::monitor_state().tick_counter = 900;
  timelapse_take_step();
  EXPECT_EQ(job.autostart_time, now_);
  EXPECT_EQ(link::monitor_state().next_frame_tick, 900);
  // Only the first press after Run Move.
  now_ += 1500;
  link::monitor_state().tick_counter = 1000;
  timelapse_take_step();
  EXPECT_EQ(job.autostart_time, now_ - 1500);
  EXPECT_EQ(link::monitor_state().next_frame_tick, 900);
  // The fixture does not reset the monitor itself, so the ticks set here would otherwise reach the
  // next test.
  link::reset_monitor_state();
}

TEST_F(Timelapse, StopKeepsContinuousStepAndDisarmsTheAutoStart) {
  link::RunJob& job = link::run_job();
  job.autostart = true;
  for (bool continuous : {false, true}) {
    link::set_job_continuous_step(continuous);
    job.autostarted = false;
    timelapse_stop();
    EXPECT_EQ(link::job_continuous_step(), continuous);
    EXPECT_TRUE(job.autostarted);
    EXPECT_TRUE(saw("stop"));
  }
  // A controller that never comes back to idle is reported.
  timelapse_services().run_state = [] { return 7; };
  timelapse_stop();
  EXPECT_TRUE(log_.has("did not come back to idle"));
}

// Counts reads and pauses with no real sleeping. The cases sit on the limit: idle at read 101 is
// still seen, while at read 102 the wait has already given up. A pause comes only between two
// reads, so there is one fewer.
TEST(WaitForIdle, ReadsAtMostAHundredAndOneTimesAndSaysWhetherIdleCame) {
  struct Case {
    int idle_at;  // the read that first answers 1 (0: never)
    bool seen;
    int reads;
  };
  for (const Case c : {Case{1, true, 1}, Case{50, true, 50}, Case{101, true, 101}, Case{102, false, 101},
                       Case{0, false, 101}}) {
    int reads = 0, pauses = 0;
    const bool seen = wait_for_idle(
        [&] {
          ++reads;
          return c.idle_at != 0 && reads >= c.idle_at ? 1 : 7;
        },
        [&] { ++pauses; });
    EXPECT_EQ(seen, c.seen) << c.idle_at;
    EXPECT_EQ(reads, c.reads) << c.idle_at;
    EXPECT_EQ(pauses, reads - 1) << c.idle_at;
  }
  // With neither a reader nor a pause to call, the wait must answer false instead of calling an
  // empty function.
  EXPECT_FALSE(wait_for_idle({}, {}));
}

}  // namespace
}  // namespace tavix::tools
