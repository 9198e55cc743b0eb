/*
 * Turns a board packet into bytes for the core's node socket, counting boards from 1 and nodes
 * from 0, once the built-in road is confirmed.
 */
#include "operator/link/board_channel.h"

#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"

namespace tavix::link {

bool board_channel_open() { return builtin_road(); }

int board_channel_hook(const BoardPacket& packet) {
  if (!board_channel_open()) return -1;
  const auto bytes = packet.to_bytes();
  return static_cast<int>(ctl_nwd_sock_out(packet.address() - 1, bytes.data(), bytes.size()));
}

}  // namespace tavix::link
