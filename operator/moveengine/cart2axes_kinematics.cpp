#include "operator/moveengine/cart2axes_kinematics.h"

#include <algorithm>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/kinematics.h"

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

void present_kinematic_positions(std::span<float> out) {
  for (std::size_t a = 0; a < out.size(); ++a) {
    const float p = job_host().axis_position(static_cast<int>(a));
    const AxisScales sc = axis_scales(static_cast<int>(a));
    out[a] = is_blank_value(p) ? p : p / sc.display * sc.internal;
  }
}

}  // namespace tavix::engine
