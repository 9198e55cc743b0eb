#include "root/core/state/host_cells.h"

#include <atomic>
#include <chrono>

#include "root/core/state/run_vars.h"

namespace tavix::root {

namespace {
HostLinkState g_host_link;
RunVars g_run_vars;
thread_local bool t_handling_request = false;
std::atomic<std::int64_t> g_host_heard_ms{0};
std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void note_host_heard() { g_host_heard_ms.store(steady_now_ms(), std::memory_order_relaxed); }
void reset_host_heard() { g_host_heard_ms.store(0, std::memory_order_relaxed); }
std::int64_t host_silent_ms() {
  const std::int64_t heard = g_host_heard_ms.load(std::memory_order_relaxed);
  return heard == 0 ? 0 : steady_now_ms() - heard;
}

HostRequestScope::HostRequestScope() : outer_(t_handling_request) { t_handling_request = true; }
HostRequestScope::~HostRequestScope() { t_handling_request = outer_; }
bool handling_host_request() { return t_handling_request; }

RunVars& run_vars() { return g_run_vars; }

void HostLinkState::reset() {
  hostbuf.fill(0);
  blockptr = hostbuf.data() + kHostOffData;
  param_i16 = 0;
  param_i32 = 0;
  param_f32 = 0.0f;
  param_8.fill(0);
  replystatus = 0;
  replykind = 0;
  replyblock = nullptr;
  replylen = 0;
  lastcmd = 0;
  rx_fails = 0;
  tx_fails = 0;
  rx_status_text.fill('\0');
  tx_status_text.fill('\0');
}

HostLinkState& host_link() { return g_host_link; }

}  // namespace tavix::root
