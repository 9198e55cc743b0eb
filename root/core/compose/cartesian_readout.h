#pragma once
// The idle Cartesian readout: while no XYZ control drives the rig and it
// stands (idle, stopped or going to a position), each tick turns the axes'
// positions into the Cartesian values through the rig's forward kinematics,
// so the operator program reads where the camera is and what it looks at.
//
// Threads: the tick, which holds the core's tables lock while it works; the
// host link's Cartesian set-up (initxyz) takes the same lock, so the two
// never write the Cartesian values or the rig's memory words at once.

#include <algorithm>
#include <array>
#include <span>

#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

// Move record byte whose word asks for the readout while XYZ control is off.
inline constexpr std::size_t kCartesianReadoutWord = 288;

// One tick's readout; false (nothing written) when it does not apply or the
// rig has no forward model.
inline bool cartesian_readout_step(CoreState& s, int runstate) {
  using namespace rs;
  const MoveRecord& m = s.rec.move;
  if (m.i32(mvd::xyz_control_active) != 0 || m.i32(kCartesianReadoutWord) == 0) return false;
  if (runstate != R_IDLE && runstate != R_STOP && runstate != R_GOIN) return false;
  Rigdata& rig = s.rec.rig;
  // A rig without a model has no pose to read (and would log it every tick).
  if (rig.model() == kNoKinematicModel) return false;
  AxisTables& t = s.axes;
  std::array<float, kMaxAxes> work{};
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int32_t counts = (t.state_word[i] & 1) ? t.cmd(a) : t.act(a);
    work[i] = static_cast<float>(counts) * t.axis[i].internal_scale;
  }
  Lensdata& lens = s.rec.lens[0].data;
  const int focus = s.rec.focus_axis[0];
  const float distance = t.valid_axis(focus) ? fp2md(work[static_cast<std::size_t>(focus)], lens) : 4.0f;
  CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  if (fwdkine(std::span<const float>(work.data(), static_cast<std::size_t>(t.naxes)), distance, 0.0f, pose, rig,
              lens) != 0) {
    return false;
  }
  std::copy_n(pose.begin(), 12, t.cart_values.begin());
  return true;
}

// Run devices whose Cartesian readout is the one above.
template <class Base>
class CartesianReadoutDevices : public Base {
 public:
  template <class... Args>
  explicit CartesianReadoutDevices(CoreState& s, Args&&... args) : Base(s, std::forward<Args>(args)...), s_(s) {}
  void cartesian_readout(int runstate) override { (void)cartesian_readout_step(s_, runstate); }

 private:
  CoreState& s_;
};

}  // namespace tavix::root
