// Job files through the job store as the program reads them: what reading
// does to each block, whole jobs stored and read back in both formats, the
// job file dialog's road, and damaged files (cut at every block boundary,
// a marker changed, counts at and past their bounds).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <filesystem>
#include <random>

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_layout_fixture.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_test_support.h"
#include "operator/moveengine/move_lists.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/record_convert.h"
#include "testing/seeded_random.h"
#include "testing/temp_dir.h"

namespace tavix::jobs {
namespace {

namespace fs = std::filesystem;
using test::fresh_state;
using test::LogLines;
using test::random_int;
using test::random_record;
using test::Shown;

// Number of axes JobRead sets up, both in the engine and as axis records. DamagedJob cuts it to 5
// afterwards for its own layout.
constexpr int kAxes = 6;

// Builds a request the way the tests need it: split_path works on the request itself, so full_path
// has to be filled in first.
job_request request(int op, const fs::path& p) {
  job_request r;
  r.operation = op;
  r.full_path = p.string();
  split_path(r);
  return r;
}

// The storage call's result converts to true on failure, hence EXPECT_FALSE. EXPECT is needed here
// because the ASSERT macros return without a value and will not compile in a function that returns
// the bytes.
std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::vector<std::uint8_t> b;
  EXPECT_FALSE(storage::read_file_bytes(p, b, std::size_t{1} << 30));
  return b;
}
// Returns nothing, so ASSERT may be used, but a failure leaves only this helper. The calling test
// goes on unless it checks for a fatal failure.
void put_bytes(const fs::path& p, std::span<const std::uint8_t> b) {
  ASSERT_FALSE(storage::write_file_atomic(p, b));
}

// The program's go-to table, which the job reads and writes through its
// hooks; install() empties it and puts the hooks back after a fresh state.
struct GotoTable {
  // Outer index is the go-to set, inner index the axis.
  std::vector<std::vector<float>> sets;
  void install() {
    sets.assign(static_cast<std::size_t>(kGotoUsed), std::vector<float>(32, 0.0f));
    // Both hooks capture `this`, so the table must outlive the job state that holds them. That is
    // why the tests share one object at namespace scope and do not make a local one.
    job_state().hooks.goto_positions = [this] { return sets; };
    // Copies only where both sides have an entry: extra sets or axes coming in are dropped, and
    // places the input does not reach keep their old value. The table never changes size through
    // this hook.
    job_state().hooks.set_goto_positions = [this](const std::vector<std::vector<float>>& in) {
      for (std::size_t g = 0; g < in.size() && g < sets.size(); ++g) {
        for (std::size_t a = 0; a < in[g].size() && a < sets[g].size(); ++a) sets[g][a] = in[g][a];
      }
    };
  }
};
// Values stay here from one test to the next. A test that uses go-to positions calls install()
// first, which zeroes the sets and hooks them up again.
GotoTable g_gotos;

class JobRead : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again by hand to start each case from a fresh state. The
  // axis records are appended, so the count comes to kAxes only when fresh_state has left the list
  // empty.
  void SetUp() override {
    fresh_state(kAxes, &shown);
    for (int a = 0; a < kAxes; ++a) job_state().axes.push_back(storage::default_axis_record(a));
  }
  // A small move: two waypoints.
  static void small_move() {
    // The waypoint times come out as 0 and 10. addwayp returns 0 on success and leaves the new
    // point in lastwayp.
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(engine::addwayp(), 0);
      engine::move_state().lastwayp->time = 10.0f * static_cast<float>(k);
    }
  }
  // The job as a file, changed through its image, and read back.
  int read_changed(const std::function<void(JobImage&)>& change, int format = kFormat541) {
    // The image is taken from the live state, so a test sets the rig and the settings before
    // calling this. The change goes into the file alone, not into the state, and so a changed
    // value found in the state afterwards must have come through the read. The result is the
    // reader's code, kJobOk on success.
    JobImage im = gather_job_image(false);
    change(im);
    const auto b = encode_job(im, format, test::kWritten);
    put_bytes(path, b);
    job_request r = request(kReadJob, path);
    return process_job_request(r);
  }
  // Must stay declared before path: members are initialised in declaration order, and path's
  // initialiser calls dir.file().
  tavix::testing::TempDir dir;
  fs::path path = dir.file("job.job");
  // Collects the lines the operator would be shown. Its address is handed to fresh_state, so every
  // later fresh_state call in a test has to pass it again.
  Shown shown;
  LogLines log;
};

// ---- what reading does to each block ----

TEST_F(JobRead, AxisRecordsAreBroughtIntoRange) {
  small_move();
  // Axis 1 and axis 2 take different bad values, so that rules which could hide one another are
  // seen apart. For example step_pulse is 30 on both, but comes back as 5 on axis 1, whose motor
  // type is also replaced, and as 10 on axis 2.
  ASSERT_EQ(read_changed([](JobImage& im) {
              Axisdata& a = im.axis_records[1];
              a.trip_limit = 100;       // the amplifier block's defaults
              a.pwm_type = 1;
              a.goto_velocity = 0.001f;  // at the bound: 0.3
              a.run_factor = 0.05f;      // 0.5
              a.motor_type = 20;         // 0, pulse 5, homing current 10
              a.step_pulse = 30;
              Axisdata& b = im.axis_records[2];
              // Just above the bound. Axis 1's 0.001 is replaced and this 0.0011 is kept, so the
              // pair fixes where the limit lies and that the limit itself counts as too low.
              b.goto_velocity = 0.0011f;  // kept
              b.trip_limit = 0;           // kept: the trip is disabled
              b.temp_limit = 50;          // 200
              b.backlash_offset = -1;     // axis number / 10
              // The record sits at index 2 but carries number 7, and the expected backlash offset
              // is 7 / 10 = 0.7. An offset worked out from the index would give 0.2 and fail.
              b.axis_number = 7;
              b.step_pulse = 30;          // 10
            }),
            kJobOk);
  const Axisdata& a = job_state().axes[1];
  // The test set only trip_limit and pwm_type, yet the current and temperature limits come back as
  // defaults too: the amplifier values are replaced together. Axis 2, whose temperature limit
  // alone is low, gets 200 and not the 150 expected here.
  EXPECT_EQ(a.pwm_type, 0);
  EXPECT_EQ(a.trip_limit, 250);
  EXPECT_EQ(a.current_limit, 200.0f);
  EXPECT_EQ(a.temp_limit, 150.0f);
  EXPECT_EQ(a.goto_velocity, 0.3f);
  EXPECT_EQ(a.run_factor, 0.5f);
  EXPECT_EQ(a.motor_type, 0);
  EXPECT_EQ(a.step_pulse, 5);
  EXPECT_EQ(a.homing_current, 10);
  const Axisdata& b = job_state().axes[2];
  EXPECT_EQ(b.goto_velocity, 0.0011f);
  // Zero is a setting of its own and must not be swept up by the rule that turns axis 1's 100 into
  // 250.
  EXPECT_EQ(b.trip_limit, 0);
  EXPECT_EQ(b.temp_limit, 200.0f);
  EXPECT_FLOAT_EQ(b.backlash_offset, 0.7f);
  EXPECT_EQ(b.step_pulse, 10);
}

