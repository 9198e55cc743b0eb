#include "operator/moveengine/tracking_paths.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/rigdata.h"
#include "operator/moveengine/bezier_paths.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/fit_axis.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_duration.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/run_positions.h"
#include "operator/moveengine/speed_profiles.h"
#include "root/curves/bezier_path.h"

namespace tavix::engine {

namespace {

constexpr int kFlagCartsPriority = 2;  // job flag 2: 1 the stored Cartesian values lead
constexpr int kFlagTimeLock = 20;
constexpr int kFlagProfileKind = 22;
constexpr std::size_t kRecBuildLog = 372;   // int32: log which values lead
constexpr std::size_t kRecFirstTtAxis = 80;  // int32: first Target Tracking axis
// The rig record's start angles (pan, tilt, roll), words of bytes 988..996.
constexpr std::size_t kRigStartAngle = 988 / 4;
constexpr int kFittedCarts = 16;  // Cartesian values that get a curve of their own
constexpr float kDefaultTarget = 4.0f;

int rig_axis(const Rigdata* rig, std::size_t slot) {
  if (rig == nullptr) return -1;
  const int a = rig->i32(slot);
  return a >= 0 && a < move_state().naxes ? a : -1;
}

float normalised(float time, float first, float span) { return span != 0.0f ? (time - first) / span : 0.0f; }

bool allocate(std::size_t n) {
  TrackingTables& t = tracking_state().tables;
  t.clear();
  try {
    for (CartTable& c : t.cart) {
      for (auto* v : {&c.times, &c.values, &c.tension, &c.gradient, &c.upfair, &c.downfair}) v->assign(n, 0.0f);
      c.fairflag.assign(n, 0);
    }
    if (move_state().jobflags[kFlagCurveType] == 1) {
      for (auto& path : t.handles) {
        for (auto& h : path) h.assign(n, 0.0f);
      }
      for (auto& p : t.parents) p.assign(n, nullptr);
    }
  } catch (const std::bad_alloc&) {
    t.clear();
    return false;
  }
  return true;
}

// Point n of value c with the waypoint's companions of that value.
void put(CartTable& c, std::size_t n, float time, float value, const wayp& w, std::size_t v) {
  const int curvetype = move_state().jobflags[kFlagCurveType];
  c.times[n] = time;
  c.values[n] = value;
  c.upfair[n] = w.vupfair[v];
  c.downfair[n] = w.vdownfair[v];
  c.fairflag[n] = w.vfairflag[v];
  c.tension[n] = curvetype >= 5 && curvetype <= 7 ? normtoseconds(w.vel[v]) : blank_float();
  c.gradient[n] = curvetype == 6 ? w.wparam[v] : blank_float();
}

void put_handles(std::size_t n, const wayp& w) {
  TrackingTables& t = tracking_state().tables;
  const std::array<const std::array<float, 6>*, 3> src = {&w.campnts, &w.trgpnts, &w.uppnts};
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t k = 0; k < 6; ++k) t.handles[p][k][n] = (*src[p])[k];
  }
}

void put_parents(std::size_t n, wayp& w) {
  TrackingTables& t = tracking_state().tables;
  t.parents[0][n] = w.campnts.data();
  t.parents[1][n] = w.trgpnts.data();
  t.parents[2][n] = w.uppnts.data();
}

