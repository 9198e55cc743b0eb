// The camera records without windows: the camera axis record the controller
// drives the camera under, the external camera's phase, pulse and sync rules,
// the built-in formats with the custom format and the aperture, and the
// trigger port on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/take_devices.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/camera/camera_axis_record.h"
#include "operator/setup/camera/camera_formats.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/camera/trigger_port.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"
#include "platform/devices/serial_line.h"

namespace tavix::setup {
namespace {

// Keeps error and warning texts in order of arrival in place of showing them. The prefix "E:" or
// "W:" lets one comparison check both the kind and the wording.
struct Shown : shell::HeadlessMessages {
  std::vector<std::string> lines;
  int show_error(const std::string& t) override {
    lines.push_back("E:" + t);
    return 1;
  }
  int show_warning(const std::string& t) override {
    lines.push_back("W:" + t);
    return 1;
  }
};

struct Logged : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  // Looks for the text anywhere inside a logged line, so a test can name just the part it cares
  // about.
  bool has(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Gives each test the same start, since the code under test keeps its state in globals: settings,
// format page, working records and run flag. Messages and log lines are caught in members of the
// fixture.
class CameraRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    // With the run flag set, the downloads refuse to work, so it is cleared before and after each
    // test.
    widgets::widget_state().run_active = 0;
    reset_format_page();
    cameradata_work() = Cameradata{};
    shell::install_message_windows(&shown_);
    previous_sink_ = set_log_sink(&log_);
  }
  void TearDown() override {
    widgets::widget_state().run_active = 0;
    // The sink and the message windows point into this fixture, so both are detached here, before
    // its members are destroyed.
    set_log_sink(previous_sink_);
    shell::install_message_windows(nullptr);
    // A test may install a hook that captures its own local variables by reference; a fresh
    // environment drops it.
    camera_setup_env() = CameraSetupEnv{};
    job_aperture() = JobAperture{};
    link::reset_take_devices();
    close_unapplied_trigger_port();
  }
  Shown shown_;
  Logged log_;
  LogSink* previous_sink_ = nullptr;
};

// Builds an axis record on top of one that already holds values, to tell the three kinds of field
// apart: those taken from the camera record, those set to a fixed or derived value, and those left
// as they were.
TEST_F(CameraRecords, TheCameraAxisRecordTakesTheCameraFieldsAndKeepsTheRest) {
  Camaxdat c{};
  c.max_fps = 48.0f;
  c.encoder_lines = 500.0f;
  c.board = 3;
  c.port = 2;
  c.direction = 1;
  c.max_acceleration = 30.0f;
  c.zero_offset = 0.4f;
  c.back_offset = 0.1f;
  c.forward_offset = 0.2f;
  c.signal_gain = 12.0f;
  c.tacho_gain = 16.0f;
  c.integral_gain = 20.0f;
  // The three gains fill coefficients 0 to 2 and this block follows them, so word 19 is expected
  // at coefficient 19 + 3 = 22.
  c.words_44[19] = std::bit_cast<std::uint32_t>(7.5f);  // the coefficient block's last word
  c.min_ramp_frames = 6;
  c.vshutter_angle = 172.8f;
  c.mimic_controller = 2;
  c.mimic_scaling = 1.5f;
  c.temp_limit = 200.0f;
  c.current_limit = 120.0f;
  c.trip_limit = 250;
  c.pwm_type = 1;
  c.motor_type = 3;
  c.step_pulse = 5;
  c.amplifier_current = 16.0f;

  Axisdata a{};
  set_fixed_text(a.name, "Camera");
  a.min_limit = -5.0f;     // not a camera word: kept
  a.gripstick_deadband = 0.3f;
  // Out of range on purpose; the record is expected to come back with 2.
  a.pipe = 7;              // clamped
  a.amplifier_current = 3.0f;
  // A leftover that has to be cleared to 0, unlike min_limit and gripstick_deadband, which must
  // survive.
  a.words_580[4] = 9;
  make_axis_record(c, a, 8);

  EXPECT_EQ(a.axis_number, 8);
  EXPECT_EQ(a.type, 8);
  // 1000000 / (500 x 64) = 31.25.
  EXPECT_FLOAT_EQ(a.display_scale, 1000000.0f / (500.0f * 64.0f));
  EXPECT_EQ(a.internal_scale, a.display_scale);
  // Compared as bits because the blank value is given as a bit pattern.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.max_limit), kBlankBits);
  EXPECT_EQ(a.min_limit, -5.0f);
  EXPECT_EQ(fixed_text(a.name), "Camera");
  EXPECT_EQ(a.gripstick_deadband, 0.3f);
  EXPECT_EQ(a.pipe, 2);
  EXPECT_EQ(a.board, 3);
  EXPECT_EQ(a.port, 2);
  EXPECT_EQ(a.direction, 1);
  EXPECT_EQ(a.max_velocity, 48.0f);
  EXPECT_EQ(a.max_acceleration, 30.0f);
  EXPECT_EQ(a.hhb_acceleration, 30.0f);
  // Half of the 48 frames per second given as the maximum, while the acceleration above is passed
  // on unhalved.
  EXPECT_EQ(a.hhb_velocity, 24.0f);
  EXPECT_EQ(a.zero_offset, 0.4f);
  EXPECT_EQ(a.zero_time, 20.0f);
  EXPECT_EQ(a.run_factor, 1.0f);
  EXPECT_EQ(a.coeffdata[0], 12.0f);
  EXPECT_EQ(a.coeffdata[1], 16.0f);
  EXPECT_EQ(a.coeffdata[2], 20.0f);
  EXPECT_EQ(a.coeffdata[22], 7.5f);
  EXPECT_EQ(a.mimic_controller, 2);
  EXPECT_EQ(a.mimic_scaling, 1.5f);
  EXPECT_EQ(a.motor_size, 1);
  EXPECT_EQ(a.lookup_control_axis, -1);
  // The camera record asks for 16 and the axis record held 3; neither is expected, the result is
  // 8.
  EXPECT_EQ(a.amplifier_current, 8.0f);
  EXPECT_EQ(a.limit_stop, 1);
  EXPECT_EQ(a.homing_current, 100);
  EXPECT_EQ(a.temp_limit, 200.0f);
  EXPECT_EQ(a.trip_limit, 250);
  EXPECT_EQ(a.motor_type, 3);
  EXPECT_EQ(a.ramp_520, 0.2f);
  EXPECT_EQ(a.ramp_524, 0.1f);
  EXPECT_EQ(a.lines_per_frame, 500.0f);
  EXPECT_EQ(a.camera_ramp[0], 6.0f);
  EXPECT_EQ(a.camera_ramp[1], 172.8f);
  EXPECT_EQ(a.words_580[4], 0);
}

TEST_F(CameraRecords, ApplyWithoutEncoderLinesWarnsAndGivesAThousand) {
  // No camera axis: the record is checked and nothing is sent.
  camaxdat_work().encoder_lines = 0.0f;
  EXPECT_EQ(download_camera_axis(true), 0);
  ASSERT_EQ(shown_.lines.size(), 1u);
  EXPECT_EQ(shown_.lines[0], "W: Illegal number of encoder lines 0.000 on the camera, changed to 1000\n");
  // A reference to the stored record, so the checks further down see later changes, or their
  // absence.
  const Camaxdat& record = storage::settings_state().config.camera_axis;
  EXPECT_EQ(record.encoder_lines, 1000.0f);
  Axisdata a{};
  make_axis_record(record, a, 0);
  // The corrected count is what reaches the scale: 1000000 / (1000 x 64) = 15.625.
  EXPECT_EQ(a.display_scale, 15.625f);

  // During a run nothing is copied.
  widgets::widget_state().run_active = 1;
  // A value that would show up in the stored record if the refusal came after the copy.
  camaxdat_work().encoder_lines = 77.0f;
  (void)download_camera_axis(true);
  EXPECT_EQ(shown_.lines.back(), "E:Illegal run state for downloading camera axis setups");
  EXPECT_EQ(record.encoder_lines, 1000.0f);
}

// The part added is the signed distance from the nearest whole frame, on top of an offset of 1.
// 12.3 lies 0.3 above 12 and gives 1.3; 12.7 lies 0.3 below 13 and gives 0.7; -2.2 lies 0.2 below
// -2 and gives 0.8.
TEST_F(CameraRecords, StoringTheZeroOffsetAddsTheFractionOfAFrame) {
  struct Case {
    float position, expected;
  };
  for (const Case& c : {Case{12.3f, 1.3f}, Case{12.7f, 0.7f}, Case{-2.2f, 0.8f}}) {
    EXPECT_NEAR(zero_offset_trimmed(1.0f, c.position), c.expected, 1e-5f) << c.position;
  }
}

TEST_F(CameraRecords, PhasesAndShutterAngle) {
  Cameradata c{};
  c.on_phase = 0.25f;
  // 300 degrees is 0.833 of a turn; from phase 0.25 that would end at 1.083. The off phase stops
  // at 1, which leaves 0.75 x 360 = 270 degrees.
  c.arri_start_angle = 300.0f;
  EXPECT_TRUE(check_shutter_angle(c));
  EXPECT_EQ(c.off_phase, 1.0f);
  EXPECT_EQ(c.arri_start_angle, 270.0f);
  EXPECT_TRUE(log_.has("Desired shutter angle too great for allowed exposure time - adjusted\n"));

  // 90 degrees is a quarter turn, so the off phase is 0.25 + 0.25 = 0.5 and nothing needs
  // adjusting.
  c.arri_start_angle = 90.0f;
  EXPECT_FALSE(check_shutter_angle(c));
  EXPECT_EQ(c.off_phase, 0.5f);

  struct Stored {
    float on, off;
    int pulse;
    float want_on, want_off;
    int want_pulse;
  };
  // Equal phases, at 1 or at 0, are replaced by 0.25 and 0.75. Phases that differ are limited to 0
  // and 1 instead, as -1 and 3 show. The pulse length is held between 1 and 100: 0 becomes 1, 500
  // becomes 100 and 4 stays.
  for (const Stored& s : {Stored{1, 1, 0, 0.25f, 0.75f, 1}, Stored{0, 0, 500, 0.25f, 0.75f, 100},
                          Stored{-1, 3, 4, 0.0f, 1.0f, 4}}) {
    Cameradata r{};
    r.on_phase = s.on;
    r.off_phase = s.off;
    r.pulse_length = s.pulse;
    prepare_external_camera(r);
    EXPECT_EQ(r.on_phase, s.want_on);
    EXPECT_EQ(r.off_phase, s.want_off);
    EXPECT_EQ(r.pulse_length, s.want_pulse);
  }
}

// Walks one record through the warnings by changing a few fields at a time, so each block depends
// on the values left by the one before.
TEST_F(CameraRecords, TriggerPulseAgainstTheExposure) {
  Cameradata c{};
  c.on_phase = 0.25f;
  c.off_phase = 0.75f;
  c.pulse_length = 4;
  c.pwm_type = kTriggerPerFrame;
  set_camera_i32(c, camword::kExternalControl, kControlPulsed);
  auto w = trigger_duration_warnings(c, 25.0f, 0.02f);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0],
            "At the current camera exposure 0.020 sec, the camera single frame trigger is on for longer than the "
            "programmed exposure");
  // A short pulse against a short gap (pulsed only).
  c.on_phase = 0.0f;
  c.off_phase = 0.9f;
  c.pulse_length = 1;
  // At 5 fps a frame lasts 0.2 s, so an off phase of 0.9 leaves 0.02 s before the next frame
  // begins.
  w = trigger_duration_warnings(c, 5.0f, 0.02f);
  ASSERT_EQ(w.size(), 1u);
  // rfind with position 0 matches at the start only, which makes this a test for the opening
  // words.
  EXPECT_EQ(w[0].rfind("At the current camera speed", 0), 0u);
  // The same figures under one-pulse control must raise nothing, so the gap rule belongs to pulsed
  // control.
  set_camera_i32(c, camword::kExternalControl, kControlOnePulse);
  EXPECT_TRUE(trigger_duration_warnings(c, 5.0f, 0.02f).empty());
  // Off before on, per frame.
  c.on_phase = 0.6f;
  c.off_phase = 0.4f;
  w = trigger_duration_warnings(c, 0.0f, 0.02f);
  EXPECT_TRUE(w.empty());  // at 0 fps both times are 1 s
  w = trigger_duration_warnings(c, 25.0f, 0.02f);
  ASSERT_FALSE(w.empty());
  // Checked as the last entry, since other warnings may stand ahead of it in the list.
  EXPECT_EQ(w.back().rfind("Negative duration entered", 0), 0u);
  c.off_phase = 0.6f;
  EXPECT_EQ(trigger_duration_warnings(c, 25.0f, 0.02f).back().rfind("0.0 duration entered", 0), 0u);
  // The phases are still equal here; without the per-frame trigger type they are not reported.
  c.pwm_type = 0;
  EXPECT_TRUE(trigger_duration_warnings(c, 25.0f, 0.02f).empty());
}

