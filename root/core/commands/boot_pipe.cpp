#include "root/core/commands/boot_pipe.h"

#include <atomic>

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"

namespace tavix::root {

namespace {
std::atomic<BootRequest> g_bootrequest{nullptr};
}  // namespace

void set_bootrequest(BootRequest fn) { g_bootrequest.store(fn); }

std::int16_t bootpipe(HostLinkState& st, int auxiliary) {
  st.replystatus = 0;
  const bool has_data = get_le16(st.hostbuf.data() + kHostOffLength) - 3 != 0;
  const int code = auxiliary ? (has_data ? 34 : 35) : (has_data ? 1 : 7);
  if (auxiliary) logmsg("Boot aux pipe code %d\n", code);
  const BootRequest fn = g_bootrequest.load();
  st.replystatus = fn ? fn(code) : static_cast<std::int16_t>(E_UNIMPLEMENTED);
  if (st.replystatus != 0) {
    logmsg("I: txboot code (pipe %d) %d we got back a reply %d\n", auxiliary, code, st.replystatus);
  }
  st.replykind = 0;
  return st.replystatus;
}

}  // namespace tavix::root