TEST_F(JobRead, TheRigsPanTiltAndRollAxesTakeFlagsOneTwentyThreeAndTwentyFour) {
  for (const int model : {4, 9}) {
    SCOPED_TRACE("model " + std::to_string(model));
    // Called directly so that the second model does not start with the control modes the first one
    // left behind.
    SetUp();
    small_move();
    JobState& st = job_state();
    test::test_rig().has = true;
    test::test_rig().rec.set_i32(rig::kModel, model);
    test::test_rig().rec.set_i32(rig::kAxisPan, 1);
    test::test_rig().rec.set_i32(rig::kAxisTilt, 2);
    test::test_rig().rec.set_i32(rig::kAxisRoll, 3);
    // The three flags have different values, 2, 3 and 1, so a pan, tilt or roll axis that took
    // another's flag would show up in the control modes checked below.
    ASSERT_EQ(read_changed([](JobImage& im) {
                im.jobflags.flags[1] = 2;
                im.jobflags.flags[23] = 3;
                im.jobflags.flags[24] = 1;
                // With no kinematics block in the file, the read cannot replace the rig record set
                // above, and the axis numbers in use are the test's own.
                im.has_kinematics = false;
              }),
              kJobOk);
    // Model 9 (several heads) names no head axes of its own.
    EXPECT_EQ(st.axes[1].control_mode, model == 9 ? 0 : 2);
    EXPECT_EQ(st.axes[2].control_mode, model == 9 ? 0 : 3);
    EXPECT_EQ(st.axes[3].control_mode, model == 9 ? 0 : 1);
    // Axis 0 is none of the three head axes and keeps control mode 0 with either model.
    EXPECT_EQ(st.axes[0].control_mode, 0);
  }
}

TEST_F(JobRead, OnlyFlagTwentyOneIsClearedAndTheMoveLockIsTheFiles) {
  small_move();
  ASSERT_EQ(read_changed([](JobImage& im) {
              im.jobflags.flags[21] = 1;
              im.jobflags.flags[31] = 1;
              im.jobflags.flags[22] = 1;
            }),
            kJobOk);
  // Flags 21 and 22 are both set in the file, but only 21 is dropped. Clearing a neighbour by
  // mistake would show in flag 22.
  const JobFlags& f = storage::settings_state().config.jobflags;
  EXPECT_EQ(f.flags[21], 0);
  EXPECT_EQ(f.flags[22], 1);
  EXPECT_EQ(f.flags[31], 1);
  // File flag 31 has to reach the engine's own lock as well as the settings. The flags live in two
  // places, the settings and the move state, and the next line checks the second copy.
  EXPECT_EQ(engine::move_state().movelocked, 1);
  EXPECT_EQ(engine::move_state().jobflags[22], 1);
  // The locked move still holds every waypoint of the file.
  EXPECT_EQ(engine::move_state().nwayp, 2);
}

TEST_F(JobRead, TargetFocusAndFdxValuesOnlyWhereTheSystemUsesThem) {
  engine::reset_move_state(kAxes);
  ASSERT_EQ(engine::addwayp(), 0);
  // Samples what a newly added waypoint holds, as that is what a value the system does not use
  // must still hold after the read.
  const float fresh_target = engine::move_state().lastwayp->target;
  const float fresh_focus = engine::move_state().lastwayp->foc_target;
  const float fresh_fdx = engine::move_state().lastwayp->fdxlen;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "settings on" : "settings off");
    fresh_state(kAxes, &shown);
    small_move();
    // These are set before read_changed because the state it gathers from is also the state that
    // receives the job, so the same switches are in force during the read.
    storage::main_settings().TargetTracking = on;
    storage::main_settings().ComputerFocus = on;
    storage::main_settings().FDX = on;
    // The values are written into the file in both rounds. With the settings off they are
    // therefore present but must not be taken.
    ASSERT_EQ(read_changed([](JobImage& im) {
                for (JobWaypoint& w : im.waypoints) {
                  w.target = 123.0f;
                  w.foc_target = 45.0f;
                  w.fdx_type = 3;
                  w.fdxlen = 6.0f;
                }
              }),
              kJobOk);
    const engine::wayp* w = engine::move_state().firstwayp;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(test::same_bits(w->target, on ? 123.0f : fresh_target));
    EXPECT_TRUE(test::same_bits(w->foc_target, on ? 45.0f : fresh_focus));
    EXPECT_TRUE(test::same_bits(w->fdxlen, on ? 6.0f : fresh_fdx));
    // Only the low byte is compared with the file's fdx_type. Bits above it are masked out and may
    // differ.
    EXPECT_EQ(w->fdxtype & 0xff, on ? 3 : 0);
  }
}

TEST_F(JobRead, WithoutAnExternalCameraItsRunFieldsAreCleared) {
  for (const bool external : {true, false}) {
    SCOPED_TRACE(external ? "CamExternal on" : "CamExternal off");
    SetUp();
    small_move();
    storage::main_settings().CamExternal = external;
    // The same file values are read with the setting on and off. max_fps is the control case: it
    // comes back as 50 either way, which shows that the block is still read when the other fields
    // are cleared.
    ASSERT_EQ(read_changed([](JobImage& im) {
                Cameradata& c = im.camera;
                c.max_fps = 50.0f;
                c.ramp_frames = 5;
                c.sync_frames = 6;
                c.sync_type = 1;
                c.pwm_type = 1;
                c.connected = 2;     // offset 28
                c.words_112[1] = 9;  // offset 116
              }),
              kJobOk);
    const Cameradata& c = storage::settings_state().config.camera;
    EXPECT_EQ(c.max_fps, 50.0f);
    EXPECT_EQ(c.ramp_frames, external ? 5 : 0);
    EXPECT_EQ(c.sync_frames, external ? 6 : 0);
    EXPECT_EQ(c.sync_type, external ? 1 : 0);
    EXPECT_EQ(c.pwm_type, external ? 1 : 0);
    EXPECT_EQ(c.connected, external ? 2 : 0);
    EXPECT_EQ(c.words_112[1], external ? 9u : 0u);
  }
}

