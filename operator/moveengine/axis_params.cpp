#include "operator/moveengine/axis_params.h"

#include <span>

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

bool virtual_param(int n) { return n >= 10 && n <= 19; }
bool waypoint_param(int n) { return n == 6 || n == 7 || n == 8 || n == 16 || n == 17 || n == 18; }
bool propagated(int n) { return n == 0 || n == 1 || n == 9 || n == 10 || n == 11 || n == 19; }

// The current axis as an index into the per-axis (0..naxes-1) or virtual
// (0..23) tables; -1 when it is outside them.
int axis_index(int n) {
  const MoveState& m = move_state();
  const int limit = virtual_param(n) ? kVirtualAxes : m.naxes;
  return (m.caxis >= 0 && m.caxis < limit) ? m.caxis : -1;
}

// The float slot of parameter n (0..19 but 8, 9, 18, 19) for axis a, or null.
float* float_slot(int n, int a) {
  MoveState& m = move_state();
  const auto i = static_cast<std::size_t>(a);
  wayp* w = m.cwayp;
  switch (n) {
    case 0: return &m.Fairup[i];
    case 1: return &m.Fairdn[i];
    case 2: return &m.Fairuptype[i];
    case 3: return &m.Fairdntype[i];
    case 4: return &m.Expup[i];
    case 5: return &m.Expdn[i];
    case 6: return w ? &w->upfair[i] : nullptr;
    case 7: return w ? &w->downfair[i] : nullptr;
    case 10: return &m.VFairup[i];
    case 11: return &m.VFairdn[i];
    case 12: return &m.VFairuptype[i];
    case 13: return &m.VFairdntype[i];
    case 14: return &m.VExpup[i];
    case 15: return &m.VExpdn[i];
    case 16: return w ? &w->vupfair[i] : nullptr;
    case 17: return w ? &w->vdownfair[i] : nullptr;
    default: return nullptr;
  }
}

}  // namespace

std::uint16_t printfairings() {
  const MoveState& m = move_state();
  for (int a = 0; a < m.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    engine_print("Z:\tAxis %d\t start %4.3f, end %4.3f\tfairing\t%4.3f\n", a, static_cast<double>(m.Fairup[i]),
                 static_cast<double>(m.Fairdn[i]), static_cast<double>(m.Flags[i]));
  }
  return set_status(0);
}

std::uint16_t axiscurve(std::int16_t operation, std::int16_t n) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  root::CsegChain* curve = nullptr;
  if (operation == 0 && n >= 0 && n < m.naxes) curve = &m.curves.fitted[static_cast<std::size_t>(n)];
  if (operation == 1 && n >= 0 && n < kVirtualAxes) curve = &m.curves.tt_curve[static_cast<std::size_t>(n)];
  if (curve == nullptr || curve->empty()) return set_status(2);
  *curve = root::CsegChain{};
  m.recalc.needmove = 1;
  return set_status(0);
}

std::uint16_t setmoveparams(std::int16_t n, std::int16_t index, float v) {
  MoveState& m = move_state();
  if (!propagated(n)) {
    engine_print("Z:\tsetmoveparams called with illegal parm %d \n", n);
    return set_status(8);
  }
  const int limit = virtual_param(n) ? kVirtualAxes : m.naxes;
  if (index < 0 || index >= limit) return set_status(2);
  const auto i = static_cast<std::size_t>(index);
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    switch (n) {
      case 0: w->upfair[i] = v; break;
      case 1: w->downfair[i] = v; break;
      case 9: w->fairflag[i] = trunc_i16(v); break;
      case 10: w->vupfair[i] = v; break;
      case 11: w->vdownfair[i] = v; break;
      default: w->vfairflag[i] = trunc_i16(v); break;
    }
  }
  return set_status(0);
}

