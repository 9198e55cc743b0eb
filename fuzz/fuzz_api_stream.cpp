// The command API's byte stream: the input is cut into receives (each led by
// a length byte) and framed; every whole packet is carried out through the
// dispatcher with the version row only. A packet never comes out without its
// magic, and every reply carries a known result code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "operator/remote/api_commands.h"
#include "operator/remote/api_server.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  remote::reset_api_commands();
  remote::ApiFramer framer;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    (void)framer.feed(data + at, n, [](const std::uint8_t* bytes) {
      if (!remote::api_magic_at(bytes)) std::abort();
      remote::stApiPacket p = remote::stApiPacket::decode(bytes);
      remote::api_execute_packet(p);
      const bool known = p.error == remote::API_OK || p.error == remote::API_BAD_MAJOR ||
                         p.error == remote::API_BAD_MINOR || p.error == remote::API_NOT_SUPPORTED;
      if (!known) std::abort();
      const auto back = p.encode();
      if (back.size() != remote::kApiPacketBytes) std::abort();
    });
    if (framer.held() >= remote::kApiPacketBytes) std::abort();
    at += n;
  }
  return 0;
}
