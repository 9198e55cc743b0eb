/*
 * Drives `prepjob` through the shared run-control fixture and checks what it leaves behind. A test
 * lays out a move by its waypoint frames with `make_move`, sets job fields, settings or hooks,
 * prepares one or more run kinds, then reads the job record, the move record, the engine's state
 * and the messages shown. Refusal tests copy the bytes of the job record, and mostly of the move
 * record too, before the call and compare them afterwards, so a stray early write shows. Tests
 * that loop over cases set the relevant fields again on each pass, because a successful
 * preparation rewrites the run range and direction.
 */
#include "operator/runcontrol/prepare_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/job_flags.h"

#include "operator/runcontrol/runcontrol_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::runcontrol {
namespace {

using testing::RunControlTest;

class PrepareJob : public RunControlTest {};

TEST_F(PrepareJob, FewerThanTwoWaypointsAreRefusedBeforeAnyFieldChanges) {
  make_move({10});
  // A run start of 3 is not the frame of the only waypoint, 10, so writing the move's range before
  // the refusal would show in the byte comparison.
  job().set_f32(jobf::kRunStart, 3);
  job().set_i32(jobf::kHoldFrames, 1);
  for (RunKind kind : {kPrepareOnly, kForwardRun, kBackwardRun, kPartRun, kBackToOne, kCheckMove}) {
    SCOPED_TRACE(kind);
    const auto job_before = job().bytes;
    const auto record_before = record().b;
    messages.shown.clear();
    EXPECT_EQ(prepjob(kind), 3);
    EXPECT_EQ(prep_state().last_engine_status, 3);
    EXPECT_EQ(job().bytes, job_before);
    EXPECT_EQ(record().b, record_before);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"error:" + engine_error_text(3)});
  }
}

// The run range, direction and fractions each kind leaves, on a move from
// frame 10 to 110 with a part run from 30 to 70.
struct KindCase {
  RunKind kind;
  int direction;
  // Frames, except the two fractions, which are shares of the whole move: frame 30 in a move from
  // 10 to 110 gives (30 - 10) / 100 = 0.2.
  float current, run_start, run_end, start_fraction, end_fraction, run_length;
};

TEST_F(PrepareJob, EachKindSetsItsRunRangeAndFractions) {
  // Whole runs take the range of the move, and the backward kinds swap its ends and set direction
  // 1. Part-like kinds keep 30 to 70. Prepare and check take the whole range but leave the current
  // frame at 55. The step run keeps the job's range too, yet its fractions and length come from
  // the step fields: (35 - 10) / 100 = 0.25, (60 - 10) / 100 = 0.5, and 60 - 35 = 25.
  const KindCase cases[] = {
      {kForwardRun, 0, 10, 10, 110, 0.0f, 1.0f, 100},  {kRepeatRun, 0, 10, 10, 110, 0.0f, 1.0f, 100},
      {kBackwardRun, 1, 110, 110, 10, 1.0f, 0.0f, 100}, {kPartRun, 0, 30, 30, 70, 0.2f, 0.6f, 40},
      {kBrowseRun, 0, 30, 30, 70, 0.2f, 0.6f, 40},     {kTimecodeRun, 0, 30, 30, 70, 0.2f, 0.6f, 40},
      {kBackToOne, 1, 110, 110, 10, 1.0f, 0.0f, 100},  {kPrepareOnly, 0, 55, 10, 110, 0.0f, 1.0f, 100},
      {kCheckMove, 0, 55, 10, 110, 0.0f, 1.0f, 100},   {kStepRun, 0, 55, 30, 70, 0.25f, 0.5f, 25},
  };
  make_move({10, 60, 110});
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // Set again for each kind, since a whole run replaces the range with 10 to 110 and a backward
    // one leaves direction 1 behind.
    job().set_f32(jobf::kRunStart, 30);
    job().set_f32(jobf::kRunEnd, 70);
    job().set_f32(jobf::kCurrentFrame, 55);
    job().set_i32(jobf::kDirection, 0);
    job().set_f32(jobf::kStepStart, 35);
    job().set_f32(jobf::kStepStop, 60);
    // The same 25 fps as the move, so the back to one also lasts 4 s and one expectation serves
    // all kinds.
    job().set_f32(jobf::kBackToOneSpeed, 25);
    ASSERT_EQ(prepjob(c.kind), 0);
    EXPECT_EQ(job().i32(jobf::kDirection), c.direction);
    EXPECT_FLOAT_EQ(job().f32(jobf::kCurrentFrame), c.current);
    EXPECT_FLOAT_EQ(job().f32(jobf::kRunStart), c.run_start);
    EXPECT_FLOAT_EQ(job().f32(jobf::kRunEnd), c.run_end);
    EXPECT_FLOAT_EQ(job().f32(jobf::kMoveLength), 100);
    EXPECT_FLOAT_EQ(job().f32(jobf::kRunLength), c.run_length);
    EXPECT_FLOAT_EQ(record().f32(mvd::r_stime), c.start_fraction);
    EXPECT_FLOAT_EQ(record().f32(mvd::r_etime), c.end_fraction);
    EXPECT_EQ(record().i32(mvd::run_kind), c.kind);
    // The engine must hold the same fractions as the move record, since the run is computed from
    // its copy.
    EXPECT_FLOAT_EQ(engine::job_state().movestart, c.start_fraction);
    EXPECT_FLOAT_EQ(engine::job_state().moveend, c.end_fraction);
    // 100 frames at 25 fps: 4 s; ticks of 20 ms over the run's share of it.
    EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 4.0f);
    // 4 s in 20 ms ticks is 200 for the whole move, so 80 for the part run (0.4 of it) and 50 for
    // the step. The absolute value covers backward runs, whose fractions fall from 1 to 0.
    EXPECT_FLOAT_EQ(record().f32(mvd::r_moveticks), std::round(std::fabs(c.end_fraction - c.start_fraction) * 200.0f));
  }
  EXPECT_EQ(messages.shown, std::vector<std::string>{});
}

