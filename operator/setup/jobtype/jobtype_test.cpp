// The job type and effects sums without a screen: the bracket's shutters
// and speeds, the FPS/exposure conversion, the trigger point from the
// timecode, the trigger rows' operators and row keys, and the frame
// increments' one-second default.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "common/blank.h"
#include "operator/jobs/job_state.h"
#include "operator/setup/jobtype/jobtype_bracket.h"
#include "operator/setup/jobtype/jobtype_triggers.h"
#include "operator/setup/misc/miscset_saves.h"
#include "operator/shell/messages.h"
#include "testing/temp_dir.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::setup {
namespace {

// Every test here starts from reset settings, an empty job and a reset bracket, so it sets up just
// the rows it is about. The stops are set in the stored settings, while the shutter choices are
// set in bracket_state() or in the settings, depending on the function under test.
class JobtypeSums : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    jobs::reset_job_state();
    reset_bracket_state();
    // A blank value marks a stop row as unused: such a row adds no frame to the count and takes
    // the base shutter and speed.
    b().stops_under.fill(blank_float());
    b().stops_over.fill(blank_float());
    // The callback reads limits_ when it is called, so a test can change or drop the shutter axis
    // after SetUp() has run.
    bracket_env().shutter_limits = [this]() -> std::optional<ShutterLimits> { return limits_; };
  }
  // The callback holds a pointer to this fixture object, which is gone after the test, so it must
  // be removed here.
  void TearDown() override { bracket_env() = BracketEnv{}; }
  static storage::BracketingSettings& b() { return storage::settings_state().bracketing; }
  // Minimum and maximum shutter angle in degrees. The minimum is four halvings of the maximum:
  // 180, 90, 45, 22.5, 11.25.
  std::optional<ShutterLimits> limits_ = ShutterLimits{11.25f, 180.0f};
};

// Each stop halves or doubles the exposure. Two under by shutter is 180 / 4 = 45 degrees at 2 fps.
// Five under would need 5.625 degrees, so the shutter halts at 11.25 after four stops and the
// speed takes the fifth, 2 * 2 = 4 fps. Three under without the shutter is all speed, 2 * 8 = 16
// fps. One over cannot open past 180 degrees, so the speed halves to 1 fps.
TEST_F(JobtypeSums, BracketExampleGivesEachStopItsShutterAndSpeed) {
  b().base_rate = 2;
  b().base_shutter_deg = 180;
  b().stops_under[0] = 2;
  bracket_state().use_shutter_under[0] = 1;
  b().stops_under[1] = 5;
  bracket_state().use_shutter_under[1] = 1;
  b().stops_under[2] = 3;
  b().stops_over[0] = 1;
  bracket_state().use_shutter_over[0] = 1;
  const BracketResult r = compute_bracket();
  ASSERT_FALSE(r.refused);
  const BracketState& s = bracket_state();
  // Three stops under, one stop over and the base frame.
  EXPECT_EQ(s.frames, 5);
  EXPECT_FLOAT_EQ(s.shutter_under[0], 45.0f);
  EXPECT_FLOAT_EQ(s.speed_under[0], 2.0f);
  EXPECT_FLOAT_EQ(s.shutter_under[1], 11.25f);
  EXPECT_FLOAT_EQ(s.speed_under[1], 4.0f);
  EXPECT_FLOAT_EQ(s.shutter_under[2], 180.0f);
  EXPECT_FLOAT_EQ(s.speed_under[2], 16.0f);
  EXPECT_FLOAT_EQ(s.shutter_over[0], 180.0f);
  EXPECT_FLOAT_EQ(s.speed_over[0], 1.0f);
  // Only the 16 fps stop needs ramping: 4 fps is not above the limit.
  EXPECT_EQ(r.problems, 1);
  // The warning prints stops and speeds with three decimals, and the leading spaces and the line
  // end are part of the expected text.
  EXPECT_NE(r.warning.find("   Under stop 3.000 requires speed 16.000 fps\n"), std::string::npos);
  EXPECT_EQ(r.warning.find("Under stop 5.000"), std::string::npos);
  // A blank row carries the base values.
  EXPECT_FLOAT_EQ(s.shutter_over[4], 180.0f);
  EXPECT_FLOAT_EQ(s.speed_over[4], 2.0f);
}

