#pragma once
// The controller side of the move engine's host: its run-state and
// camera-axis requests go through the command wrappers, its mimic states are
// the link's host copies. The setup values (axes, rig, lenses) come from the
// functions the composition root gives; until a setup source is given there
// is none, and the engine answers with its status.

#include <functional>

#include "operator/moveengine/engine_host.h"

namespace tavix::link {

class LinkEngineHost : public engine::EngineHost {
 public:
  std::function<const Axisdata*(int)> axis_source;
  // The rig record the engine reads, and writes its large-angle references into.
  std::function<Rigdata*()> rig_source;
  std::function<engine::LensRole(int)> lens_source;

  void win_print_message(const char* line) override;
  std::uint16_t ctl_run_state(std::int16_t* state) override;
  std::uint16_t ctl_set_camera_axis(std::int16_t mode) override;
  std::uint16_t ctl_mimic_insert_info(float* out6) override;
  const Axisdata* axis_record(int axis) const override;
  const Rigdata* rig_record() const override;
  Rigdata* writable_rig() override;
  engine::LensRole lens_role(int slot) const override;
  std::int16_t axis_mimic_state(int axis) const override;
  std::int16_t cart_mimic_state(int n) const override;
  const Cartdata* cart_record(int n) const override;
  double camspeedratio(double t, const Movedata& record) override;
};

}  // namespace tavix::link
