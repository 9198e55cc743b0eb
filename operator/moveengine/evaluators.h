#pragma once
// The host's position evaluators: which playback evaluator gives each axis its
// position at a normalised move time, for the operator program's own readers
// (run positions, limit checks, the rig view). The host plays an axis's
// fitted curve and holds an axis itself; every other evaluator belongs to the
// controller's curve subsystem and is reached through PlaybackEvaluators.

#include <array>
#include <cstdint>

#include "operator/moveengine/move_records.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

enum class EvalKind : std::uint8_t {
  Hold,         // the axis's current position
  Curve,        // its fitted curve
  MimicMove,
  TT,           // target-tracking run-time
  Camera,
  Focus,
  Zoom,
  Iris,
  Shutter,
  Horizon,
  HeadLevel,
  Autofocus,
  Copy,
  AuxScaled,
  Interocular,
};

// Values of the move record that choose evaluators and that the engine does
// not keep itself.
struct EvaluatorRecord {
  int interocular_axis = -1;  // stereo interocular axis, -1 none
  int stereo_mode = 0;        // 1: the interocular axis is driven
};

// The controller-side evaluators and the axis positions last read from the
// controller, as the host reaches them.
class PlaybackEvaluators {
 public:
  virtual ~PlaybackEvaluators() = default;
  // Current position of the axis in the operator's (display) units.
  virtual float current_position(int axis) = 0;
  // Position in internal units of an evaluator other than Hold and Curve.
  virtual std::int32_t evaluate(EvalKind kind, int axis, float t) = 0;
};

struct EvaluatorTable {
  std::array<EvalKind, kMaxAxes> kind{};
  int count = 0;
  void reset() { *this = EvaluatorTable{}; }
};

// The table of the engine's move (rebuilt whole by every hostevaluators).
EvaluatorTable& evaluator_table();

// Chooses every axis's evaluator from its type, inactive mark, mimic state,
// role in the rig and the job flags; returns the axis count.
int hostevaluators(const EvaluatorRecord& record = {});

// The axis's current position divided by its Display Scale, truncated; t is
// not used.
std::int32_t eval_hold(int axis, float t, PlaybackEvaluators& sources);
// The axis's fitted curve at t truncated to whole internal units; its current
// position when no segment covers t.
std::int32_t eval_curve(int axis, float t, PlaybackEvaluators& sources);
// The axis's position at t through its evaluator.
std::int32_t evaluate_axis(int axis, float t, PlaybackEvaluators& sources);
// The same, a fitted curve searched from the segment in `cache` (which
// receives the segment found): one comparison per call for a caller that
// samples the move forwards.
std::int32_t evaluate_axis(int axis, float t, PlaybackEvaluators& sources, const root::cseg** cache);

}  // namespace tavix::engine
