#pragma once
// A tracking move for the graph editors' tests: a flat rig (axes 0 and 1
// carry the camera along X and Y at height 1, the target 2 m ahead along X,
// the up point 1 m above the camera) with three waypoints at frames 0, 50
// and 100, the camera at (0, 0), (2, 1) and (3, 2).

#include <cstdint>
#include <span>

#include "operator/link/engine_api.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "root/curves/kinematics.h"

namespace tavix::graphs {

inline int flat_forward(std::span<const float> axes, float td, float roll, root::CartPose& out, Rigdata&, const Lensdata&) {
  out.fill(0.0f);
  out[0] = axes[0];
  out[1] = axes[1];
  out[2] = 1.0f;
  out[3] = axes[0] + td;
  out[4] = axes[1];
  out[5] = 1.0f;
  out[8] = roll;
  out[9] = axes[0];
  out[10] = axes[1];
  out[11] = 2.0f;
  return 0;
}

inline int flat_inverse(const root::CartPose& wanted, root::HeadDistances& td, std::span<float> axes, float, Rigdata&,
                 const Lensdata&, const root::InverseInputs&) {
  axes[0] = wanted[0];
  axes[1] = wanted[1];
  td[0] = wanted[3] - wanted[0];
  return 0;
}

// The controller's answer for the roll mode (flag 10); the engine's own
// tracking stages and move scaling otherwise, as the program's host has them.
struct RollModeHost final : engine::JobHost {
  std::int16_t roll_mode = 0;
  std::uint16_t ctl_get_flag(int flag, std::int16_t* out) override {
    *out = flag == 10 ? roll_mode : 0;
    return 0;
  }
  std::uint16_t init_scaling() override { return engine::initscaling(); }
};

// Rig model 3 is the flat rig; axes 0 and 1 track.
inline void make_tracking_move(engine::TestHost& host) {
  root::reset_kinematic_models();
  root::set_kinematic_model(3, {flat_forward, flat_inverse});
  host.rig.set_i32(rig::kModel, 3);
  host.axes[0].type = 4;
  host.axes[1].type = 4;
  for (std::size_t a = 2; a < host.axes.size(); ++a) host.axes[a].type = 0;
}

// The waypoints' camera points and target distance, without fairings; the
// engine's tracking switched on and the move worked out.
inline void place_tracking_points() {
  const float xs[3] = {0.0f, 2.0f, 3.0f};
  int i = 0;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr && i < 3; w = w->next, ++i) {
    w->pos[0] = xs[i];
    w->pos[1] = static_cast<float>(i);
    w->target = 2.0f;
    w->vupfair.fill(0.0f);
    w->vdownfair.fill(0.0f);
  }
  (void)link::tio_set_flag(engine::kFlagTargetTracking, 1);
  engine::move_state().jobflags[13] = 1;
  engine::move_state().recalc.needmove = 1;
}

}  // namespace tavix::graphs
