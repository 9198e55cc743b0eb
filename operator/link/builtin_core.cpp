#include "operator/link/builtin_core.h"

#include <deque>
#include <string>
#include <string_view>

#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/link_transact.h"
#include "operator/link/reply_reader.h"
#include "root/core/process/host_link.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::link {

namespace {
std::function<void()>& started_hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void set_builtin_started(std::function<void()> started) { started_hook() = std::move(started); }
void builtin_started() {
  if (started_hook()) started_hook()();
}

namespace {

// Lines of the core's replies not yet shown: as many as the core's own ring
// holds; a full queue drops the newest, as the ring does.
constexpr std::size_t kKeptLines = 15;
std::deque<std::string> g_core_lines;

void keep_core_line(std::string_view line) {
  if (g_core_lines.size() < kKeptLines) g_core_lines.emplace_back(line);
}

}  // namespace

bool take_core_line(std::string& line) {
  if (g_core_lines.empty()) return false;
  line = std::move(g_core_lines.front());
  g_core_lines.pop_front();
  return true;
}

void reset_core_lines() { g_core_lines.clear(); }

std::uint16_t builtin_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                               std::size_t reply_capacity, std::size_t length) {
  const std::size_t n = request_value_size(param, value, length);
  root::HostLinkState& st = root::host_link();
  root::clear_request_cells(st);
  if (build_host_packet(HostPacket{command, param}, value, n, st.hostbuf.data(), st.hostbuf.size()) == 0) {
    log_error("Cmdn code %d major data too big %d\n", command, static_cast<int>(n));
    return 1;
  }
  int bytes = 0;
  {
    // Worked under the core's lock, as the controller's host link works it.
    const std::lock_guard<root::TablesMutex> lock(root::core_state().tables_mutex);
    root::dispatch_request(st);
    // The reply as the controller would frame it; the core's log line that the
    // framing takes stays out of it (the built-in core keeps its own log).
    bytes = root::build_reply(st, command);
  }
  const std::optional<HostReply> rep = parse_host_reply(st.hostbuf.data(), static_cast<std::size_t>(bytes));
  if (!rep) return 1;
  // Kept for the keyboard poll, which shows one a pass (ctl_print_local).
  if (rep->has_line && !rep->line.empty()) keep_core_line(rep->line);
  return take_reply(*rep, reply, reply_capacity, false);
}

}  // namespace tavix::link
