#include "operator/moveengine/time_insert.h"

#include <cmath>

#include "common/blank.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// Shifts one value of the waypoints around `v` so that the curve's slope at
// u is held over the insertion: v takes the curve's value x, its neighbour
// on the insertion side x +- z, and everything beyond moves by z.
template <class Get>
void shift_values(const root::cseg* curve, double u, float k, wayp* v, bool after, Get get) {
  const float x = static_cast<float>(root::cseg_eval(root::cseg_find(curve, nullptr, static_cast<float>(u)), u));
  const float z = root::cseg_vel(root::cseg_find(curve, nullptr, static_cast<float>(u)), static_cast<float>(u)) * k;
  get(*v) = x;
  wayp* n = after ? v->next : v->prev;
  if (n == nullptr) return;
  get(*n) = after ? x + z : x - z;
  for (wayp* w = after ? n->next : n->prev; w != nullptr; w = after ? w->next : w->prev) {
    float& f = get(*w);
    if (!is_blank_value(f)) f += after ? z : -z;
  }
}

// Target distances and tracking axes of the waypoints from v onward in the
// insertion direction, solved again from their Cartesian values.
void resolve_tracking(wayp* v, bool after) {
  MoveState& m = move_state();
  const auto na = static_cast<std::size_t>(m.naxes);
  wayp* saved = m.cwayp;
  m.cwayp = after ? v->prev : v->next;
  if (m.cwayp != nullptr) (void)job_host().refscan();
  m.cwayp = saved;
  std::array<float, kMaxAxes> table{};
  for (wayp* w = v; w != nullptr; w = after ? w->next : w->prev) {
    if (is_blank_value(w->target)) continue;
    for (std::size_t a = 0; a < na; ++a) table[a] = w->pos[a] * axis_scales(static_cast<int>(a)).internal;
    CartValues cart = w->cart;
    float distance = w->target;
    if (engine_invkine(cart, distance, std::span<float>(table.data(), na), w->time) != 0) continue;
    w->target = distance;
    for (std::size_t a = 0; a < na; ++a) {
      const AxisScales sc = axis_scales(static_cast<int>(a));
      if ((sc.type & 4) != 0) w->pos[a] = table[a] / sc.internal;
    }
  }
}

}  // namespace

std::uint16_t inserttime(float dt) {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(57);
  wayp* v = m.cwayp;
  const bool after = dt > 0.0f;
  if (v == nullptr || (after ? v->next : v->prev) == nullptr) return set_status(2);
  const float first = m.firstwayp->time;
  const float span = m.lastwayp->time - first;
  // The current waypoint's time places the insertion on the curves: without
  // one (a blank) every shifted value would come from no segment at all.
  if (!(span > 0.0f) || !std::isfinite(span) || !std::isfinite(dt) || !std::isfinite(v->time)) {
    return set_status(16);
  }

  const float T = v->time;
  engine_print("Z:\tCurr wayp time is %4.3f\tinserting %4.1f\n", T, dt);
  int index = 0;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    if (w->time < T) ++index;
  }
  const double u = (T - first) / span;
  const float k = std::fabs(dt) / span;
  engine_print("Z:\tThe\tcurrent\twaypoint is\t%d insert %6.4f\tinsert %5.3f\n", index, u, k);

  for (int a = 0; a < m.naxes; ++a) {
    const root::cseg* c = m.curves.fitted[static_cast<std::size_t>(a)].get();
    if (c == nullptr) continue;
    const auto i = static_cast<std::size_t>(a);
    shift_values(c, u, k, v, after, [i](wayp& w) -> float& { return w.pos[i]; });
  }
  if (const root::cseg* c = m.curves.notional[0].get()) {
    shift_values(c, u, k, v, after, [](wayp& w) -> float& { return w.foc_target; });
  }
  if (const root::cseg* c = m.curves.notional[2].get()) {
    shift_values(c, u, k, v, after, [](wayp& w) -> float& { return w.horizon; });
  }
  if (const root::cseg* c = m.curves.notional[1].get()) {
    shift_values(c, u, k, v, after, [](wayp& w) -> float& { return w.focal; });
  }
  if (m.jobflags[kFlagTargetTracking] != 0) {
    for (std::size_t n = 0; n < kVirtualAxes; ++n) {
      const root::cseg* c = m.curves.tt_curve[n].get();
      if (c != nullptr) shift_values(c, u, k, v, after, [n](wayp& w) -> float& { return w.cart[n]; });
    }
    resolve_tracking(v, after);
  }

  // Times: the waypoint across the gap moves |dt| on, and all beyond it.
  const float gap = std::fabs(dt);
  v->skip = 0;
  wayp* moved = v->next;
  if (!after) {
    v->prev->time = T;
    v->prev->skip = 0;
    moved = v;
  }
  moved->time = T + gap;
  moved->skip = 0;
  for (wayp* w = moved->next; w != nullptr; w = w->next) w->time += gap;
  m.recalc.needmove = 1;
  return set_status(0);
}

std::uint16_t gototomove() {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(57);
  if (m.firstwayp == nullptr) return set_status(3);
  const float length = std::trunc(job_host().goto_seconds() * move_fps());
  m.firstwayp->time = 0.0f;
  m.lastwayp->time = length;
  const bool percent = m.jobflags[13] != 0;
  for (int a = 0; a < m.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (m.axis_inactive[i] != 0) continue;
    const AxisScales sc = axis_scales(a);
    if ((sc.type & 1) == 0 && sc.type != 4 && sc.type != 32 && sc.type != 64 && sc.type != 128) continue;
    const GotoRecord g = job_host().goto_record(a);
    const float fair = percent ? g.fairing * 100.0f : length * g.fairing;
    m.firstwayp->pos[i] = g.start;
    m.lastwayp->pos[i] = g.end;
    for (wayp* w : {m.firstwayp, m.lastwayp}) {
      w->upfair[i] = fair;
      w->downfair[i] = fair;
    }
    engine_print("Z:\tAxis %d\t start %4.3f, end %4.3f\tfairing\t%4.3f\n", a, g.start * sc.display,
                 g.end * sc.display, fair);
  }
  m.recalc.needmove = 1;
  return set_status(0);
}

}  // namespace tavix::engine
