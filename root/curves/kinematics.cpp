#include "root/curves/kinematics.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

namespace {

struct KinematicsState {
  std::array<KinematicModel, kKinematicModels> models{};
  void (*raise_reply_status)(int) = nullptr;
  int bigpan_reports = 0;
};

KinematicsState& state() {
  static KinematicsState s;
  return s;
}

const KinematicModel* model_of(const Rigdata& rig) {
  const int m = rig.model();
  if (m < 0 || m >= kKinematicModels) return nullptr;
  return &state().models[static_cast<std::size_t>(m)];
}

// Zeroes the lens's Y and Z nodal offsets for one call when they do not
// apply, and puts them back on every way out.
class NodalOffsetsForCall {
 public:
  NodalOffsetsForCall(const Rigdata& rig, Lensdata& lens)
      : lens_(lens), y_(lens.y_nodal_offset), z_(lens.z_nodal_offset) {
    const bool use = uselensoffsets(rig, rig.i32(rig::kOuterArmMode), rig.i32(rig::kRollMode));
    if (!use || rig.i32(rig::kTrackingStyle) == 3) {
      lens_.y_nodal_offset = 0.0f;
      lens_.z_nodal_offset = 0.0f;
    }
  }
  ~NodalOffsetsForCall() {
    lens_.y_nodal_offset = y_;
    lens_.z_nodal_offset = z_;
  }
  NodalOffsetsForCall(const NodalOffsetsForCall&) = delete;
  NodalOffsetsForCall& operator=(const NodalOffsetsForCall&) = delete;

