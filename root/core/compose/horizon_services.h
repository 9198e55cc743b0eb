#pragma once
// The horizon roll of the rig models, given to the go-to planning (host-link
// thread) and to the position evaluators (tick thread). Each keeps its own
// previous-roll word, so the two threads never share one; both read the
// core's rig record and lens slot 0.

#include "common/blank.h"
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

class HorizonEvalServices final : public EvalServices {
 public:
  explicit HorizonEvalServices(CoreState& s) : s_(s) {}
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
  float previous_ = blank_float();
};

}  // namespace tavix::root