std::uint16_t axes_branch() {
  MoveState& m = move_state();
  JobState& j = job_state();
  TrackingState& ts = tracking_state();
  Rigdata* rig = engine_host().writable_rig();
  for (std::size_t k = 0; k < 3 && rig != nullptr; ++k) rig->set_f32(kRigStartAngle + k, 0.0f);
  if (j.record.i32(kRecBuildLog) == 1) engine_print("Z: Build carts: Axes have priority \n");
  m.first_tt_axis = m.naxes;
  for (int a = 0; a < m.naxes; ++a) {
    if (axis_scales(a).type == kTypeTargetTracking) {
      m.first_tt_axis = static_cast<std::int16_t>(a);
      break;
    }
  }
  j.record.set_i32(kRecFirstTtAxis, m.first_tt_axis);

  const float first = m.firstwayp->time;
  const float span = m.lastwayp->time - first;
  const int roll_axis = rig_axis(rig, rig::kAxisRoll);
  const int keep_horizon = m.jobflags[kFlagKeepHorizon];
  const bool with_handles = m.jobflags[kFlagCurveType] == 1 && m.jobflags[kFlagCartsPriority] == 2;
  const bool faired = m.jobflags[kFlagCurveType] == 1;
  const bool hold_points = j.record.i32(mrec::kHoldFrames) != 0;
  const std::size_t cap = ts.tables.cart[0].times.size();
  std::size_t n = 0;
  int i = 0;
  for (wayp* w = m.firstwayp; w != nullptr && i < m.nwayp; w = w->next, ++i) {
    const float u = normalised(w->time, first, span);
    CartValues work = w->cart;
    const float d = is_blank_value(w->target) ? kDefaultTarget : w->target;
    if (isttpoint(w) == 0 || w->skip != 0) continue;
    // A sample beyond what the classification counted would run past the tables.
    if (n >= cap) break;
    std::array<float, kMaxAxes> axes{};
    axes.fill(blank_float());
    for (int a = 0; a < m.naxes; ++a) {
      const auto ai = static_cast<std::size_t>(a);
      const AxisScales sc = axis_scales(a);
      const float p = w->pos[ai];
      if (!is_blank_value(p)) {
        axes[ai] = p * sc.internal;
      } else if (sc.type == kTypeMaster && m.curves.fitted[ai]) {
        const root::cseg* s = root::cseg_find(m.curves.fitted[ai].get(), nullptr, u);
        axes[ai] = static_cast<float>(root::cseg_eval(s, u)) * sc.internal;
        engine_print("Z: Blank posn ax %d time %6.3f is now %6.3f \n", a, static_cast<double>(w->time),
                     static_cast<double>(axes[ai]));
      }
    }
    float roll = 0.0f;
    if (roll_axis >= 0) {
      const auto ri = static_cast<std::size_t>(roll_axis);
      if (keep_horizon == 2) {
        roll = w->horizon;
        if (is_blank_value(roll)) {
          const root::cseg* hc = m.curves.notional[2].get();
          roll = static_cast<float>(root::cseg_eval(root::cseg_find(hc, nullptr, u), u));
        }
      } else if (!is_blank_value(axes[ri])) {
        roll = axes[ri];
      } else if (m.curves.fitted[ri]) {
        const root::cseg* s = root::cseg_find(m.curves.fitted[ri].get(), nullptr, u);
        roll = static_cast<float>(root::cseg_eval(s, u)) * axis_scales(roll_axis).internal;
      }
    }
    if (keep_horizon == 1) roll = 0.0f;
    std::array<float, kMaxAxes> kin = axes;
    for (float& v : kin) {
      if (is_blank_value(v)) v = 0.0f;
    }
    const std::uint16_t s =
        engine_axisxyz(std::span<const float>(kin.data(), static_cast<std::size_t>(m.naxes)), d, roll, work);
    if (s != 0) {
      engine_print("Z: axisxyz failed returned code %d\n", s);
      return s;
    }
    if (j.record.i32(mrec::kInterocularAxis) < 0) work[13] = -j.record.f32(mrec::kFixedInterocular);
    if (j.record.i32(mrec::kConvergenceAxis) < 0) work[14] = j.record.f32(mrec::kFixedConvergence);
    if (roll_axis >= 0 && !is_blank_value(axes[static_cast<std::size_t>(roll_axis)])) {
      work[8] = axes[static_cast<std::size_t>(roll_axis)];
    }
    for (std::size_t c = 0; c < kVirtualAxes; ++c) put(ts.tables.cart[c], n, u, work[c], *w, c);
    if (with_handles) put_handles(n, *w);
    if (faired) put_parents(n, *w);
    w->cart = work;
    ++n;
    if (hold_points && !is_blank_value(w->holdframes) && w->holdframes > 0.0f && n < cap) {
      const float held = normalised(w->time + w->holdframes, first, span);
      for (std::size_t c = 0; c < kVirtualAxes; ++c) put(ts.tables.cart[c], n, held, work[c], *w, c);
      if (with_handles) put_handles(n, *w);
      if (faired) put_parents(n, *w);
      ++n;
    }
  }
  const auto count = static_cast<std::int16_t>(n);
  for (CartTable& c : ts.tables.cart) c.count = count;
  return 0;
}

std::uint16_t carts_branch() {
  MoveState& m = move_state();
  JobState& j = job_state();
  TrackingState& ts = tracking_state();
  if (j.record.i32(kRecBuildLog) == 1) engine_print("Z: Build carts: carts have priority \n");
  Rigdata* rig = engine_host().writable_rig();
  const float first = m.firstwayp->time;
  const float span = m.lastwayp->time - first;
  const std::size_t cap = ts.tables.cart[0].times.size();
  for (std::size_t c = 0; c < kVirtualAxes; ++c) {
    CartTable& t = ts.tables.cart[c];
    std::size_t n = 0;
    int i = 0;
    for (wayp* w = m.firstwayp; w != nullptr && i < m.nwayp; w = w->next, ++i) {
      if (is_blank_value(w->cart[c]) || w->skip != 0) continue;
      if (w == m.firstwayp && rig != nullptr) {
        for (std::size_t k = 0; k < 3; ++k) rig->set_f32(kRigStartAngle + k, w->cart[6 + k]);
      }
      // The classification counted the samples; never write past them.
      if (n >= cap) break;
      put(t, n++, normalised(w->time, first, span), w->cart[c], *w, c);
      if (!is_blank_value(w->holdframes) && w->holdframes > 0.0f && n < cap) {
        put(t, n++, normalised(w->time + w->holdframes, first, span), w->cart[c], *w, c);
      }
    }
    t.count = static_cast<std::int16_t>(n);
  }
  return 0;
}

