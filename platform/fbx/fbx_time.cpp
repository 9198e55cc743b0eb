/*
 * Converts between ticks, seconds and frame numbers, and looks up the rate and name of a time
 * mode. Frames go to ticks by way of seconds with rounding, and ticks_to_frame allows for that
 * rounding on the way back. Results that would not fit 64 bits become 0.
 */
#include "platform/fbx/fbx_time.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace tavix::fbx {

namespace {
struct ModeRow {
  double rate;
  const char* name;
};
// Indexed by mode number, so rows must keep the enum's order; the assertion below checks only how
// many there are.
constexpr auto kModes = std::to_array<ModeRow>({
    {30.0, "Default"},
    {120.0, "Frames120"},
    {100.0, "Frames100"},
    {60.0, "Frames60"},
    {50.0, "Frames50"},
    {48.0, "Frames48"},
    {30.0, "Frames30"},
    {30.0, "Frames30Drop"},
    {30000.0 / 1001.0, "NTSC Drop Frame"},
    {30000.0 / 1001.0, "NTSC Full Frame"},
    {25.0, "PAL"},
    {24.0, "Cinema"},
    {1000.0, "Frames1000"},
    {24000.0 / 1001.0, "Cinema ND"},
    {0.0, "Custom"},
    {96.0, "Frames96"},
    {72.0, "Frames72"},
    {60000.0 / 1001.0, "Frames59dot94"},
});
static_assert(kModes.size() == kModeFrames5994 + 1);
}  // namespace

double frame_rate(int mode, double custom_rate) {
  // The custom row holds rate 0 and must not be returned, so that mode goes on to the caller's
  // rate, then to 30.
  if (mode >= 0 && mode < static_cast<int>(kModes.size()) && mode != kModeCustom) return kModes[mode].rate;
  if (custom_rate > 0.0 && std::isfinite(custom_rate)) return custom_rate;
  return 30.0;
}

const char* time_mode_name(int mode) {
  if (mode >= 0 && mode < static_cast<int>(kModes.size())) return kModes[mode].name;
  return "Unknown";
}

double ticks_to_seconds(std::int64_t ticks) { return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond); }

std::int64_t seconds_to_ticks(double secs) {
  const double t = std::round(secs * static_cast<double>(kTicksPerSecond));
  // Written negated so that NaN also gives 0.
  if (!(t > -9.2e18 && t < 9.2e18)) return 0;
  return static_cast<std::int64_t>(t);
}

std::int64_t ticks_to_frame(std::int64_t ticks, double rate) {
  const double f = static_cast<double>(ticks) * rate / static_cast<double>(kTicksPerSecond);
  // At 30000/1001 frames a second, frame 2 is 3082156277.2 ticks and is stored as 3082156277;
  // without the slack it would read as frame 1. Negative times round down, so -0.5 is frame -1.
  const double whole = std::floor(f + 1e-6);
  if (!(whole > -9.2e18 && whole < 9.2e18)) return 0;
  return static_cast<std::int64_t>(whole);
}

std::int64_t frame_to_ticks(double frame, double rate) {
  if (!(rate > 0.0)) return 0;
  return seconds_to_ticks(frame / rate);
}

std::string time_string(std::int64_t ticks, double rate) {
  return std::to_string(ticks_to_frame(ticks, rate));
}

}  // namespace tavix::fbx
