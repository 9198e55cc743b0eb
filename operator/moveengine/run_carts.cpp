/*
 * Gives the Cartesian values of the run at a normalised time, and the velocity and acceleration of
 * single values. Positions come either straight from target tracking or from axis positions put
 * through the kinematics, after which the roll is settled by the horizon setting. Velocity and
 * acceleration skip that path and read the tracking or horizon curves. The last values are kept in
 * the shared job state: each position request starts from them and writes its own result back.
 * Position requests are refused while the move is marked as changed.
 */
#include "operator/moveengine/run_carts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/axis_types.h"
#include "common/rigdata.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/curvetype.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/speed_profiles.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {

namespace {

constexpr int kFlagLevelHead = 9;
constexpr int kFlagProfileKind = 22;
constexpr int kRollValue = 8;
constexpr int kRunCarts = 16;
// Distances handed to the kinematics: 4 when tracked positions are mixed with mimic ones, 2 when
// the axes are evaluated and follow focus supplies none.
constexpr float kTrackingDistance = 4.0f;
constexpr float kDefaultDistance = 2.0f;
constexpr std::size_t kLensRollFlag = 80;

// Gives -1 for a missing rig record and for an axis number outside the move, so callers test for a
// negative value once and can then index by axis.
int rig_slot(const Rigdata* rig, std::size_t slot) {
  const int a = rig != nullptr ? rig->i32(slot) : -1;
  return a >= 0 && a < move_state().naxes ? a : -1;
}

// The evaluated position times the axis's internal scale, the form the kinematics take: 100 at a
// scale of 0.01 becomes 1.0.
float kinematic(int axis, float t) {
  return static_cast<float>(evaluate_axis(axis, t, host_playback())) * axis_scales(axis).internal;
}

float move_frames() {
  const MoveState& m = move_state();
  if (m.firstwayp == nullptr || m.lastwayp == nullptr) return 0.0f;
  const float l = m.lastwayp->time - m.firstwayp->time;
  return std::isfinite(l) ? l : 0.0f;
}

// The first Target Tracking or roll axis driven by a mimic controller; -1 none.
int mimic_tracked_axis(const Rigdata* rig) {
  const MoveState& m = move_state();
  const int roll = rig_slot(rig, rig::kAxisRoll);
  for (int a = 0; a < m.naxes; ++a) {
    if ((axis_scales(a).type == kTypeTargetTracking || a == roll) && engine_host().axis_mimic_state(a) != 0) return a;
  }
  return -1;
}

// The roll that keeps the horizon level at the run positions in `pos`.
float level_roll(std::array<float, kMaxAxes>& pos, const Rigdata& rig) {
  const int lift = rig_slot(&rig, rig::kAxisLift);
  float l = lift >= 0 ? pos[static_cast<std::size_t>(lift)] : 0.0f;
  const float arm = root::liftmodel(l, nullptr, rig);
  float roll = 0.0f;
  const std::span<const float> axes(pos.data(), static_cast<std::size_t>(move_state().naxes));
  // If the host cannot work out the horizon, the roll falls back to 0 and no error is passed on.
  return job_host().horizonroll(axes, arm, &roll) == 0 ? -roll : 0.0f;
}

// Cartesian values of the run at t; returns the kinematics' status.
std::uint16_t run_carts(float t, CartValues& cart) {
  MoveState& m = move_state();
  JobState& j = job_state();
  const Rigdata* rig = engine_host().rig_record();
  const int mode = m.jobflags[kFlagTargetTracking];
  const bool tracking = mode != 0;
  std::array<float, kMaxAxes> pos{};
  const auto na = static_cast<std::size_t>(m.naxes);
  std::uint16_t status = 0;

  if (tracking) {
    const float frames = move_frames();
    // True just within the first frame, for example t below 0.01 in a 100-frame move. A length of
    // 0 is treated as 100 frames to avoid dividing by zero. This has to come before the tracking
    // calls below.
    if (t < 1.0f / (frames != 0.0f ? frames : 100.0f)) run_initlargeangle(0.0f);
  }
  if (tracking && mode != 3) {
    // Without a mimic axis, tracking's own Cartesian values are used. With one they would miss the
    // mimic motion, so the tracked axis positions are copied, the mimic-driven ones are replaced
    // by their evaluated positions, and the Cartesian values are worked out from the mixture.
    if (mimic_tracked_axis(rig) < 0) {
      status = tt_runtime(t, 2);
      cart = j.run_cart;
    } else {
      (void)tt_runtime(t, 1);
      std::copy_n(j.run_pos.begin(), na, pos.begin());
      const int roll = rig_slot(rig, rig::kAxisRoll);
      for (int a = 0; a < m.naxes; ++a) {
        if ((axis_scales(a).type == kTypeTargetTracking || a == roll) && engine_host().axis_mimic_state(a) != 0) {
          pos[static_cast<std::size_t>(a)] = kinematic(a, t);
        }
      }
      status = engine_axisxyz(std::span<const float>(pos.data(), na), kTrackingDistance, 0.0f, cart);
    }
  } else {
    if (mode == 3) (void)tt_runtime(t, 1);
    for (int a = 0; a < m.naxes; ++a) pos[static_cast<std::size_t>(a)] = kinematic(a, t);
    float distance = kDefaultDistance;
    const int focus = engine_host().lens_role(0).focus_axis;
    // The focus axis sets the distance just when follow focus is on and the axis belongs to the
    // move.
    if (m.jobflags[kFlagComputerFocus] != 0 && focus >= 0 && focus < m.naxes) {
      distance = root::fp2md(pos[static_cast<std::size_t>(focus)], lens0_record());
    }
    status = engine_axisxyz(std::span<const float>(pos.data(), na), distance, 0.0f, cart);
  }

  const int roll = rig_slot(rig, rig::kAxisRoll);
  if (roll >= 0) {
    const int keep = m.jobflags[kFlagKeepHorizon];
    if (keep == 0) {
      const bool level = m.jobflags[kFlagLevelHead] != 1 && lens_float_at(lens0_record(), kLensRollFlag) == 0.0f &&
                         rig_slot(rig, rig::kAxisPan) >= 0 && rig_slot(rig, rig::kAxisTilt) >= 0 &&
                         rig_slot(rig, rig::kAxisLift) >= 0;
      if (level) {
        // When tracking supplied the Cartesian values directly, pos still holds zeros, so the four
        // axes the roll depends on are evaluated here.
        for (std::size_t slot : {rig::kAxisLift, rig::kAxisTilt, rig::kAxisPan, rig::kAxisRoll}) {
          const int a = rig_slot(rig, slot);
          pos[static_cast<std::size_t>(a)] = kinematic(a, t);
        }
        // The rig record cannot be null at this point: a missing one would have made roll -1.
        cart[kRollValue] = level_roll(pos, *rig);
      }
    } else if (keep == 1) {
      cart[kRollValue] = 0.0f;
    } else if (keep == 2) {
      const root::cseg* c = m.curves.notional[2].get();
      cart[kRollValue] = static_cast<float>(root::cseg_eval(root::cseg_find(c, nullptr, t), t));
    }
  }
  // Stored whatever the status, so the next request starts from these values even after a failure.
  j.run_cart = cart;
  return status;
}

// Value a's curve and the time on it: the tracking curves run on path
// time, through the camera profile (camera point and 9..11) or the target
// profile (target point and angles 6, 7; the kept horizon 8).
const root::cseg* cart_curve(int a, float& t) {
  const MoveState& m = move_state();
  const int kind = m.jobflags[kFlagProfileKind];
  if ((a >= 0 && a <= 2) || (a >= 9 && a <= 11)) {
    t = static_cast<float>(pathtime(t, m.camvelpath, kind));
  } else if (a >= 3 && a <= 8) {
    t = static_cast<float>(pathtime(t, m.trgvelpath, kind));
  } else {
    return nullptr;
  }
  // The roll has a curve of its own in horizon mode 2 alone; in the other modes it is fixed or
  // computed for each request.
  if (a == kRollValue) return m.jobflags[kFlagKeepHorizon] == 2 ? m.curves.notional[2].get() : nullptr;
  return m.curves.tt_curve[static_cast<std::size_t>(a)].get();
}

}  // namespace

