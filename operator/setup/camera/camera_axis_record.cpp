/*
 * Builds the controller's axis record from the camera-as-an-axis record and sends the camera axis.
 * The download path works on the camera record inside the live configuration: it optionally
 * overwrites it with the page's working copy, repairs the encoder lines, then passes it to the
 * link layer. The conversion path lays the camera's values over whatever axis record it is given.
 * The working copy sits in one static object, so it outlives the windows that edit it.
 */
#include "operator/setup/camera/camera_axis_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/lens_records.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

CameraPageState g_pages;

// The camera record's coefficient block (Signal Gain onwards) is the axis
// record's, word for word.
constexpr std::size_t kCameraCoeffOffset = offsetof(Camaxdat, signal_gain);
// The coefficients are copied as raw bytes, so these checks stop the build if a field is added or
// moved inside the block, instead of letting gains land in the wrong words.
static_assert(offsetof(Camaxdat, words_256) - kCameraCoeffOffset >= Axisdata::kCoeffCount * sizeof(float));
static_assert(offsetof(Camaxdat, slate_speed) - kCameraCoeffOffset == Axisdata::kCoeffCount * sizeof(float));

constexpr std::int32_t kTypeShutter = 8;
constexpr std::int32_t kMotorNormal = 1;

}  // namespace

CameraPageState& camera_page_state() { return g_pages; }
Camaxdat& camaxdat_work() { return g_pages.camaxdat_work; }

int camera_axis_number() {
  // Axis numbers start at 0, so the count of soft axes is also the number of the next one: with 6
  // soft axes the camera is axis 6.
  const storage::MainSettings& m = storage::main_settings();
  return m.CamInternal ? m.SoftAxes : -1;
}

void make_axis_record(Camaxdat c, Axisdata& a, int axis_number) {
  a.axis_number = axis_number;
  a.type = kTypeShutter;
  // The board counts lines x 64 edges a frame, in millionths.
  const float scale = 1000000.0f / (c.encoder_lines * 64.0f);
  // With 1000 encoder lines this is 1000000 / 64000 = 15.625. The lines must be above zero on
  // entry, as nothing here checks the divisor.
  a.display_scale = scale;
  a.internal_scale = scale;
  a.direction = c.direction;
  a.board = c.board;
  a.port = c.port;
  a.max_velocity = c.max_fps;
  a.max_acceleration = c.max_acceleration;
  a.hhb_acceleration = c.max_acceleration;
  a.max_jerk = 0.0f;
  a.hhb_jerk = 0.0f;
  a.zero_at = 0.0f;
  a.max_limit = blank_float();  // a camera turns without end
  a.hhb_velocity = 24.0f;
  a.mimic_controller = c.mimic_controller;
  a.mimic_scaling = c.mimic_scaling;
  a.goto_acceleration = a.postroll_factor = a.preroll_factor = a.goto_velocity = a.run_factor = 1.0f;
  a.zero_offset = c.zero_offset;
  a.zero_velocity = 1.0f;
  a.zero_time = 20.0f;
  a.zero_style = 0;
  a.units = 0;
  a.word_244 = 0;
  a.mimic_window = 0;
  a.mimic_type = 0;
  a.brake = 0;
  // The destination's size sets the byte count, and the asserts above guarantee that the camera
  // record holds that much from Signal Gain onwards.
  std::memcpy(a.coeffdata.data(), reinterpret_cast<const unsigned char*>(&c) + kCameraCoeffOffset,
              sizeof a.coeffdata);
  a.mimic_deadband = 0.0f;
  a.gripstick_velocity = a.gripstick_acceleration = a.gripstick_gain = 0.0f;
  a.gripstick_fluid_friction = a.gripstick_moving_friction = a.gripstick_static_friction = 0.0f;
  a.motor_size = kMotorNormal;
  a.lookup_control_axis = -1;
  a.amplifier_current = 8.0f;
  a.limit_stop = 1;
  a.tick_step_limit = 0.0f;
  a.temp_limit = c.temp_limit;
  a.current_limit = c.current_limit;
  a.trip_limit = c.trip_limit;
  a.pwm_type = c.pwm_type;
  a.motor_type = c.motor_type;
  a.step_pulse = c.step_pulse;
  a.homing_current = 100;
  a.ramp_520 = c.forward_offset;
  a.ramp_524 = c.back_offset;
  a.lines_per_frame = c.encoder_lines;
  a.camera_ramp[0] = static_cast<float>(c.min_ramp_frames);
  a.camera_ramp[1] = c.vshutter_angle;
  a.encoder_scale = 0.0f;
  a.control_mode = 0;
  a.control_index = 0;
  a.travel = 0.0f;
  // Unlike its neighbours this word is read from `a`, so the caller must pass an initialised
  // record. A held value of 5 becomes 2.
  a.pipe = std::clamp(a.pipe, 0, 2);
  a.backlash_offset = 0.0f;
  a.transport = 0.0f;
  a.hidden = 0;
  a.words_580.fill(0);
}

bool make_camera_axis_record(const Camaxdat& camera, Axisdata& axis) {
  // SoftAxes is read directly, so the record is also built when the camera is not internal.
  const int n = storage::main_settings().SoftAxes;
  // Start from what the engine holds of the axis, in the operator's form.
  if (n >= 0 && n < link::kAxisTableSize) (void)link::tio_download_axis(n, &axis);
  make_axis_record(camera, axis, n);
  return true;
}

std::int16_t download_camera_axis(bool copy) {
  // Tested before the configuration is touched, so a refusal during a run changes nothing. The 0
  // returned is the same as for success.
  if (widgets::widget_state().run_active != 0) {
    shell::error_box("Illegal run state for downloading camera axis setups");
    return 0;
  }
  // A reference, not a copy: the lines below change the configuration held in memory, even when
  // there is no camera axis to send to.
  Camaxdat& record = storage::settings_state().config.camera_axis;
  if (copy) record = g_pages.camaxdat_work;
  // Written as a negated comparison so that a NaN is caught along with zero and negative values.
  if (!(record.encoder_lines > 0.0f)) {
    shell::warning_box(" Illegal number of encoder lines %4.3f on the camera, changed to 1000\n",
                       static_cast<double>(record.encoder_lines));
    record.encoder_lines = 1000.0f;
  }
  const int axis = camera_axis_number();
  if (axis < 0) return 0;
  const std::int16_t status = link::tio_set_camera_axis(&record, axis, 1);
  // A refused download is never shown as done.
  if (status != 0) shell::error_box("Camera axis setup was not downloaded, controller status %d\n", status);
  return status;
}

// At position 5.25 the nearest frame is 5 and the offset grows by 0.25; at -0.25 it is 0 and the
// offset drops by 0.25. An exact half rounds up, so 5.5 gives -0.5.
float zero_offset_trimmed(float offset, float position_frames) {
  // The nearest whole frame, also below zero (where truncating would take a
  // whole frame more than the fraction).
  const float whole = std::floor(position_frames + 0.5f);
  return offset + (position_frames - whole);
}

}  // namespace tavix::setup
