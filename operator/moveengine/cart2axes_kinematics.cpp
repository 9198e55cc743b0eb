#include "operator/moveengine/cart2axes_kinematics.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::engine {

namespace {

// The kinematics write run-time values into the rig and lens records they
// are given; the engine works on copies so that the setup stays as the
// operator made it.
struct KineRecords {
  Rigdata rig;
  Lensdata lens;
  bool ok = false;
};

// The level-horizon roll's own previous-roll word: the engine's, apart from
// the controller's.
struct HorizonMemory {
  std::mutex mutex;
  float previous_roll = blank_float();
};

HorizonMemory& horizon_memory() {
  static HorizonMemory m;
  return m;
}

// The memory words the models carry from call to call (last pan, tilt,
// rotate, roll and horizon; the view's pan and tilt): the engine keeps one
// working copy of them, never saved into the setup, so that consecutive
// solves stay continuous. References written into the setup's rig (the
// unwrapping before a solve) take over from it.
constexpr std::array<std::size_t, 8> kMemoryWords{root::kword::kLastPan,    root::kword::kLastTilt,
                                                  root::kword::kLastRotate, root::kword::kLastRoll,
                                                  root::kword::kLastHorizon, root::kword::kViewPan,
                                                  root::kword::kViewTilt,   root::kword::kViewTilt + 1};
using MemoryValues = std::array<std::uint32_t, kMemoryWords.size()>;

struct WorkingMemory {
  std::mutex mutex;
  bool valid = false;
  Rigdata setup_seen{};  // the setup's rig when the copy was taken
  MemoryValues words{};
};

WorkingMemory& working_memory() {
  static WorkingMemory m;
  return m;
}

MemoryValues memory_of(const Rigdata& rig) {
  MemoryValues v{};
  for (std::size_t i = 0; i < kMemoryWords.size(); ++i) v[i] = rig.words[kMemoryWords[i]];
  return v;
}

KineRecords kine_records() {
  KineRecords k;
  const Rigdata* rig = engine_host().rig_record();
  if (rig == nullptr) return k;
  k.rig = *rig;
  k.lens = lens0_record();
  k.ok = true;
  WorkingMemory& m = working_memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.valid && rig->words == m.setup_seen.words) {
    for (std::size_t i = 0; i < kMemoryWords.size(); ++i) k.rig.words[kMemoryWords[i]] = m.words[i];
  } else {
    // A new rig, or references written into it: start from its words.
    m.setup_seen = *rig;
    m.words = memory_of(*rig);
    m.valid = true;
  }
  // A motion base's joint points are not part of its stored record: they
  // are worked out on the working copy, so no inverse sees zero joints.
  if (k.rig.model() == 10) root::hexapod_setup(k.rig);
  return k;
}

// The axis records of the setup, one per axis of `axes`, whose soft limits
// the inverse keeps the head within where it can; a missing record has none.
std::vector<Axisdata> limit_records(std::size_t n) {
  std::vector<Axisdata> out(n);
  for (std::size_t a = 0; a < n; ++a) {
    if (const Axisdata* r = engine_host().axis_record(static_cast<int>(a)); r != nullptr) {
      out[a].min_limit = r->min_limit;
      out[a].max_limit = r->max_limit;
      out[a].display_scale = r->display_scale;
      out[a].internal_scale = r->internal_scale;
    } else {
      out[a].min_limit = out[a].max_limit = blank_float();
    }
  }
  return out;
}

// The inverse of the setup's model with the axis limits, handing back the
// distance of the head whose view the forward model reports.
int solve(const root::CartPose& pose, float& target_distance, std::span<float> axes, float time, KineRecords& k) {
  const std::vector<Axisdata> limits = limit_records(axes.size());
  const std::size_t head = root::reported_head(k.rig);
  root::HeadDistances distances{};
  distances[head] = target_distance;
  root::InverseInputs in;
  in.limits = limits;
  const int s = root::invkine(pose, distances, axes, time, k.rig, k.lens, in);
  target_distance = distances[head];
  return s;
}

// Keeps what a model call left in the memory words for the next call.
void keep_memory(const KineRecords& k) {
  WorkingMemory& m = working_memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.words = memory_of(k.rig);
}

}  // namespace

std::uint16_t engine_axisxyz(std::span<const float> axes, float target_distance, float roll, CartValues& cart) {
  KineRecords k = kine_records();
  if (!k.ok) {
    engine_print("Z: No kinematic model defined.\n");
    return 22;
  }
  root::CartPose pose{};
  std::copy_n(cart.begin(), pose.size(), pose.begin());
  const int s = root::fwdkine(axes, target_distance, roll, pose, k.rig, k.lens);
  keep_memory(k);
  if (s == 0) std::copy_n(pose.begin(), 12, cart.begin());
  return static_cast<std::uint16_t>(s);
}

std::uint16_t engine_invkine(const CartValues& cart, float& target_distance, std::span<float> axes, float time) {
  KineRecords k = kine_records();
  if (!k.ok) {
    engine_print("Z: No kinematics model defined \n");
    return 22;
  }
  root::CartPose pose{};
  std::copy_n(cart.begin(), pose.size(), pose.begin());
  const int s = solve(pose, target_distance, axes, time, k);
  keep_memory(k);
  return static_cast<std::uint16_t>(s);
}

std::uint16_t engine_invkine_extend_held(const CartValues& cart, float& target_distance, std::span<float> axes,
                                         float time) {
  KineRecords k = kine_records();
  if (!k.ok) {
    engine_print("Z: No kinematics model defined \n");
    return 22;
  }
  k.rig.set_i32(rig::kMasterTrackExtend, 1);
  root::CartPose pose{};
  std::copy_n(cart.begin(), pose.size(), pose.begin());
  const int s = solve(pose, target_distance, axes, time, k);
  keep_memory(k);
  return static_cast<std::uint16_t>(s);
}

std::uint16_t engine_horizonroll(std::span<const float> positions, float arm_angle, float* out) {
  KineRecords k = kine_records();
  if (!k.ok || out == nullptr) return 22;
  auto at = [&](std::size_t role) {
    const int i = k.rig.i32(role);
    return i >= 0 && static_cast<std::size_t>(i) < positions.size() ? positions[static_cast<std::size_t>(i)] : 0.0f;
  };
  const int outer_axis = k.rig.i32(rig::kAxisOuterArm);
  const bool fitted = outer_axis >= 0 && static_cast<std::size_t>(outer_axis) < positions.size();
  const float outer = root::outer_arm_as_forward(k.rig, fitted, fitted ? at(rig::kAxisOuterArm) : 0.0f, arm_angle);
  const float roll = at(rig::kAxisRoll);
  HorizonMemory& m = horizon_memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  *out = root::horizonroll(at(rig::kAxisPan), at(rig::kAxisTilt), roll, arm_angle, outer, -roll, &m.previous_roll,
                           k.rig, k.lens);
  return 0;
}

void forget_kinematic_memory() {
  WorkingMemory& m = working_memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.valid = false;
}

void present_kinematic_positions(std::span<float> out) {
  for (std::size_t a = 0; a < out.size(); ++a) {
    const float p = job_host().axis_position(static_cast<int>(a));
    const AxisScales sc = axis_scales(static_cast<int>(a));
    out[a] = is_blank_value(p) ? p : p / sc.display * sc.internal;
  }
}

}  // namespace tavix::engine