// The number of empty polls tolerated depends on the speed, so both speeds run through the same
// steps: one poll short of the limit, the poll that reaches it, then a pulse.
TEST_F(CameraRecords, SyncPulseIsMissedAfterFivePollsAtOneFpsAndTenAtTwentyFive) {
  for (const auto& [fps, polls] : {std::pair{1.0f, 5}, std::pair{25.0f, 10}}) {
    SyncWatch w;
    for (int i = 1; i < polls; ++i) EXPECT_STREQ(w.poll(0, fps), "Sync Pulse") << fps << " " << i;
    // 0x10000 has its low 16 bits at zero and so counts as one more poll without a pulse, the one
    // that reaches the limit.
    EXPECT_STREQ(w.poll(0x10000, fps), "No Sync Pulse") << fps;  // only the low 16 bits count
    // A single pulse brings the good state back at once.
    EXPECT_STREQ(w.poll(1, fps), "Sync Pulse");
  }
  Cameradata c{};
  set_camera_f32(c, camword::kMaxHz, 30.0f);
  clear_sync_statistics(c);
  EXPECT_EQ(camera_f32(c, camword::kMaxHz), 0.0f);
  // Clearing does not zero both ends: the minimum starts at a very high figure and the maximum at
  // 0.
  EXPECT_EQ(camera_f32(c, camword::kMinHz), 1000000.0f);
}

