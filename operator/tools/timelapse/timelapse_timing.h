#pragma once
// The time-lapse's arithmetic: times of day and durations as counts of
// timecode frames at the timecode rate R, the automatic start's message, the
// exposure-to-speed rule and Test Move's verdict. Plain values, no windows,
// no controller.

#include <optional>
#include <string>

namespace tavix::tools {

// A time of day hh:mm as timecode frames: (hh x 3600 + mm x 60) x R, truncated.
int time_of_day_frames(int hours, int minutes, float rate);
// Seconds since midnight (any seconds past the minute dropped) as timecode frames.
int clock_frames(int seconds_of_day, float rate);
// Whether a start time falls in the minute that begins at `now` (both
// timecode frames; `now` a whole minute): an automatic start fires on any
// poll of its minute, whichever frame of it the start names.
bool start_is_due(int start_frames, int now_frames, float rate);

// "Move will automatically start in %d hours %d minutes, %s at %d:%02d %s."
// for a start time and the present time of day, both timecode frames.
std::string autostart_message(int start_frames, int now_frames, float rate);

// The camera speed an exposure gives: with a shutter the open part of the
// turn (angle / 360) over the exposure, without one 1 / exposure. An angle
// outside 4..360 is put back to 180 first. Nothing for an exposure <= 0.
std::optional<float> speed_for_exposure(float exposure_secs, float& shutter_angle, bool uses_shutter);

// Test Move's verdict on the time left between frames.
enum class TestVerdict { Ok, Tight, TooLong };
struct TestResult {
  TestVerdict verdict = TestVerdict::Ok;
  std::string text;
};
// spare = delay - slowest frame's movement - exposure total; `frame` is the
// slowest frame.
TestResult test_move_verdict(float spare_secs, int frame, bool stereo);

}  // namespace tavix::tools
