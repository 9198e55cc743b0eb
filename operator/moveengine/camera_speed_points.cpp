#include "operator/moveengine/camera_speed_points.h"

#include <cmath>

#include "operator/moveengine/camera_speed_ratio.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/integrals.h"

namespace tavix::engine {

namespace {

constexpr float kTickSecs = 0.02f;
// Stepping gives up after this many ticks between two points (400 s).
constexpr int kMaxTicksBetweenPoints = 20000;
// Camera speed curve among the notional curves.
constexpr int kCamSpeedCurve = 3;

bool usable_speed(float s) { return std::isfinite(s) && s != 0.0f; }

// Stepped timing (speed modes 1..4): play the move tick by tick through the
// controller's per-tick step until each point's frame is reached.
void step_real_times(float span) {
  MoveState& m = move_state();
  EngineHost& host = engine_host();
  // The whole move stepped at the controller's tick.
  MoveTiming timing;
  timing.movedur_secs = m.movedur;
  timing.realtime_fps = 1.0f / kTickSecs;
  const Movedata record = ratio_record(timing);
  double sum = 0.0;
  double tau = 0.0;
  double u = 0.0;
  for (speedpnt* p = m.firstspnt; p != nullptr && p->next != nullptr; p = p->next) {
    speedpnt* q = p->next;
    int ticks = 0;
    while (q->frame > u && ticks < kMaxTicksBetweenPoints) {
      tau += host.camspeedratio(tau, record);
      sum += kTickSecs;
      u = span * tau;
      ++ticks;
    }
    if (ticks >= kMaxTicksBetweenPoints) {
      engine_print("Z:\tOC nt %6.3f\tmt %6.3f lt\t%6.3f \n", tau, u, static_cast<double>(q->frame));
      engine_print("W:\tCamera Timing inaccurate due \n\tto > 400 secs between points \n");
    }
    if (u > q->frame) {
      // Take back the part of the last tick that ran past the point.
      const float speed = is_blank_value(q->speed) ? p->speed : q->speed;
      if (usable_speed(speed)) sum -= (u - q->frame) / speed;
    }
    q->realtime = static_cast<float>(sum);
    engine_print("Z:\tReal time is %6.3f at frame\ttime %6.3f\n", sum, static_cast<double>(q->frame));
  }
}

// Integrated timing (speed modes 5 and above): the camera speed curve's
// integral between the points' normalised times, in seconds of the move.
void integrate_real_times(float first_time, float span) {
  MoveState& m = move_state();
  const root::cseg* curve = m.curves.notional[kCamSpeedCurve].get();
  double sum = 0.0;
  for (speedpnt* p = m.firstspnt; p != nullptr && p->next != nullptr; p = p->next) {
    speedpnt* q = p->next;
    const float t0 = (p->frame - first_time) / span;
    const float t1 = (q->frame - first_time) / span;
    sum += static_cast<double>(integrate_curve(curve, t0, t1)) * m.movedur;
    q->realtime = static_cast<float>(sum);
  }
}

}  // namespace

std::uint16_t get_speed_point_realtime(float* v) {
  MoveState& m = move_state();
  m.engstatus = 0;
  if (*v != 0.0f) {
    if (m.cspnt == nullptr) return set_status(2);
    give_float(v, m.cspnt->realtime);
    return 0;
  }
  engine_print("Z:\tFparm is 0 - recalc\tpoints \n");
  if (!m.curves.notional[kCamSpeedCurve]) return set_status(2);
  const int mode = m.jobflags[kFlagCamSpeedMode];
  if (m.firstspnt == nullptr || mode <= 0 || m.firstwayp == nullptr) {
    engine_print("Z:\tWoa\tfvsps is invalid ! \n");
    return 0;
  }
  float span = m.lastwayp->time - m.firstwayp->time;
  if (mode <= 4) {
    step_real_times(span);
  } else {
    if (span == 0.0f) span = 1.0f;
    integrate_real_times(m.firstwayp->time, span);
  }
  give_float(v, 0.0f);
  return 0;
}

}  // namespace tavix::engine
