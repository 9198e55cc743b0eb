#include "operator/moveengine/speed_profiles.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "operator/moveengine/bezier_paths.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr int kFlagProfileKind = 22;
constexpr int kFlagTimeLock = 20;
constexpr float kBezierFlatAngle = -0.7853f;
constexpr float kDefaultFairing = 30.0f;
constexpr float kCruise = 0.5f;
// Most samples of one segment in the bezier check: a segment of any width
// is sampled at least at this resolution, and never forever.
constexpr int kMaxSegmentSamples = 20000;
constexpr int kMaxSolveSteps = 500;
constexpr double kTickSecs = 0.02;

float px(const bezpnt* p) { return p->cp[1][0]; }
float py(const bezpnt* p) { return p->cp[1][1]; }

void set_xy(bezpnt* p, float x, float y) {
  p->cp[1][0] = x;
  p->cp[1][1] = y;
  p->ntime = x;
}

bezpnt* last_of(bezpnt* p) {
  while (p != nullptr && p->next != nullptr) p = p->next;
  return p;
}

// A new profile point linked after `after`; null when memory runs out.
bezpnt* insert_after(bezpnt* after) {
  BezPtr owned = bezpnt_newvel();
  if (!owned) return nullptr;
  bezpnt* p = owned.release();
  p->next = after->next;
  p->prev = after;
  if (after->next != nullptr) after->next->prev = p;
  after->next = p;
  return p;
}

// Frees the profile in `slot` and empties the slot. A target profile locked
// to the camera's is only let go; a camera profile shared with the target is
// freed and true returned, so that the caller links the target to the new one.
bool release_profile(bezpnt** slot) {
  MoveState& m = move_state();
  const bool shared = m.trgvelpath == m.camvelpath && *slot != nullptr;
  if (shared && slot == &m.trgvelpath) {
    *slot = nullptr;
    return false;
  }
  bezfree(*slot);
  *slot = nullptr;
  if (shared && slot == &m.camvelpath) {
    m.trgvelpath = nullptr;
    return true;
  }
  return false;
}

bezpnt* three_d_path_for(bezpnt** slot) {
  MoveState& m = move_state();
  if (slot == &m.camvelpath) return m.cambez;
  if (slot == &m.trgvelpath) return m.trgbez;
  return m.upbez;
}

// Holds of the 3D path become hold points of the profile, then every span
// between holds rises from rest to cruising speed and falls back to rest.
bool fairing_profile(bezpnt** slot, bezpnt* s) {
  MoveState& m = move_state();
  bezpnt* c = s;
  const bezpnt* last_visited = nullptr;
  for (const bezpnt* w = three_d_path_for(slot); w != nullptr && w->next != nullptr; w = w->next) {
    last_visited = w->next;
    if (w->hold == 0) continue;
    if (w->ntime != 0.0f) {
      bezpnt* n = insert_after(c);
      if (n == nullptr) return false;
      n->pathlen = w->pathlen;
      engine_print("Z: Length to this hold is %6.3f \n", static_cast<double>(w->pathlen));
      c = n;
    }
    c->hold = 1;
    c->cp[1][0] = c->ntime = w->ntime;
    if (w->next->ntime < 1.0f) {
      bezpnt* n = insert_after(c);
      if (n == nullptr) return false;
      set_xy(n, w->next->ntime, 0.0f);
      c = n;
    }
  }
  if (c->next != nullptr && last_visited != nullptr) c->next->pathlen = last_visited->pathlen;
  // Back from the end: a point that is not a hold takes the length of the
  // nearest hold after it.
  bezpnt* e = last_of(s);
  float len = e->pathlen;
  for (bezpnt* p = e->prev; p != nullptr; p = p->prev) {
    if (p->hold != 0) {
      len = p->pathlen;
    } else {
      p->pathlen = len;
    }
  }

  const float up = m.VFairup[0];
  const float dn = m.VFairdn[0];
  for (bezpnt* p = s; p != nullptr && p->next != nullptr;) {
    if (p->hold != 0) {
      p = p->next;
      if (p->next == nullptr) break;
    }
    bezpnt* q = p->next;
    const float x0 = px(p);
    const float x1 = px(q);
    if (up == 0.0f && p == s) {
      p->cp[1][1] = kCruise;
    } else {
      const float u = up != 0.0f ? up : kDefaultFairing;
      p->cp[1][1] = 0.0f;
      bezpnt* n = insert_after(p);
      if (n == nullptr) return false;
      set_xy(n, x0 + (x1 - x0) * u / 100.0f, kCruise);
      n->pathlen = q->pathlen;
    }
    if (dn == 0.0f && q->next == nullptr) {
      q->cp[1][1] = kCruise;
    } else {
      const float d = dn != 0.0f ? dn : kDefaultFairing;
      q->cp[1][1] = 0.0f;
      bezpnt* n = insert_after(q->prev);
      if (n == nullptr) return false;
      set_xy(n, x1 - (x1 - x0) * d / 100.0f, kCruise);
      n->pathlen = q->pathlen;
    }
    p = q;
  }
  return true;
}