// A pan/tilt head (model 4): pan 1, tilt 2, roll 3, camera height 1.25.
Rigdata head_rig() {
  Rigdata r;
  r.set_i32(rig::kModel, 4);
  r.set_i32(rig::kAxisPan, 1);
  r.set_i32(rig::kAxisTilt, 2);
  r.set_i32(rig::kAxisRoll, 3);
  r.set_f32(rig::kCameraHeightAt0, 1.25f);
  // Fills six consecutive fields starting at kAxisAuxXV. The value -1 cannot be taken for an axis
  // index, whereas 0 is a valid one.
  for (std::size_t k = 0; k < 6; ++k) r.set_i32(rig::kAxisAuxXV + k, -1);
  return r;
}

TEST_F(JobRead, AnOldKinematicsBlockGoesIntoTheRigThroughItsModelsParameterList) {
  small_move();
  JobState& st = job_state();
  // The 4.34 kinematics block is built from this hook, which lists the parameters for the rig's
  // current model. It has to be in place before the image is gathered.
  st.hooks.kinematics_v4 = [] { return storage::write_kine_params_v4(test::test_rig().rec.model(), test::test_rig().rec); };
  test::test_rig().has = true;
  test::test_rig().rec = head_rig();
  const JobImage im = gather_job_image(false);
  put_bytes(path, encode_job(im, kFormat434, test::kWritten));
  // Same model: the parameters replace the rig's fields, the rest stays.
  test::test_rig().rec.set_f32(rig::kCameraHeightAt0, 9.0f);
  // The rig is changed only after the file was written, so each field tells its source: height 9
  // must go back to 1.25 and pan 5 back to 1 from the file, while the tracking style 77 is not in
  // the model's list and must survive.
  test::test_rig().rec.set_i32(rig::kAxisPan, 5);
  test::test_rig().rec.set_i32(rig::kTrackingStyle, 77);
  job_request r = request(kReadJob, path);
  ASSERT_EQ(process_job_request(r), kJobOk);
  EXPECT_EQ(test::test_rig().rec.f32(rig::kCameraHeightAt0), 1.25f);
  EXPECT_EQ(test::test_rig().rec.i32(rig::kAxisPan), 1);
  EXPECT_EQ(test::test_rig().rec.i32(rig::kTrackingStyle), 77);
  EXPECT_EQ(storage::settings_state().config.jobflags.flags[0], im.jobflags.flags[0]);
  // Another model: refused with the reader's line, the rig and the later
  // blocks kept.
  test::test_rig().rec = Rigdata{};
  test::test_rig().rec.set_i32(rig::kModel, 2);
  st.dmx.channels.clear();
  job_request again = request(kReadJob, path);
  // A model mismatch does not fail the job. The read still returns kJobOk, and the refusal shows
  // only in the log line and the untouched rig.
  ASSERT_EQ(process_job_request(again), kJobOk);
  EXPECT_TRUE(log.has("We are kinematics model 2, trying to read in a job with kinematics model 4\n"));
  EXPECT_EQ(test::test_rig().rec.model(), 2);
  // 0 is what the blank Rigdata held. The file's pan axis is 1, so this shows that no parameter
  // was copied before the refusal.
  EXPECT_EQ(test::test_rig().rec.i32(rig::kAxisPan), 0);
}

TEST_F(JobRead, ARigOfAnotherModelIsNamedAndWhatFollowsItIsNotTaken) {
  small_move();
  test::test_rig().has = true;
  test::test_rig().rec = head_rig();
  g_gotos.install();
  g_gotos.sets[0][0] = 3.0f;
  // Go-to reading is switched on, so that the table keeping its values below is due to the rig
  // mismatch and not to this setting.
  storage::main_settings().ReadGotoPositions = 1;
  put_bytes(path, encode_job(gather_job_image(false), kFormat541, test::kWritten));
  test::test_rig().rec = Rigdata{};
  test::test_rig().rec.set_i32(rig::kModel, 1);
  // The file holds 3 and the table now holds 8. Finding 8 after the read means the go-to block,
  // which comes after the rig, was not applied.
  g_gotos.sets[0][0] = 8.0f;
  job_request r = request(kReadJob, path);
  ASSERT_EQ(process_job_request(r), kJobOk);
  EXPECT_TRUE(shown.has(
      "E  File was stored with a different kinematics model 'Pan/Tilt Head' which is not 'Heldane' or is "
      "corrupted\nJob cannot be reliably run or exported if it is a Target Tracking move"));
  EXPECT_EQ(test::test_rig().rec.model(), 1);
  EXPECT_EQ(g_gotos.sets[0][0], 8.0f);
  // A model past the table.
  shown.lines.clear();
  test::test_rig().rec = head_rig();
  // Model 13 is put into the file only: the rig goes back to a valid head rig once the file is
  // written. That order matters, since the image is gathered from the live rig.
  test::test_rig().rec.set_i32(rig::kModel, 13);
  put_bytes(path, encode_job(gather_job_image(false), kFormat541, test::kWritten));
  test::test_rig().rec = head_rig();
  job_request bad = request(kReadJob, path);
  ASSERT_EQ(process_job_request(bad), kJobOk);
  EXPECT_TRUE(shown.has("E  File was corrupted and has an invalid kinemodel 13\n- Program should be re-started"));
}

// ---- whole jobs stored and read back ----

