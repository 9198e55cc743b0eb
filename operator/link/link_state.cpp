#include "operator/link/link_state.h"

#include "operator/link/builtin_core.h"

namespace tavix::link {

LinkState g_link_state;

std::mutex& nwd_mutex() {
  static std::mutex m;
  return m;
}

void reset_link_state(bool all) {
  if (g_link_state.transport) g_link_state.transport->close();
  LinkSettings settings = std::move(g_link_state.settings);
  LinkHost* host = g_link_state.host;
  g_link_state = LinkState{};
  reset_core_lines();
  if (!all) {
    g_link_state.settings = std::move(settings);
    g_link_state.host = host;
  }
}

}  // namespace tavix::link
