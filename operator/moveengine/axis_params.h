#pragma once
// Per-axis fairing settings of the current axis (`caxis`, also a virtual
// axis 0..23 for parameters 10..19), their propagation into every waypoint,
// and the activity flags. Numbers:
//   0/1 up/down fairing default, 2/3 their types, 4/5 exponentials,
//   6/7 up/down fairing at the current waypoint, 8 its fairing flag,
//   9 the fairing flag default; 10..19 the same for the virtual axis;
//   20 fairpropagate (set only).

#include <cstdint>

namespace tavix::engine {

std::uint16_t setaxparm(std::int16_t n, float v);
std::uint16_t getaxparm(std::int16_t n, float* out);
// Writes v into entry `index` of array n (0, 1, 9, 10, 11 or 19) of every waypoint.
std::uint16_t setmoveparams(std::int16_t n, std::int16_t index, float v);
// Logs each axis's fairing defaults: up (at the move's start), down (at its
// end) and the fairing flag.
std::uint16_t printfairings();
// Operation 0 drops the fitted curve of axis n, operation 1 the tracking
// curve of Cartesian axis n, so the next calculation builds it again. 10
// outside the idle run states, 57 on a locked move, 2 for an unknown
// operation, an index outside the table or no curve.
std::uint16_t axiscurve(std::int16_t operation, std::int16_t n);

// kind 0: the current waypoint's skip byte (never on the first waypoint),
// 1: the current axis's de-activation (sent to the controller), 2: the
// global active flag.
std::uint16_t setactive(std::int16_t kind, std::int16_t v);
std::uint16_t getactive(std::int16_t kind, std::int16_t* out);

}  // namespace tavix::engine
