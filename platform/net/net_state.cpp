/*
 * Judges by the system's interface table and the text of the host alone, without sending a packet
 * or looking up a name.
 */
#include "platform/net/net_state.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <string>

namespace tavix::net {

bool network_up() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (const ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0;
  }
  freeifaddrs(list);
  return up;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // The length test refuses a bare "127."; beyond the prefix nothing is checked, so "127.x" passes
  // as well.
  return host.size() > 4 && host.substr(0, 4) == "127.";
}

}  // namespace tavix::net