TEST_F(PrepareJob, APartRunOutsideTheMoveIsClampedForTheFractionsOnly) {
  make_move({10, 110});
  job().set_f32(jobf::kRunStart, -40);
  job().set_f32(jobf::kRunEnd, 60);
  ASSERT_EQ(prepjob(kPartRun), 0);
  // The current frame keeps the requested -40 and the run length is counted from it, 60 - (-40) =
  // 100. Only the start fraction is clamped, to 0 instead of -0.4.
  EXPECT_FLOAT_EQ(job().f32(jobf::kCurrentFrame), -40);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_stime), 0.0f);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_etime), 0.5f);
  EXPECT_FLOAT_EQ(job().f32(jobf::kRunLength), 100);
}

TEST_F(PrepareJob, StopFrameIsHonouredByPartRunsAndIgnoredByWholeRuns) {
  make_move({0, 100});
  for (RunKind kind : {kForwardRun, kPartRun, kPrepareOnly}) {
    SCOPED_TRACE(kind);
    job().set_i32(jobf::kStopAtFrame, 1);
    job().set_f32(jobf::kStopFrame, 40);
    job().set_f32(jobf::kRunStart, 0);
    job().set_f32(jobf::kRunEnd, 100);
    ASSERT_EQ(prepjob(kind), 0);
    // Stop frame 40 of 100 gives 0.4. Preparing without a run honours it as the part run does;
    // only the forward run goes on to the end.
    EXPECT_FLOAT_EQ(record().f32(mvd::r_etime), kind == kForwardRun ? 1.0f : 0.4f);
  }
}