// The segment of a profile whose x range holds s (the last one past the end).
const bezpnt* segment_at(const bezpnt* profile, double s) {
  const bezpnt* p = profile;
  while (p->next != nullptr && p->next->next != nullptr && s > px(p->next)) p = p->next;
  return p;
}

double bez_x(const bezpnt* p, double u) {
  const bezpnt* q = p->next;
  return bezier_value(u, p->cp[1][0], p->cp[2][0], q->cp[0][0], q->cp[1][0]);
}
double bez_y(const bezpnt* p, double u) {
  const bezpnt* q = p->next;
  return bezier_value(u, p->cp[1][1], p->cp[2][1], q->cp[0][1], q->cp[1][1]);
}

// Samples one coordinate of a segment for u from 0 to 1 inclusive in steps
// of 0.005 / |difference| (0.2 when the ends coincide).
template <class F>
bool sample_segment(double diff, F&& visit) {
  double step = diff != 0.0 ? 0.005 / std::fabs(diff) : 0.2;
  if (!(step > 0.0) || !std::isfinite(step)) step = 0.2;
  step = std::max(step, 1.0 / kMaxSegmentSamples);
  const int count = static_cast<int>(std::ceil(1.0 / step));
  for (int k = 0; k <= count; ++k) {
    if (!visit(std::min(1.0, k * step))) return false;
  }
  return true;
}

bool bezier_check(const bezpnt* profile) {
  double prev = -99.0;
  for (const bezpnt* p = profile; p != nullptr && p->next != nullptr; p = p->next) {
    const bezpnt* q = p->next;
    const bool ok = sample_segment(static_cast<double>(px(q)) - px(p), [&](double u) {
      const double x = bez_x(p, u);
      if (x > 1.0 || x < 0.0 || x < prev || std::isnan(x)) {
        engine_print("Z:bezier x value %6.3f is OUT %6.3f at ntime %6.3f\n", x, prev, u);
        return false;
      }
      prev = x;
      return true;
    });
    if (!ok) return false;
    const bool oky = sample_segment(static_cast<double>(py(q)) - py(p), [&](double u) {
      const double y = bez_y(p, u);
      if (y > 1.0 || y < 0.0 || std::isnan(y)) {
        engine_print("Z:bezier y value is OUT %6.3f at ntime %6.3f\n", y, u);
        engine_print("Z: py0 %6.3f, py1 %6.3f, py2 %6.3f, py3 %6.3f \n", static_cast<double>(p->cp[1][1]),
                     static_cast<double>(p->cp[2][1]), static_cast<double>(q->cp[0][1]),
                     static_cast<double>(q->cp[1][1]));
        return false;
      }
      return true;
    });
    if (!oky) return false;
  }
  return true;
}

