#include "operator/moveengine/cart2axes.h"

#include <array>

#include "common/axis_types.h"
#include "common/blank.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {


// The Cartesian values a waypoint must hold in tracking mode `tt`; the
// index of the first blank one, or -1.
int first_blank_cart(const wayp& w, int tt) {
  const int last = tt == 1 ? 5 : 2;
  for (int k = 0; k <= last; ++k) {
    if (is_blank_value(w.cart[static_cast<std::size_t>(k)])) return k;
  }
  if (tt == 2) {
    for (int k : {6, 7}) {
      if (is_blank_value(w.cart[static_cast<std::size_t>(k)])) return k;
    }
  }
  return -1;
}

}  // namespace

std::uint16_t cart2axes(std::int16_t mode) {
  if (const std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  set_status(0);
  const int tt = m.jobflags[kFlagTargetTracking];
  if (tt == 0) return set_status(34);
  const bool every = (mode & 0x10) != 0;
  const int master_rule = mode & 0x0F;
  const auto na = static_cast<std::size_t>(m.naxes);
  const bool keep_horizon_roll = m.jobflags[kFlagKeepHorizon] == 2;
  const Rigdata* rig = engine_host().rig_record();
  const int roll_axis = rig != nullptr ? rig->i32(rig::kAxisRoll) : -1;

  std::array<AxisScales, kMaxAxes> sc{};
  for (std::size_t a = 0; a < na; ++a) sc[a] = axis_scales(static_cast<int>(a));
  std::array<float, kMaxAxes> present{};
  present_kinematic_positions(std::span<float>(present.data(), na));

  std::uint16_t status = 0;
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    const bool wanted = (tt != 1 || !is_blank_value(w->target)) && (tt != 2 || !is_blank_value(w->cart[0]));
    if (!every && !wanted) continue;

    bool failed = false;
    if (const int k = first_blank_cart(*w, tt); k >= 0) {
      engine_print("Z:\tBlank cart value %d\n", k);
      failed = true;
    } else if (keep_horizon_roll && is_blank_value(w->cart[8])) {
      engine_print("Z:\tBlank ROLL value %d\n", 8);
      failed = true;
    }

    std::array<float, kMaxAxes> table = present;
    for (std::size_t a = 0; a < na; ++a) {
      if (sc[a].type == kTypeMaster && master_rule == 2 && !is_blank_value(w->pos[a])) {
        table[a] = w->pos[a] * sc[a].internal;
      }
    }
    if (failed) {
      status = 12;
      for (std::size_t a = 0; a < na; ++a) {
        if (sc[a].type == kTypeTargetTracking) table[a] = blank_float();
      }
    } else {
      CartValues cart = w->cart;
      float distance = w->target;
      const std::uint16_t s = engine_invkine(cart, distance, std::span<float>(table.data(), na), w->time);
      if (s != 0) {
        // Nothing solved for this waypoint: leave it as it is.
        if (status == 0) status = s;
        continue;
      }
      w->target = root::td2md(distance, lens0_record(), *rig);
    }

    const bool inner = w != m.firstwayp && w != m.lastwayp;
    for (std::size_t a = 0; a < na; ++a) {
      const float solved = is_blank_value(table[a]) ? table[a] : table[a] / sc[a].internal;
      if (sc[a].type == kTypeMaster && inner) {
        if (master_rule == 1) {
          w->pos[a] = blank_float();
        } else if (master_rule == 0) {
          w->pos[a] = solved;
        }
      } else if ((sc[a].type & kTypeTargetTracking) != 0 ||
                 (static_cast<int>(a) == roll_axis && m.jobflags[kFlagKeepHorizon] == 3)) {
        w->pos[a] = solved;
      }
    }
  }
  m.recalc.needmove = 1;
  m.recalc.needbez = 1;
  return set_status(status);
}

}  // namespace tavix::engine