TEST_F(PrepareJob, StartEqualToEndSkipsTheCameraVtrAndSoundChecksAndKeepsTheLastPart) {
  int vtr_calls = 0, sound_loads = 0;
  std::vector<int> vtr_points;
  // Timecode and text requests share one counter, while both the in and out points go into
  // `vtr_points` in the order they are sent.
  prep_state().hooks.vtr_set_timecode = [&](int, int in) { return vtr_points.push_back(in), ++vtr_calls, 0; };
  prep_state().hooks.vtr_set_point = [&](int, int out) { return vtr_points.push_back(out), 0; };
  run_command_state().vtr_in = 90000;  // set in the run's timecode dialog
  prep_state().hooks.vtr_send_text = [&](int, const char*) { return ++vtr_calls, 0; };
  prep_state().hooks.load_sound = [&] { return ++sound_loads, true; };
  // Names the camera axis outright instead of leaving it at -1; with the axis engaged and the
  // take-up settings below, the camera checks have something to warn about once the range is not
  // empty.
  prep_state().camera_axis = 2;
  link::run_state_vars().axis_engaged[2] = true;
  prep_state().vtr_mode = 1;
  storage::main_settings().CamHasTus = true;
  storage::main_settings().CamHasRack = true;
  storage::main_settings().CamInternal = true;
  job().set_i32(jobf::kRecording, 1);
  job().set_i32(jobf::kSoundOn, 1);
  job().set_i32(jobf::kCameraInView, 1);
  // A last part unlike the coming run, so that overwriting it with the empty range 50 to 50 would
  // be noticed.
  job().set_f32(jobf::kLastPartStart, 20);
  job().set_f32(jobf::kLastPartEnd, 80);
  make_move({0, 100});
  job().set_f32(jobf::kRunStart, 50);
  job().set_f32(jobf::kRunEnd, 50);
  ASSERT_EQ(prepjob(kPartRun), 0);
  EXPECT_EQ(vtr_calls, 0);
  EXPECT_EQ(sound_loads, 0);
  EXPECT_EQ(record().i32(mvd::camaxon), 0);
  EXPECT_EQ(messages.shown, std::vector<std::string>{});
  EXPECT_FLOAT_EQ(job().f32(jobf::kLastPartStart), 20);
  EXPECT_FLOAT_EQ(job().f32(jobf::kLastPartEnd), 80);

  // The same run over a range goes through all three.
  job().set_f32(jobf::kRunEnd, 90);
  ASSERT_EQ(prepjob(kPartRun), 0);
  EXPECT_EQ(vtr_calls, 2);
  // The out point is the in point plus the run's length: 90000 + (90 - 50) = 90040.
  EXPECT_EQ(vtr_points, (std::vector<int>{90000, 90040})) << "the recorder gets the dialog's in point";
  EXPECT_EQ(sound_loads, 1);
  EXPECT_EQ(record().i32(mvd::camaxon), 1);
  EXPECT_TRUE(messages.has("warning:Take Ups are not tensioned"));
}

// Gives n rising frame numbers two apart: 0, 2, 4 and so on, so 201 points end at frame 400.
std::vector<float> frames(int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<float>(i * 2));
  return v;
}

TEST_F(PrepareJob, ManyWaypointsSwitchSplinesToQuikQuinticsOnceOrWarn) {
  struct Case {
    int points;
    int curve;
    int after;
    bool switched;
    bool warned;
  };
  // Both limits are exclusive: 201 points switch curve 0 to 10 but 200 do not, and 101 points warn
  // but 100 do not. Curve 4 warns without being switched, even at 250 points, and curves 2 and 6
  // stay silent at 150.
  const Case cases[] = {{201, 0, 10, true, true}, {200, 0, 0, false, true}, {101, 0, 0, false, true},
                        {150, 4, 4, false, true},  {150, 6, 6, false, false}, {150, 2, 2, false, false},
                        {100, 0, 0, false, false}, {250, 4, 4, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points << " points, curve " << c.curve);
    // Each case starts from an empty move, and the host is attached again after the reset.
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    make_move(frames(c.points));
    job_flags()[17] = c.curve;
    // The curve number lives both in the job flags and in the engine's move state. They are set
    // alike here and must still agree after a switch.
    engine::move_state().jobflags[17] = static_cast<std::int16_t>(c.curve);
    messages.shown.clear();
    // Warnings are turned on again so that none silenced in an earlier case hides the one expected
    // here.
    shell::enable_all_warnings();
    // The second preparation finds Quik Quintics after a switch: a warning, no second switch.
    (void)prepjob(kPrepareOnly);
    (void)prepjob(kPrepareOnly);
    EXPECT_EQ(job_flags()[17], c.after);
    EXPECT_EQ(engine::move_state().jobflags[17], c.after);
    // Counted over both preparations, so a repeated switch would give 2; the warning below may
    // come from either.
    EXPECT_EQ(messages.count("inform: Curve fit changed from splines to quintics"), c.switched ? 1 : 0);
    EXPECT_EQ(messages.has("warn:Move with many points"), c.warned);
  }
}