// Every block of the job given recognisable values that reading keeps as
// they are (sound axis records, no flag 21, an external camera ...).
void recognisable_job(std::mt19937_64& rng) {
  // Fills the live state, not an image, so that storing goes through the same gathering step as
  // the program. The ASSERT macros in here leave only this function, so the caller has to wrap it
  // in ASSERT_NO_FATAL_FAILURE.
  JobState& st = job_state();
  engine::MoveState& m = engine::move_state();
  storage::ConfigRecords& cfg = storage::settings_state().config;
  storage::MainSettings& s = storage::main_settings();
  // Must be on: without an external camera the read clears several of the random camera fields
  // filled in below, and the two files would differ.
  s.CamExternal = true;
  s.ReadGotoPositions = 1;
  m.jobflags[engine::kFlagCurveType] = 1;
  m.jobflags[engine::kFlagTargetTracking] = 1;
  m.jobflags[engine::kFlagCamSpeedMode] = 1;
  // Four waypoints at times 0, 25, 50 and 75. The round trip checks for a count of 4 afterwards.
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(engine::addwayp(), 0);
    engine::wayp* w = m.lastwayp;
    w->time = 25.0f * static_cast<float>(k);
    for (int a = 0; a < kAxes; ++a) w->pos[a] = static_cast<float>(random_int(rng));
    w->target = 2.5f;
    w->foc_target = 3.5f;
    w->fdxlen = 4.0f;
  }
  random_record(rng, cfg.keypad);
  random_record(rng, cfg.camera);
  // A read does not take these two words from the file. Left random, they would not come back and
  // the byte comparison would fail.
  cfg.camera.words_112[16] = cfg.camera.words_112[17] = 0;  // run-time words a read keeps
  random_record(rng, cfg.camera_axis);
  random_record(rng, cfg.sync);
  random_record(rng, cfg.inputs);
  random_record(rng, cfg.triggers);
  for (TrigRecord& t : cfg.triggers.records) {
    // Overwrites the arbitrary contents from random_record with whole numbers from 1 to 10.
    for (float& d : t.durations) d = 1.0f + static_cast<float>(random_int(rng, 0, 9));
  }
  for (std::size_t a = 0; a < engine::kMaxAxes; ++a) {
    m.Fairup[a] = static_cast<float>(random_int(rng, 0, 50));
    m.Fairdn[a] = static_cast<float>(random_int(rng, 0, 50));
    // Steps of a quarter, from 0.25 to 2. Such values are exact in binary, so they can be compared
    // bit for bit after the round trip.
    m.Expup[a] = 0.25f * static_cast<float>(random_int(rng, 1, 8));
    m.Expdn[a] = 0.5f * static_cast<float>(random_int(rng, 1, 8));
  }
  // Slot 32 of the exponentials is the job's own.
  cfg.exponentials[0].slots[32] = std::bit_cast<std::int32_t>(0.75f);
  // The slots are 32-bit integers, so the float goes in as its bit pattern. A plain assignment
  // would convert it and store 1.
  cfg.exponentials[1].slots[32] = std::bit_cast<std::int32_t>(1.75f);
  // Starts at 35 so that the lower flags, among them 21, 22 and 31, which the reader acts on, are
  // not randomised.
  for (std::size_t k = 35; k < cfg.jobflags.flags.size(); ++k) cfg.jobflags.flags[k] = random_int(rng, 0, 3);
  st.job.set_f32(jobf::kMoveSpeed, 25.0f);
  st.job.set_f32(jobf::kCameraSpeed, 25.0f);
  st.job.set_f32(jobf::kRunStart, 1.5f);
  st.job.set_i16(jobf::kFrameInc, 5);
  for (Axisdata& a : st.axes) a.hhb_velocity = static_cast<float>(random_int(rng, 1, 99));
  random_record(rng, st.lens);
  {
    // Records are edited here through a byte copy: take the bytes, change them, decode them back.
    // Changing the copy alone would have no effect on the record.
    auto b = record_bytes(st.lens);
    b[0] = 0;  // the lens's first byte is cleared on reading
    (void)decode_record(ByteSpan(b.data(), b.size()), st.lens);
  }
  st.mimic_flags.assign(kAxes, 0);
  // Axis 2 gets both the flag and, below, the curve that goes with it. The read should report this
  // flag 1 to the controller as state 3, a stored move.
  st.mimic_flags[2] = 1;
  root::CsegChain chain = root::cseg_alloc();
  chain.get()->start = 0.0f;
  chain.get()->end = 1.0f;
  chain.get()->coef[0] = 7.0f;
  // Ownership of the segment passes to the move's curve table, and `chain` must not be used after
  // this.
  m.curves.mimic[2] = std::move(chain);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(engine::addspnt(), 0);
    // addspnt leaves cspnt on the point just added. The three points lie at frames 0, 10 and 20
    // with speeds 24, 25 and 26.
    m.cspnt->frame = 10.0f * static_cast<float>(k);
    m.cspnt->speed = 24.0f + static_cast<float>(k);
    m.cspnt->rampend = 0.5f;
  }
  for (std::size_t v = 0; v < engine::kVirtualAxes; ++v) {
    m.VFairup[v] = static_cast<float>(random_int(rng, 0, 50));
    m.VFairdn[v] = static_cast<float>(random_int(rng, 0, 50));
    m.VFlags[v] = random_int(rng, 0, 3);
    m.VExpup[v] = 0.125f * static_cast<float>(random_int(rng, 1, 8));
  }
  st.mimic3d_flags.assign(kCarts, 0);
  // Cartesian value 4 gets flag 2, which should be reported as state 2 while the mimic mode is not
  // 0. Its curve is set just below, and the last coefficient, 7, is looked for after the read.
  st.mimic3d_flags[4] = 2;
  m.curves.cart_mimic[4] = root::cseg_new(0.0f, 1.0f, 2.0f, 3.0f, 8.0f, 30.0f);
  m.curves.cart_mimic[4]->coef[4] = 6.0f;
  m.curves.cart_mimic[4]->coef[5] = 7.0f;
  for (std::uint8_t& b : st.cart_limits) b = static_cast<std::uint8_t>(random_int(rng, 0, 255));
  // One bezier point on the camera path (magnitude and view angles) and a
  // velocity path of one point.
  engine::bezpnt* cam = engine::bezpnt_new().release();
  cam->cp[1] = {1.0f, 2.0f, 3.0f};
  cam->mag = 0.5f;
  cam->angle = {0.25f, 0.75f, 1.25f};
  // A raw pointer: release() above gave up the smart pointer's ownership, and the move state holds
  // the point from here on. The velocity point below is handed over the same way.
  m.cambez = cam;
  engine::bezpnt* vel = engine::bezpnt_newvel().release();
  vel->cp[1][0] = 0.5f;
  vel->cp[1][1] = 1.5f;
  vel->angle[0] = 0.3f;
  vel->mag = 2.0f;
  m.camvelpath = vel;
  for (auto& set : m.scaling.scalevec) for (float& v : set) v = 1.5f;
  for (auto& set : m.scaling.stored_refs) for (float& v : set) v = 2.5f;
  test::test_rig().has = true;
  test::test_rig().rec = head_rig();
  for (std::size_t k = 0; k < st.carts.size(); ++k) random_record(rng, st.carts[k]);
  random_record(rng, storage::settings_state().cgi);
  st.job.set_i32(jobf::kReadCgi, 1);
  m.axis_inactive[4] = 1;
  // Go-to sets 0 to 10 hold a position per hard axis.
  g_gotos.install();
  for (std::size_t g = 0; g < kGotoUsed; ++g) {
    // Only the first kAxes of each set's 32 places are filled; the others keep the zero from
    // install().
    for (std::size_t a = 0; a < kAxes; ++a) g_gotos.sets[g][a] = static_cast<float>(random_int(rng));
  }
  st.dmx.period_ms = 40;
  st.dmx.channels = {DmxChannel{5, 1, 2, 3, {DmxKey{0, 255, 1}, DmxKey{10, 0, 0}}}};
}

