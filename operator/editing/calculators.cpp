#include "operator/editing/calculators.h"

#include <cmath>
#include <cstdio>

namespace tavix::editing {

namespace {

constexpr float kFastestStop = 1.9f;
constexpr float kShutterMin = 11.25f, kShutterMax = 350.0f;
constexpr float kNearStop = 0.05f;

std::string format(const char* fmt, double value) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

bool shutter_out_of_range(float s) { return s > kShutterMax || s < kShutterMin; }
std::string shutter_message(float s) { return format("Shooting shutter %3.2f is out of range 11.2 - 350", s); }
std::string stop_message(float s) { return format("Shooting stop %3.2f is faster than max allowed 1.9", s); }

bool near(float a, float b) { return kNearStop > std::fabs(a - b); }

}  // namespace

ExposureOutcome calc_exposure(ExposureValues& v, int mode) {
  ExposureOutcome out;
  const float c = static_cast<float>(v.nd) + static_cast<float>(v.filters) / 3.0f + static_cast<float>(v.polars) +
                  v.other_stops;
  float k = 1.0f / std::pow(2.0f, c);
  if (mode == kSolveSpeed) {
    if (v.base_fps == 0) {
      out.error = "Base Shooting speed cannot be 0";
    } else if (v.shoot_stop < kFastestStop) {
      out.error = stop_message(v.shoot_stop);
    } else if (shutter_out_of_range(v.shoot_shutter)) {
      out.error = shutter_message(v.shoot_shutter);
    } else {
      const float stops = v.shoot_stop / v.base_stop;
      k = k * (v.shoot_shutter / v.base_shutter) / (stops * stops);
      v.shoot_fps = v.base_fps * k;
      out.solved = true;
    }
  } else if (mode == kSolveStop) {
    if (v.base_fps == 0) {
      out.error = "Base speed cannot be 0";
    } else if (v.shoot_fps == 0) {
      out.error = "Shooting speed cannot be 0";
    } else if (shutter_out_of_range(v.shoot_shutter)) {
      out.error = shutter_message(v.shoot_shutter);
    } else {
      k = k * (v.shoot_shutter / v.base_shutter) * (v.base_fps / v.shoot_fps);
      v.shoot_stop = std::sqrt(k) * v.base_stop;
      out.solved = true;
    }
  } else if (mode == kSolveShutter) {
    if (v.base_fps == 0) {
      out.error = "Base Shooting speed cannot be 0";
    } else if (v.shoot_fps == 0) {
      out.error = "Shooting speed cannot be 0";
    } else if (v.shoot_stop < kFastestStop) {
      out.error = stop_message(v.shoot_stop);
    } else {
      const float stops = v.shoot_stop / v.base_stop;
      k = k * (v.base_fps / v.shoot_fps) / (stops * stops);
      v.shoot_shutter = v.base_shutter / k;
      if (v.shoot_shutter > kShutterMax) out.warning = "Cannot conpensate this on the shutter only";
      out.solved = true;
    }
  }
  if (out.solved) update_exposure_time(v);
  return out;
}

void update_exposure_time(ExposureValues& v) {
  // A speed of 0 has no exposure time: the field keeps what it showed.
  if (v.shoot_fps != 0) v.exposure_secs = v.shoot_shutter / 360.0f / v.shoot_fps;
}

const std::array<const char*, kStops>& stop_names() {
  static constexpr std::array<const char*, kStops> n{"1",  "1.4", "2.0", "2.8", "4.0", "5.6", "8",
                                                     "11", "16",  "22",  "32",  "45",  "64",  "90"};
  return n;
}
const std::array<float, kStops>& stop_values() {
  static constexpr std::array<float, kStops> v{1.0f, 1.414f, 2.0f, 2.828f, 4.0f,
                                               5.656f, 8.0f,                   11.314f, 16.0f, 22.627f,
                                               32.0f,  45.255f,                64.0f,  90.51f};
  return v;
}
const std::array<const char*, kStopFractions>& fraction_names() {
  static constexpr std::array<const char*, kStopFractions> n{"1/10", "2/10", "1/4", "1/3", "4/10", "1/2",
                                                             "6/10", "2/3",  "7/10", "3/4", "8/10", "9/10"};
  return n;
}
const std::array<float, kStopFractions>& fraction_values() {
  static constexpr std::array<float, kStopFractions> v{0.1f, 0.2f,   0.25f, 0.333f, 0.4f,  0.5f,
                                                       0.6f, 0.666f, 0.7f,  0.75f,  0.8f,  0.9f};
  return v;
}

std::optional<LensStopReport> lens_stop_report(float stop) {
  const auto& s = stop_values();
  int i = 0;
  while (i < kStops && !(s[static_cast<std::size_t>(i)] > stop)) ++i;
  if (i == 0 || i == kStops) return std::nullopt;
  i -= 1;
  const std::size_t at = static_cast<std::size_t>(i);
  const float f = (stop - s[at]) / (s[at + 1] - s[at]);
  LensStopReport r;
  r.stop = stop_names()[at];
  char text[16];
  if (near(f, 0.5f)) {
    r.fraction = "1/2";
    return r;
  }
  for (int n = 1; n <= 2; ++n) {
    if (near(f, static_cast<float>(n) * 0.33333334f)) {
      std::snprintf(text, sizeof text, "%d/3", n);
      r.fraction = text;
      return r;
    }
  }
  for (int n = 1; n <= 3; ++n) {
    if (near(f, static_cast<float>(n) * 0.25f)) {
      std::snprintf(text, sizeof text, "%d/4", n);
      r.fraction = text;
      return r;
    }
  }
  std::snprintf(text, sizeof text, "%d/10", static_cast<int>(f * 10.0f + 0.5f));
  r.fraction = text;
  return r;
}

float decimal_stop(int stop_index, int fraction_index) {
  if (stop_index < 0 || stop_index >= kStops) return 0;
  const auto& s = stop_values();
  const std::size_t at = static_cast<std::size_t>(stop_index);
  if (stop_index >= kStops - 1 || fraction_index < 0 || fraction_index >= kStopFractions) return s[at];
  return s[at] + (s[at + 1] - s[at]) * fraction_values()[static_cast<std::size_t>(fraction_index)];
}

const std::array<const char*, kUnits>& unit_names() {
  static constexpr std::array<const char*, kUnits> n{
      " Kilometres",          " Metres",     " Centimetres",     " Millimetres",     " Miles",          " Yards ",
      " Feet ",               " Inches ",    " Kilometres per hour", " Metres / s", " Centimetres / s",
      " Millimetres / s",     " Miles per hour", " Yards / s",   " Feet / s",        " Inches / s "};
  return n;
}
const std::array<double, kUnits>& unit_factors() {
  // A yard is 0.9144 m exactly (0.914 would be 0.04 % short).
  static constexpr std::array<double, kUnits> f{1000,   1,      0.01,   0.001,  1609.344, 0.9144,
                                                0.3048, 0.0254, 0.27777777777777778, 1, 0.01, 0.001,
                                                0.44704, 0.9144, 0.3048, 0.0254};
  return f;
}
double convert_units(double value, int from, int to) {
  if (from < 0 || from >= kUnits || to < 0 || to >= kUnits) return 0;
  return value * unit_factors()[static_cast<std::size_t>(from)] / unit_factors()[static_cast<std::size_t>(to)];
}

void calc_offset_timecode(TimecodeValues& v) { v.output = v.input + v.difference; }
void calc_frame_difference(TimecodeValues& v) { v.difference = v.output - v.input; }
void rescale_timecodes(TimecodeValues& v, float rate) {
  if (rate > 0 && v.input_rate > 0) v.input = static_cast<int>(static_cast<float>(v.input) * rate / v.input_rate);
  v.input_rate = rate;
  v.output_rate = rate;
  calc_offset_timecode(v);
}

}  // namespace tavix::editing
