#include "operator/moveengine/precalc.h"

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/moveengine/camspeed.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/evaluators.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/limit_check.h"
#include "operator/moveengine/move_ends.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/precalc_points.h"
#include "operator/moveengine/run_positions.h"
#include "root/curves/kinematics.h"

namespace tavix::engine {

namespace {

constexpr int kFlagAutoexp = 30;

// Roles of the axes in this recalculation (-1 none).
struct Roles {
  int focus = -1, zoom = -1, iris = -1, shutter = -1;
  int track = -1, lift = -1, arm = -1, left1 = -1, left2 = -1, roll = -1;
  float gate = 0.0f;
  const root::LensModel* lens = nullptr;
};

Roles roles() {
  const MoveState& m = move_state();
  Roles r;
  const LensRole lr = engine_host().lens_role(0);
  r.focus = lr.focus_axis;
  r.zoom = lr.zoom_axis;
  r.iris = lr.iris_axis;
  r.gate = lr.gate;
  r.lens = lr.lens;
  for (int a = 0; a < m.naxes; ++a) {
    if (axis_scales(a).type == kTypeShutter) {
      r.shutter = a;
      break;
    }
  }
  if (const Rigdata* rig = engine_host().rig_record()) {
    r.track = rig->i32(rig::kAxisTrack);
    r.lift = rig->i32(rig::kAxisLift);
    r.arm = rig->i32(rig::kAxisOuterArm);
    r.left1 = rig->i32(rig::kAxisPan);
    r.left2 = rig->i32(rig::kAxisTilt);
    r.roll = rig->i32(rig::kAxisRoll);
  }
  return r;
}

bool assigned(int axis) { return axis >= 0 && axis < move_state().naxes; }
bool inactive(int axis) { return move_state().axis_inactive[static_cast<std::size_t>(axis)] != 0; }
bool usable(int axis) { return assigned(axis) && !inactive(axis); }

root::CsegChain constant_curve(float value) {
  root::CsegChain c = root::cseg_const(value, 0.0f);
  if (c) c->end = 1.0f;
  return c;
}

// Fits the collected points into `slot`; an empty result fails the run (1).
// A fit that gave no curve fails the recalculation with 1, except where the
// waypoint times do not increase (a hold that runs into the next waypoint
// leaves an interval of no length): that is the times status, 16.
bool times_fault(const FitResult& r) { return r.status == E_TIMES; }
std::uint16_t fit_failure(const FitResult& r) { return times_fault(r) ? E_TIMES : 1; }

std::uint16_t fit_into(root::CsegChain& slot, PrecalcArrays& a, int axis, bool with_ratio) {
  FitResult r = fit_stage(a, axis, with_ratio);
  if (r.chain.empty()) return fit_failure(r);
  slot = std::move(r.chain);
  return 0;
}

std::uint16_t autofocus_stages(const Roles& r, PrecalcArrays& a) {
  MoveState& m = move_state();
  // The move record's copy: a lens change can switch autofocus off there.
  if (job_state().record.i32(mrec::kAutofocus) == 0 || !assigned(r.focus) || !assigned(r.track)) return 0;
  const bool ratio = !a.ratio.empty();
  Stage cam{r.track, true, false, [](const wayp& w, float& v) {
              v = w.horizon;
              return true;
            }};
  const int n = collect_stage(cam, a);
  if (ratio) {
    for (int k = 0; k < n; ++k) a.ratio[static_cast<std::size_t>(k)] = a.positions[static_cast<std::size_t>(k)];
    a.ratio_count = n;
  }
  if (n <= 1) {
    engine_print("Z: Autofocus Camera spline error, only 1 point ! \n");
    engine_print("Z: No Autofocus Camera spline as only %d points \n", n);
  } else {
    if (const std::uint16_t s = fit_into(m.curves.notional[6], a, r.track, ratio); s != 0) return s;
  }
  Stage trg{r.focus, true, false, [](const wayp& w, float& v) {
              v = w.foc_target;
              return true;
            }};
  const int nt = collect_stage(trg, a);
  if (nt <= 1) {
    engine_print("Z: No Autofocus Target spline as only %d points \n", nt);
  } else {
    if (const std::uint16_t s = fit_into(m.curves.notional[7], a, r.focus, ratio); s != 0) return s;
  }
  return 0;
}

std::uint16_t lens_stages(const Roles& r, PrecalcArrays& a) {
  MoveState& m = move_state();
  if (m.jobflags[kFlagComputerFocus] == 1 && usable(r.focus)) {
    collect_stage({r.focus, false, true, [](const wayp& w, float& v) {
                     v = w.foc_target;
                     return true;
                   }},
                  a);
    if (const std::uint16_t s = fit_into(m.curves.notional[0], a, r.focus, false); s != 0) return s;
  }
  const std::int16_t zm = m.jobflags[kFlagZoomMode];
  if (zm >= 1 && zm <= 3 && usable(r.zoom)) {
    Stage zoom{r.zoom, false, false, {}};
    if (zm == 1) {
      const float is = axis_scales(r.zoom).internal;
      const auto z = static_cast<std::size_t>(r.zoom);
      zoom.value = [&r, is, z](const wayp& w, float& v) {
        if (is_blank_value(w.pos[z]) || r.lens == nullptr) return false;
        v = root::zpos2fs(w.pos[z] * is, *r.lens, r.gate);
        return true;
      };
    } else {
      zoom.value = [](const wayp& w, float& v) {
        v = w.focal;
        return true;
      };
    }
    if (collect_stage(zoom, a) >= 2) {
      if (const std::uint16_t s = fit_into(m.curves.notional[1], a, r.zoom, false); s != 0) return s;
    }
  }
  if (m.jobflags[kFlagIrisMode] != 0 && usable(r.iris)) {
    if (collect_stage({r.iris, false, false, [](const wayp& w, float& v) {
                         v = w.fstop;
                         return true;
                       }},
                      a) >= 2) {
      if (const std::uint16_t s = fit_into(m.curves.notional[4], a, r.iris, false); s != 0) return s;
    }
  }
  if (job_state().record.i32(mrec::kKeepHorizon) == 2 && usable(r.roll)) {
    if (collect_stage({r.roll, false, false, [](const wayp& w, float& v) {
                         v = w.horizon;
                         return true;
                       }},
                      a) >= 2) {
      if (const std::uint16_t s = fit_into(m.curves.notional[2], a, r.roll, false); s != 0) return s;
    }
  }
  return 0;
}

void stereo_stage() {
  MoveState& m = move_state();
  JobState& j = job_state();
  const int io = j.record.i32(mrec::kInterocularAxis);
  const int cv = j.record.i32(mrec::kConvergenceAxis);
  const bool axis_priority = j.record.i32(mrec::kFlag2) == 0;
  for (int a = 0; a < m.naxes; ++a) {
    std::size_t slot = 0;
    float sign = 1.0f;
    if (a == io && !inactive(a) && axis_priority) {
      slot = 13;
      sign = -1.0f;
    } else if (a == cv && !inactive(a) && axis_priority) {
      slot = 14;
    } else {
      continue;
    }
    const auto i = static_cast<std::size_t>(a);
    const float is = axis_scales(a).internal;
    for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
      if (w->skip == 0 && !is_blank_value(w->pos[i])) w->cart[slot] = sign * w->pos[i] * is;
    }
  }
  if (!assigned(io)) j.interocular_curve = constant_curve(-j.record.f32(mrec::kFixedInterocular));
  if (!assigned(cv)) {
    const float fixed = j.record.f32(mrec::kFixedConvergence);
    j.convergence_curve = constant_curve(fixed != 0.0f ? fixed : 100.0f);
  }
}

std::uint16_t camera_speed_stage(const Roles& r) {
  MoveState& m = move_state();
  JobState& j = job_state();
  m.curves.notional[3].reset();
  const std::int16_t mode = m.jobflags[kFlagCamSpeedMode];
  if (mode == 0) return 0;
  if (m.firstspnt == nullptr) {
    const float first = m.firstwayp->time;
    const float last = m.lastwayp->time;
    if (const std::uint16_t s = addspnt(); s != 0) return s;
    m.lastspnt->frame = first;
    m.lastspnt->rampend = first + (last - first) / 2.0f;
    m.lastspnt->speed = m.camspeed[0];
    if (const std::uint16_t s = addspnt(); s != 0) return s;
    m.lastspnt->frame = last;
    m.lastspnt->speed = m.camspeed[0];
  }
  CamSpeedCurve c = camspeedcurve();
  if (c.curve.empty() || c.status != E_OK) return 1;
  m.curves.notional[3] = std::move(c.curve);
  if ((mode == 2 || mode == 4 || mode == 6 || mode == 8) && assigned(r.shutter)) {
    const float p = m.firstwayp->pos[static_cast<std::size_t>(r.shutter)];
    if (!is_blank_value(p)) j.record.set_f32(mrec::kShutterPos, p * axis_scales(r.shutter).display);
  }
  if ((mode == 3 || mode == 4 || mode == 7 || mode == 8) && assigned(r.iris) && !is_blank_value(m.firstwayp->fstop)) {
    j.record.set_f32(mrec::kCamFstop, m.firstwayp->fstop);
  }
  return 0;
}

bool axis_is_fitted(int a, std::int32_t type, const Roles& r) {
  const MoveState& m = move_state();
  const int tt = m.jobflags[kFlagTargetTracking];
  return (type & 1) != 0 || a == r.roll || (tt == 0 && type == kTypeTargetTracking) || type == kTypeMinAux ||
         (type == kTypeFocus && m.jobflags[kFlagComputerFocus] == 0) ||
         (type == kTypeZoom && m.jobflags[kFlagZoomMode] == 0) ||
         (type == kTypeIris && m.jobflags[kFlagIrisMode] == 0 && m.jobflags[kFlagCamSpeedMode] != 3) ||
         type == kTypeShutter || (tt == 3 && type == kTypeTargetTracking && a != r.left1 && a != r.left2);
}

std::uint16_t axis_stage(const Roles& r, PrecalcArrays& a) {
  MoveState& m = move_state();
  const bool ratio = !a.ratio.empty();
  for (int ax = 0; ax < m.naxes; ++ax) {
    const std::int16_t mim = engine_host().axis_mimic_state(ax);
    if (mim == 1 || mim == 4) continue;
    const AxisScales sc = axis_scales(ax);
    auto& slot = m.curves.fitted[static_cast<std::size_t>(ax)];
    if (inactive(ax)) {
      // A tracked axis left out of the move holds where it stands.
      if ((sc.type & kTypeTargetTracking) != 0) {
        const float p = job_host().axis_position(ax);
        slot = constant_curve(is_blank_value(p) ? 0.0f : p / sc.display);
        if (slot.empty()) return 1;
      }
      continue;
    }
    if (!axis_is_fitted(ax, sc.type, r)) continue;
    const auto i = static_cast<std::size_t>(ax);
    Stage st{ax, false, false, [i](const wayp& w, float& v) {
               v = w.pos[i];
               return true;
             }};
    if (job_state().record.i32(mrec::kKeepHead) == 3 && ax == r.arm && assigned(r.lift)) {
      // Keep head level: the arm carries the lift's angle as well.
      const auto lift = static_cast<std::size_t>(r.lift);
      const float lift_is = axis_scales(r.lift).internal;
      const Rigdata rig = *engine_host().rig_record();
      st.value = [i, lift, lift_is, rig, sc](const wayp& w, float& v) {
        if (is_blank_value(w.pos[lift])) return false;
        float l = w.pos[lift] * lift_is;
        v = (w.pos[i] * sc.internal + root::liftmodel(l, nullptr, rig)) / sc.internal;
        engine_print("Z: Cranp posn is %6.3f \n", v * kDegPerRad);
        return true;
      };
    }
    collect_stage(st, a);
    FitResult fit = fit_stage(a, ax, ratio && sc.type != kTypeIris);
    if (fit.chain.empty()) {
      if (!times_fault(fit)) {
        engine_print("Z: Out of memory on fitaxis within precalc module\n");
      }
      return fit_failure(fit);
    }
    slot = std::move(fit.chain);
    // Graphs and limit checks sample the curve at times all over the move:
    // a binary search instead of a walk from the head.
    (void)root::cseg_index(slot.get());
  }
  return 0;
}

// A mimic move that starts after the move's start gets a first piece from 0.
std::uint16_t mimic_start_stage() {
  MoveState& m = move_state();
  for (int ax = 0; ax < m.naxes; ++ax) {
    const std::int16_t mim = engine_host().axis_mimic_state(ax);
    if (mim != 1 && mim != 2 && mim != 3) continue;
    root::CsegChain& chain = m.curves.mimic[static_cast<std::size_t>(ax)];
    root::cseg* old = chain.get();
    if (old == nullptr || !(old->start > 0.0f)) continue;
    const float e = old->end;
    auto at = [old](float t) { return static_cast<float>(root::cseg_eval(old, t)); };
    engine_print("Z: Stretching axis %d to make rtime 0.0\n", ax);
    root::CsegChain first = root::cseg_table(at(0.0f), at(e / 3.0f), at(2.0f * e / 3.0f), at(e), 0.0f, e);
    if (first.empty()) return 1;
    root::cseg* seg = first.release();
    seg->next = old->next;
    if (seg->next != nullptr) seg->next->prev = seg;
    old->next = nullptr;
    chain.reset(seg);  // frees the old first segment alone
  }
  return 0;
}

// The stages in order; the first failure ends the run with its status.
std::uint16_t build_curves() {
  MoveState& m = move_state();
  JobState& j = job_state();
  if (const std::uint16_t s = checkmove(); s != 0) return s;
  PrecalcArrays a;
  if (!precalc_allocate(a, m.jobflags[kFlagAutoexp] != 0)) return 1;
  const Roles r = roles();
  if (const std::uint16_t s = autofocus_stages(r, a); s != 0) return s;
  if (const std::uint16_t s = lens_stages(r, a); s != 0) return s;
  stereo_stage();
  if (const std::uint16_t s = camera_speed_stage(r); s != 0) return s;
  if (const std::uint16_t s = axis_stage(r, a); s != 0) return s;
  if (const std::uint16_t s = mimic_start_stage(); s != 0) return s;
  if (m.jobflags[kFlagTargetTracking] != 0) {
    if (const std::uint16_t s = job_host().ttprecalc(); s != 0) return s;
  }
  hostevaluators(EvaluatorRecord{j.record.i32(mrec::kInterocularAxis), j.record.i32(mrec::kStereoMode)});
  return 0;
}

}  // namespace

std::uint16_t precalc() {
  note_move_change();  // the curves may be worked out anew
  MoveState& m = move_state();
  JobState& j = job_state();
  if (m.recalc.needmove == 0) {
    if (m.recalc.needlimchk != 0 || m.recalc.needload != 0 || m.recalc.needwalk != 0) j.move_downloaded = 0;
    return set_status(0);
  }
  j.limits_checked = 0;
  m.recalc.needlimchk = 1;
  freecurves();

  const std::uint16_t status = build_curves();

  if (status == 0) {
    freechecked();
    m.recalc.needmove = 0;
    j.move_downloaded = 0;
    return set_status(0);
  }
  m.recalc.needmove = 1;
  engine_print("Z: Precalc failed code %d \n", status);
  return set_status(status);
}

}  // namespace tavix::engine
