#include "operator/moveengine/cart2axes_kinematics.h"

#include <algorithm>
#include <mutex>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/kinematics.h"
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

KineRecords kine_records() {
  KineRecords k;
  const Rigdata* rig = engine_host().rig_record();
  if (rig == nullptr) return k;
  k.rig = *rig;
  k.lens = lens0_record();
  k.ok = true;
  return k;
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
  return static_cast<std::uint16_t>(root::invkine(pose, target_distance, axes, time, k.rig, k.lens));
}

std::uint16_t engine_horizonroll(std::span<const float> positions, float arm_angle, float* out) {
  KineRecords k = kine_records();
  if (!k.ok || out == nullptr) return 22;
  auto at = [&](std::size_t role) {
    const int i = k.rig.i32(role);
    return i >= 0 && static_cast<std::size_t>(i) < positions.size() ? positions[static_cast<std::size_t>(i)] : 0.0f;
  };
  const int outer_axis = k.rig.i32(rig::kAxisOuterArm);
  const float outer = outer_axis >= 0 && static_cast<std::size_t>(outer_axis) < positions.size()
                          ? at(rig::kAxisOuterArm)
                          : k.rig.f32(rig::kHeadAngle) / 57.295776f;
  const float roll = at(rig::kAxisRoll);
  HorizonMemory& m = horizon_memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  *out = root::horizonroll(at(rig::kAxisPan), at(rig::kAxisTilt), roll, arm_angle, outer, -roll, &m.previous_roll,
                           k.rig, k.lens);
  return 0;
}

void present_kinematic_positions(std::span<float> out) {
  for (std::size_t a = 0; a < out.size(); ++a) {
    const float p = job_host().axis_position(static_cast<int>(a));
    const AxisScales sc = axis_scales(static_cast<int>(a));
    out[a] = is_blank_value(p) ? p : p / sc.display * sc.internal;
  }
}

}  // namespace tavix::engine
