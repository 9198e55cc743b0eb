#pragma once
// The camera speed curve: the move's camera-speed points turned into a chain
// over normalised move time of constant stretches joined by smooth ramps
// whose steepness respects the camera axis' acceleration limit.

#include "common/engine_error.h"
#include "operator/moveengine/move_records.h"
#include "root/curves/cseg.h"

namespace tavix::engine {

struct CamSpeedInputs {
  speedpnt* first = nullptr;  // the points in list order; blank `rampend`s are written back
  float first_frame = 0.0f;   // time of the first waypoint, frames
  float last_frame = 0.0f;    // time of the last waypoint, frames
  // Camera axis Maximum Acceleration, frames per second per second; 0 (or
  // less) when there is no camera axis: speed changes are then steps at the
  // next point's frame unless a ramp end is given.
  float max_acc = 0.0f;
  float movedur_secs = 4.0f;  // seconds of the whole move; 0 or no number is taken as 1
};

struct CamSpeedCurve {
  root::CsegChain curve;
  // E_OK (also for no points: no curve); E_TIMES when the move has no length
  // in frames or the points run backwards; E_BADMOVE for a point without a
  // frame; E_NOMEMORY.
  EngineError status = E_OK;
};

CamSpeedCurve camspeedcurve(const CamSpeedInputs& in);

// The curve of the engine's move: its points, waypoint times and duration (a
// duration of 0 is set to 1.0), and the camera axis found among the host's
// axis records (type 8).
CamSpeedCurve camspeedcurve();

}  // namespace tavix::engine
