// The camera axis's run: its start and end ramps (inside the forward offset,
// behind a back ramp, or as whole frames of ramp), fast pull-down, the
// virtual shutter's staircase, pre- and post-hold and backward runs.
//
// Units: camera positions in counts (F counts a frame), speeds in counts per
// second in the pre-roll (seconds) and counts per unit of move time in the
// move curve (move time x r_runtime = seconds).

#include <algorithm>
#include <cmath>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"

namespace tavix::root {

namespace {

// Camera positions of one plan (counts).
struct CameraPlan {
  float p0 = 0, pa = 0, pb = 0, pc = 0, ps = 0;
  float n = 0, h = 0, g = 0;
  float vv = 0, to = 0, ts = 0;  // virtual shutter: speed (counts/s), open and shut seconds
  bool start_ramp = false, end_ramp = false;
};

float trunc_f(double v) { return static_cast<float>(std::trunc(v)); }

// True when every section of the chain has finite coefficients, runs
// forwards in time and starts where the one before it ended (position and
// speed within a count and a count a second).
bool sound_chain(const CsegChain& chain) {
  for (const cseg* c = chain.get(); c != nullptr; c = c->next) {
    if (!std::isfinite(c->start) || !std::isfinite(c->end) || c->end < c->start) return false;
    for (float k : c->coef) {
      if (!std::isfinite(k)) return false;
    }
    if (const cseg* b = c->prev) {
      if (std::fabs(cseg_eval(b, b->end) - cseg_eval(c, c->start)) > 1.0) return false;
      if (std::fabs(cseg_vel(b, b->end) - cseg_vel(c, c->start)) > 1.0f + 1e-4f * std::fabs(cseg_vel(c, c->start))) {
        return false;
      }
    }
  }
  return true;
}

// Appends a segment to a chain under construction; false when memory ran out.
bool link(CsegChain& chain, CsegChain&& seg) {
  if (!seg) return false;
  chain.append(std::move(seg));
  return true;
}

}  // namespace

float Planner::cameramove(int axis) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  const MoveRecord& m = s_.rec.move;
  const float camfps = p.r_camfps;
  const float W = camfps != 0.0f ? std::fabs(m.f32(mvd::r_prehold) / camfps) : 0.0f;
  const float prehold = m.f32(mvd::r_prehold);
  const float posthold = m.f32(mvd::r_posthold);
  const float C = p.r_fps >= 0.0f ? 1.0f : -1.0f;
  p.fast_pulldown = p.virtual_shutter = p.back_ramp = false;
  p.shutter_qa = m.f32(mvd::virtual_shutter_a);
  p.shutter_qb = m.f32(mvd::virtual_shutter_b);
  float result = 0.0f;
  const bool real_axis = s_.axes.valid_axis(axis);
  if (real_axis) {
    const auto i = static_cast<std::size_t>(axis);
    p.movecurve[i].reset();
    evals_.clear_cache(axis);
    svc_.clear_axis_cache(axis);
    p.precurve[i].reset();
  }
  if (real_axis && (p.camaxon & 1)) {
    const auto i = static_cast<std::size_t>(axis);
    const Axisdata& ax = s_.axes.axis[i];
    const float F = 1.0f / ax.display_scale;
    const float D = ax.ramp_520;
    const float B = ax.ramp_524;
    float amax = ax.max_acceleration;
    const float fps = p.r_fps;
    const float rt = r.r_runtime;
    const float delta = std::fabs(r.r_etime - r.r_stime);
    const float cmd = static_cast<float>(s_.axes.cmd(axis));
    if (!std::isfinite(F) || !(amax > 0.0f) || camfps == 0.0f || fps == 0.0f || !std::isfinite(camfps) ||
        !(rt > 0.0f)) {
      // A camera that stands, or one whose ramps cannot be planned: no
      // camera run rather than a division by zero.
      logmsg("R: Camera plan refused: speed %4.3f fps, acceleration %4.3f, scale %g\n", static_cast<double>(camfps),
             static_cast<double>(amax), static_cast<double>(ax.display_scale));
      if (camfps != 0.0f && fps != 0.0f) raise(E_CAMSPEED);
    } else {
      CameraPlan c;
      c.p0 = c.pa = cmd;
      const float run_counts = delta * fps * F * rt;
      c.pc = trunc_f(run_counts + cmd);
      c.h = std::fabs(D / camfps);
      const float R = std::max(std::fabs(camfps * camfps / (2.0f * amax)), ax.camera_ramp[0]);
      c.g = B + D;
      if (std::fabs(D) >= R) {
        c.g = D;
        c.n = c.h;
        c.pb = trunc_f(run_counts + cmd - D * F * C);
        c.pa = trunc_f(D * F * C + c.pa);
        if (ax.brake != 0) {
          const float qa = p.shutter_qa, qb = p.shutter_qb;
          const bool q = qa != 0.0f && qb != 0.0f;
          if (std::fabs(camfps) <= 1.0f && std::fabs(fps) * rt < 0.6f) {
            c.n = std::sqrt(2.0f / amax);
            c.pa = trunc_f(cmd + C * 0.5f * F);
            c.start_ramp = c.end_ramp = true;
            p.fast_pulldown = true;
          } else if (std::fabs(fps) <= 1.0f && q && prehold == 0.0f && std::fabs(rt * fps) < 1000.0f) {
            const float vv = std::fabs(fps) * qa / qb;
            c.to = (1.0f - 2.0f * D) / vv;
            c.ts = 1.0f / std::fabs(fps) - c.to;
            if (c.to > 0.0f && c.ts > 0.0f && std::isfinite(c.to)) {
              c.vv = vv * F;
              c.pa = trunc_f(cmd + C * D * F);
              c.n = c.ts * 0.5f;
              c.start_ramp = c.end_ramp = true;
              p.virtual_shutter = true;
            } else {
              logmsg("W: Virtual shutter needs open and shut times, open %4.3f shut %4.3f s\n",
                     static_cast<double>(c.to), static_cast<double>(c.ts));
            }
          } else if (std::fabs(fps) <= 1.0f && q) {
            logmsg("W: Virtual shutter does not work with preholds or long moves \n");
          }
        }
      } else if (R <= std::fabs(c.g)) {
        logmsg("Z: Camera using back ramp - not recommended ! \n");
        c.p0 = trunc_f(c.p0 - B * F * C);
        c.n = c.h;
        c.pb = trunc_f(run_counts + c.pa - D * F * C);
        c.pa = trunc_f(D * F * C + c.pa);
        p.back_ramp = true;
      } else {
        // Whole frames of ramp (rounded up unless within 0.05 of a frame);
        // at least one frame, so the ramp keeps a length.
        c.g = std::max(std::trunc(R + 0.95f), 1.0f);
        amax = camfps * camfps / (2.0f * c.g);
        c.n = std::fabs(camfps / amax);
        c.pa = trunc_f(c.g * F * C + c.pa);
        c.pc = trunc_f(2.0f * c.g * F * C + c.pc);
        c.pb = trunc_f(run_counts + c.pa);
        c.h = 0.0f;
        c.start_ramp = c.end_ramp = true;
      }
      const std::int32_t varimode = m.i32(mvd::r_varimode);
      if (varimode >= 1 && varimode <= 4) {
        const float s = svc_.varicamspeed(s_, r.r_etime, fps);
        if (std::fabs(D) >= std::fabs(s * s / (2.0f * amax))) {
          c.end_ramp = false;
        } else {
          c.end_ramp = true;
          if (!c.start_ramp) c.pb = trunc_f(D * F * C + c.pb);
        }
      }
      // Pre-roll curve.
      CsegChain pre;
      bool ok = true;
      c.ps = c.pa;
      if (p.fast_pulldown) {
        ok = link(pre, cseg_append(-c.n, 0.0f, c.p0, 0.0f, 0.0f, c.pa, 0.0f, 0.0f));
        result = c.n;
      } else if (p.virtual_shutter) {
        c.ps = trunc_f(c.pa - C * c.vv * c.n);
        ok = link(pre, cseg_append(-1.0f, 0.0f, c.p0, 0.0f, 0.0f, c.ps, C * c.vv, 0.0f));
        logmsg("Z: Built ramp up to Pos %6.3f vel %6.3f\n", static_cast<double>(c.ps / F),
               static_cast<double>(c.vv / F));
        result = 1.0f;
      } else if (p.back_ramp) {
        logmsg("Z: Back ramp required !!\n");
        // Back to P0 in the time a rest-to-rest quintic needs at Amax, then
        // the ramp the move curve's start ramp also describes.
        const float back = std::fabs(cmd - c.p0) / F;
        const float tb = std::max(std::sqrt(6.0f * back / amax), ticktime());
        const float ramp_start = -c.n - W;
        ok = link(pre, cseg_append(ramp_start - tb, ramp_start, cmd, 0.0f, 0.0f, c.p0, 0.0f, 0.0f)) &&
             link(pre, cseg_append(ramp_start, c.h - W, c.p0, 0.0f, 0.0f, c.p0 + c.g * F * C, camfps * F, 0.0f));
        result = tb + c.n + W;
      } else {
        ok = link(pre, cseg_append(-c.n - W, c.h - W, c.p0, 0.0f, 0.0f, c.pa, camfps * F, 0.0f));
        result = c.n + W;
      }
      if (ok && prehold != 0.0f) {
        ok = link(pre, cseg_new(c.h - W, W, c.ps, camfps * F, 0.0f, 0.0f));
        const float hold = prehold * F * C;
        c.pa += hold;
        c.pb += hold;
        c.pc += hold;
        if (!c.start_ramp) c.pa -= D * F * C;
        c.start_ramp = true;
      }
      if (posthold == 0.0f) {
        if (loglevel() > 5) logmsg("Z: Camera move calc no posthold \n");
      } else {
        if (!c.end_ramp) c.pb += D * F * C;
        c.pc += posthold * F * C;
        c.end_ramp = true;
      }
      float s0 = r.r_stime, s1 = r.r_etime;
      float vfps = fps;
      float vcam = camfps;
      if (r.r_stime > r.r_etime) {
        std::swap(c.pa, c.pb);
        std::swap(c.p0, c.pc);
        std::swap(s0, s1);
        vfps = -vfps;
        vcam = -vcam;
        std::swap(c.start_ramp, c.end_ramp);
      }
      // Move curve.
      CsegChain mv;
      const float Q = vcam / vfps;
      if (!ok) {
      } else if (p.fast_pulldown) {
        ok = link(mv, cseg_new(s0, s1 - s0, c.pa, 0.0f, 0.0f, 0.0f));
      } else if (p.virtual_shutter) {
        const cseg* head = pre.tail();
        const float v0 = cseg_vel(head, 0.0f) * rt;
        const float a0 = cseg_acc(head, 0.0f) * rt * rt;
        const float vm = (s0 == r.r_stime ? 1.0f : -1.0f) * C * c.vv * rt;
        float s = s0 + c.n / rt;
        ok = link(mv, cseg_append(s0, s, c.ps, v0, a0, c.pa, vm, 0.0f));
        float pos = c.pa;
        const float open = c.to / rt, shut = c.ts / rt;
        const float step = (1.0f - 2.0f * D) * F * C;
        for (int frame = 0; ok && frame < 1000; ++frame) {
          ok = link(mv, cseg_new(s, open, pos, vm, 0.0f, 0.0f));
          if (!ok) break;
          if (s + open + shut > s1) {
            ok = link(mv, cseg_new(s + open, shut, pos + step, vm, 0.0f, 0.0f));
            break;
          }
          ok = link(mv, cseg_append(s + open, s + open + shut, pos + step, vm, 0.0f, pos + F * C, vm, 0.0f));
          s += 1.0f / std::fabs(fps) / rt;
          pos += F * C;
        }
      } else {
        const float ls = c.start_ramp ? 0.0f : Q * c.h / rt;
        const float le = c.end_ramp ? 0.0f : Q * c.h / rt;
        const float vm = vfps * F * rt;
        const float len = std::max(std::fabs(s1 - s0) - ls - le, 0.0f);
        if (loglevel() >= 6) {
          logmsg("Z: Const section ends at %6.3f \n", static_cast<double>(s0 + ls + len));
          logmsg("Z: Const starts at %6.3f startpos %6.3f %d\n", static_cast<double>(s0 + ls),
                 static_cast<double>(c.pa / F), c.start_ramp ? 1 : 0);
        }
        if (!c.start_ramp) {
          ok = link(mv, cseg_append(s0 - Q * c.n / rt, s0 + Q * c.h / rt, c.p0, 0.0f, 0.0f, c.pa, vm, 0.0f));
        }
        ok = ok && link(mv, cseg_new(s0 + ls, len, c.pa, vm, 0.0f, 0.0f));
        if (ok && !c.end_ramp) {
          ok = link(mv, cseg_append(s1 - Q * c.h / rt, s1 + Q * c.n / rt, c.pb, vm, 0.0f, c.pc, 0.0f, 0.0f));
        }
      }
      if (!ok) {
        raise(E_NOMEMORY);
        result = 0.0f;
      } else if (!sound_chain(pre) || !sound_chain(mv) || !std::isfinite(result)) {
        // Never hand the tick a camera curve that jumps, runs backwards in
        // time or is no number.
        logmsg("R: Camera plan refused: its curves would jump or run backwards\n");
        raise(E_CAMSPEED);
        result = 0.0f;
      } else {
        p.precurve[i] = std::move(pre);
        p.movecurve[i] = std::move(mv);
      }
    }
  }
  if (p.camaxon & 2) {
    const float hold = p.r_fps != 0.0f ? prehold / p.r_fps : 0.0f;
    if (svc_.extcam_present() == 0) {
      if (result == 0.0f) result = hold;
    } else {
      result = std::max(result, hold);
    }
    p.r_extticks = to_counts(result * s_.timing.ticks_per_second, 0);
    if (loglevel() > 3) {
      logmsg("Z: Ext Camera hold %d ticks %d debug %d\n", to_counts(prehold, 0), p.r_extticks, loglevel());
    }
  }
  return result;
}

}  // namespace tavix::root
