/*
 * Turns times of day, exposures and spare seconds into timecode frame counts, camera speeds and
 * the sentences the operator reads. Seconds become frames in one truncating helper, so frame
 * counts compared or subtracted here must come from the same rate. Nothing is kept between calls;
 * the one argument written back is the shutter angle.
 */
#include "operator/tools/timelapse/timelapse_timing.h"

#include <cmath>
#include <cstdio>

namespace tavix::tools {

namespace {

// Multiplies in double and cuts towards zero: 60 s at 23.976 give 1438 frames, not 1439.
int frames_of(double seconds, float rate) { return static_cast<int>(seconds * static_cast<double>(rate)); }

std::string printf_text(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

int time_of_day_frames(int hours, int minutes, float rate) { return frames_of(hours * 3600 + minutes * 60, rate); }

int clock_frames(int seconds_of_day, float rate) {
  if (seconds_of_day < 0) return -1;
  return time_of_day_frames(seconds_of_day / 3600, (seconds_of_day / 60) % 60, rate);
}

bool start_is_due(int start_frames, int now_frames, float rate) {
  const int minute = frames_of(60, rate);
  if (minute <= 0 || now_frames < 0) return false;
  // The window is half-open: at 24 fps a minute is 1440 frames, so at 12:00 (1036800) starts
  // 1036800 to 1038239 are due and 1038240 waits for the next minute.
  return start_frames >= now_frames && start_frames < now_frames + minute;
}

std::string autostart_message(int start_frames, int now_frames, float rate) {
  const int half = frames_of(43200, rate);
  const int hour = frames_of(3600, rate);
  const int minute = frames_of(60, rate);
  // A rate too low to fill a minute would make the divisions below divide by zero, so it gives an
  // empty message.
  if (hour <= 0 || minute <= 0) return {};
  const char* day = start_frames < now_frames ? "tomorrow" : "today";
  const bool pm = start_frames >= half;
  int wait = start_frames - now_frames;
  // A start earlier than now is tomorrow's: at 24 fps 23:00 to 1:30 is -1857600, and a day of
  // 2073600 added leaves 216000, 2 hours 30 minutes.
  if (wait < 0) wait += 24 * hour;
  int clock_hour = start_frames / hour;
  const int clock_minutes = (start_frames - clock_hour * hour) / minute;
  if (pm && clock_hour != 12) clock_hour -= 12;
  const int wait_hours = wait / hour;
  const int wait_minutes = (wait - wait_hours * hour) / minute;
  return printf_text("Move will automatically start in %d hours %d minutes, %s at %d:%02d %s.", wait_hours,
                     wait_minutes, day, clock_hour, clock_minutes, pm ? "pm" : "am");
}

std::optional<float> speed_for_exposure(float exposure_secs, float& shutter_angle, bool uses_shutter) {
  // The negated range catches NaN too. The caller's angle is put back even when the exposure is
  // then refused.
  if (!(shutter_angle >= 4.0f && shutter_angle <= 360.0f)) shutter_angle = 180.0f;
  if (!(exposure_secs > 0.0f)) return std::nullopt;
  // 180 degrees and 0.5 s give 0.5 / 0.5 = 1 frame per second; without a shutter the same exposure
  // gives 2.
  if (uses_shutter) return (shutter_angle / 360.0f) / exposure_secs;
  return 1.0f / exposure_secs;
}

// The limits are strict: a spare of exactly 1.0 is Tight and exactly 0.0 is TooLong, as is NaN,
// which fails both comparisons.
TestResult test_move_verdict(float spare, int frame, bool stereo) {
  if (spare > 1.0f) {
    return {TestVerdict::Ok, printf_text("There are %3.2f seconds available between the end of one frame and the "
                                         "start of the next one. Move is OK to run.\n",
                                         static_cast<double>(spare))};
  }
  if (spare > 0.0f) {
    return {TestVerdict::Tight,
            printf_text("Less than 1 second (%3.2f) available after Exposure and Rig Movement before next frame."
                        "This leaves very little safety time for the rig to settle.Run the move continuously or "
                        "make the timelapse delay 1 second longer.\n",
                        static_cast<double>(spare))};
  }
  const double over = 0.0 - static_cast<double>(spare);  // never "-0.000"
  if (stereo) {
    return {TestVerdict::TooLong,
            printf_text("The Exposure time plus the time needed to do the goto at frame %d is longer than the time "
                        "lapse delay by %4.3f seconds.Move will not run properly.  You also have to take into "
                        "account the stereo frame and time to offset and return the camera to left eye.",
                        frame, over)};
  }
  return {TestVerdict::TooLong,
          printf_text("The exposure time plus the time needed to do the goto at frame %d is longer than the time "
                      "lapse delay by %4.3f seconds.\nMove will not run properly.  Possibly the move should be run "
                      "continuously rather than in (timelapse) stop motion.",
                      frame, over)};
}

}  // namespace tavix::tools