TEST_F(PrepareJob, BackToOneSpeedBelowHalfAFrameASecondBecomesHalf) {
  make_move({0, 100});
  int shown = 0;
  prep_state().hooks.show_back_to_one_speed = [&] { ++shown; };
  // NaN compares false with everything, so a plain "below 0.5" test would let it through; it must
  // end at the floor like zero and negative speeds.
  for (float speed : {0.2f, 0.0f, -3.0f, std::nanf("")}) {
    SCOPED_TRACE(speed);
    job().set_f32(jobf::kBackToOneSpeed, speed);
    ASSERT_EQ(prepjob(kBackToOne), 0);
    EXPECT_FLOAT_EQ(job().f32(jobf::kBackToOneSpeed), 0.5f);
    // 100 frames at 25 fps, then at 0.5 fps instead of 25.
    EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 4.0f * 50.0f);
  }
  // The speed field is redrawn once for each of the four raised speeds.
  EXPECT_EQ(shown, 4);
  job().set_f32(jobf::kBackToOneSpeed, 10.0f);
  ASSERT_EQ(prepjob(kBackToOne), 0);
  EXPECT_FLOAT_EQ(job().f32(jobf::kBackToOneSpeed), 10.0f);
  // 25 fps over 10 fps stretches the 4 s to 10 s.
  EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 4.0f * 2.5f);
}

// A slow back-to-one speed stays in the job file as written; only the back
// to one raises it to its floor.
TEST_F(PrepareJob, ASlowBackToOneSpeedIsKeptInTheJobFileAndRunsBackAtHalfAFrameASecond) {
  make_move({0, 100});
  tavix::testing::TempDir dir;
  job().set_f32(jobf::kBackToOneSpeed, 0.25f);
  jobs::job_request store;
  store.operation = jobs::kStoreJob;
  store.full_path = (dir.path() / "slow.job").string();
  jobs::split_path(store);
  ASSERT_EQ(jobs::process_job_request(store), jobs::kJobOk);
  // Overwrites the speed in memory, so the 0.25 checked below can only have come from the file.
  job().set_f32(jobf::kBackToOneSpeed, 8.0f);
  jobs::job_request read = store;
  read.operation = jobs::kReadJob;
  ASSERT_EQ(jobs::process_job_request(read), jobs::kJobOk);
  // Exact comparison is fine: 0.25 has an exact float value, and the file must return it
  // unchanged.
  EXPECT_EQ(job().f32(jobf::kBackToOneSpeed), 0.25f);
  ASSERT_EQ(prepjob(kBackToOne), 0);
  EXPECT_FLOAT_EQ(job().f32(jobf::kBackToOneSpeed), 0.5f);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 4.0f * 50.0f);
}

TEST_F(PrepareJob, ARobotAtLowSpeedRunsSixTimesLongerUnlessBypassed) {
  make_move({0, 100});
  host.rig.set_i32(rig::kModel, 11);
  ASSERT_EQ(prepjob(kForwardRun), 0);
  // 100 frames at 25 fps take 4 s, and six times that is 24 s.
  EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 24.0f);
  storage::main_settings().FastBypass = true;
  int high_speed_on = 0;
  // Installed after the first preparation and adding up its arguments, so a total of 1 means the
  // bypassed run switched high speed on.
  prep_state().hooks.set_high_speed = [&](int on) { high_speed_on += on; };
  ASSERT_EQ(prepjob(kForwardRun), 0);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_movetime), 4.0f);
  EXPECT_EQ(record().i32(mvd::robot_high_speed), 1);
  EXPECT_EQ(high_speed_on, 1);
}

