#pragma once
// Controller requests that do more than forward one command: block replies
// unpacked and converted into the caller's arrays, records built from the
// settings before they are sent, and requests that choose their command.
//
// Window thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/serialdata.h"

namespace tavix::link {

// The host's third axis state word of every axis, as the last readings left it.
std::array<std::int16_t, 32>& axis_state_words_c();

// Positions, velocities and the two state words of the configured axes (each
// array holds at least that many). On a failed request the arrays keep their
// values, unless "NetworkDirect" is set: then what the reply area held goes.
std::uint16_t ctl_get_axis_readings(float* positions, float* velocities, std::int16_t* state_a, std::int16_t* state_b);
// The size of the axis readings reply area (filled with 0xAA before a request).
inline constexpr std::size_t kAxisReadingsBytes = 1024;
// The axis count the readings carry: the configured axes, at most 32.
int reading_axis_count();
// Copies an axis readings reply laid out for `axes` axes (at most 32) into
// the arrays as ctl_get_axis_readings does (the third state words into the
// host's array).
void unpack_axis_readings(const std::uint8_t* reply, int axes, float* positions, float* velocities,
                          std::int16_t* state_a, std::int16_t* state_b);
// The 24 Cartesian values (angles 6..8 in degrees) and the 32 notional
// values (distances 0 and 10..17 in the display unit); blanks stay blank.
std::uint16_t ctl_get_cart_values(float* carts24, float* notional32);
// Converts a Cartesian values reply (24 then 32 floats) as ctl_get_cart_values does.
void convert_cart_values(const float* reply56, float* carts24, float* notional32);
// Three sets of 24 Cartesian values; angles of the first two in degrees.
std::uint16_t ctl_get_cart_sets(float* set1, float* set2, float* set3);
// The mimic inputs' ranges (16 maxima, 16 minima, 16 counts); `reset` starts them anew.
std::uint16_t ctl_get_mimic_input_range(float* maxima, float* minima, std::int32_t* counts, int reset);

// Jogs an axis by the mode flags: -1 stop, 1 forwards, 2 backwards, 3 and 4
// the mode-5 moves; bit 0x10 picks the second move mode.
std::uint16_t ctl_move_axis_flags(int flags, int axis);
// Engages the axes with the tick length of "Hertz" and "MillisecondsPerTick".
std::uint16_t ctl_engage_axes_configured();

// Rolls the camera alone: the move record goes first (its camera words set)
// unless a run is under way, then the camera command. `second_option` is the
// job's second camera option.
std::uint16_t ctl_run_camera_alone(int recorder, std::int32_t frames, bool second_option);

// The robot device record the program keeps, filled from the robot settings.
Serialdata& robot_device();
// Sets up the configured robot ("RemoteRobot"); 0 without one.
std::uint16_t ctl_init_robot();
// Starts the controller's system with its checks and what the settings add
// (network-direct boards, the robot). Returns the last status.
std::uint16_t ctl_start_system_configured(int boards, std::int32_t axes);

}  // namespace tavix::link
