#include "root/curves/kinematics.h"

#include "root/curves/curve_memory.h"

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
  return m->inverse(wanted, distances, axes, param, rig, lens, in);
}

int invkine(const CartPose& wanted, float& target_distance, std::span<float> axes, float param, Rigdata& rig,
            Lensdata& lens) {
  HeadDistances distances{};
  distances[0] = target_distance;
  const int status = invkine(wanted, distances, axes, param, rig, lens, InverseInputs{});
  target_distance = distances[0];
  return status;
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