TEST_F(JobRead, AWholeJobStoredInEitherFormatReadsBackAsItWas) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  for (const int format : {kFormat541, kFormat434}) {
    SCOPED_TRACE(format == kFormat541 ? "5.41" : "4.34");
    SetUp();
    job_state().hooks.kinematics_v4 = [] {
      return storage::write_kine_params_v4(test::test_rig().rec.model(), test::test_rig().rec);
    };
    std::mt19937_64 rng = tavix::testing::seeded_rng();
    // Without this wrapper a failed ASSERT inside the helper would end the helper only, and the
    // test would go on to compare a half-filled job.
    ASSERT_NO_FATAL_FAILURE(recognisable_job(rng));
    if (format == kFormat434) {
      // The old lens block holds less than the lens record: the lens as
      // that block gives it back.
      JobState& st = job_state();
      std::array<std::uint8_t, storage::kOldLensSize> old{};
      // The lens is passed through the old record and back before the job is stored. The part the
      // old format cannot hold is then already gone from the `before` image, and any difference
      // found later comes from the store or the read.
      ASSERT_TRUE(storage::convert_lens_to_old_record(st.lens, st.lens_axes, old));
      ASSERT_TRUE(storage::convert_old_lens_record(old, st.lens, st.lens_axes));
      auto b = record_bytes(st.lens);
      b[0] = 0;
      (void)decode_record(ByteSpan(b.data(), b.size()), st.lens);
      for (Axisdata& a : st.lens_axes) {
        auto ab = record_bytes(a);
        // Clears bytes 28 to 31 of the lens axis record, on a byte copy that is then decoded back
        // into it.
        std::memset(ab.data() + 28, 0, 4);
        (void)decode_record(ByteSpan(ab.data(), ab.size()), a);
      }
    }
    // Gathered only after the lens has been brought to what the format holds. This image is the
    // reference for the final comparison.
    const JobImage before = gather_job_image(false);
    job_request store = request(kStoreJob, path);
    // Both formats use the same path, so in the second round the file of the first is already
    // there.
    store.skip_existence = true;
    store.format = format;
    ASSERT_EQ(process_job_request(store), kJobOk);
    // Something else in every block, then the job read back.
    const Rigdata rig = test::test_rig().rec;
    fresh_state(kAxes, &shown);
    for (int a = 0; a < kAxes; ++a) job_state().axes.push_back(storage::default_axis_record(a));
    test::test_rig().has = true;
    test::test_rig().rec = rig;
    // Spoils one rig field on purpose. The height of 1.25 checked at the end can then only have
    // come from the file.
    test::test_rig().rec.set_f32(rig::kCameraHeightAt0, 0.0f);
    // A fresh state does not keep the settings made by recognisable_job. These have to be on again
    // before the read, or the camera fields and the go-to positions in the file would not be
    // taken.
    storage::main_settings().CamExternal = true;
    storage::main_settings().ReadGotoPositions = 1;
    g_gotos.install();
    job_state().job.set_i32(jobf::kReadCgi, 1);  // a program setting a read keeps
    job_state().hooks.kinematics_v4 = [] {
      return storage::write_kine_params_v4(test::test_rig().rec.model(), test::test_rig().rec);
    };
    // The controller is told which read mimic moves it holds.
    std::map<std::pair<bool, int>, int> states;
    // The hook holds a reference to the local map, so it has to be removed again before this round
    // of the loop ends and the map is destroyed.
    job_state().hooks.set_mimic_state = [&states](bool cart, int n, int state) { states[{cart, n}] = state; };
    // Any mode but 0 lets a Cartesian value keep its flag. Under mode 0 the flag 2 of value 4
    // would be reported as 3, and the check for 2 below would fail.
    job_state().hooks.mimic_mode = [] { return 1; };
    job_request read = request(kReadJob, path);
    ASSERT_EQ(process_job_request(read), kJobOk) << (shown.lines.empty() ? "" : shown.lines.back());
    EXPECT_TRUE(std::none_of(shown.lines.begin(), shown.lines.end(), [](const std::string& l) { return l[0] == 'W'; }));
    EXPECT_EQ(states[std::make_pair(false, 2)], 3);
    // operator[] yields 0 for a key that was never reported, so an axis without a mimic move
    // passes whether the hook was called with 0 or not called for it.
    EXPECT_EQ(states[std::make_pair(false, 1)], 0);
    EXPECT_EQ(states[std::make_pair(true, 4)], 2);
    EXPECT_EQ(states[std::make_pair(true, 5)], 0);
    job_state().hooks.set_mimic_state = nullptr;
    job_state().hooks.mimic_mode = nullptr;
    const JobImage after = gather_job_image(false);
    // The job gathered again writes the same file: every field came back.
    const auto again = encode_job(after, format, test::kWritten);
    const auto first = encode_job(before, format, test::kWritten);
    // Sizes are compared first because std::mismatch is given only the start of the second file
    // and would run past its end if that file were shorter.
    ASSERT_EQ(again.size(), first.size());
    const auto differ = std::mismatch(first.begin(), first.end(), again.begin());
    EXPECT_TRUE(differ.first == first.end()) << "the files differ from byte " << (differ.first - first.begin());
    // The byte comparison cannot notice a value that gathering or encoding leaves out of both
    // files. These checks look at the live state directly instead.
    EXPECT_EQ(storage::settings_state().config.exponentials[0].slots[32], std::bit_cast<std::int32_t>(0.75f));
    EXPECT_EQ(test::test_rig().rec.f32(rig::kCameraHeightAt0), 1.25f);
    EXPECT_EQ(job_state().dmx.channels.size(), 1u);
    EXPECT_EQ(engine::move_state().nwayp, 4);
    ASSERT_NE(engine::move_state().cambez, nullptr);
    EXPECT_EQ(engine::move_state().cambez->angle[2], 1.25f);
    ASSERT_NE(engine::move_state().camvelpath, nullptr);
    EXPECT_EQ(engine::move_state().camvelpath->mag, 2.0f);
    ASSERT_TRUE(engine::move_state().curves.cart_mimic[4]);
    EXPECT_EQ(engine::move_state().curves.cart_mimic[4]->coef[5], 7.0f);
  }
}