 private:
  Lensdata& lens_;
  float y_;
  float z_;
};

// Whether every axis with limits lies within them (kinematic units are
// user units / Display Scale x Internal Scale).
bool within_limits(std::span<const float> axes, std::span<const Axisdata> limits) {
  const std::size_t n = std::min(axes.size(), limits.size());
  for (std::size_t a = 0; a < n; ++a) {
    const Axisdata& r = limits[a];
    if (is_blank_value(r.min_limit) || is_blank_value(r.max_limit) || !(r.max_limit > r.min_limit)) continue;
    if (r.display_scale == 0.0f || is_blank_value(axes[a])) continue;
    const double k = static_cast<double>(r.internal_scale) / r.display_scale;
    double lo = r.min_limit * k, hi = r.max_limit * k;
    if (lo > hi) std::swap(lo, hi);
    const double v = axes[a];
    if (!(v >= lo - 1e-9 * std::fabs(lo) && v <= hi + 1e-9 * std::fabs(hi))) return false;
  }
  return true;
}

// Whether `v` lies further than `margin` outside the limits of `r` (false
// when the axis has none).
bool well_beyond_limits(double v, const Axisdata& r, double margin) {
  if (is_blank_value(r.min_limit) || is_blank_value(r.max_limit) || !(r.max_limit > r.min_limit)) return false;
  if (r.display_scale == 0.0f) return false;
  const double k = static_cast<double>(r.internal_scale) / r.display_scale;
  double lo = r.min_limit * k, hi = r.max_limit * k;
  if (lo > hi) std::swap(lo, hi);
  return v < lo - margin || v > hi + margin;
}

// Two forward poses show the same picture: the same nodal point, line of
// view and up direction.
bool same_view(const CartPose& a, const CartPose& b) {
  auto dir = [](const CartPose& p, std::size_t at) {
    const double v[3] = {p[at] - p[0], p[at + 1] - p[1], p[at + 2] - p[2]};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  for (std::size_t k = 0; k < 3; ++k) {
    if (!(std::fabs(a[k] - b[k]) <= 1e-5)) return false;
  }
  for (std::size_t at : {pose::kTarget, pose::kUp}) {
    const auto u = dir(a, at), v = dir(b, at);
    const double c = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    if (!(c >= 1.0 - 1e-9)) return false;
  }
  return true;
}

constexpr std::size_t kMostAxes = 64;

// The model's answer, and when it leaves an axis outside its limits, the
// head's other ways to the same view: the model solved again with its last
// pan (and tilt) memory put on the other side, so that its own flip rule
// turns the head there.
int solve_within_limits(const KinematicModel& m, const CartPose& wanted, HeadDistances& distances,
                        std::span<float> axes, float param, Rigdata& rig, const Lensdata& lens,
                        const InverseInputs& in) {
  const std::size_t n = axes.size();
  std::array<float, kMostAxes> first{};
  std::copy(axes.begin(), axes.end(), first.begin());
  Rigdata first_rig = rig;
  HeadDistances first_d = distances;
  const int s = m.inverse(wanted, first_d, std::span<float>(first.data(), n), param, first_rig, lens, in);
  const int pan_axis = rig.i32(rig::kAxisPan), tilt_axis = rig.i32(rig::kAxisTilt);
  const bool head = pan_axis >= 0 && static_cast<std::size_t>(pan_axis) < n && m.forward != nullptr;
  if (s != 0 || !head || within_limits(std::span<const float>(first.data(), n), in.limits)) {
    std::copy_n(first.begin(), n, axes.begin());
    rig = first_rig;
    distances = first_d;
    return s;
  }
  constexpr double kPi = 3.141592653589793;
  const double pan = first[static_cast<std::size_t>(pan_axis)];
  const bool tilted = tilt_axis >= 0 && static_cast<std::size_t>(tilt_axis) < n;
  const double tilt = tilted ? first[static_cast<std::size_t>(tilt_axis)] : 0.0;
  // The other ways, nearest the pan as it came in first: the first that keeps
  // every axis inside its limits and shows the same picture is taken (a way
  // further round would only move the pan further).
  struct Way {
    double turn;
    bool over;
  };
  std::array<Way, 4> ways{{{kPi, true}, {-kPi, true}, {2 * kPi, false}, {-2 * kPi, false}}};
  const double pan_now = axes[static_cast<std::size_t>(pan_axis)];
  const double from = is_blank_value(static_cast<float>(pan_now)) ? pan : pan_now;
  std::sort(ways.begin(), ways.end(), [&](const Way& a, const Way& b) {
    return std::fabs(pan + a.turn - from) < std::fabs(pan + b.turn - from);
  });
  bool found = false, seen_known = false;
  CartPose seen{};
  std::array<float, kMostAxes> pick{};
  Rigdata pick_rig{};
  HeadDistances pick_d{};
  // A way whose pan lies well beyond the pan axis's limits cannot come back
  // inside them: it is not solved. (The margin covers the small turn a lens
  // offset gives the head on its other way.)
  constexpr double kPanMargin = 0.5;
  const Axisdata* pan_limits =
      static_cast<std::size_t>(pan_axis) < in.limits.size() ? &in.limits[static_cast<std::size_t>(pan_axis)] : nullptr;
  for (const Way& w : ways) {
    if (pan_limits != nullptr && well_beyond_limits(pan + w.turn, *pan_limits, kPanMargin)) continue;
    std::array<float, kMostAxes> other{};
    std::copy(axes.begin(), axes.end(), other.begin());
    Rigdata r = rig;
    r.set_f32(kword::kLastPan, static_cast<float>(pan + w.turn));
    r.set_f32(kword::kLastTilt, static_cast<float>(w.over ? -kPi - tilt : tilt));
    HeadDistances d = distances;
    if (m.inverse(wanted, d, std::span<float>(other.data(), n), param, r, lens, in) != 0) continue;
    if (!within_limits(std::span<const float>(other.data(), n), in.limits)) continue;
    if (!seen_known) {
      Rigdata sr = rig;
      if (m.forward(std::span<const float>(first.data(), n), 4.0f, 0.0f, seen, sr, lens) != 0) break;
      seen_known = true;
    }
    CartPose view{};
    Rigdata fr = r;
    if (m.forward(std::span<const float>(other.data(), n), 4.0f, 0.0f, view, fr, lens) != 0) continue;
    if (!same_view(seen, view)) continue;
    found = true;
    pick = other;
    pick_rig = r;
    pick_d = d;
    break;
  }
  if (!found) {
    // No way inside the limits: the model's own answer stands.
    std::copy_n(first.begin(), n, axes.begin());
    rig = first_rig;
    distances = first_d;
    return s;
  }
  std::copy_n(pick.begin(), n, axes.begin());
  rig = pick_rig;
  distances = pick_d;
  return 0;
}

}  // namespace

KinematicModel set_kinematic_model(int model, KinematicModel routines) {
  if (model < 0 || model >= kKinematicModels) return {};
  KinematicModel& slot = state().models[static_cast<std::size_t>(model)];
  const KinematicModel prev = slot;
  slot = routines;
  return prev;
}

void reset_kinematic_models() { state() = KinematicsState{}; }

void set_kinematics_reply_status(void (*raise)(int status)) { state().raise_reply_status = raise; }

int fwdkine(std::span<const float> axes, float target_distance, float roll, CartPose& out,
            Rigdata& rig, Lensdata& lens) {
  const KinematicModel* m = model_of(rig);
  // A model number outside the table and a model whose routines are not
  // built answer as a rig without a model.
  if (m == nullptr || m->forward == nullptr) {
    curve_log("Z: No kinematic model defined.\n");
    return kKinematicsNoModel;
  }
  NodalOffsetsForCall offsets(rig, lens);
  return m->forward(axes, target_distance, roll, out, rig, lens);
}

int invkine(const CartPose& wanted, HeadDistances& distances, std::span<float> axes, float param, Rigdata& rig,
            Lensdata& lens, const InverseInputs& in) {
  const KinematicModel* m = model_of(rig);
  if (m == nullptr || m->inverse == nullptr) {
    curve_log("Z: No kinematics model defined \n");
    if (state().raise_reply_status != nullptr) state().raise_reply_status(kKinematicsNoModel);
    return kKinematicsNoModel;
  }
  NodalOffsetsForCall offsets(rig, lens);
  if (in.limits.empty() || axes.size() > kMostAxes) return m->inverse(wanted, distances, axes, param, rig, lens, in);
  return solve_within_limits(*m, wanted, distances, axes, param, rig, lens, in);
}

int invkine(const CartPose& wanted, float& target_distance, std::span<float> axes, float param, Rigdata& rig,
            Lensdata& lens) {
  const std::size_t head = reported_head(rig);
  HeadDistances distances{};
  distances[head] = target_distance;
  const int status = invkine(wanted, distances, axes, param, rig, lens, InverseInputs{});
  target_distance = distances[head];
  return status;
}

std::size_t reported_head(const Rigdata& rig) {
  constexpr int kSeveralHeads = 9;
  if (rig.model() != kSeveralHeads) return 0;
  const int m = rig.i32(rig::kMasterHead);
  return m >= 0 && m < static_cast<int>(kKinematicHeads) ? static_cast<std::size_t>(m) : 0;
}

int& kinematics_bigpan_reports() { return state().bigpan_reports; }

bool uselensoffsets(const Rigdata& rig, int outer_arm_mode, int roll_mode) {
  if (roll_mode != 0) return true;
  const int model = rig.model();
  if (model == 1 || model == 6) {
    const bool outer_arm = rig.i32(rig::kAxisOuterArm) >= 0;
    const bool roll = rig.i32(rig::kAxisRoll) >= 0;
    return !(outer_arm && outer_arm_mode != 1 && outer_arm_mode != 4 && roll);
  }
  if (model == 8) return rig.f32(rig::kHeadAngle) == 0.0f;
  return true;
}

bool axis2cart(std::int16_t& axis, const Rigdata& rig, int mode) {
  const int a = axis;
  if (a < 0) return false;
  const int model = rig.model();
  auto is = [&](std::size_t slot) { return rig.i32(slot) >= 0 && rig.i32(slot) == a; };
  auto match = [&](int index) {
    axis = static_cast<std::int16_t>(index);
    return true;
  };

  if (model == 10 && mode != 0) {
    static constexpr std::array<int, 6> kStrutIndex = {0, 1, 2, 6, 7, 8};
    for (std::size_t i = 0; i < kStrutIndex.size(); ++i) {
      if (is(rig::kAxisStrut1 + i)) return match(kStrutIndex[i]);
    }
    return false;
  }
  if (model == 9 || model == 7 || mode == 0) return false;

  const bool locked = mode == 2 || mode == 4 || mode == 6 || mode == 8;
  if (!locked && is(rig::kCartIndex3Axis)) return match(3);
  if (is(rig::kAxisPan)) return match(mode == 1 ? 4 : 6);
  if (is(rig::kAxisTilt)) return match(mode == 1 ? 5 : 7);
  if (is(rig::kAxisLift)) return match(2);

  const int master_track = rig.i32(rig::kMasterTrackExtend);
  const bool no_extend = rig.i32(rig::kAxisExtend) < 0;
  if (is(rig::kAxisTrack) && ((no_extend && model != 11) || master_track == 1)) return match(0);
  if (master_track == 0) {
    if ((model == 1 || model == 8) && is(rig::kAxisExtend)) return match(0);
    if (model == 11 && is(rig::kAxisOuterArm)) return match(0);
  }
  if (is(rig::kAxisRotate) && rig.i32(rig::kAxisLateral) < 0) return match(1);
  if (is(rig::kAxisLateral)) return match(1);
  if ((model == 1 || model == 11) && is(rig::kAxisRoll) &&
      (rig.i32(rig::kCameraMount) != 0 || rig.i32(rig::kRollMode) == 3)) {
    return match(8);
  }
  return false;
}

}  // namespace tavix::root
