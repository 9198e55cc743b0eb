// Board packets: every 24 bytes of the input read as a packet, its header
// fields and command row looked up, and written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/board_packet.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (BoardPacket::from_bytes(data, size < kBoardPacketSize ? size : kBoardPacketSize - 1)) std::abort();
  for (std::size_t at = 0; at + kBoardPacketSize <= size; at += kBoardPacketSize) {
    const auto p = BoardPacket::from_bytes(data + at, kBoardPacketSize);
    if (!p) std::abort();
    (void)board_command_info(p->code());
    (void)p->address();
    (void)p->port_or_link();
    (void)p->upper();
    for (int i = 1; i < kBoardPacketWords; ++i) (void)p->data(i);
    if (std::memcmp(p->to_bytes().data(), data + at, kBoardPacketSize) != 0) std::abort();
    (void)preset_reply(*p);
  }
  return 0;
}
