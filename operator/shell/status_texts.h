#pragma once
// Display texts of the controller's run states and of the axis messages of
// zeroing and homing. Leading and trailing blanks are part of the texts.

#include <array>

namespace tavix::shell {

inline constexpr int kRunStatusCount = 61;  // status numbers 0 .. 60
inline constexpr int kAxisMessageCount = 5;

// Text of each run status number; null where a status has no text.
extern const std::array<const char*, kRunStatusCount> run_status_names;
// " Axis Zeroed ", " Axis Tripped ", ... shown after the axis name.
extern const std::array<const char*, kAxisMessageCount> axis_message_names;

// The text of a run status, or null for numbers without one (also out of range).
const char* run_status_name(int status);

}  // namespace tavix::shell