bool cubic_check(bezpnt* profile) {
  for (bezpnt* p = profile; p != nullptr && p->next != nullptr; p = p->next) profcoef(p);
  for (int k = 0; k <= 200; ++k) {
    const double s = k * 0.005;
    const double v = pathtime_unclamped(s, profile, 1);
    if (!(v >= -0.001 && v <= 1.001)) {
      engine_print("Z: Bad cubic speed profile at normtime %6.3f Curve time is %6.3f\n", s, v);
      engine_print(profile == move_state().camvelpath ? "Z: Bad profile is Camera\n" : "Z: Bad profile is Target\n");
      return false;
    }
  }
  return true;
}

// Scales every span between holds so that its integrated speed reaches the
// path length at the hold that ends it.
void fairing_scales(bezpnt* profile) {
  for (bezpnt* p = profile; p != nullptr && p->next != nullptr; p = p->next) profcoef(p);
  double sum = 0.0;
  bezpnt* span_start = profile;
  auto close_span = [&](bezpnt* r) {
    const double scale = sum != 0.0 ? r->pathlen / sum : 0.0;
    for (bezpnt* b = r;; b = b->prev) {
      b->lenscale = scale;
      if (b == span_start || b->prev == nullptr) break;
    }
    sum = 0.0;
  };
  for (bezpnt* p = profile; p != nullptr && p->next != nullptr; p = p->next) {
    if (p->hold != 0 && p != span_start && p->prev != nullptr) {
      close_span(p->prev);
      span_start = p;
    }
    p->seglen = coef_integral(px(p), px(p->next), p);
    sum += p->seglen;
    if (p->next->next == nullptr) close_span(p);
  }
}

}  // namespace

bezpnt* velinit(bezpnt** slot) {
  MoveState& m = move_state();
  if (m.jobflags[kFlagTimeLock] != 0) {
    *slot = timelockv(slot);
    return *slot;
  }
  BezPtr s_owned = bezpnt_newvel();
  BezPtr e_owned = bezpnt_newvel();
  if (!s_owned || !e_owned) {
    set_status(1);
    return nullptr;
  }
  const bool shared = release_profile(slot);
  bezpnt* s = s_owned.release();
  bezpnt* e = e_owned.release();
  s->next = e;
  e->prev = s;
  e->cp[0] = e->cp[1] = e->cp[2] = {1.0f, 1.0f, 0.0f};
  e->ntime = 1.0f;
  *slot = s;
  if (shared) m.trgvelpath = s;
  const int curvetype = m.jobflags[kFlagCurveType];
  switch (m.jobflags[kFlagProfileKind]) {
    case 0:
      if (curvetype == kCurveBeziers) s->angle[0] = e->angle[0] = kBezierFlatAngle;
      break;
    case 1:
      s->angle[0] = e->angle[0] = 0.0f;
      s->mag = e->mag = 0.05f;
      break;
    case 2:
      s->angle[0] = e->angle[0] = 0.0f;
      s->mag = e->mag = 0.3f;
      e->cp[1][1] = 0.0f;
      if (curvetype == kCurveBeziers && !fairing_profile(slot, s)) {
        set_status(1);
        return *slot;
      }
      break;
    default:
      engine_print("Z: No fairing type assigned\n");
      break;
  }
  calccpnts(*slot);
  return *slot;
}