TEST_F(CameraRecords, FormatsByMediumAndTypeInTheChosenUnit) {
  // Eight names, as the closing "LAST" entry is not counted.
  EXPECT_EQ(camera_type_names(1).size(), 8u);
  EXPECT_EQ(camera_type_names(3).back(), "2/3\" Chip");
  EXPECT_TRUE(camera_type_names(4).empty());
  select_camera_medium(0);
  select_camera_type(1);
  ASSERT_GE(format_page().format_names.size(), 4u);
  // The custom row takes index 0, so "2.40" is the fourth row of this type and has index 3.
  EXPECT_EQ(format_page().format_names[3], "2.40");
  select_camera_format(3);
  const auto& v = format_page().values;
  // The row is in inches and the page in millimetres: 0.981 x 25.4 = 24.917 and 0.945 x 25.4 =
  // 24.003.
  EXPECT_NEAR(v[0], 24.917f, 5e-4f);
  EXPECT_NEAR(v[1], 18.669f, 5e-4f);
  EXPECT_NEAR(v[2], 24.003f, 5e-4f);
  EXPECT_NEAR(v[3], 10.008f, 5e-4f);
  EXPECT_EQ(v[4], 0.0f);
  EXPECT_FALSE(format_page().editable);
  EXPECT_TRUE(log_.has("Format 3  units 1 user units 0\n"));
  select_format_units(1);
  // Back to the figure in the table, with the chosen format unchanged by the switch of unit.
  EXPECT_NEAR(format_page().values[2], 0.945f, 1e-5f);
  EXPECT_EQ(format_page().format, 3);

  // The last type of "Standard Def": its first row is the custom format, whatever its name.
  select_camera_medium(3);
  select_camera_type(2);
  EXPECT_EQ(format_page().format_names.front(), "2/3\" 10% Safe");
  // A stored index no row matches shows the end row.
  select_camera_format(9);
  // This type has two rows, so index 9 runs past them; medium 4 identifies the end row, whose
  // dimensions are zero.
  EXPECT_EQ(format_page().shown.medium, 4);
  EXPECT_EQ(format_page().values[0], 0.0f);
}

