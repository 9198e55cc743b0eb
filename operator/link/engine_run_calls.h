#pragma once
// The engine-API calls the run operations make: the go-to and roll lengths,
// the camera speed (signed by the camera's direction), an engine flag, and
// the operator's stop of the rig.
//
// Window thread only.

#include <cstdint>

namespace tavix::link {

// Seconds of a run length (kind 3: the go-to to the start, 0 when already in
// position; 0 the pre-roll, 2 the post-roll). The engine's status; *seconds
// is left alone when the engine gives no time, and a kind outside 16 bits is
// refused.
std::uint16_t tio_get_goto_time(int kind, float* seconds);
// Sets the camera speed (or percentage) of a camera mode; negated when the
// camera runs reversed. Kept as the last status; a failure is logged.
std::uint16_t tio_set_camera_speed(int mode, float speed);
// Engine job flag n; marks the move for recalculation where the flag asks.
// A flag or value outside 16 bits is refused.
std::uint16_t tio_set_flag(int flag, int value);
// The operator's stop: sets the stop request, settles the job's run fields
// by the run state, then sends the normal stop. Its status.
std::uint16_t tio_stop();

}  // namespace tavix::link
