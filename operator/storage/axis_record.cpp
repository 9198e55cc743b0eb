#include "operator/storage/axis_record.h"

#include <algorithm>

namespace tavix::storage {

namespace {

// Run, go-to and roll factors are fractions of the axis's limits.
bool outside_fraction(float v, float low) { return !(v > low && v <= 1.0f); }

}  // namespace

void sanitize_axis_record(Axisdata& r) {
  // An amplifier block from a board that never had one: its defaults.
  if (r.pwm_type < 0 || r.pwm_type > 2 || (r.trip_limit != 0 && (r.trip_limit < 250 || r.trip_limit > 50000))) {
    r.pwm_type = 0;
    r.trip_limit = 250;
    r.current_limit = 200.0f;
    r.temp_limit = 150.0f;
  }
  if (r.pipe < 0 || r.pipe > 2) r.pipe = 0;
  r.type = std::clamp(r.type, 0, 13);
  // Written so that a NaN also ends inside the range.
  if (!(r.amplifier_current >= 0.0f)) r.amplifier_current = 0.0f;
  if (r.amplifier_current > 99999.0f) r.amplifier_current = 99999.0f;
  if ((r.temp_limit != 0.0f && r.temp_limit < 100.0f) || r.temp_limit > 255.0f) r.temp_limit = 200.0f;
  if ((r.temp_limit != 0.0f && r.current_limit < 0.0f) || r.current_limit > 255.0f) r.current_limit = 200.0f;
  if (!(r.display_scale > 0.0f)) r.display_scale = 15.625f;
  if (!(r.internal_scale > 0.0f)) r.internal_scale = 15.625f;
  if (!(r.max_velocity > 0.05f)) r.max_velocity = 10.0f;
  if (!(r.max_acceleration > 0.05f)) r.max_acceleration = 10.0f;
  if (outside_fraction(r.run_factor, 0.05f)) r.run_factor = 0.5f;
  if (outside_fraction(r.goto_velocity, 0.001f)) r.goto_velocity = 0.3f;
  if (outside_fraction(r.goto_acceleration, 0.001f)) r.goto_acceleration = 0.3f;
  if (outside_fraction(r.preroll_factor, 0.05f)) r.preroll_factor = 0.5f;
  if (outside_fraction(r.postroll_factor, 0.05f)) r.postroll_factor = 0.5f;
  if (!(r.backlash_offset >= 0.0f && r.backlash_offset <= 100.0f)) {
    r.backlash_offset = static_cast<float>(r.axis_number) / 10.0f;
  }
  if (r.motor_type < 0 || r.motor_type > 12) {
    r.motor_type = 0;
    r.step_pulse = 5;
    r.homing_current = 10;
  }
  r.motor_type = std::clamp(r.motor_type, 0, 12);
  r.step_pulse = std::clamp(r.step_pulse, 1, 10);
  r.homing_current = std::clamp(r.homing_current, 1, 100);
  // Coefficients 3..22 and the controller's own words.
  std::fill(r.coeffdata.begin() + 3, r.coeffdata.end(), 0.0f);
  r.words_580.fill(0);
  r.scratch_476.fill(0.0f);
}

}  // namespace tavix::storage