// Fits one value's points; a point whose value is blank (a waypoint that
// does not give this value) is left out, as the stored-values branch does.
root::CsegChain fit_cart(const CartTable& t) {
  const MoveState& m = move_state();
  CartTable k;
  for (std::int16_t i = 0; i < t.count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (is_blank_value(t.values[n])) continue;
    k.times.push_back(t.times[n]);
    k.values.push_back(t.values[n]);
    k.tension.push_back(t.tension[n]);
    k.gradient.push_back(t.gradient[n]);
    k.upfair.push_back(t.upfair[n]);
    k.downfair.push_back(t.downfair[n]);
    k.fairflag.push_back(t.fairflag[n]);
  }
  std::array<std::int32_t, kMaxAxes> types{};
  const auto na = static_cast<std::size_t>(m.naxes);
  for (int a = 0; a < m.naxes; ++a) types[static_cast<std::size_t>(a)] = axis_scales(a).type;
  FitSettings s;
  s.curvetype = m.jobflags[kFlagCurveType];
  s.no_fairings = m.jobflags[3] != 0;
  s.holds = m.jobflags[7] != 0;
  s.fair_percent = m.jobflags[13] != 0;
  s.velocity_fit = m.jobflags[26];
  s.axis_types = std::span<const std::int32_t>(types.data(), na);
  s.move_frames = m.lastwayp->time - m.firstwayp->time;
  MoveState& mm = move_state();
  s.fairing = {std::span<const float>(mm.VFairuptype.data(), kVirtualAxes),
               std::span<const float>(mm.VFairdntype.data(), kVirtualAxes),
               std::span<float>(mm.VExpup.data(), kVirtualAxes), std::span<float>(mm.VExpdn.data(), kVirtualAxes)};
  FitState st;
  st.cartfit = 1;
  FitResult r = fitaxis(AxisInputs{k.times, k.values, k.tension, k.gradient, {}, k.upfair, k.downfair, k.fairflag, -1},
                        s, st);
  return std::move(r.chain);
}