TEST_F(CameraRecords, TheCustomFormatIsKeptInMillimetresApartFromTheAperture) {
  select_camera_medium(1);
  select_camera_type(3);
  select_format_units(1);
  select_camera_format(0);
  EXPECT_TRUE(format_page().editable);
  // Each change is stored in the working record and selects the custom format again, so the
  // following change starts from values read back from there.
  on_format_dimension_change(0, 1.0f);   // inches
  on_format_dimension_change(1, 0.5f);
  on_format_dimension_change(2, 0.8f);
  on_format_dimension_change(3, 0.4f);
  EXPECT_NEAR(custom_dimensions(cameradata_work())[0], 25.4f, 1e-4f);
  EXPECT_NEAR(format_page().values[0], 1.0f, 1e-6f);
  // The table index of the first row for medium 1, type 3, not a position within the type.
  EXPECT_EQ(camera_i32(cameradata_work(), camword::kCustomRow), 25);

  // Apply writes the aperture in metres; the custom full sensor stays.
  std::vector<float> angles;
  // Captures a local vector by reference to count the calls; one Apply is expected to pass the
  // shutter angle on exactly once.
  camera_setup_env().set_exposure_shutter_angle = [&](float a) { angles.push_back(a); };
  (void)apply_camera_format(true);
  const Cameradata& record = storage::settings_state().config.camera;
  // 0.8 in x 0.0254 = 0.02032 m and 0.4 in x 0.0254 = 0.01016 m.
  EXPECT_NEAR(camera_f32(record, camword::kApertureWidthM), 0.02032f, 1e-6f);
  EXPECT_NEAR(camera_f32(record, camword::kApertureHeightM), 0.01016f, 1e-6f);
  // The aperture now occupies the first two format words, yet the sensor still reads 1 in and 0.5
  // in, as 25.4 and 12.7 mm, from its own words.
  EXPECT_NEAR(custom_dimensions(record)[0], 25.4f, 1e-4f);
  EXPECT_NEAR(custom_dimensions(record)[1], 12.7f, 1e-4f);
  EXPECT_EQ(angles.size(), 1u);
  // A fresh page loaded from the applied record stands for reopening the page; the unit comes from
  // the record too, so the width reads 1 inch again.
  reset_format_page();
  cameradata_work() = record;
  load_format_page();
  EXPECT_NEAR(format_page().values[0], 1.0f, 1e-5f);
}