// The frames a run shoots, from the stored settings (the page never opened):
// the used stops under, then over, then the base frame with the shutter back
// at its base angle; nothing past the base frame.
TEST_F(JobtypeSums, TheRunsBracketFramesFollowTheStoredSettings) {
  b().base_rate = 2;
  b().base_shutter_deg = 180;
  b().stops_under[0] = 2;
  // The choice goes into the stored settings here, not into bracket_state() as in the test above.
  b().use_shutter_under[0] = true;
  b().stops_under[2] = 3;
  b().stops_over[1] = 1;
  b().use_shutter_over[1] = true;
  b().use_shutter_over[4] = true;  // on a blank row: dropped
  struct Row {
    float stop, shutter, speed;
    bool shutter_move;
  };
  // Stops under come out negative and stops over positive, and the blank rows between them take no
  // index. The base frame has stop 0 and still asks for a shutter move, because an earlier frame
  // may have left the shutter at 45 degrees.
  const std::vector<Row> rows{{-2, 45, 2, true}, {-3, 180, 16, false}, {1, 180, 1, true}, {0, 180, 2, true}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<link::BracketFrame> f = bracket_frame(static_cast<int>(i));
    ASSERT_TRUE(f.has_value()) << i;
    EXPECT_FLOAT_EQ(f->stop, rows[i].stop) << i;
    EXPECT_FLOAT_EQ(f->shutter, rows[i].shutter) << i;
    EXPECT_FLOAT_EQ(f->speed, rows[i].speed) << i;
    EXPECT_EQ(f->shutter_move, rows[i].shutter_move) << i;
  }
  // Three used stops and the base frame fill indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_FALSE(bracket_frame(4).has_value());
  // Asking for the frames also clears the stored choice on the blank row, not just a working copy
  // of it.
  EXPECT_FALSE(b().use_shutter_over[4]);
  // Without a shutter axis the stops that want it cannot be shot.
  limits_.reset();
  // Frame 0 is the stop of 2 under that uses the shutter. The limits are asked for again on this
  // call, so the frame is refused although it was given a moment ago.
  EXPECT_FALSE(bracket_frame(0).has_value());
}

