#pragma once
// The work arrays of one recalculation and the point collection shared by
// its stages: one point per waypoint whose stage value is set (and a second
// at the end of a waypoint's hold when the move record asks for hold
// points), with the tension, gradient and fairings of the stage's reference
// axis.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "operator/moveengine/fit_axis.h"
#include "operator/moveengine/move_records.h"

namespace tavix::engine {

struct PrecalcArrays {
  std::vector<float> times, positions, tension, gradient, ratio, upfair, downfair;
  std::vector<std::int32_t> fairflag;
  int count = 0;  // points of the current stage
  // Points the ratio array holds values for (the autofocus camera stage's),
  // 0 for none.
  int ratio_count = 0;
};

// Sized once for the largest stage: every waypoint plus one hold point each.
// False when memory runs out (the line naming the arrays is logged).
bool precalc_allocate(PrecalcArrays& a, bool with_ratio);

struct Stage {
  int ref_axis = 0;                  // companions come from this axis
  bool autofocus = false;            // blank companions read axis 0 instead
  bool default_fairings = false;     // the reference axis's default fairings
  // The stage's value at a waypoint; false leaves the waypoint out.
  std::function<bool(const wayp&, float&)> value;
};

// Fills the arrays with the stage's points; returns the count.
int collect_stage(const Stage& st, PrecalcArrays& a);

// Fits the collected points for `axis` with the move's fitting settings.
// With `with_ratio` the ratio array shapes the fairings when it holds one
// usable (finite, non-zero) value for every point of the stage.
FitResult fit_stage(PrecalcArrays& a, int axis, bool with_ratio);

}  // namespace tavix::engine