TEST(JobMimicStates, AReadFlagGivesTheStateTheControllerHoldsItsMoveIn) {
  struct Case {
    bool cart;
    std::int32_t flag;
    int mode;
    int state;
  };
  // The cases sit at the edges of each rule. Flag 4 is the last valid one for an axis and gives 4,
  // but for a Cartesian value it is already out of range and gives 0. Value flags 1 and 2 appear
  // both with a mode that keeps them and with mode 0.
  const Case cases[] = {
      {false, 0, 1, 0}, {false, 1, 1, 3}, {false, 2, 0, 3}, {false, 3, 1, 3}, {false, 4, 1, 4}, {false, 5, 1, 0},
      {true, 1, 1, 1},  {true, 2, 2, 2},  {true, 1, 0, 3},  {true, 2, 0, 3},  {true, 3, 1, 3},  {true, 4, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mimic_state_of_flag(c.cart, c.flag, c.mode), c.state) << c.cart << " flag " << c.flag << " mode " << c.mode;
  }
}

// ---- the job file dialog's road ----

class JobDialogRoad : public JobRead {
 protected:
  void SetUp() override {
    JobRead::SetUp();
    small_move();
    // Stands in for the operator. The dialog is recorded before it is filled in, so the tests see
    // what the program offered: name, folder and whether it was a save. An empty `answer` means
    // the dialog was cancelled.
    job_state().hooks.file_dialog = [this](JobDialog& d) {
      dialogs.push_back(d);
      if (answer.empty()) return false;
      d.path = answer;
      d.filter = filter;
      d.export_ticked = tick;
      return true;
    };
  }
  std::vector<JobDialog> dialogs;
  std::string answer;
  int filter = 1;
  bool tick = false;
};

TEST_F(JobDialogRoad, NothingIsReadOrStoredWhileARunIsArmed) {
  put_bytes(path, encode_job(gather_job_image(false), kFormat541, test::kWritten));
  const auto before = bytes_of(path);
  job_state().job.set_i32(jobf::kStatus, 1);
  for (const int op : {kReadJob, kStoreJob, kStoreNextJob, kAppendMove}) {
    job_request r = request(op, path);
    // An answer is ready, so if the dialog were opened despite the armed run, the operation would
    // go through and the checks below would catch it.
    answer = path.string();
    EXPECT_EQ(job_file_dialog(r), kJobFailed) << op;
  }
  // The refusal has to come before the operator is asked anything, not after a file was chosen.
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(std::count(shown.lines.begin(), shown.lines.end(), "E Illegal run state for job storage/retrieval"), 4);
  EXPECT_EQ(bytes_of(path), before);
  EXPECT_EQ(engine::move_state().nwayp, 2);
  // The job file must still be the only entry in the folder: no raised-number job and no leftover
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST_F(JobDialogRoad, SaveAsRaisesTheNumberAndTheFilterChoosesTheFormat) {
  storage::main_settings().AutoIncFiles = 1;
  job_request r = request(kStoreNextJob, dir.file("take007.job"));
  // The fixture answers with the whole path and does not reuse the offered name, so the name the
  // program proposed is checked separately through the recorded dialog.
  answer = dir.file("take008.job").string();
  filter = 2;
  ASSERT_EQ(job_file_dialog(r), kJobOk);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].initial_name, "take008.job");  // AutoIncFiles on
  EXPECT_EQ(dialogs[0].folder, dir.path().string() + "/");
  // On a save, filter 2 selects the old format. The version in the stored file's header is checked
  // too, since the request alone would not show what was written.
  EXPECT_EQ(r.format, kFormat434);
  EXPECT_FLOAT_EQ(header_version(bytes_of(dir.file("take008.job"))), 4.34f);
  // Without AutoIncFiles the dialog starts on no name; the export box
  // ticked marks the request and the job.
  storage::main_settings().AutoIncFiles = 0;
  job_request again = request(kStoreNextJob, dir.file("take008.job"));
  answer = dir.file("scene.job").string();
  filter = 1;
  tick = true;
  ASSERT_EQ(job_file_dialog(again), kJobOk);
  EXPECT_EQ(dialogs.back().initial_name, "");
  EXPECT_TRUE(again.auto_export);
  // The tick arrives in auto_export, on the request and in the job state, while dialog_export
  // stays unset.
  EXPECT_FALSE(again.dialog_export);
  EXPECT_EQ(job_state().job.i32(jobf::kAutoExport), 1);
  EXPECT_FLOAT_EQ(header_version(bytes_of(dir.file("scene.job"))), 5.41f);
}

TEST_F(JobDialogRoad, APlainStoreOfANamedJobGoesAtOnceAndCancelIsAFailure) {
  job_request r = request(kStoreJob, path);
  ASSERT_EQ(job_file_dialog(r), kJobOk);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(fs::exists(path));
  job_request open = request(kReadJob, path);
  // `answer` is still empty here, so the dialog hook returns false. A cancelled dialog gives the
  // same code as a failed read.
  EXPECT_EQ(job_file_dialog(open), kJobFailed);  // cancelled
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].save);
  // Opened through "All Files": the job's later stores stay in the current format.
  answer = path.string();
  filter = 2;
  ASSERT_EQ(job_file_dialog(open), kJobOk);
  // The same filter number 2 that means 4.34 when saving must not change the format when opening.
  EXPECT_EQ(open.format, kFormat541);
}