// No stop uses the shutter, so the speed alone must make up the exposure: 48 to 768 fps for the
// stops under, and about 20.2 fps for a quarter stop over. All ten of them are above the speed
// limit.
TEST_F(JobtypeSums, BracketWarningListsEveryProblemStopWhateverItsLength) {
  b().base_rate = 24;
  b().base_shutter_deg = 180;
  for (int i = 0; i < kBracketStops; ++i) {
    b().stops_under[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    b().stops_over[static_cast<std::size_t>(i)] = 0.25f;
  }
  const BracketResult r = compute_bracket();
  EXPECT_EQ(r.problems, 10);
  // Ten lines of warning pass 300 characters, which shows that the text is not held to a short
  // fixed length.
  EXPECT_GT(r.warning.size(), 300u);
  EXPECT_NE(r.warning.find("Over stop 0.250"), std::string::npos);
  // Five stops under, five over and the base frame. Stops that need ramping still count as frames.
  EXPECT_EQ(bracket_state().frames, 11);
}

// With all ten stops blank the bracket is just the base frame, and the rows are still filled with
// the base shutter and speed.
TEST_F(JobtypeSums, BlankStopsCountOnlyTheBaseAndDropTheirShutterChoice) {
  b().base_rate = 3;
  b().base_shutter_deg = 90;
  // The choice stands on a row whose stop is blank, so it must not count as a wish for the
  // shutter.
  bracket_state().use_shutter_over[2] = 1;
  const BracketResult r = compute_bracket();
  EXPECT_FALSE(r.refused);  // the dropped choice needs no shutter axis
  EXPECT_EQ(bracket_state().frames, 1);
  EXPECT_EQ(r.problems, 0);
  EXPECT_EQ(bracket_state().use_shutter_over[2], 0);
  // The choice is dropped from the stored settings as well as from the working state checked
  // above.
  EXPECT_FALSE(b().use_shutter_over[2]);
  for (int i = 0; i < kBracketStops; ++i) {
    EXPECT_FLOAT_EQ(bracket_state().shutter_under[static_cast<std::size_t>(i)], 90.0f);
    EXPECT_FLOAT_EQ(bracket_state().speed_over[static_cast<std::size_t>(i)], 3.0f);
  }
}

// A stop that uses the shutter needs a minimum above zero and a maximum that is set. Each case
// breaks one of these, and the whole bracket is refused rather than that stop alone.
TEST_F(JobtypeSums, ShutterStopsWithoutAUsableShutterAreRefused) {
  struct Case {
    const char* name;
    std::optional<ShutterLimits> limits;
  };
  for (const Case& c : {Case{"no shutter axis", std::nullopt}, Case{"minimum 0", ShutterLimits{0.0f, 180.0f}},
                        Case{"negative minimum", ShutterLimits{-5.0f, 180.0f}},
                        Case{"blank maximum", ShutterLimits{10.0f, blank_float()}}}) {
    SCOPED_TRACE(c.name);
    limits_ = c.limits;
    // The inputs are set again on each pass, so a case does not depend on what the sums left
    // behind in the one before.
    b().base_rate = 2;
    b().base_shutter_deg = 180;
    b().stops_under[0] = 2;
    bracket_state().use_shutter_under[0] = 1;
    // No sum could give a speed of -1, so finding it again afterwards proves that the row was not
    // written.
    bracket_state().speed_under[0] = -1;
    const BracketResult r = compute_bracket();
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(bracket_state().frames, 2);  // the count stands
    EXPECT_FLOAT_EQ(bracket_state().speed_under[0], -1.0f);  // nothing computed
  }
}

// The same sum converts both ways: the open part of the shutter turn divided by the value. At 180
// degrees, 0.5 / 24 gives 0.02083 seconds, and 0.5 / 0.02083 gives 24 fps again.
TEST_F(JobtypeSums, FpsAndExposureConvertOnlyWhenTheUnitsChange) {
  b().base_rate = 24;
  b().base_shutter_deg = 180;
  // The first selection after start converts even when it repeats FPS.
  EXPECT_EQ(on_bracket_units_changed(1), 1);
  EXPECT_NEAR(b().base_rate, 0.02083f, 1e-5f);
  // The same unit a second time must leave the value alone, or the exposure would turn back into
  // 24.
  EXPECT_EQ(on_bracket_units_changed(1), 1);
  EXPECT_NEAR(b().base_rate, 0.02083f, 1e-5f);
  (void)on_bracket_units_changed(0);
  EXPECT_NEAR(b().base_rate, 24.0f, 1e-3f);
  // The reset forgets which unit was chosen last, so the next selection counts as the first one
  // and converts whichever unit it names.
  reset_bracket_state();
  (void)on_bracket_units_changed(0);
  EXPECT_NEAR(b().base_rate, 0.02083f, 1e-5f);
}

// The run starts 100 frames into the move, so its timecode is 90000 + 100. Two seconds of preroll
// at 25 are 50 frames, which puts the trigger at 90050.
TEST_F(JobtypeSums, TriggerPointLiesItsPrerollBeforeTheRunStart) {
  TriggerTimecodeInput in;
  in.camera_fps = 25;
  in.move_start_frame = 0;
  in.run_start = 100;
  in.run_end = 200;
  in.goto_secs = 2;
  in.move_start_tc = 90000;
  in.timecode_base = 25;
  in.timecode_speed = 25;
  TriggerTimecode r = trigger_timecode(in);
  EXPECT_EQ(r.start, 90100);
  EXPECT_EQ(r.offset, 50);
  EXPECT_EQ(r.trigger_point, 90050);
  // A backward run starts its preroll after the start timecode.
  in.run_end = 10;
  r = trigger_timecode(in);
  EXPECT_EQ(r.trigger_point, 90150);
  // Timecode at 30 over a 25 fps move: move frames turned into timecode frames.
  in.run_end = 200;
  // The 100 move frames become 100 * 30 / 25 = 120 timecode frames, and the two seconds of preroll
  // become 60.
  in.timecode_base = 30;
  in.timecode_speed = 30;
  r = trigger_timecode(in);
  EXPECT_EQ(r.start, 90120);
  EXPECT_EQ(r.trigger_point, 90060);
}

// Row r holds On 10 * (r + 1), Off 5 more than that and Stay r, so a value tells which row it came
// from. The page is never opened, so the functions work on the record alone.
class TriggerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    TrigRecord& w = trigger_work();
    w = TrigRecord{};
    for (int r = 0; r < kTriggerRows; ++r) {
      const auto k = static_cast<std::size_t>(r);
      w.on_times[k] = static_cast<float>(10 * (r + 1));
      w.off_times[k] = static_cast<float>(10 * (r + 1) + 5);
      w.durations[k] = static_cast<float>(r);
    }
    // One blank in the middle of the column shows whether an operator skips it and carries on
    // below.
    w.on_times[5] = blank_float();
  }
  static TrigRecord& w() { return trigger_work(); }
};

// Times 2 from row 3 turns 40 into 80, which is 20 * (3 + 1), and so on down to row 13. Row 2
// above the start and row 14 at the end keep their values.
TEST_F(TriggerRows, AnOperatorChangesTheSetFramesFromItsRowThroughRow13) {
  fill_on_frames(2, 3, '*');
  EXPECT_FLOAT_EQ(w().on_times[2], 30.0f);
  for (int r = 3; r <= 13; ++r) {
    if (r == 5) continue;
    EXPECT_FLOAT_EQ(w().on_times[static_cast<std::size_t>(r)], static_cast<float>(20 * (r + 1))) << r;
  }
  EXPECT_TRUE(is_blank_value(w().on_times[5]));
  EXPECT_FLOAT_EQ(w().on_times[14], 150.0f);
  EXPECT_FLOAT_EQ(w().off_times[3], 45.0f);  // the other column is left alone

  fill_off_frames(5, 0, '-');
  EXPECT_FLOAT_EQ(w().off_times[0], 10.0f);
  EXPECT_FLOAT_EQ(w().off_times[14], 155.0f);
}

