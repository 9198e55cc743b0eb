#pragma once
// The board channel: a board packet handed to the network-direct boards
// through the built-in controller core, which sends a packet for board n to
// node n - 1. With any other controller there is no channel: nothing is
// sent and the caller hears so.
//
// Window thread only.

#include <cstdint>

#include "common/board_packet.h"

namespace tavix::link {

// Whether packets can reach the boards (the built-in core is the controller).
bool board_channel_open();
// 0 when the packet went out; the core's status when it refused it; -1
// when there is no channel.
int board_channel_hook(const BoardPacket& packet);

}  // namespace tavix::link
