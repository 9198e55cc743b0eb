#pragma once
// Where the Ethernet rig I/O board is: its address on the board network and
// the three UDP ports of the board link (packets out to 25002 on the board,
// replies in on 25000 here, the reset packet to 24999 on the board). The
// controller takes them from the TAVIX_BOARD_NET setting when it is given:
//   board=A.B.C.D,send=N,recv=N,reset=N,local=A.B.C.D   (any subset)
// "local" is the address the receive socket is bound to (by default the
// address of this machine's adapter on the board's subnet; never every
// address). Replies are taken only from the board's address.

#include <cstdint>
#include <string>

namespace tavix::hw {

struct BoardNetConfig {
  std::uint32_t board_addr = 0xC0A8000Au;  // 192.168.0.10: the board's fixed address
  std::uint32_t local_addr = 0;            // 0: the adapter on the board's subnet
  std::uint16_t send_port = 25002;
  std::uint16_t recv_port = 25000;
  std::uint16_t reset_port = 24999;
};

// Reads the setting's text over `out` (fields not named keep their value);
// false with the reason when a field or value is not understood.
bool parse_board_net(const std::string& text, BoardNetConfig& out, std::string& error);

// The configuration from the TAVIX_BOARD_NET environment setting, or the
// defaults (a bad setting is reported on the console and not used).
BoardNetConfig board_net_from_environment();

}  // namespace tavix::hw