TEST_F(TriggerRows, DivisionByZeroChangesNothing) {
  const TrigRecord before = w();
  fill_on_frames(0, 0, '/');
  fill_off_frames(0, 4, '/');
  // Comparing bytes covers the whole record, not just the two columns that were operated on.
  EXPECT_EQ(std::memcmp(&before, &w(), sizeof before), 0);
}

TEST_F(TriggerRows, InsertAndDeleteMoveTheRowsOfAllThreeColumns) {
  edit_trigger_rows(false, 0);  // every row moves up
  EXPECT_FLOAT_EQ(w().on_times[0], 20.0f);
  EXPECT_FLOAT_EQ(w().durations[0], 1.0f);
  EXPECT_FLOAT_EQ(w().off_times[13], 155.0f);
  EXPECT_TRUE(is_blank_value(w().on_times[14]));
  EXPECT_TRUE(is_blank_value(w().durations[14]));

  // Called directly to fill the record afresh, because the edit before it has moved the rows.
  SetUp();
  edit_trigger_rows(true, 14);  // only the last row blanks
  EXPECT_TRUE(is_blank_value(w().on_times[14]));
  EXPECT_TRUE(is_blank_value(w().off_times[14]));
  EXPECT_FLOAT_EQ(w().on_times[13], 140.0f);

  SetUp();
  edit_trigger_rows(true, 2);  // rows move down; row 14's values are lost
  EXPECT_TRUE(is_blank_value(w().on_times[2]));
  // Row 3 now has what row 2 held, and row 14 has the 140 of row 13. Row 1 lies above the insert
  // and stays as it was.
  EXPECT_FLOAT_EQ(w().on_times[3], 30.0f);
  EXPECT_FLOAT_EQ(w().on_times[14], 140.0f);
  EXPECT_FLOAT_EQ(w().on_times[1], 20.0f);
}

// A zero stands for one second, so the job's 24.5 fps gives 24 whole frames. A word that is not
// zero, such as 12, is used as it is.
TEST(FrameIncrements, AZeroWordIsOneSecondAtTheJobsSpeed) {
  jobs::reset_job_state();
  jobs::JobRecord& job = jobs::job_state().job;
  job.set_f32(jobs::jobf::kMoveSpeed, 24.5f);
  job.set_i16(jobs::jobf::kFrameInc, 0);
  job.set_i16(jobs::jobf::kHoldIncrement, 12);
  EXPECT_EQ(add_line_frames(), 24);
  EXPECT_EQ(add_hold_frames(), 12);
  jobs::reset_job_state();
}

TEST(OverlaySaves, TheFilesStartWithTheirCommentAndAFailedWriteIsReported) {
  tavix::testing::TempDir dir;
  storage::reset_settings_state();
  storage::settings_state().config_dir = dir.path();
  storage::frameout_settings() = storage::FrameoutSettings{};
  storage::FrameoutSettings work{};
  work.font_size = 14;
  work.invert_display = 1;
  ASSERT_TRUE(save_frame_overlay_settings(work));
  const std::string first = tavix::testing::read_file(dir.file("Frameout.ini"));
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // how the file begins.
  EXPECT_EQ(first.rfind("# Frame Overlay Resource File\n\n", 0), 0u);
  // Saving over an existing file must give the same bytes, so the heading comment is not added a
  // second time.
  ASSERT_TRUE(save_frame_overlay_settings(work));
  EXPECT_EQ(tavix::testing::read_file(dir.file("Frameout.ini")), first);
  EXPECT_EQ(storage::frameout_settings().font_size, 14);
  EXPECT_EQ(storage::frameout_settings().invert_display, 1);
  ASSERT_TRUE(save_timecode_settings());
  EXPECT_EQ(tavix::testing::read_file(dir.file("Timecoder.ini")).rfind("# Timecode Read/Write/Burnin Resource File\n\n", 0),
            0u);

  // A folder that is not there: the settings still take the copy, the
  // caller hears of the failure.
  storage::settings_state().config_dir = dir.file("missing");
  work.font_size = 20;
  EXPECT_FALSE(save_frame_overlay_settings(work));
  EXPECT_EQ(storage::frameout_settings().font_size, 20);
  EXPECT_FALSE(save_timecode_settings());
  // The settings point into the temporary folder, so they are reset before a later test can use
  // that path.
  storage::reset_settings_state();
}

}  // namespace
}  // namespace tavix::setup
