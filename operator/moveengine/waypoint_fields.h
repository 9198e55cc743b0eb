#pragma once
// Fields of the current waypoint, one at a time. Setters are mutators (10
// outside run states 0..2, 57 on a locked move) and read the new value from
// the caller; getters write through the caller's pointer, set `valkind`, and
// leave the caller's value alone when they fail. No current waypoint gives 2
// (3 for the velocity and waypoint-parameter entries).
//
// Positions and tensions are handed in and out in display units and stored in
// internal units (divided by the axis's Display Scale); blanks pass through
// unchanged.

#include <cstdint>

namespace tavix::engine {

// kind 0: absolute frame (rounded to a whole frame); kind 3: frames after the
// last earlier timed waypoint; other kinds: the frame of the current
// camera-speed point.
std::uint16_t setwaytime(std::int16_t kind, const float* v);
std::uint16_t getwaytime(std::int16_t kind, float* out);

std::uint16_t settarget(const float* v);  // metres
std::uint16_t gettarget(float* out);
std::uint16_t setfdxlen(const float* v);
std::uint16_t getfdxlen(float* out);
std::uint16_t setfdxtype(const std::int16_t* v);
std::uint16_t getfdxtype(std::int16_t* out);
std::uint16_t setposhold(const std::int16_t* v);
std::uint16_t getposhold(std::int16_t* out);
// The position-hold flag of the waypoint after the current one.
std::uint16_t getnextposhold(std::int16_t* out);
std::uint16_t setholdframes(const float* v);
std::uint16_t getholdframes(float* out);
std::uint16_t setmoveframes(const float* v);
std::uint16_t getmoveframes(float* out);

// Position of the current axis (`caxis`), display units.
std::uint16_t setposition(const float* v);
std::uint16_t getposition(float* out);

// Cartesian value n (0..23); entries 6, 7, 8 (angles) in degrees.
std::uint16_t setwaycart(std::int16_t n, const float* v);
std::uint16_t getwaycart(std::int16_t n, float* out);

// Tension (velocity) of axis n. The getter gives the slope of the fitted
// curve at the waypoint in display units per second.
std::uint16_t settension(std::int16_t n, const float* v);
std::uint16_t gettension(std::int16_t n, float* out);
std::uint16_t setgradient(std::int16_t n, const float* v);
std::uint16_t getgradient(std::int16_t n, float* out);

// Velocity of virtual axis n (0..23) at the waypoint.
std::uint16_t setvelocity(std::int16_t n, const float* v);
std::uint16_t getvelocity(std::int16_t n, float* out);
std::uint16_t setwparam(std::int16_t n, const float* v);
std::uint16_t getwparam(std::int16_t n, float* out);

}  // namespace tavix::engine
