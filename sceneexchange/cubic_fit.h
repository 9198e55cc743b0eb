#pragma once
// The cubic segment between two keys that matches both values and both
// gradients.

#include "sceneexchange/quobel_records.h"

namespace tavix::quobel {

// Stores in `start` the segment from it to `end` (times in seconds, gradients
// per second): value at start time + s is a + b s + c s^2 + d s^3. A zero
// time step leaves the segment blank and says so on standard output.
void fit_cubic_segment(cartwayp& start, const cartwayp& end);

}  // namespace tavix::quobel
