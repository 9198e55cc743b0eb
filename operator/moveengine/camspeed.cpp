#include "operator/moveengine/camspeed.h"

#include <cmath>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fit_build.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

using root::CsegChain;

namespace {

// Axis type value of the camera axis.
constexpr std::int32_t kAxisTypeCamera = 8;

bool has_speed(const speedpnt* p) { return !is_blank_value(p->speed) && std::isfinite(p->speed); }

speedpnt* next_with_speed(speedpnt* s) {
  speedpnt* n = s->next;
  while (n != nullptr && !has_speed(n)) n = n->next;
  return n;
}

// Peak rate of change (per second) of a rest-to-rest ramp between the two
// speeds over `len` of normalised time: the slope of a trial ramp halfway.
float ramp_peak(float from, float to, float len, float D) {
  CsegChain trial = root::cseg_append(0.0f, len, from, 0.0f, 0.0f, to, 0.0f, 0.0f);
  if (!trial) return 0.0f;
  return std::fabs(root::cseg_vel(trial.get(), len / 2.0f)) / D;
}

}  // namespace

CamSpeedCurve camspeedcurve(const CamSpeedInputs& in) {
  CamSpeedCurve out;
  const float span = in.last_frame - in.first_frame;
  if (!std::isfinite(span) || !(span > 0.0f)) {
    out.status = E_TIMES;
    return out;
  }
  const float k = 1.0f / span;
  // Seconds the move lasts: a length, whatever its sign; a zero or a value
  // that is no number (a blank) is taken as 1 s, so the ramps stay finite and
  // run forwards.
  const float D = in.movedur_secs != 0.0f && std::isfinite(in.movedur_secs)
                      ? std::fabs(in.movedur_secs)
                      : 1.0f;
  const bool limited = in.max_acc > 0.0f && std::isfinite(in.max_acc);
  const float a = in.max_acc;
  const float f0 = in.first_frame;

  ChainBuilder b;
  for (speedpnt* s = in.first; s != nullptr;) {
    if (!has_speed(s)) {
      s = s->next;
      continue;
    }
    if (!std::isfinite(s->frame)) {
      out.status = E_BADMOVE;
      return out;
    }
    const float ts = (s->frame - f0) * k;
    speedpnt* n = next_with_speed(s);
    if (n == nullptr) {
      CsegChain c = root::cseg_const(s->speed, ts);
      if (!c) {
        out.status = E_NOMEMORY;
        return out;
      }
      c->end = 1.0f;
      b.push(std::move(c));
      break;
    }
    if (!std::isfinite(n->frame)) {
      out.status = E_BADMOVE;
      return out;
    }
    if (n->frame < s->frame) {
      out.status = E_TIMES;
      return out;
    }
    const float g = (n->frame - s->frame) * k;
    float r = limited ? 2.0f * std::fabs(n->speed - s->speed) / a / D : 0.0f;
    if (r > g) {
      engine_print("Z: Camera speed change to %6.3f too fast - frame %6.3f \n",
              static_cast<double>(n->speed), static_cast<double>(n->frame));
      r = g;
    }
    // Where the ramp starts, in whole frames.
    auto ramp_start = [&](float len) { return std::trunc(n->frame - len / k); };
    float len;
    if (is_blank_value(s->rampend) || !std::isfinite(s->rampend)) {
      s->rampend = ramp_start(r);
      len = r;
    } else {
      len = (n->frame - s->rampend) * k;
      if (len < r) {
        s->rampend = ramp_start(r);
        len = (n->frame - s->rampend) * k;
      }
    }
    if (limited && len != 0.0f) {
      const float peak = ramp_peak(s->speed, n->speed, len, D);
      if (peak > a) {
        engine_print("Z: Camacc is  too much %6.3f -  \n", static_cast<double>(peak));
        len *= peak / a;
        s->rampend = ramp_start(len);
      }
    }
    // A ramp never starts before its own point.
    if (s->rampend < s->frame) s->rampend = s->frame;
    len = (n->frame - s->rampend) * k;

    const float tr = ts + g - len;
    const float te = ts + g;
    CsegChain hold = root::cseg_const(s->speed, ts);
    if (!hold) {
      out.status = E_NOMEMORY;
      return out;
    }
    hold->end = tr;
    b.push(std::move(hold));
    if (root::cseg_append(tr, te, s->speed, 0.0f, 0.0f, n->speed, 0.0f, 0.0f, b.last()) == nullptr) {
      out.status = E_NOMEMORY;
      return out;
    }
    b.advance();
    s = n;
  }
  out.curve = b.finish();
  return out;
}

CamSpeedCurve camspeedcurve() {
  MoveState& m = move_state();
  if (m.movedur == 0.0f) m.movedur = 1.0f;
  CamSpeedInputs in;
  in.first = m.firstspnt;
  in.movedur_secs = m.movedur;
  if (m.firstwayp != nullptr && m.lastwayp != nullptr) {
    in.first_frame = m.firstwayp->time;
    in.last_frame = m.lastwayp->time;
  }
  for (int ax = 0; ax < m.naxes; ++ax) {
    const Axisdata* rec = engine_host().axis_record(ax);
    if (rec != nullptr && rec->type == kAxisTypeCamera) {
      in.max_acc = rec->max_acceleration;
      break;
    }
  }
  return camspeedcurve(in);
}

}  // namespace tavix::engine