bezpnt* timelockv(bezpnt** slot) {
  MoveState& m = move_state();
  const bool camera = slot == &m.camvelpath;
  if (!camera && slot != &m.trgvelpath) {
    engine_print("Z:no velocity profile given!!\n");
    set_status(36);
    return *slot;
  }
  const std::vector<float>& dist = m.curves.path_distance[camera ? 0 : 1];
  if (dist.empty() || m.recalc.needwalk != 0 || m.recalc.needbez != 0) {
    set_status(36);
    engine_print("W:Bezier Flag not set or move \n needs to be run first !!");
    engine_print("Z:needwalk=%d needbez=%d dptr=%d\n", m.recalc.needwalk, m.recalc.needbez, dist.empty() ? 0 : 1);
    return *slot;
  }
  const bool beziers = m.jobflags[kFlagCurveType] == kCurveBeziers;
  const float total = dist.back();
  if (beziers && total == 0.0f) {
    set_status(36);
    engine_print("W:  No movement of rig  \n   Can not timelock !!  ");
    engine_print("Z:path len =%6.3f\n", static_cast<double>(total));
    return *slot;
  }
  if (m.jobflags[kFlagProfileKind] != 0) {
    printprofile();
    return *slot;
  }
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) {
    set_status(36);
    return *slot;
  }
  const bool shared = release_profile(slot);
  const float t0 = m.firstwayp->time;
  const float span = m.lastwayp->time - t0;
  bezpnt* last = nullptr;
  std::size_t k = 0;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    if (is_blank_value(w->target)) continue;
    BezPtr owned = bezpnt_new();
    if (!owned) {
      bezfree(*slot);
      *slot = nullptr;
      set_status(1);
      return nullptr;
    }
    bezpnt* p = owned.release();
    const float x = span != 0.0f ? (w->time - t0) / span : 0.0f;
    const float d = k < dist.size() ? dist[k] : total;
    set_xy(p, x, beziers ? d / total : x);
    p->prev = last;
    if (last != nullptr) last->next = p;
    if (*slot == nullptr) *slot = p;
    last = p;
    ++k;
  }
  if (shared) m.trgvelpath = *slot;
  if (last != nullptr) set_xy(last, 1.0f, 1.0f);
  calccpnts(*slot);
  if (beziers && last != nullptr && last->prev != nullptr) {
    for (bezpnt* p : {last, *slot}) {
      p->angle[0] = -std::atan2(p->cp[2][1] - p->cp[1][1], p->cp[2][0] - p->cp[1][0]);
      calccpnt(p);
    }
  }
  return *slot;
}

namespace {

// The operator's rebuild of a profile is an edit of it like a dragged knot:
// the controller gets the new profile with the next run (without this a
// move already downloaded keeps running the old one) and the run is
// limit-checked again at its new pace.
void mark_profile_edit() {
  MoveState& m = move_state();
  m.recalc.needload = 1;
  m.recalc.needlimchk = 1;
}

}  // namespace

std::uint16_t timelockprofiles() {
  MoveState& m = move_state();
  set_status(0);
  mark_profile_edit();
  const bool locked = m.trgvelpath == m.camvelpath;
  m.camvelpath = timelockv(&m.camvelpath);
  if (locked) {
    m.trgvelpath = m.camvelpath;
    engine_print("Z:profiles locked, dont do TVBEZ\n");
  } else {
    m.trgvelpath = timelockv(&m.trgvelpath);
  }
  return m.engstatus;
}

std::uint16_t velcalcs() {
  MoveState& m = move_state();
  set_status(0);
  std::int16_t& lock = m.jobflags[kFlagProfileLock];
  if (m.trgvelpath == m.camvelpath && lock == 0) {
    engine_print("Profile locked flag out of sync with path pointers %d %d %d\n", lock, m.trgvelpath != nullptr ? 1 : 0,
                 m.camvelpath != nullptr ? 1 : 0);
    lock = 1;
  }
  bezpnt** slot = m.cfbezp;
  if (slot == &m.camvelpath || slot == &m.trgvelpath || slot == &m.horvelpath) {
    mark_profile_edit();
    (void)velinit(slot);
  }
  // Locked profiles share the camera's list; a target list of its own (made
  // just now, or read from a job) is freed, not dropped.
  if (lock != 0 && m.trgvelpath != m.camvelpath) {
    bezfree(m.trgvelpath);
    m.trgvelpath = m.camvelpath;
  }
  return m.engstatus;
}

std::uint16_t checkvelpath(bezpnt* profile) {
  const MoveState& m = move_state();
  const int kind = m.jobflags[kFlagProfileKind];
  bool ok = true;
  if (m.bezkind == 0 || kind == 0) ok = bezier_check(profile);
  // A cubic or fairing profile runs on its segment cubics (`pathtime`, here
  // and in the controller) whichever path is selected for editing: they are
  // made, and a cubic one checked, every time. Left unmade, every fraction of
  // the move would map to its start.
  if (kind == 1) {
    ok = cubic_check(profile) && ok;
  } else if (kind == 2) {
    fairing_scales(profile);
  }
  return ok ? 0 : 36;
}

