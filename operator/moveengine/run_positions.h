#pragma once
// Run positions: where every axis is, how fast it moves and accelerates, and
// the lens values, at a moment of the computed move (normalised move time;
// a negative time is a moment in the pre-roll). The queries refuse with 3
// while the move's curves are not computed. Also the release of the
// computed curves these queries read.

#include <cstdint>
#include <span>

namespace tavix::engine {

// Position of the current axis at *t (in/out).
std::uint16_t getrunpos(float* t);
// Every axis's position, velocity or acceleration at t (one float per axis
// in `out`, which must hold naxes values; 2 when it does not).
std::uint16_t getrunposns(float t, std::span<float> out);
std::uint16_t getrunvels(float t, std::span<float> out);
std::uint16_t getrunaccs(float t, std::span<float> out);
// One axis's velocity or acceleration at *t (in/out; 0 while refused).
std::uint16_t getrunvel(std::int16_t axis, float* t);
std::uint16_t getrunacc(std::int16_t axis, float* t);
// Lens value of kind 0 focus distance, 1 focal length, 2 horizon (degrees),
// 3 camera speed, 4, 6, 7 notional curves; other kinds leave *t alone.
std::uint16_t getnotional(std::int16_t kind, float* t);

// Frees every computed curve a recalculation rebuilds (fitted, tracking and
// notional curves but 26 and 27) and the mimic moves it restarts.
void freecurves();
// Frees the three path-length lookups of the bezier paths.
void freepathlookups();

}  // namespace tavix::engine
