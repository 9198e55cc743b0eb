#pragma once
// Where each axis is at a moment of the move as the limit checks and the run
// queries see it: the axis's position evaluator, its pre-roll and post-roll
// curves, and the camera speed at a moment of the move. Positions come back
// in display units (internal units times Display Scale) unless a function
// says otherwise.

#include <cstdint>

#include "operator/moveengine/evaluators.h"

namespace tavix::engine {

// The evaluators of the controller's curve subsystem as the engine reaches
// them: present positions and every evaluator other than a fitted curve come
// through the job host (job_flags_state.h). A present position that is not
// known reads 0; an evaluator the host cannot give holds the axis where it is.
class HostPlayback final : public PlaybackEvaluators {
 public:
  float current_position(int axis) override;
  std::int32_t evaluate(EvalKind kind, int axis, float t) override;
};
HostPlayback& host_playback();

// Axis n's position evaluator at normalised time t, times its Display Scale.
// `cache` (may be null) speeds up a forward walk over a fitted curve.
float axispos(int axis, float t, const root::cseg** cache = nullptr);
// The pre-roll curve at t (seconds, negative) in whole internal units; the
// present position / Display Scale when no segment covers t.
std::int32_t prerollpos(int axis, float t);
// The post-roll curve at t (seconds) in whole internal units; 0 when no
// segment covers t.
std::int32_t postrollpos(int axis, float t);
// post != 0: postrollpos, else prerollpos, times Display Scale; blank when
// the axis has no such curve.
float rollpos(int axis, float t, int post);

// The camera speed in frames per second at normalised time t: the camera
// speed curve when the move has one, else the move's camera speed (25 when
// it is 0).
float varicamspeed(float t);

// Target-tracking run time at t (mode 1 for run positions, 0 when sampling
// for limits): positions of the tracked axes and the Cartesian values, kept
// in the job state's run tables. Returns the host's status.
std::uint16_t tt_runtime(float t, int mode);

// Before a run query at t with target tracking on: the tracking run time at
// t (mode 1), after starting the large-angle unwrapping afresh at t = 0.
void run_tracking_step(float t);

// Large-angle unwrapping of the prepared run's rig record at normalised time t.
void run_initlargeangle(float t);

}  // namespace tavix::engine
