/*
 * Answers the engine's host calls from public fields that a test sets directly, and records
 * messages and camera-axis modes for later checks. As constructed, the link works, the run state
 * is 1, a rig is present and the lens slots hold default roles. Status fields let a test make a
 * controller call fail.
 */
#pragma once
// Test double for the engine's host: axis records, a rig, lens slots and a
// controller that answers with a set run state, recording every log line and
// camera-axis command.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "operator/moveengine/camera_speed_ratio.h"
#include "operator/moveengine/engine_host.h"

namespace tavix::engine {

class TestHost final : public EngineHost {
 public:
  // With both scales at 1, display, internal and kinematic values coincide until a test changes
  // them. The roll slot is set to -1 so that no axis counts as the roll axis by default.
  explicit TestHost(int naxes) : axes(static_cast<std::size_t>(naxes)), mimic(static_cast<std::size_t>(naxes), 0) {
    for (int a = 0; a < naxes; ++a) {
      axes[a].axis_number = a;
      axes[a].type = 1;
      axes[a].display_scale = 1.0f;
      axes[a].internal_scale = 1.0f;
    }
    rig.set_i32(rig::kAxisRoll, -1);
  }

  void win_print_message(const char* line) override { lines.emplace_back(line); }
  std::uint16_t ctl_run_state(std::int16_t* state) override {
    // On a link failure the caller's state is left untouched.
    if (link_status == 0) *state = controller_state;
    return link_status;
  }
  std::uint16_t ctl_set_camera_axis(std::int16_t mode) override {
    // The mode is recorded even when the call is set to fail, so attempts can be counted.
    camera_axis_modes.push_back(mode);
    return camera_axis_status;
  }
  std::uint16_t ctl_mimic_insert_info(float* out) override {
    // Writes six floats, so out needs room for them.
    if (insert_status == 0) std::copy(insert_info.begin(), insert_info.end(), out);
    return insert_status;
  }
  const Axisdata* axis_record(int axis) const override {
    // The pointer refers into axes: later edits by a test show through it, but resizing the vector
    // would invalidate it.
    return axis >= 0 && axis < static_cast<int>(axes.size()) ? &axes[axis] : nullptr;
  }
  const Rigdata* rig_record() const override { return have_rig ? &rig : nullptr; }
  Rigdata* writable_rig() override { return have_rig ? &rig : nullptr; }
  // The role is copied, but its lens pointer still refers to the test's own model, which must
  // outlive its use here.
  LensRole lens_role(int slot) const override { return slot >= 0 && slot < kLensSlots ? lenses[slot] : LensRole{}; }
  std::int16_t axis_mimic_state(int axis) const override {
    return axis >= 0 && axis < static_cast<int>(mimic.size()) ? mimic[axis] : 0;
  }

  std::int16_t cart_mimic_state(int n) const override {
    return n >= 0 && n < static_cast<int>(cart_mimic.size()) ? cart_mimic[static_cast<std::size_t>(n)] : 0;
  }

  // A set `speed_ratio` answers; else the shared ratio when `shared_ratio`
  // is on, else no step.
  double camspeedratio(double t, const Movedata& record) override {
    if (speed_ratio) return speed_ratio(t);
    return shared_ratio ? host_camspeedratio(record, t) : 0.0;
  }

  bool logged(const std::string& line) const {
    for (const auto& l : lines) {
      // Matches whole lines only, including padding and any trailing newline.
      if (l == line) return true;
    }
    return false;
  }

  std::vector<Axisdata> axes;
  std::vector<std::int16_t> mimic;
  std::array<std::int16_t, kVirtualAxes> cart_mimic{};
  Rigdata rig;
  bool have_rig = true;
  std::array<LensRole, kLensSlots> lenses{};
  std::vector<std::string> lines;
  std::int16_t controller_state = 1;
  std::uint16_t link_status = 0;
  std::vector<std::int16_t> camera_axis_modes;
  std::uint16_t camera_axis_status = 0;
  std::function<double(double)> speed_ratio;
  bool shared_ratio = false;
  std::array<float, 6> insert_info{};
  std::uint16_t insert_status = 0;
};

}  // namespace tavix::engine