TEST_F(CameraRecords, AnApertureInMetresIsNeverShownAsASensorInMillimetres) {
  struct Case {
    float word144, word148, full_w, full_h;  // the first two format words; the sensor's own
    float shown_w, shown_h;
  };
  // The first two cases leave the sensor's own words at zero and so use the format words: below 1
  // they are scaled by 1000, otherwise taken as they are. In the third the sensor's own words win
  // and the aperture is ignored.
  for (const Case& c : {Case{0.02489f, 0.0187f, 0, 0, 24.89f, 18.7f},  // an applied aperture, in metres
                        Case{24.0f, 13.5f, 0, 0, 24.0f, 13.5f},        // an older record's sensor, in mm
                        Case{0.02489f, 0.0187f, 27.98f, 18.15f, 27.98f, 18.15f}}) {
    SCOPED_TRACE(c.word144);
    Cameradata r{};
    set_camera_f32(r, camword::kApertureWidthM, c.word144);
    set_camera_f32(r, camword::kApertureHeightM, c.word148);
    set_camera_f32(r, camword::kCustomFullWidth, c.full_w);
    set_camera_f32(r, camword::kCustomFullHeight, c.full_h);
    EXPECT_NEAR(custom_dimensions(r)[0], c.shown_w, 1e-3f);
    EXPECT_NEAR(custom_dimensions(r)[1], c.shown_h, 1e-3f);
  }
}

TEST_F(CameraRecords, ApplyPutsTheApertureInMetresIntoTheRecordAndTheJob) {
  select_camera_medium(0);
  select_camera_type(1);
  select_format_units(1);
  select_camera_format(3);  // "Super 35mm" "2.40": 0.945 x 0.394 in
  EXPECT_NEAR(format_page().values[2], 0.945f, 1e-6f);
  (void)apply_camera_format(true);
  const Cameradata& record = storage::settings_state().config.camera;
  // 0.945 in x 0.0254 = 0.0240 m and 0.394 in x 0.0254 = 0.0100 m; record and job must agree.
  EXPECT_NEAR(camera_f32(record, camword::kApertureWidthM), 0.0240f, 1e-5f);
  EXPECT_NEAR(camera_f32(record, camword::kApertureHeightM), 0.0100f, 1e-5f);
  EXPECT_NEAR(job_aperture().width_m, 0.0240f, 1e-5f);
  EXPECT_NEAR(job_aperture().height_m, 0.0100f, 1e-5f);
  EXPECT_TRUE(job_aperture().inches);

  // A safe area's aperture is its share of the full sensor.
  select_format_units(0);
  select_camera_medium(1);
  select_camera_type(3);
  select_camera_format(2);  // Phantom HD Gold 1920x1080: 90 % of 24 x 13.5 mm
  (void)apply_camera_format(true);
  // The row's aperture width of -10 means 100 - 10 = 90 percent: 24 x 0.9 = 21.6 mm and 13.5 x 0.9
  // = 12.15 mm.
  EXPECT_NEAR(job_aperture().width_m, 0.0216f, 1e-6f);
  EXPECT_NEAR(job_aperture().height_m, 0.01215f, 1e-6f);

  // Refused during a run.
  widgets::widget_state().run_active = 1;
  // The custom format has no aperture set here, so an Apply that went through would bring the
  // job's width to 0 instead of leaving 0.0216.
  select_camera_format(0);
  (void)apply_camera_format(true);
  EXPECT_EQ(shown_.lines.back(), "E:Illegal run state for downloading camera axis setups");
  EXPECT_NEAR(job_aperture().width_m, 0.0216f, 1e-6f);
}