void printprofile() {
  int n = 1;
  for (const bezpnt* p = move_state().camvelpath; p != nullptr; p = p->next, ++n) {
    engine_print("Z: Cam prof %d, mag=%6.3f  angle=%6.3f \n", n, static_cast<double>(p->mag),
                 static_cast<double>(p->angle[0] * kDegPerRad));
    engine_print("Z: x0=%6.3f, y0=%6.3f,  ", static_cast<double>(p->cp[0][0]), static_cast<double>(p->cp[0][1]));
    engine_print("x1=%6.3f, y1=%6.3f,  ", static_cast<double>(p->cp[1][0]), static_cast<double>(p->cp[1][1]));
    engine_print("x2=%6.3f, y2=%6.3f\n", static_cast<double>(p->cp[2][0]), static_cast<double>(p->cp[2][1]));
  }
}

void profcoef(bezpnt* p) {
  if (p == nullptr || p->next == nullptr) return;
  const bezpnt* q = p->next;
  const float h = px(q) - px(p);
  const float m0 = std::tan(p->angle[0]);
  const float m1 = std::tan(q->angle[0]);
  p->coef[0] = py(p);
  p->coef[1] = m0;
  if (h == 0.0f) {
    p->coef[2] = p->coef[3] = 0.0f;
    return;
  }
  p->coef[2] = (3.0f * py(q) - 3.0f * py(p) - 2.0f * h * m0 - h * m1) / (h * h);
  p->coef[3] = (h * m1 + h * m0 + 2.0f * py(p) - 2.0f * py(q)) / (h * h * h);
}

double profcubic(double x, const bezpnt* p) {
  const double d = x - px(p);
  return ((p->coef[3] * d + p->coef[2]) * d + p->coef[1]) * d + p->coef[0];
}

void hermcoef2d(const float seg[8], float out[4]) {
  const float x0 = seg[0], y0 = seg[1], x1 = seg[2], y1 = seg[3];
  const float x2 = seg[4], y2 = seg[5], x3 = seg[6], y3 = seg[7];
  const float m0 = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0f;
  const float m1 = x3 != x2 ? (y3 - y2) / (x3 - x2) : 0.0f;
  const float h = x3 - x0;
  out[0] = y0;
  out[1] = m0;
  if (h == 0.0f) {
    out[2] = out[3] = 0.0f;
    return;
  }
  out[2] = (3.0f * y3 - 3.0f * y0 - 2.0f * h * m0 - h * m1) / (h * h);
  out[3] = (h * m1 + h * m0 + 2.0f * y0 - 2.0f * y3) / (h * h * h);
}

double coef_integral(double x0, double x1, const bezpnt* p) {
  const double u = x1 - x0;
  return p->coef[0] * u + p->coef[1] * u * u / 2.0 + p->coef[2] * u * u * u / 3.0 + p->coef[3] * u * u * u * u / 4.0;
}

double pathtime_unclamped(double s, const bezpnt* profile, int kind) {
  if (profile == nullptr || profile->next == nullptr) return s;
  const bezpnt* p = segment_at(profile, s);
  switch (kind) {
    case 0: {
      double lo = 0.0, hi = 1.0, u = 0.5;
      const double tol = kTickSecs / 20.0;
      for (int k = 0; k < kMaxSolveSteps; ++k) {
        u = (lo + hi) / 2.0;
        const double x = bez_x(p, u);
        if (std::fabs(x - s) < tol) break;
        if (x < s) {
          lo = u;
        } else {
          hi = u;
        }
      }
      return bez_y(p, u);
    }
    case 1:
      return profcubic(s, p);
    case 2: {
      double sum = 0.0;
      for (const bezpnt* b = profile; b != p; b = b->next) sum += b->seglen * b->lenscale;
      return sum + coef_integral(px(p), s, p) * p->lenscale;
    }
    default:
      return s;
  }
}

double pathtime(double s, const bezpnt* profile, int kind) {
  return std::clamp(pathtime_unclamped(s, profile, kind), 0.0, 1.0);
}

}  // namespace tavix::engine
