#pragma once
// Whether this machine can reach a network: a question asked before a mail
// is sent, so an operator without a connection is told so at once instead
// of waiting for a time-out. Any thread; nothing here blocks.

#include <string_view>

namespace tavix::net {

// True when an interface other than the loopback one is up and holds an
// address.
bool network_up();

// True for names and addresses of this machine's loopback interface
// ("localhost", 127.x.x.x, "::1").
bool is_loopback_host(std::string_view host);

// What a mail sender asks: a network is up, or the server is this machine.
inline bool can_reach(std::string_view host) { return is_loopback_host(host) || network_up(); }

}  // namespace tavix::net
