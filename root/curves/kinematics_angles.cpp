// Whole-turn unwrapping: a rotary axis keeps counting past +-pi, so an angle
// computed in -pi..pi is moved by whole turns next to the previous value.

#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics.h"

namespace tavix::root {

namespace {

constexpr float kTurn = 6.2831855f;
constexpr int kMaxShifts = 50;

// Shifts `value` toward `previous`; false when still outside the window after
// the last allowed shift.
bool unwrap(float& value, float previous, float window) {
  for (int i = 0; i < kMaxShifts && std::fabs(previous - value) > window; ++i) {
    value += value < previous ? kTurn : -kTurn;
  }
  return !(std::fabs(previous - value) > window);
}

}  // namespace

float largeangle(float value, float previous) {
  if (is_blank_value(previous)) return value;
  const float in = value;
  if (!unwrap(value, previous, 4.71238898038469f)) {
    curve_log("Large angle loop error - INput %4.3f, last was %4.3f\n", in, previous);
  }
  return value;
}

float largishangle(float value, float previous) {
  if (is_blank_value(previous)) return value;
  if (!unwrap(value, previous, 3.14159265358979f)) {
    curve_log("Largish angle loop error - last was %4.3f\n", previous);
  }
  return value;
}

float largestangle(float value, float previous) {
  if (is_blank_value(previous)) {
    curve_log("LargEST angle BLANK, INPUT %4.3f\n", value * 57.29577951308232f);
    return value;
  }
  if (!unwrap(value, previous, 4.71238898038469f)) {
    curve_log("LargEST angle loop error - last was %4.3f\n", previous);
  }
  return value;
}

}  // namespace tavix::root
