/*
 * Checks that the job's time-lapse delay holds the slowest frame's movement plus its exposures,
 * and tells the operator when it does not. The result is that movement in controller ticks, or 0
 * for a refusal.
 */
#include <cmath>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_job.h"
#include "operator/shell/messages.h"
#include "operator/tools/timelapse/timelapse.h"

namespace tavix::tools {

namespace {

// The boards count the interval in controller ticks of 20 ms.
constexpr float kTicksPerSecond = 50.0f;

}  // namespace

int tlapse_check_timing() {
  // The boards expose at the job's own camera speed; a speed of 0 has no
  // exposure time to add up.
  const float speed = link::job_camera_speed();
  // The negated test also stops NaN; infinity is refused because its exposure would come out as 0.
  if (!(speed > 0.0f) || !std::isfinite(speed)) {
    shell::error_box("Speed of 0.0 is illegal\n");
    return 0;
  }
  const float exposure = 1.0f / speed;
  const std::optional<SlowestFrame> slowest = measure_slowest_frame();
  if (!slowest) return 0;
  const int stereo = seam::ask(timelapse_services().stereo_mode, "TimelapseServices::stereo_mode", 0);
  const int takes = link::job_frames_per_step() > 0 ? link::job_frames_per_step() : 1;
  float delay = link::job_timelapse_secs();
  if (is_blank_value(delay)) delay = 0.0f;
  // Stereo exposes twice per take: a delay of 5 s, 1.5 s of movement, speed 2 and one take leave 5
  // - 1.5 - 2 x 0.5 = 2.5 s.
  const float spare =
      delay - slowest->secs - static_cast<float>(stereo > 0 ? 2 : 1) * exposure * static_cast<float>(takes);
  // The added 1 covers a part tick and keeps 0 free to mean refusal: 1.5 s gives 76 and no
  // movement gives 1.
  if (spare > 1.0f) return static_cast<int>(slowest->secs * kTicksPerSecond + 1.0f);
  if (spare > 0.0f) {
    shell::error_box(
        "WARNING: With the time lapse delay specified, there is less than 1 second (%3.2f) available\n"
        "after exposure and rig movement, at frame %d.\n",
        static_cast<double>(spare), slowest->frame);
    // Worded as a warning, yet the caller gets the same 0 as for an error.
    return 0;
  }
  const double over = 0.0 - static_cast<double>(spare);
  if (stereo > 0) {
    shell::error_box(
        "ERROR: The Exposure time plus the Rig movement time is longer than the time lapse delay by %4.2f seconds, "
        "at frame %d.You also have to take into account the stereo frame and time to offset and return the camera "
        "to left eye.",
        over, slowest->frame);
  } else {
    shell::error_box(
        "ERROR: The exposure time plus the rig movement time is longer than\nthe time lapse delay by %4.2f seconds, "
        "at frame %d.\n",
        over, slowest->frame);
  }
  return 0;
}

}  // namespace tavix::tools
