#pragma once
// FBX time: 46,186,158,000 ticks a second; frame numbers of a time mode.

#include <cstdint>
#include <string>

namespace tavix::fbx {

inline constexpr std::int64_t kTicksPerSecond = 46186158000;

// The file's time-mode numbers.
enum TimeMode : int {
  kModeDefault = 0,
  kModeFrames120 = 1,
  kModeFrames100 = 2,
  kModeFrames60 = 3,
  kModeFrames50 = 4,
  kModeFrames48 = 5,
  kModeFrames30 = 6,
  kModeFrames30Drop = 7,
  kModeNtscDrop = 8,
  kModeNtscFull = 9,
  kModePal = 10,
  kModeCinema = 11,
  kModeFrames1000 = 12,
  kModeCinemaNd = 13,
  kModeCustom = 14,
  kModeFrames96 = 15,
  kModeFrames72 = 16,
  kModeFrames5994 = 17,
};

// Frames a second of a mode; `custom_rate` serves the custom mode (and any
// mode number the table does not know, when it is above 0).
double frame_rate(int mode, double custom_rate);
// Display name of a mode ("Cinema", "PAL", ...).
const char* time_mode_name(int mode);

double ticks_to_seconds(std::int64_t ticks);
std::int64_t seconds_to_ticks(double secs);
// The whole frame a time falls in; a time a few ticks short of a frame
// boundary (rounding in the file) counts as that frame.
std::int64_t ticks_to_frame(std::int64_t ticks, double rate);
std::int64_t frame_to_ticks(double frame, double rate);
// "frame" text of a time in a mode, for logs.
std::string time_string(std::int64_t ticks, double rate);

}  // namespace tavix::fbx
