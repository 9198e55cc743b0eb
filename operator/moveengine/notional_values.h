#pragma once
// Notional values: waypoint values that may also drive a lens axis (focus
// target, focal length, horizon, f-stop) and the camera-speed point values.
//
// Kinds: 0 focus target (lens 0), 1 focal length, 2 horizon in degrees,
// 3 speed of the current camera-speed point, 4 f-stop, 5 real time of the
// current camera-speed point (get only), 6 horizon in radians, 7 focus
// target without an axis, 10..17 focus target of lens kind - 10, 18..25 focal
// length with the unit of head kind - 18.

#include <cstdint>

namespace tavix::engine {

std::uint16_t setnotval(std::int16_t kind, const float* v);
// Kind 5 reads *v on entry: 0 computes the real times of every camera-speed
// point again (and gives back 0), any other value asks for the current
// point's real time.
std::uint16_t getnotval(std::int16_t kind, float* v);

}  // namespace tavix::engine
