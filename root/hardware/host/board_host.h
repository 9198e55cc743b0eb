#pragma once
// The board hardware of a controller process: the link, the per-tick
// exchange and board commands, the board boot, and the host commands that
// set the link up (CMD_SET_HARDWARE, CMD_RESET_PIPE, CMD_SET_MAC_ADDRESS,
// CMD_PING_BOARDS; the boot pipes' frames reach the boot through the tick
// messages' operations). A composition root makes one and
// installs it before the controller's threads start.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/devices/pc104_ports.h"
#include "platform/devices/port_io.h"
#include "root/hardware/boards/board_boot.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/hardware/boards/board_link.h"
#include "root/hardware/host/board_tick_ops.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

struct BoardSet {
  BoardSet(root::CoreState& s, rtk::Clock& clock, devices::PortIo& ports);
  root::CoreState& s;
  BoardLinkHw link;
  BoardHardware boards;
  BoardBoot boot;
  BoardTickOps ops;       // the board work of the tick messages
  BoardNetConfig net;     // used when the link type becomes UDP
  NodeNet nodes;          // the network-direct nodes
  NodeStream stream;      // the move streamed to the nodes
  bool nwdmode = false;   // network-direct mode (the link hands packets to the nodes)
  // The KUKA robot link's start (the hardware command's robot selection 2,
  // its value with the debug-port bit); unset: not part of this build.
  std::function<std::int16_t(std::int16_t value)> kuka_start;
  // The EtherCAT robot's start (the robot selection 1): 0 or 79; unset: not
  // part of this build.
  std::function<std::int16_t(std::int16_t value)> staubli_start;
};

// Host-command handlers (host-link thread). Each returns the reply status.
std::int16_t sethardware(BoardSet& b, int selector, std::int16_t value);
std::int16_t resetpipe(BoardSet& b, int selector);
std::int16_t setmacaddress(BoardSet& b, const std::uint8_t* text, int n);
std::int16_t pingboards(BoardSet& b);

// Installs `set` as the process's boards: the core's board I/O, the board
// work of the tick messages, the boot request of the boot pipes and the
// host-command handlers. Null uninstalls.
void install_board_set(BoardSet* set);
// The host's network-direct commands over `set`'s nodes (null uninstalls).
void install_node_commands(BoardSet* set);
BoardSet* installed_board_set();

// The controller process's own board set: the real PC/104 ports when the
// process may have them (else the card answers "no card"), the UDP
// addresses from TAVIX_BOARD_NET and the boot folder from TAVIX_BOOT_DIR
// (default: the working folder). Made once; installed by install_keldrun_boards.
void install_keldrun_boards();
// The controller core built into the operator program: no card and no board
// link (its boards would be behind the controller box), the same host
// commands as a Keldrun process.
void install_builtin_boards();
// Uninstalls the board set and drops both sets, so the next install makes
// a fresh one (the process reset; only with the controller's threads stopped).
void reset_board_sets();

}  // namespace tavix::hw