// The refusal comes before the record is copied or the configuration written, so this test stores
// nothing.
TEST_F(CameraRecords, SaveNeedsThePrivilege) {
  setup_page_state().privileged_user = 0;
  EXPECT_FALSE(save_camera_format());
  EXPECT_EQ(shown_.lines.back(), "E: Only Privileged Users can Save data \n");
  // The fixture does not reset this state, so the test has to, or later tests would run without
  // the privilege.
  setup_page_state() = SetupPageState{};
}

// A real pseudo-terminal standing in for serial port 3.
class TriggerPort : public CameraRecords {
 protected:
  // The base fixture is set up first. The terminal's other end can be opened by path only after
  // grantpt and unlockpt, and O_NOCTTY keeps it from becoming the process's controlling terminal.
  void SetUp() override {
    CameraRecords::SetUp();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    // ptsname returns a buffer that a later call may overwrite, so the path is copied into a
    // string.
    slave_ = ::ptsname(master_);
    ::setenv("TAVIX_SERIAL_PORTS", ("3=" + slave_ + ",5=/nonexistent/tty5").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TAVIX_SERIAL_PORTS");
    // The base teardown closes the port opened on the page, so it runs before the master side
    // goes; the check covers a terminal that never opened.
    CameraRecords::TearDown();
    if (master_ >= 0) ::close(master_);
  }
  int master_ = -1;
  std::string slave_;
};

TEST_F(TriggerPort, ListedFoundAndConfiguredMissingPorts) {
  // Port 3 maps to the pseudo-terminal and port 5 to a path that does not exist. The test asks
  // about these two alone, not about the whole list.
  const std::vector<int> found = find_serial_ports();
  EXPECT_NE(std::find(found.begin(), found.end(), 3), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), 5), found.end());
  // The stereo unit's scan is the same one, its list ended by -1.
  std::array<std::int32_t, 20> ports{};
  // Filled with 99 so that an entry the scan failed to set would stand out from the expected -1.
  ports.fill(99);
  const std::int16_t n = find_drusket_ports(static_cast<int>(ports.size()), ports.data());
  ASSERT_EQ(n, static_cast<std::int16_t>(found.size()));
  EXPECT_TRUE(std::equal(found.begin(), found.end(), ports.begin()));
  EXPECT_TRUE(std::all_of(ports.begin() + n, ports.end(), [](std::int32_t p) { return p == -1; }));
  // Only the ports asked for are scanned.
  std::array<std::int32_t, 4> four{};
  // Asks for 3 ports with room for 4: the untouched 0 in the last entry shows that nothing is
  // written past the count.
  const std::int16_t below = find_drusket_ports(3, four.data());
  EXPECT_TRUE(std::all_of(four.begin(), four.begin() + below, [](std::int32_t p) { return p >= 0 && p < 3; }));
  EXPECT_TRUE(std::all_of(four.begin() + below, four.begin() + 3, [](std::int32_t p) { return p == -1; }));
  EXPECT_EQ(four[3], 0);

  struct Case {
    std::vector<int> found;
    int configured;
    bool held;
    std::vector<std::string> names;
    int selected;
  };
  // Names are the port number plus one, so port 3 reads Com4. A configured port that was found
  // selects nothing. One that is missing is still listed, in number order, and selected by its
  // list index. A held port counts as connected although the scan did not find it.
  const std::vector<Case> cases{
      {{3}, -1, false, {"Not Connected", "Com4"}, -1},
      {{3}, 3, false, {"Not Connected", "Com4"}, -1},
      {{3}, 5, false, {"Not Connected", "Com4", "Com6 - Not Available"}, 2},
      {{3, 7}, 5, false, {"Not Connected", "Com4", "Com6 - Not avail", "Com8"}, 2},
      {{3}, 1, true, {"Not Connected", "Com2 - Connected", "Com4"}, 1},
  };
  for (const Case& c : cases) {
    const TriggerPortList list = trigger_port_list(c.found, c.configured, c.held);
    EXPECT_EQ(list.names, c.names) << c.configured;
    EXPECT_EQ(list.selected, c.selected) << c.configured;
  }
}