bool no_values(const CartTable& t) {
  for (std::int16_t i = 0; i < t.count; ++i) {
    if (!is_blank_value(t.values[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// Camera, target or up path from its three values' tables.
bezpnt* build_path(std::size_t path, std::size_t first_value, bezpnt* old) {
  MoveState& m = move_state();
  TrackingTables& t = tracking_state().tables;
  const CartTable& x = t.cart[first_value];
  std::array<std::vector<float>, 6>& h = t.handles[path];
  const BezHandles handles = {h[0].data(), h[1].data(), h[2].data(), h[3].data(), h[4].data(), h[5].data()};
  bezpnt* p = buildbez(x.times.data(), x.values.data(), t.cart[first_value + 1].values.data(),
                       t.cart[first_value + 2].values.data(), handles, x.count, old, m.recalc.newbez);
  std::size_t k = 0;
  for (bezpnt* q = p; q != nullptr && k < t.parents[path].size(); q = q->next, ++k) q->parent = t.parents[path][k];
  return p;
}

std::uint16_t velocity_paths() {
  MoveState& m = move_state();
  const bool relock = m.jobflags[kFlagTimeLock] != 0 && m.recalc.needvel != 0;
  if (m.camvelpath == nullptr || relock) {
    if (m.trgvelpath == m.camvelpath) m.trgvelpath = nullptr;
    if (velinit(&m.camvelpath) == nullptr) return 1;
  }
  calccpnts(m.camvelpath);
  (void)checkvelpath(m.camvelpath);  // run preparation checks it again and stops on it
  if (m.jobflags[kFlagProfileLock] == 0) {
    if (m.trgvelpath == nullptr || m.trgvelpath == m.camvelpath || relock) {
      if (m.trgvelpath == m.camvelpath) m.trgvelpath = nullptr;
      if (velinit(&m.trgvelpath) == nullptr) return 1;
    }
    calccpnts(m.trgvelpath);
    (void)checkvelpath(m.trgvelpath);
  } else {
    if (m.trgvelpath != nullptr && m.trgvelpath != m.camvelpath) bezfree(m.trgvelpath);
    m.trgvelpath = m.camvelpath;
  }
  m.recalc.needvel = 0;
  m.recalc.needwalk = 0;
  return 0;
}

std::uint16_t build_stage() {
  MoveState& m = move_state();
  MoveCurves& c = m.curves;
  TrackingTables& t = tracking_state().tables;
  if (const std::uint16_t s = buildcarts(); s != 0) return s;
  if (m.jobflags[kFlagCurveType] != 1) {
    for (std::size_t v = 0; v < kFittedCarts; ++v) {
      // A value no waypoint gives (the spare values, a stored value missing
      // everywhere) has no curve to fit; the run reads no curve of it.
      if (no_values(t.cart[v])) continue;
      c.tt_curve[v] = fit_cart(t.cart[v]);
      if (!c.tt_curve[v]) return 1;
    }
    const std::int16_t profile = m.jobflags[kFlagProfileKind];
    if (profile == 1 || profile == 2) {
      freepathlookups();
      static constexpr std::size_t kFirst[3] = {0, 3, 9};
      for (std::size_t p = 0; p < 3; ++p) {
        root::CsegChain none;
        c.bez_lookup[p] = root::buildcurvecseg(c.tt_curve[kFirst[p]].get(), c.tt_curve[kFirst[p] + 1].get(),
                                               c.tt_curve[kFirst[p] + 2].get(), none);
        // A tracking run reads these lookups: without one the move cannot run.
        if (!c.bez_lookup[p]) return 1;
      }
    }
  } else if (m.recalc.needbez != 0) {
    m.cambez = build_path(0, 0, m.cambez);
    if (m.cambez == nullptr) {
      engine_print("Z: Out of memory on build cam bez \n");
      return 1;
    }
    m.trgbez = build_path(1, 3, m.trgbez);
    if (m.trgbez == nullptr) {
      engine_print("Z: Out of memory on build trg bez \n");
      return 1;
    }
    m.upbez = build_path(2, 9, m.upbez);
    if (m.upbez == nullptr) {
      engine_print("Z: Out of memory on build up bez \n");
      return 1;
    }
    freepathlookups();
    bezpnt* paths[3] = {m.cambez, m.trgbez, m.upbez};
    for (std::size_t p = 0; p < 3; ++p) {
      c.bez_lookup[p] = bezpath_lookup(paths[p], c.path_distance[p]);
      if (!c.bez_lookup[p]) return 1;
      c.bez_length[p] = c.path_distance[p].empty() ? 0.0f : c.path_distance[p].back();
    }
    m.recalc.needbez = 0;
    m.recalc.newbez = 0;
    m.recalc.needwalk = 0;
  }
  return velocity_paths();
}

}  // namespace

void TrackingTables::clear() { *this = TrackingTables{}; }

TrackingState& tracking_state() { return move_state().tracking; }
void reset_tracking_state() { move_state().tracking = TrackingState{}; }

std::uint16_t buildcarts() {
  MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return 1;
  const auto n = static_cast<std::size_t>(std::max<int>(tracking_state().ttsamples, 0));
  if (!allocate(n)) return 1;
  return m.jobflags[kFlagCartsPriority] == 1 ? carts_branch() : axes_branch();
}

std::uint16_t ttprecalc() {
  MoveState& m = move_state();
  if (m.nttwayp != m.prevnttwayp && m.Readjob == 0) {
    m.recalc.needbez = 1;
    m.recalc.newbez = 1;
    m.prevnttwayp = m.nttwayp;
  } else if (m.Readjob == 1) {
    m.recalc.needvel = 0;
    m.Readjob = 0;
    m.recalc.newbez = 0;
    m.recalc.needbez = 1;
    m.prevnttwayp = m.nttwayp;
  }
  const std::uint16_t status = build_stage();
  if (status != 0) tracking_state().tables.clear();
  return status;
}

root::CsegChain bezpath_lookup(bezpnt* path, std::vector<float>& distances) {
  std::vector<root::bezseg> nodes;
  for (const bezpnt* p = path; p != nullptr; p = p->next) {
    root::bezseg n;
    for (std::size_t a = 0; a < 3; ++a) {
      n.in[a] = p->cp[0][a];
      n.pt[a] = p->cp[1][a];
      n.out[a] = p->cp[2][a];
    }
    nodes.push_back(n);
  }
  root::BezPath bp(std::move(nodes));
  root::CsegChain none;
  root::CsegChain built = root::bez2cseg(bp, none, distances);
  if (!built) return built;
  std::size_t k = 0;
  for (bezpnt* p = path; p != nullptr; p = p->next, ++k) p->seglen = bp[k].seglen;
  return built;
}

}  // namespace tavix::engine
