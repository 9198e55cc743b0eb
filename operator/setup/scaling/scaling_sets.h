#pragma once
// The scaling sets' start values and the go-to time shown after a go-to is
// planned.
//
// Window thread only.

#include <cstdint>

namespace tavix::setup {

// Start values of the host's scaling sets for a model that needs `axes_needed`
// axes: the second master and slave points (sets 1 and 3) at 1.0 for those
// axes, so the two points of each space differ; scale 1 and "2 Point"
// references; the real-time roll position's height 1, its roll 180, mode 0.
void create_scaling_page_fields(int axes_needed);

// With the controller ready to go to (run state 3), shows the planned go-to's
// seconds and answers 0; otherwise answers the run state and shows nothing.
std::int16_t show_goto_time();

}  // namespace tavix::setup
