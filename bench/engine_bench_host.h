#pragma once
// The move engine's host as the benchmarks use it: 32 independent axes of
// scale 1, a rig with no roll or track axis, no lenses, a controller that is
// always idle.

#include "common/axisdata.h"
#include "common/rigdata.h"
#include "operator/moveengine/engine_host.h"

namespace tavix::engine {

inline constexpr int kBenchAxes = 32;

class BenchHost final : public EngineHost {
 public:
  BenchHost() {
    for (int a = 0; a < kBenchAxes; ++a) {
      axes[a].axis_number = a;
      axes[a].type = 1;  // independent
      axes[a].display_scale = 1.0f;
      axes[a].internal_scale = 1.0f;
    }
    rig.set_i32(tavix::rig::kAxisRoll, -1);
    rig.set_i32(tavix::rig::kAxisTrack, -1);
  }
  void win_print_message(const char*) override {}
  std::uint16_t ctl_run_state(std::int16_t* state) override {
    *state = 1;
    return 0;
  }
  std::uint16_t ctl_set_camera_axis(std::int16_t) override { return 0; }
  const tavix::Axisdata* axis_record(int axis) const override {
    return axis >= 0 && axis < kBenchAxes ? &axes[axis] : nullptr;
  }
  const tavix::Rigdata* rig_record() const override { return &rig; }
  LensRole lens_role(int) const override { return {}; }
  std::int16_t axis_mimic_state(int) const override { return 0; }
  double camspeedratio(double, const Movedata&) override { return 0.0; }

  tavix::Axisdata axes[kBenchAxes]{};
  tavix::Rigdata rig;
};

}  // namespace tavix::engine
