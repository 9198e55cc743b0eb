#pragma once
// The camera-speed ratio on the operator's side: the controller's own
// function (root::camspeedratio) played over the engine's copy of the move,
// so the engine counts a run's frames as the controller's run clock steps
// them. Window thread.

#include "common/movedata.h"
#include "operator/moveengine/move_duration.h"

namespace tavix::engine {

// The move record a ratio query reads: the run range of `timing`, the run's
// length in whole frame periods (to the nearest) as its tick count, the uniform step over those
// ticks as the default step, the move's frame rate (the camera speed, 25
// when unset) as the base speed, the camera speed mode of job flag 6 and a
// speed percentage of 100.
Movedata ratio_record(const MoveTiming& timing);

// root::camspeedratio at t for `record`, over the engine's camera-speed
// curve, the camera axis's recorded move and the engine host's axis records
// and mimic states.
double host_camspeedratio(const Movedata& record, double t);

}  // namespace tavix::engine
