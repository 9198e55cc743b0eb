/*
 * Logs the system's host name, then resolves that name and logs at most two of its IPv4 addresses.
 * A failure at either step logs its own line and ends the report.
 */
#include "root/hardware/devices/host_name.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "root/core/state/controller_log.h"

namespace tavix::hw {

void host_name_report() {
  std::array<char, 256> name{};
  // One byte is held back so that a name filling the buffer still ends in the zero the array
  // starts with.
  if (::gethostname(name.data(), name.size() - 1) != 0) {
    root::logmsg("Could not get host name error %d. try again \n", errno);
    return;
  }
  root::logmsg("This machine is %s.\n", name.data());
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once per type, which
  // would use up both log lines.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.data(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    root::logmsg("Could not get host name error using gethostent \n");
    return;
  }
  int shown = 0;
  for (const addrinfo* a = found; a != nullptr && shown < 2; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    if (shown == 0) {
      root::logmsg("This machine is %s. length %d\n", text, static_cast<int>(sizeof in->sin_addr));
    } else {
      root::logmsg("Or %s\n", text);
    }
    ++shown;
  }
  ::freeaddrinfo(found);
}

}  // namespace tavix::hw
