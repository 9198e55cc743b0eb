#include "operator/moveengine/move_duration.h"

#include <cmath>
#include <limits>

#include "common/blank.h"
#include "operator/moveengine/camera_speed_ratio.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {
float frame_period(const MoveTiming& timing) {
  const float rate = timing.override_fps != 0.0f ? timing.override_fps : timing.realtime_fps;
  return rate != 0.0f && std::isfinite(rate) ? 1.0f / rate : 1.0f;
}
}  // namespace

std::int32_t run_length_ticks(const MoveTiming& timing) {
  const float period = frame_period(timing);
  float D = timing.movedur_secs;
  if (D == 0.0f || !std::isfinite(D)) D = 1.0f;
  // In thousandths, as the run range is set; the length is a count, so the
  // direction of the run does not change it.
  const double span = std::fabs(static_cast<double>(timing.moveend) * 1000.0 -
                                static_cast<double>(timing.movestart) * 1000.0);
  const double ticks = span * D / (static_cast<double>(period) * 1000.0);
  // A count no int32 holds (an absurd frame rate or duration) saturates
  // rather than wrapping round.
  constexpr double kMaxTicks = std::numeric_limits<std::int32_t>::max();
  constexpr double kMinTicks = std::numeric_limits<std::int32_t>::min();
  if (std::isnan(ticks)) return 0;
  if (ticks >= kMaxTicks) return std::numeric_limits<std::int32_t>::max();
  if (ticks <= kMinTicks) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ticks);
}

MoveLength getmovelength(float v, const MoveTiming& timing) {
  MoveLength out;
  const Movedata record = ratio_record(timing);
  if (v >= 0.0f) {
    out.value = static_cast<float>(engine_host().camspeedratio(v, record));
    return out;
  }
  const float period = frame_period(timing);
  out.runticks = run_length_ticks(timing);
  out.run_query = true;

  int frames = 0;
  double real_secs = 0.0;
  double t = 0.0;
  // The steps are single-precision: a sum that should land on the end may
  // pass it by rounding, and the end's frame still counts.
  constexpr double kEndTolerance = 1e-6;
  while (t <= 1.0 + kEndTolerance && frames < kMaxCountedFrames) {
    t += engine_host().camspeedratio(t, record);
    ++frames;
    real_secs += period;
  }
  engine_print("Z: Move runs %d frames real time %6.3f\n", frames, real_secs);
  out.value = static_cast<float>(frames - 1);
  return out;
}

float normtoseconds(float x, float first_frame, float last_frame, float camspeed) {
  if (camspeed == 0.0f || !std::isfinite(last_frame) || !std::isfinite(first_frame)) return x;
  return x * std::fabs((last_frame - first_frame) / camspeed);
}

float normtoseconds(float x) {
  const MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return x;
  return normtoseconds(x, m.firstwayp->time, m.lastwayp->time, m.camspeed[0]);
}

}  // namespace tavix::engine