TEST_F(JobRead, WorkingJobsThatCannotBeCreatedSayWhy) {
  // The folder is never created, so opening the file fails with errno 2, no such file or
  // directory. The trailing slash matters: folder and file name appear directly joined in the
  // message expected below.
  job_store().working_folder = dir.file("gone").string() + "/";
  EXPECT_EQ(store_job_by_id(1), kJobFailed);
  EXPECT_TRUE(shown.has("E Store - Job File -" + dir.file("gone").string() + "/saveit.job- could not be opened."));
  EXPECT_TRUE(log.has("Store Current/Saveit failure errno 2, path "));
}

// ---- damaged files ----

// A settings value and the move a failed read must leave as they were.
struct Kept {
  std::uint8_t keypad_byte;
  int waypoints;
  float first_time;
};
Kept kept_now() {
  // Takes one settings byte and two facts about the move as a sample of the state. With no first
  // waypoint the time reads -1, which known_state never sets.
  return {record_bytes(storage::settings_state().config.keypad)[5], engine::move_state().nwayp,
          engine::move_state().firstwayp != nullptr ? engine::move_state().firstwayp->time : -1.0f};
}
void known_state() {
  // Gives the move three waypoints at 111, 112 and 113 and the sampled keypad byte the value 0x5A.
  // If a failing read had begun to apply the file, these marks would be overwritten.
  engine::reset_move_state(kAxes);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(engine::addwayp(), 0);
    engine::move_state().lastwayp->time = 111.0f + static_cast<float>(k);
  }
  auto b = record_bytes(storage::settings_state().config.keypad);
  b[5] = 0x5A;
  (void)decode_record(ByteSpan(b.data(), b.size()), storage::settings_state().config.keypad);
}

// What a damaged file gives: whether the read stands, and a text the
// operator is shown ("E ", "W ") or a log line ("L ") that says where.
struct Outcome {
  bool read;
  // The first two characters choose where to look. "E " and "W " are part of the shown line
  // itself, while "L " is only a marker and is cut off before the log is searched.
  std::string text;
};

class DamagedJob : public JobRead {
 protected:
  void SetUp() override {
    JobRead::SetUp();
    // The setting, the engine's move and the list of axis records are all brought to 5 axes here.
    // They have to agree with each other before the laid-out file is read.
    storage::main_settings().SoftAxes = 5;
    engine::reset_move_state(5);
    job_state().axes.resize(5);
    // Switches the optional blocks on, so that there is a boundary to cut at and a marker to
    // change in them as well. The file is built only after the spec is complete.
    spec.speed = spec.bezier = spec.mimic = true;
    spec.velocity_paths = 1;
    spec.kine = 1160;
    good = test::layout_file(spec);
  }
  // Reads `bytes` into a known move and known settings; checks them kept
  // when the read fails.
  void expect(std::span<const std::uint8_t> bytes, const Outcome& want, const std::string& what) {
    // The order matters: the known values are set first and sampled next, and the old messages are
    // cleared before the read. The tests call this many times in a row, and a line left from an
    // earlier case could otherwise satisfy a later one.
    known_state();
    const Kept before = kept_now();
    shown.lines.clear();
    log.lines.clear();
    put_bytes(path, bytes);
    job_request r = request(kReadJob, path);
    const int rc = process_job_request(r);
    EXPECT_EQ(rc == kJobOk, want.read) << what;
    const std::string kind = want.text.substr(0, 2);
    const std::string text = want.text.substr(2);
    if (kind == "L ") {
      EXPECT_TRUE(log.has(text)) << what << ": no log line " << text;
    } else {
      // rfind with position 0 matches only at the start of the line, so an expected text may be
      // just the beginning of a longer message.
      EXPECT_TRUE(std::any_of(shown.lines.begin(), shown.lines.end(),
                              [&](const std::string& l) { return l.rfind(want.text, 0) == 0; }))
          << what << ": not shown " << want.text;
    }
    // Only a failed read must leave everything alone. A read that stands with a warning has
    // replaced the move and the settings, so nothing is compared for it.
    if (!want.read) {
      const Kept after = kept_now();
      EXPECT_EQ(after.keypad_byte, before.keypad_byte) << what;
      EXPECT_EQ(after.waypoints, before.waypoints) << what;
      EXPECT_EQ(after.first_time, before.first_time) << what;
    }
  }
  test::LayoutSpec spec;
  test::LayoutFile good;
};

const Outcome kCheckerRefuses{false, "E Job is corrupt"};
const Outcome kReadFails{false, "E Error occurred reading data from file.\n     Job retrieval aborted."};
const Outcome kCorrupt{false, "E Error occurred - file corrupted, please re-load program."};

// Where the file ends, by the block that begins there.
Outcome cut_outcome(const std::string& block) {
  // The flag says whether the read stands. Losing a late block such as CGI or DMX costs only that
  // data and what follows, while a cut at the curves, the scaling values or the carts fails the
  // whole read. A cut at the kinematics only warns, although one at the carts is fatal.
  static const std::vector<std::pair<std::string, Outcome>> table = {
      {"axis mimic curves", {false, "L Reading is a cseg for axis 2, but error was 9\n"}},
      {"virtual mimic curves", {false, "L Reading is a cseg for virt axis 3, but error was 9\n"}},
      {"variable camera speed path", {true, "W File Corruption at end of variable camera speed path \n  - Subsequent data is lost"}},
      {"bezier 3D paths", {true, "W File Corruption at end of bezier 3D path \n  - Subsequent data is lost"}},
      {"velocity paths", {true, "W   Velocity Path corruption \n   Subsequent data lost \n"}},
      {"scaling vectors", {false, "L Error reading scaling data from file vect 0, ax 0 \n"}},
      {"scaling references", kReadFails},
      {"kinematics", {true, "W File Corruption in kinematics parameters \n  - Subsequent data is lost"}},
      {"carts", {false, "L Error reading carts data from file. Error, possibly later file version??\n"}},
      {"CGI", {true, "L Error reading CGI data from file. Ignored, possibly later file version??\n"}},
      {"active", {true, "L Error reading active data from file. Ignored, possibly later file version????\n"}},
      {"goto positions", {true, "L Error reading goto positions from file. Ignored, possibly later file version????\n"}},
      {"DMX", {true, "L Error reading DMX setup data!\n"}},
  };
  for (const auto& [name, o] : table) {
    if (name == block) return o;
  }
  return kCheckerRefuses;  // the header to the lens: the checker's walk
}