std::uint16_t getruncarts(float t, std::span<float> out) {
  if (move_state().recalc.needmove != 0) return 2;
  CartValues cart = job_state().run_cart;
  const std::uint16_t status = run_carts(std::clamp(t, 0.0f, 1.0f), cart);
  // A shorter span receives as many leading values as fit.
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(kRunCarts));
  std::copy_n(cart.begin(), n, out.begin());
  return set_status(status);
}

// t_io brings the time in and takes the value out, so the caller must store the time again before
// the next request. A refused request leaves it as it was.
std::uint16_t getruncart(std::int16_t index, float* t_io) {
  if (index < 0 || index > kRunCarts) return set_status(15);
  if (move_state().recalc.needmove != 0) return set_status(3);
  CartValues cart = job_state().run_cart;
  const std::uint16_t status = run_carts(std::clamp(*t_io, 0.0f, 1.0f), cart);
  give_float(t_io, cart[static_cast<std::size_t>(index)]);
  return set_status(status);
}

// A Bezier move, or one without waypoints, reports 0 with status 0.
std::uint16_t getruncartvel(std::int16_t index, float* t_io) {
  const MoveState& m = move_state();
  float v = 0.0f;
  float t = *t_io;
  if (m.jobflags[kFlagCurveType] != kCurveBeziers && m.firstwayp != nullptr && m.lastwayp != nullptr) {
    if (const root::cseg* seg = root::cseg_find(cart_curve(index, t), nullptr, t)) {
      const float frames = m.lastwayp->time - m.firstwayp->time;
      // The curve's slope is per whole move; frames per second over the move's frames rescales it:
      // 40 at 25 frames a second over 100 frames becomes 10.
      if (frames != 0.0f) v = root::cseg_vel(seg, t) * move_fps() / frames;
    }
  }
  give_float(t_io, v);
  return set_status(0);
}

std::uint16_t getruncartacc(std::int16_t index, float* t_io) {
  const MoveState& m = move_state();
  float v = 0.0f;
  float t = *t_io;
  if (m.jobflags[kFlagCurveType] != kCurveBeziers && m.movedur != 0.0f) {
    if (const root::cseg* seg = root::cseg_find(cart_curve(index, t), nullptr, t)) {
      // A second derivative, so the duration divides twice: 40 with a duration of 4 gives 2.5. A
      // zero duration was excluded above.
      v = root::cseg_acc(seg, t) / m.movedur / m.movedur;
    }
  }
  give_float(t_io, v);
  return set_status(0);
}

}  // namespace tavix::engine
