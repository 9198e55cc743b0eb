#pragma once
// The command API's dispatcher: one table of handlers by major (0..8).
// Major 0 (the version) lives here; a row left empty answers "not
// supported" (9) and is reported once as not part of this build, so nothing
// that comes from the network reaches the rig through a row no command fills.
//
// Window thread only.

#include <array>
#include <functional>

#include "operator/remote/api_packet.h"

namespace tavix::remote {

inline constexpr int kApiMajors = 9;
// The API version and the program version major 0 reports.
inline constexpr float kApiVersion = 1.08f;
inline constexpr float kProgramVersion = 5.41f;

// A command group's handler: reads the packet, writes its results into it
// and answers its result code.
using ApiHandler = std::function<std::int16_t(stApiPacket&)>;

struct ApiCommandTable {
  std::array<ApiHandler, kApiMajors> rows{};
};

// The dispatcher's state: the table and the last non-zero result, kept
// until a status command reads it.
struct ApiCommandState {
  ApiCommandTable table;
  std::int16_t last_error = 0;
};
ApiCommandState& api_command_state();
// Empties the table's rows 1..8 and the last error (row 0 is the version).
void reset_api_commands();

// Major 0.
std::int16_t api_version(stApiPacket& p);

// Carries out one packet in place: its result code in `error`, a failure
// logged and kept as the last error.
void api_execute_packet(stApiPacket& p);

}  // namespace tavix::remote