TEST_F(DamagedJob, ACutAtEveryBlockBoundaryGivesThatBlocksText) {
  // Each entry pairs a block's name with the offset where it begins. Passing the first `at` bytes
  // keeps everything before the block and nothing of it.
  for (const auto& [block, at] : good.blocks) {
    expect(std::span<const std::uint8_t>(good.bytes.data(), at), cut_outcome(block), "cut at " + block);
  }
  // The file cut inside its last block's marker.
  expect(std::span<const std::uint8_t>(good.bytes.data(), good.bytes.size() - 2),
         {true, "L Final Job Stamp Error. Ignored, possibly later file version??\n"}, "cut in the last marker");
}

TEST_F(DamagedJob, AChangedMarkerGivesItsBlocksText) {
  // Only markers after the lens are listed. A change in the lens marker or an earlier one is
  // caught by the checker, whichever block it belongs to.
  static const std::vector<std::pair<std::string, Outcome>> later = {
      {"variable camera speed path end", {true, "W File Corruption at end of variable camera speed path"}},
      {"bezier 3D path", {true, "W File Corruption at end of bezier 3D path"}},
      {"bezier 3D paths", {true, "W File Corruption at end of bezier 3D path"}},
      {"velocity path", {true, "W   Velocity Path corruption"}},
      {"velocity paths", {false, "L Read Job After Bezier Vel path storage corruption\n"}},
      {"scaling vectors", {true, "W File Corruption at end of scaling data \n  - Subsequent data is lost\nThis may not"}},
      {"scaling references", {true, "W File Corruption at end of scaling data"}},
      {"kinematics", {true, "W File Corruption in kinematics parameters"}},
      {"DMX", {true, "L Final Job Stamp Error. Ignored, possibly later file version??\n"}},
  };
  // Relies on the layout having a stamp named "lens", as the iterator is read without comparing it
  // with end().
  const std::size_t lens_end = std::find_if(good.stamps.begin(), good.stamps.end(), [](const auto& s) {
                                 return s.first == "lens";
                               })->second;
  for (const auto& [block, at] : good.stamps) {
    Outcome want = kCheckerRefuses;
    // The lens marker itself is not past lens_end, so it still belongs to the checker.
    if (at > lens_end) {
      const auto it = std::find_if(later.begin(), later.end(), [&](const auto& l) { return l.first == block; });
      if (it == later.end()) continue;  // a marker whose loss shows only as data that follows
      want = it->second;
    }
    std::vector<std::uint8_t> b = good.bytes;
    // Flipping all eight bits always gives a different byte, whatever the marker held: 0x00
    // becomes 0xFF. The change is made in a copy, so each case damages one marker only.
    b[at] ^= 0xFF;
    expect(b, want, "marker of " + block);
  }
}

TEST_F(DamagedJob, CountsAtAndPastTheirBounds) {
  // Looks up where a block begins. An unknown name fails the test but still returns 0. That return
  // has to be a std::size_t like the offset, because both returns must deduce the same type for
  // the lambda.
  auto at_block = [&](const std::string& name) {
    for (const auto& [b, at] : good.blocks) {
      if (b == name) return at;
    }
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  {
    // More waypoints than the file holds: refused before anything is sized.
    std::vector<std::uint8_t> b = good.bytes;
    // 32767 is the largest signed 16-bit value, stored low byte first as FF 7F.
    store_i16le(b.data() + at_block("waypoint count"), 32767);
    expect(b, kCheckerRefuses, "waypoint count 32767");
  }
  {
    std::vector<std::uint8_t> b = good.bytes;
    // The same oversized count as above, but here the read stands with a warning: this block comes
    // after the part the checker walks.
    store_i16le(b.data() + at_block("bezier 3D paths"), 32767);
    expect(b, {true, "W File Corruption at end of bezier 3D path"}, "bezier count 32767");
  }
  {
    std::vector<std::uint8_t> b = good.bytes;
    store_i16le(b.data() + at_block("velocity paths"), 32767);
    expect(b, {true, "W   Velocity Path corruption"}, "velocity count 32767");
    // Both paths' velocities were worked out again: each a whole profile
    // from the move's start to its end, none left selected.
    const engine::MoveState& m = engine::move_state();
    for (const engine::bezpnt* p : {m.camvelpath, m.trgvelpath}) {
      ASSERT_NE(p, nullptr);
      ASSERT_NE(p->next, nullptr);
      EXPECT_EQ(p->next->ntime, 1.0f);
    }
    EXPECT_EQ(m.cfbezp, nullptr);
  }
  {
    // A channel count past what follows: the channels the file holds, then
    // the place it ends.
    std::vector<std::uint8_t> b = good.bytes;
    // The channel count lies 4 bytes into the block and takes 4 bytes, so the first channel begins
    // at offset 8. The value is the largest signed 32-bit integer.
    store_i32le(b.data() + at_block("DMX") + 4, 0x7fffffff);
    // The final marker is taken for the next channel's number.
    expect(b, {true, "L Error reading DMX channel 1 copy axis!\n"}, "DMX channels 2^31-1");
    // The one channel that was whole in the file is kept, although the count promised more.
    EXPECT_EQ(job_state().dmx.channels.size(), 1u);
  }
  {
    std::vector<std::uint8_t> b = good.bytes;
    // 8 bytes lead up to the first channel, and its key count lies 13 bytes into it. The channel
    // count is left as it was, so the failure must come from the keys.
    store_i32le(b.data() + at_block("DMX") + 8 + 13, 0x7fffffff);
    expect(b, {true, "L Error reading DMX frame value! 1\n"}, "DMX keys 2^31-1");
  }
  {
    // Version 4: a parameter count past the longest list.
    test::LayoutSpec old;
    // The spec options below have to match the old version: its own cart count, the v4 kinematics
    // form and no stored scaling references.
    old.version = "4.34";
    old.carts = kCartsOld;
    old.v4 = true;
    old.six_scaling_sets = old.scaling_refs = false;
    old.kine = 1;
    const test::LayoutFile f = test::layout_file(old);
    std::size_t kine = 0;
    for (const auto& [name, at] : f.blocks) {
      if (name == "kinematics") kine = at;
    }
    std::vector<std::uint8_t> b = f.bytes;
    // As in the DMX block, the count lies 4 bytes after the start of the block. The read must stop
    // at it with a warning and still stand.
    store_i32le(b.data() + kine + 4, 65);
    expect(b, {true, "W File Corruption at end of kinematics parameters \n  - Subsequent data is lost"},
           "v4 parameter count 65");
  }
}

}  // namespace
}  // namespace tavix::jobs
