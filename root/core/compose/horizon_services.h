#pragma once
// The horizon roll of the rig models, given to the go-to planning (host-link
// thread) and to the position evaluators (tick thread). Each keeps its own
// previous-roll word, so the two threads never share one; both read the
// core's rig record and lens slot 0.

#include <atomic>

#include "common/blank.h"
#include "root/core/compose/tracking_services.h"
#include "root/core/state/plan_services.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/axis_eval.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::root {

template <class Base>
class HorizonPlanServices : public Base {
 public:
  using Base::Base;
  bool has_horizonroll() const override { return true; }
  // The horizon wanted is minus the roll, so a level head reads 0.
  float horizonroll(CoreState& s, float pan, float tilt, float roll, float arm, float crane) override {
    return root::horizonroll(pan, tilt, roll, arm, crane, -roll, &previous_, s.rec.rig, s.rec.lens[0].data);
  }

 private:
  float previous_ = blank_float();
};

// The controller core's one EvalServices, given to the position evaluators
// by install_core_seams(). It answers the horizon roll of the rig models;
// the members it does not override still answer as if their part were
// absent, and the parts that bring them fill them here: live control
// (live_adjust, adjust_velocity, mimic_controlled); target tracking gives
// the warped time.
// Live control, when the program installs it, answers the hand-held and
// mimic positions (null: none, the axes hold).
inline std::atomic<EvalServices*>& live_eval_services() {
  static std::atomic<EvalServices*> live{nullptr};
  return live;
}

class HorizonEvalServices final : public EvalServices {
 public:
  explicit HorizonEvalServices(CoreState& s, const CoreTracking* tracking = nullptr) : s_(s), tracking_(tracking) {}
  double warped_time(double t) override { return tracking_ ? tracking_->warped_time(t) : t; }
  bool mimic_controlled(int axis, double t, std::int32_t& counts) override {
    EvalServices* live = live_eval_services().load(std::memory_order_acquire);
    return live != nullptr && live->mimic_controlled(axis, t, counts);
  }
  bool cartmimic(int value, double t, float tracked, float& out) override {
    EvalServices* live = live_eval_services().load(std::memory_order_acquire);
    return live != nullptr && live->cartmimic(value, t, tracked, out);
  }
  // The second output is the previous-roll word after the call.
  float horizon_roll(float pan, float tilt, float roll, float arm, float outer, float horizon,
                     float* second) override {
    const float r = root::horizonroll(pan, tilt, roll, arm, outer, horizon, &previous_, s_.rec.rig,
                                      s_.rec.lens[0].data);
    if (second != nullptr) *second = previous_;
    return r;
  }

 private:
  CoreState& s_;
  const CoreTracking* tracking_;
  float previous_ = blank_float();
};

}  // namespace tavix::root
