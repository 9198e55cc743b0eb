/*
 * Routes a command packet to the handler its major selects. The handler works on the packet in
 * place, and its code goes into `error`; a failure also stays in the shared state, where a later
 * success does not overwrite it.
 */
#include "operator/remote/api_commands.h"

#include <string>

#include "common/log.h"
#include "common/seam.h"

namespace tavix::remote {

ApiCommandState& api_command_state() {
  static ApiCommandState s;
  return s;
}

void reset_api_commands() {
  ApiCommandState& s = api_command_state();
  s = ApiCommandState{};
  s.table.rows[0] = api_version;
}

std::int16_t api_version(stApiPacket& p) {
  switch (p.minor) {
    case 0:
      p.data[0] = kApiVersion;
      return API_OK;
    case 1:
      p.data[0] = kProgramVersion;
      return API_OK;
    default:
      log_info("Illegal API Minor command %d to major\n", p.minor);
      return API_BAD_MINOR;
  }
}

void api_execute_packet(stApiPacket& p) {
  ApiCommandState& s = api_command_state();
  // A state that was never reset starts with empty rows, so the version row is filled on demand.
  if (!s.table.rows[0]) s.table.rows[0] = api_version;
  std::int16_t code = API_OK;
  if (p.major >= kApiMajors) {
    log_info("Illegal API Major command %d\n", p.major);
    code = API_BAD_MAJOR;
  } else if (const ApiHandler& h = s.table.rows[p.major]; h) {
    code = h(p);
  } else {
    seam::not_built("Command API major " + std::to_string(p.major));
    code = API_NOT_SUPPORTED;
  }
  p.error = code;
  if (code != API_OK) {
    log_error("Api Error %d Major %d, minor %d\n", code, p.major, p.minor);
    s.last_error = code;
  }
}

}  // namespace tavix::remote
