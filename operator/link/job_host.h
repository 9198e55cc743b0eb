#pragma once
// The move engine's job entries reach the controller through these wrappers,
// run preparation's whole-move download and roll-curve fetch among them.

#include "operator/moveengine/job_flags_state.h"

namespace tavix::link {

class LinkJobHost : public engine::JobHost {
 public:
  std::uint16_t ctl_set_flag(int flag, std::int16_t value) override;
  std::uint16_t ctl_get_flag(int flag, std::int16_t* out) override;
  std::uint16_t ctl_set_active_axes(int count, std::span<const std::int16_t> table) override;
  std::uint16_t ctl_get_run_counter(int counter, float* out) override;
  // Where the controller measures the axis (display units); blank when it
  // cannot say.
  float axis_position(int axis) const override;
  // Run preparation: the move download, the roll curves, the prepare-run command.
  std::uint16_t ctl_download_move(int arg) override;
  std::uint16_t ctl_get_pre_post_curves() override;
  std::uint16_t ctl_prepare_run(std::int16_t runmode) override;
  // A go-to past the soft limits: the link host's go-to limits window opens
  // (its buttons decide what moves) and this run stops.
  bool show_goto_limits_dialog() override;
  int shutter_axis() const override;
  // The level-horizon roll of the setup's rig model, worked out here.
  std::uint16_t horizonroll(std::span<const float> positions, float arm_angle, float* out) override;
  // Move scaling from the move's scaling vectors (the engine's own).
  std::uint16_t init_scaling() override;
  // The mimic moves a recalculation or a run rebuilds go (the engine's own):
  // a move held in mimic state 3 or 6, or a learnt one the run keeps, stays.
  void mimic_delete() override;
  void mimicdelete(int all) override;
  // The program's copy of lens slot `slot`: the lens calibration pages edit
  // lens 0's coefficients there.
  root::LensModel* writable_lens(int slot) override;
};

}  // namespace tavix::link