std::uint16_t setaxparm(std::int16_t n, float v) {
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  m.recalc.needmove = 1;
  if (n == 20) {
    m.fairpropagate = trunc_i16(v);
    return set_status(0);
  }
  if (n < 0 || n > 19) return set_status(8);
  const int a = axis_index(n);
  if (a < 0) return set_status(2);
  const auto i = static_cast<std::size_t>(a);
  if (waypoint_param(n) && m.cwayp == nullptr) return set_status(0);  // nothing to change

  if (n == 8) {
    m.cwayp->fairflag[i] = trunc_i16(v);
  } else if (n == 18) {
    m.cwayp->vfairflag[i] = trunc_i16(v);
  } else if (n == 9) {
    m.Flags[i] = trunc_i32(v);
  } else if (n == 19) {
    m.VFlags[i] = trunc_i32(v);
  } else {
    *float_slot(n, a) = v;
  }
  if (m.fairpropagate == 1 && propagated(n)) {
    // The flag defaults go into the waypoints narrowed as they were stored.
    const float stored = (n == 9 || n == 19) ? static_cast<float>(trunc_i32(v)) : v;
    return setmoveparams(n, static_cast<std::int16_t>(a), stored);
  }
  return set_status(0);
}

std::uint16_t getaxparm(std::int16_t n, float* out) {
  const MoveState& m = move_state();
  if (n < 0 || n > 19) return set_status(2);
  const int a = axis_index(n);
  if (a < 0 || (waypoint_param(n) && m.cwayp == nullptr)) return set_status(2);
  const auto i = static_cast<std::size_t>(a);
  float v = 0.0f;
  if (n == 8) {
    v = m.cwayp->fairflag[i];
  } else if (n == 18) {
    v = m.cwayp->vfairflag[i];
  } else if (n == 9) {
    v = static_cast<float>(m.Flags[i]);
  } else if (n == 19) {
    v = static_cast<float>(m.VFlags[i]);
  } else {
    v = *float_slot(n, a);
  }
  give_float(out, v);
  return set_status(0);
}

std::uint16_t setactive(std::int16_t kind, std::int16_t v) {
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  switch (kind) {
    case 0: {
      if (m.cwayp == nullptr) return set_status(2);
      if (m.cwayp == m.firstwayp) return set_status(0);  // the first waypoint always takes part
      const auto b = static_cast<std::uint8_t>(v);
      if (m.cwayp->skip != b) m.recalc.needmove = 1;
      m.cwayp->skip = b;
      return set_status(0);
    }
    case 1: {
      if (m.caxis < 0 || m.caxis >= m.naxes) return set_status(2);
      // The host takes the new state only once the controller holds it.
      auto wanted = m.axis_inactive;
      wanted[static_cast<std::size_t>(m.caxis)] = v;
      const std::span<const std::int16_t> table(wanted.data(), static_cast<std::size_t>(m.naxes));
      if (const std::uint16_t s = job_host().ctl_set_active_axes(m.naxes, table); s != 0) return set_status(s);
      std::int16_t& e = m.axis_inactive[static_cast<std::size_t>(m.caxis)];
      if (e != v) m.recalc.needmove = 1;
      e = v;
      return set_status(0);
    }
    case 2:
      m.global_active = v;
      return set_status(0);
    default:
      engine_print("Z:\tInvalid\targ\tto setactive %d\t\n", kind);
      return set_status(2);
  }
}

std::uint16_t getactive(std::int16_t kind, std::int16_t* out) {
  const MoveState& m = move_state();
  switch (kind) {
    case 0:
      if (m.cwayp == nullptr) return set_status(2);
      give_int16(out, m.cwayp->skip);
      return set_status(0);
    case 1:
      if (m.caxis < 0 || m.caxis >= m.naxes) return set_status(2);
      give_int16(out, m.axis_inactive[static_cast<std::size_t>(m.caxis)]);
      return set_status(0);
    case 2:
      give_int16(out, m.global_active);
      return set_status(0);
    default:
      engine_print("Z:\tInvalid\targ\tto getactive %d\t\n", kind);
      return set_status(2);
  }
}

}  // namespace tavix::engine
