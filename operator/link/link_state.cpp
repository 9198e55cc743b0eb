#include "operator/link/link_state.h"

#include "operator/link/builtin_core.h"

namespace tavix::link {

namespace {
LinkState g_state;
}  // namespace

LinkState& link_state() { return g_state; }

void reset_link_state(bool all) {
  if (g_state.transport) g_state.transport->close();
  LinkSettings settings = std::move(g_state.settings);
  LinkHost* host = g_state.host;
  g_state = LinkState{};
  reset_core_lines();
  if (!all) {
    g_state.settings = std::move(settings);
    g_state.host = host;
  }
}

}  // namespace tavix::link
