#pragma once
// The operator program's VTR requests as a controller process takes them
// (CMD_VTR_REQUEST): a 12-byte block of three little-endian int32, the
// request, the VTR (or the index or channel the request names) and a value.
// The tick-message requests carry their tick message's number; the others
// act on the VTR code at once. The reply is the request's status and, for
// the current time and a parameter read, an int32 value.

#include <cstdint>

namespace tavix {

// The host command that carries them (a code the command table otherwise
// leaves without a row).
inline constexpr std::uint8_t CMD_VTR_REQUEST = 119;
inline constexpr int kVtrRequestBytes = 12;

enum VtrRequest : std::int32_t {
  VTRREQ_REVIEW = 39,        // index, frames: the review point, then the review run
  VTRREQ_CURRENT_TIME = 40,  // answers the tape's time in frames
  VTRREQ_IN_POINT = 41,      // channel, frames
  VTRREQ_OUT_POINT = 42,     // channel, frames
  VTRREQ_COMMAND = 51,       // channel, command word
  VTRREQ_SET_PARAMETER = 100,  // VTR, (number << 16) | setting
  VTRREQ_GET_PARAMETER = 101,  // VTR, number << 16; answers the same form
  VTRREQ_SET_SPEED = 102,      // VTR, frames a second (negative: reverse)
  VTRREQ_CUE = 103,            // VTR, frames
  VTRREQ_SET_EDIT = 104,       // VTR, flag: video sync 2 (set) or 0, then the VTR on (identified) or off
};

}  // namespace tavix