TEST_F(PrepareJob, ForwardAndBackwardRunsSendTheirHoldsInSwappedSlots) {
  make_move({0, 100});
  job().set_i32(jobf::kRecording, 1);
  // Fractional holds show that frames are cut, not rounded: 5.7 becomes 5 and 9.2 becomes 9.
  job().set_f32(jobf::kPreHold, 5.7f);
  job().set_f32(jobf::kPostHold, 9.2f);
  ASSERT_EQ(prepjob(kForwardRun), 0);
  std::int16_t pre = 0, post = 0;
  ASSERT_EQ(engine::getprepost(0, &pre), 0);
  ASSERT_EQ(engine::getprepost(1, &post), 0);
  EXPECT_EQ(pre, 5);
  EXPECT_EQ(post, 9);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_prehold), 5);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_posthold), 9);
  ASSERT_EQ(prepjob(kBackwardRun), 0);
  ASSERT_EQ(engine::getprepost(0, &pre), 0);
  ASSERT_EQ(engine::getprepost(1, &post), 0);
  // Slot 0 is the hold before the run as it is travelled, so going backwards it takes the job's
  // post-hold; the move record swaps its two holds in the same way.
  EXPECT_EQ(pre, 9);
  EXPECT_EQ(post, 5);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_prehold), 9);
  EXPECT_FLOAT_EQ(record().f32(mvd::r_posthold), 5);
}

TEST_F(PrepareJob, ZeroMoveSpeedOrFramesPerFootAreRefusedAndChangeNothing) {
  make_move({0, 100});
  struct Case {
    float move_speed;
    float frames_per_foot;
    const char* shown;
  };
  // NaN and negative speeds are refused like zero. The last case has a valid speed, so it gets as
  // far as the camera's own check.
  const Case cases[] = {{0.0f, 16.0f, "error:The move speed is not set"},
                        {std::nanf(""), 16.0f, "error:The move speed is not set"},
                        {-25.0f, 16.0f, "error:The move speed is not set"},
                        {25.0f, 0.0f, "error:Frames per foot of the camera is not set"}};
  storage::main_settings().SoftAxes = 2;  // the camera axis is the one after them
  storage::main_settings().CamInternal = true;
  // Without an engaged camera axis the frames per foot would not matter to the run.
  link::run_state_vars().axis_engaged[2] = true;
  job().set_i32(jobf::kRecording, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    job().set_f32(jobf::kMoveSpeed, c.move_speed);
    storage::main_settings().FramesPerFoot = c.frames_per_foot;
    job().set_f32(jobf::kRunStart, 30);
    job().set_f32(jobf::kRunEnd, 60);
    const auto job_before = job().bytes;
    const auto record_before = record().b;
    messages.shown.clear();
    EXPECT_NE(prepjob(kPartRun), 0);
    EXPECT_EQ(job().bytes, job_before);
    EXPECT_EQ(record().b, record_before);
    // One message per refusal: the error must not be reported a second time on the way out.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.has(c.shown));
  }
}

TEST_F(PrepareJob, AFailedRecomputeLeavesTheRunFieldsAsTheyWere) {
  make_move({0, 50, 100});
  engine::move_state().firstwayp->next->time = blank_float();  // a waypoint without a time
  job().set_f32(jobf::kRunStart, 30);
  job().set_f32(jobf::kRunEnd, 60);
  const auto job_before = job().bytes;
  const auto record_before = record().b;
  // A backward run would set direction 1 and the range 100 to 0, so fields written before the
  // failed recompute would differ from the copy.
  const std::uint16_t s = prepjob(kBackwardRun);
  EXPECT_NE(s, 0);
  EXPECT_EQ(prep_state().last_engine_status, s);
  EXPECT_EQ(job().bytes, job_before);
  EXPECT_EQ(record().b, record_before);
  EXPECT_EQ(messages.shown, std::vector<std::string>{"error:" + engine_error_text(s)});
}