TEST_F(TriggerPort, ChosenPortOpensExclusivelyAt56000AndNotConnectedClosesIt) {
  // Gives three entries: "Not Connected", port 3 and the missing port 5, chosen below as 0, 1 and
  // 2.
  const TriggerPortList list = trigger_port_list({3}, 5, false);
  ASSERT_EQ(open_trigger_port(list, 1), 0);
  const devices::SerialPort& port = page_trigger_port();
  ASSERT_TRUE(port.is_open());
  EXPECT_TRUE(devices::is_exclusive(port.fd()));
  EXPECT_EQ(devices::serial_line_baud(port.fd()), 56000);
  EXPECT_EQ(devices::serial_line_framing(port.fd()), "8N1");
  EXPECT_EQ(camera_i32(cameradata_work(), camword::kTriggerPort), 3);
  EXPECT_EQ(camera_i32(cameradata_work(), camword::kTriggerHandle), -1);
  EXPECT_TRUE(log_.has("Opened Serial port Com4 OK"));

  // The configured port that went away: refused with its own message.
  EXPECT_EQ(open_trigger_port(list, 2), -1);
  EXPECT_EQ(shown_.lines.back(), "E:The port you selected /nonexistent/tty5 is no longer available\n");
  EXPECT_TRUE(log_.has("Failed to open the selected port /nonexistent/tty5, pulldown 1 port 5"));

  // Apply hands it to the take devices, which fire the camera through it.
  ASSERT_EQ(open_trigger_port(list, 1), 0);
  Cameradata& record = storage::settings_state().config.camera;
  // The port is handed over before the working copy goes into the record, so the record takes what
  // the handover left in the words.
  hand_trigger_port_to_record();
  record = cameradata_work();
  EXPECT_FALSE(page_trigger_port().is_open());
  EXPECT_TRUE(link::extcam_port_open());
  EXPECT_EQ(link::take_devices().extcam_port_number, 3);
  // A still-camera take pulses the port's lines with 'C' inside the pulse.
  std::vector<std::pair<bool, bool>> lines;
  // Records the state of both control lines at each change, so the order can be checked and not
  // just the final state.
  devices::set_control_line_sink([&](int, bool rts, bool dtr) { lines.emplace_back(rts, dtr); });
  // The pulse's waiting time is replaced by nothing, so the take runs without delay.
  link::take_devices().sleep_ms = [](int) {};
  EXPECT_TRUE(link::extcam_take());
  // The sink refers to the local vector and must be removed before that goes out of scope.
  devices::set_control_line_sink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
  char fired = 0;
  // Bytes written to the port come out at the master side; the read waits for one, and it must be
  // the 'C'.
  EXPECT_EQ(::read(master_, &fired, 1), 1);
  EXPECT_EQ(fired, 'C');

  // "Not Connected": port and handle cleared in both records, the port closed.
  ASSERT_EQ(open_trigger_port(list, 0), 0);
  // The port had already passed to the take devices, so choosing "Not Connected" has to reach it
  // there as well.
  EXPECT_FALSE(link::extcam_port_open());
  for (const Cameradata* c : {&cameradata_work(), &record}) {
    EXPECT_EQ(camera_i32(*c, camword::kTriggerPort), -1);
    EXPECT_EQ(camera_i32(*c, camword::kTriggerHandle), -1);
  }

  // Exit closes a port opened on the page and not applied.
  ASSERT_EQ(open_trigger_port(list, 1), 0);
  // This time the port was not handed over, so it still belongs to the page and closing it is the
  // page's job.
  close_unapplied_trigger_port();
  EXPECT_FALSE(page_trigger_port().is_open());
}

}  // namespace
}  // namespace tavix::setup
