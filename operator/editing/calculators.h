#pragma once
// The crew's calculators: exposure compensation (camera speed, stop or
// shutter that keep the exposure when speed, filters or shutter change),
// a stop and a fraction of a stop as one decimal stop, lengths and speeds
// between units, and frame differences between timecodes. The arithmetic
// here works on plain values and is tested without a screen; the windows
// (calculator_windows.h) bind their fields to these values.
//
// Window thread only.

#include <array>
#include <optional>
#include <string>

namespace tavix::editing {

// ---- Exposure compensation

inline constexpr int kNdChoices = 5, kFilterChoices = 4, kPolarChoices = 3;

struct ExposureValues {
  float base_fps = 24.0f;
  float base_stop = 8.0f;
  float base_shutter = 172.0f;  // degrees
  int nd = 0;                   // "No NDs", "ND 3", "ND 6", "ND 9", "ND 12": one stop each
  int filters = 0;              // thirds of a stop
  int polars = 0;               // stops
  float other_stops = 0;        // gain - / lose +
  float shoot_fps = 24.0f;
  float shoot_stop = 8.0f;
  float shoot_shutter = 172.0f;
  float exposure_secs = 0;
};

enum ExposureMode : int { kSolveSpeed = 0, kSolveStop = 1, kSolveShutter = 2 };

// What a calculation says: the refusal (the values are left as they were)
// or a warning beside a result that was kept.
struct ExposureOutcome {
  bool solved = false;
  std::string error;    // an error box
  std::string warning;  // a result kept with a warning
};

// Solves the shooting speed, stop or shutter so the exposure stays, then
// the exposure time.
ExposureOutcome calc_exposure(ExposureValues& v, int mode);
// The exposure time of the shooting speed and shutter (seconds).
void update_exposure_time(ExposureValues& v);

// ---- Stops

inline constexpr int kStops = 14, kStopFractions = 12;
const std::array<const char*, kStops>& stop_names();
const std::array<float, kStops>& stop_values();
const std::array<const char*, kStopFractions>& fraction_names();
const std::array<float, kStopFractions>& fraction_values();

// The stop named on the lens and the fraction of the way to the next one
// ("1/2", "1/3", "3/4", "4/10" ...); nullopt when the stop lies outside
// the lens's scale.
struct LensStopReport {
  std::string stop;
  std::string fraction;
};
std::optional<LensStopReport> lens_stop_report(float stop);
// A stop and a fraction up to the next as a decimal stop; the last stop takes no fraction.
float decimal_stop(int stop_index, int fraction_index);

// ---- Units

inline constexpr int kUnits = 16;
const std::array<const char*, kUnits>& unit_names();
const std::array<double, kUnits>& unit_factors();  // metres, or metres per second
double convert_units(double value, int from, int to);

// ---- Timecode

struct TimecodeValues {
  int input = 0;       // frames
  int output = 0;
  int difference = 0;
  float input_rate = 0;
  float output_rate = 0;
};
void calc_offset_timecode(TimecodeValues& v);
void calc_frame_difference(TimecodeValues& v);
// A new timecode base: the input count rescaled to it, both rates set, the output recomputed.
void rescale_timecodes(TimecodeValues& v, float rate);

}  // namespace tavix::editing