TEST_F(PrepareJob, HoldFramesRetimeTheWaypointsAndAnEndHoldGetsALine) {
  make_move({0, 10, 20});
  const float holds[] = {5, 0, 4};
  const float moves[] = {20, 30, 0};
  int i = 0;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++i) {
    // The next waypoint's time is this one's time plus its hold and move frames: 0 + 5 + 20 = 25,
    // then 25 + 0 + 30 = 55. The last waypoint's hold of 4 has nothing after it, so a line is
    // added at 59. The original times 10 and 20 play no part.
    w->holdframes = holds[i];
    w->moveframes = moves[i];
  }
  job().set_i32(jobf::kHoldFrames, 1);
  job().set_i32(jobf::kHeldPositions, 2);
  ASSERT_EQ(prepjob(kForwardRun), 0);
  std::vector<float> times;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) times.push_back(w->time);
  EXPECT_EQ(times, (std::vector<float>{0, 25, 55, 59}));
  // The copying mode works once: a successful preparation sets it back to 0.
  EXPECT_EQ(job().i32(jobf::kHeldPositions), 0);
  EXPECT_FLOAT_EQ(job().f32(jobf::kMoveEnd), 59);
  EXPECT_TRUE(log.has("Adding a line to handle an end point hold/move"));
}

TEST_F(PrepareJob, WarnDifferencesListsAtMostFourHeldWaypoints) {
  make_move({0, 10, 20, 30, 40, 50, 60, 70});
  int n = 0;
  // The first waypoint has no predecessor to be compared with, so it is not held. The other seven
  // are, and differ, yet the single message stops after four.
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next, ++n) w->poshold = n > 0 ? 1 : 0;
  job().set_i32(jobf::kHeldPositions, 1);
  ASSERT_EQ(prepjob(kPrepareOnly), 0);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0],
            "warning:A Held Position is different\n"
            "Difference at frame 10 waypoint 2 in Axis, position or fairing\n"
            "Difference at frame 20 waypoint 3 in Axis, position or fairing\n"
            "Difference at frame 30 waypoint 4 in Axis, position or fairing\n"
            "Difference at frame 40 waypoint 5 in Axis, position or fairing\n");
}

TEST_F(PrepareJob, TextsWithAxisNamesAreNeverFormats) {
  make_move({0, 100});
  // Used as a format string, this name would read arguments that are not there, and %n would write
  // through one. It has to reach the message character by character.
  const char name[] = "%s%n%d";
  std::memcpy(host.axes[1].name.data(), name, sizeof name);
  host.axes[1].type = 4;
  engine::move_state().axis_inactive[1] = 1;
  storage::main_settings().TargetTracking = true;
  // Tracking is switched on in the job flags and in the engine's copy alike, so that the inactive
  // axis counts as one tracking may need.
  job_flags()[0] = 1;
  engine::move_state().jobflags[0] = 1;
  job_flags()[10] = 1;
  job().set_f32(jobf::kRunStart, 0);
  job().set_f32(jobf::kRunEnd, 100);
  (void)prepjob(kForwardRun);
  EXPECT_TRUE(messages.has("warning:The %s%n%d axis is inactive, but may be a required target tracking axis"));
}

TEST_F(PrepareJob, TrackingRefusalsComeBeforeTheRecomputeAndChangeNoRunField) {
  struct Case {
    int profile_form;
    int camera_mount;
    std::uint16_t status;
    std::vector<std::string> shown;
  };
  // The first case is refused for its profile form and shows its own text, the second for its
  // camera mount and shows the engine's text for 78. Each sets the other field to 0, so only one
  // refusal can apply.
  const Case cases[] = {
      {2, 0, 58, {"error: Fairings Profiling only works with Beziers "}},  // 58 is not reported again
      {0, 1, 78, {"error:" + engine_error_text(78)}},
  };
  make_move({0, 100});
  host.rig.set_i32(rig::kAxisTilt, -1);
  storage::main_settings().TargetTracking = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    set_job_flag(0, 1);
    set_job_flag(22, c.profile_form);
    host.rig.set_i32(rig::kCameraMount, c.camera_mount);
    const auto job_before = job().bytes;
    messages.shown.clear();
    EXPECT_EQ(prepjob(kForwardRun), c.status);
    // Status 58 is kept as the last status even though its report is silent.
    EXPECT_EQ(prep_state().last_engine_status, c.status);
    EXPECT_EQ(messages.shown, c.shown);
    EXPECT_EQ(job().bytes, job_before);
  }
}

}  // namespace
}  // namespace tavix::runcontrol
