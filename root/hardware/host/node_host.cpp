// The host's network-direct commands: the node configuration, the socket
// set, raw datagrams out and in, node resets, the network status and the
// user packet the tick thread sends.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/param_kind.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/plan/core_planner.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/hardware/host/board_host.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

namespace {

std::atomic<BoardSet*> g_nodes_set{nullptr};

// Node number of the small argument (0..8, 31).
int node_arg(const root::CommandArgs& a) { return a.sub & 0x1F; }

std::int16_t status_only(root::CommandArgs& a, std::int16_t st) {
  a.link.replykind = static_cast<std::int16_t>(ParamKind::None);
  return st;
}

// Only the address of the data goes into the reply, so the data must outlive the handler. That is
// why the callers keep their buffers static; the next command of the same kind overwrites them.
std::int16_t block_reply(root::CommandArgs& a, const void* data, std::size_t n, std::int16_t st) {
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Block);
  a.link.replyblock = data;
  a.link.replylen = static_cast<std::int32_t>(n);
  return st;
}

// Bounds the host's size at both ends before it is used as a length: -5 becomes 0, and anything
// above kHostMaxData becomes kHostMaxData.
int block_size(const root::CommandArgs& a) { return std::clamp(a.size, 0, static_cast<int>(kHostMaxData)); }

std::int16_t h_config(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  static std::array<std::uint8_t, kNwdRecordSize> out{};
  std::int16_t st = 0;
  {
    BoardLinkLock lock(b->link.mutex());
    st = b->nodes.setnwdconfig(a.sub, a.block(), block_size(a), out);
  }
  // A failed configuration answers with its status alone, because the static buffer may still hold
  // the record of an earlier call.
  if (st != 0) return status_only(a, st);
  return block_reply(a, out.data(), out.size(), 0);
}

std::int16_t h_status(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  static std::array<std::uint8_t, kNwdStatusSize> out{};
  {
    BoardLinkLock lock(b->link.mutex());
    out = b->nodes.status_block();
  }
  return block_reply(a, out.data(), out.size(), 0);
}

std::int16_t h_open(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  BoardLinkLock lock(b->link.mutex());
  return status_only(a, b->nodes.open_sockets());
}

std::int16_t h_close(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  BoardLinkLock lock(b->link.mutex());
  b->nodes.close_sockets();
  return status_only(a, 0);
}

std::int16_t h_sockout(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  BoardLinkLock lock(b->link.mutex());
  return status_only(a, b->nodes.sockout(node_arg(a), a.block(), block_size(a)));
}

std::int16_t h_broadcast(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  BoardLinkLock lock(b->link.mutex());
  return status_only(a, b->nodes.sockbroadcast(a.block(), block_size(a)));
}

std::int16_t h_sweep(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  BoardLinkLock lock(b->link.mutex());
  return status_only(a, b->nodes.sweep(a.block(), block_size(a)));
}

std::int16_t h_reset(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  // The waits between resets are taken without the link's lock.
  return status_only(a, b->nodes.resetnode(b->link.mutex(), node_arg(a), a.link.param_i32));
}

// The reply is a four-byte little-endian length followed by the datagram, so ten received bytes
// give a block of 14. The block goes out with a non-zero status too, unlike in h_config.
std::int16_t h_sockin(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  static std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> got;
  std::int16_t st = 0;
  {
    BoardLinkLock lock(b->link.mutex());
    // The reply holds the length word and the datagram.
    const int room = static_cast<int>(kHostMaxData) - 4;
    st = b->nodes.sockin(std::min(a.link.param_i32, room), got);
  }
  out.assign(4, 0);
  store_i32le(out.data(), static_cast<std::int32_t>(got.size()));
  out.insert(out.end(), got.begin(), got.end());
  return block_reply(a, out.data(), out.size(), st);
}

std::int16_t h_user_packet(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  {
    // The lock covers only the store and is released before the tick is asked to act:
    // usersendpacket takes the same lock to read the packet, so holding it across the exchange
    // below could leave both sides waiting.
    BoardLinkLock lock(b->link.mutex());
    b->nodes.set_user_packet(a.block(), block_size(a));
  }
  root::TickHandoff& h = root::tick_handoff();
  h.sendtick_byte(root::TM_NWDUSERPACKET);
  h.sendtick_int(0);
  (void)h.rcvtick_int();
  return status_only(a, 0);
}

// The move's stream for the nodes, built while no tick runs (the tick side
// holds the tables' lock for a whole tick and sends the stream inside it).
std::int16_t h_gendsp(root::CoreState& s, root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  // With live control installed this slot holds its MimicFollow, so the stream is built through
  // the evaluators of the run seams. With an empty slot a plain AxisEvaluators is used instead.
  root::AxisEvaluators* evals = root::planning_seams().run.evals;
  root::AxisEvaluators none;
  std::int32_t spacing = 0;
  std::int16_t st = 0;
  {
    std::lock_guard<root::TablesMutex> tick_side(s.tables_mutex);
    st = b->stream.gen_dsp_posns(s, b->nodes, evals != nullptr ? *evals : none, a.link.param_i32, spacing);
  }
  // The spacing is sent whatever the status; it starts at 0, so a failure that leaves it unset
  // answers 0.
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Int32);
  a.link.param_i32 = spacing;
  return st;
}

// Command handlers receive only the arguments, so this adapter supplies the core state kept in the
// board set.
std::int16_t h_gendsp_core(root::CommandArgs& a) {
  BoardSet* b = g_nodes_set.load();
  if (!b) return E_UNIMPLEMENTED;
  return h_gendsp(b->s, a);
}

}  // namespace

// Sends the packet that h_user_packet stored. Its first byte chooses how much of the 80 bytes goes
// out: 24, 80 or 62; a code outside the list is logged and nothing is sent. The result is 0 in
// every case, also without a NodeNet, so the caller cannot tell from it whether anything went out.
std::int32_t BoardHardware::usersendpacket(root::CoreState&) {
  NodeNet* nodes = link_.nodes();
  if (nodes == nullptr) return 0;
  BoardLinkLock lock(link_.mutex());
  const std::array<std::uint8_t, 80> u = nodes->user_packet();
  const int code = u[0];
  // In ASCII ':' comes right after '9', so this range covers the seven codes 0x34 to 0x3A.
  if (code >= '4' && code <= ':') {
    (void)link_.ChanOut(kTopipe, u.data(), 24);
  } else if (code == 'S' || code == 'T') {
    // The shift and mask take the low six bits of the packet's second byte as the board number:
    // 0x45 there gives 5.
    const std::uint32_t w0 = load_u32le(u.data());
    root::logmsg("ND: IP %s board %d to %d:%d:%d:%d\n", code == 'S' ? "Use" : "Save", static_cast<int>((w0 >> 8) & 0x3F),
                 u[4], u[5], u[6], u[7]);
    (void)link_.ChanOut(kTopipe, u.data(), 80);
  } else if (code == 'U') {
    (void)link_.ChanOut(kTopipe, u.data(), 62);
  } else {
    root::logmsg("R: Packet func %d not registered in usersendpacket\n", code);
  }
  return 0;
}

void install_node_commands(BoardSet* set) {
  // The pointer changes before the handlers do: on installation a newly registered handler finds
  // the set, and on removal one still registered finds null and answers E_UNIMPLEMENTED. A command
  // already running keeps the pointer it loaded, so the set must outlive it.
  g_nodes_set.store(set);
  using root::set_command_handler;
  set_command_handler(CMD_NWD_USER_PACKET, set ? &h_user_packet : nullptr);
  set_command_handler(CMD_NWD_SOCK_OUT, set ? &h_sockout : nullptr);
  set_command_handler(CMD_NWD_SOCK_BROADCAST, set ? &h_broadcast : nullptr);
  set_command_handler(CMD_NWD_RESET_NODE, set ? &h_reset : nullptr);
  set_command_handler(CMD_NWD_CLOSE_SOCKETS, set ? &h_close : nullptr);
  set_command_handler(CMD_NWD_OPEN_SOCKETS, set ? &h_open : nullptr);
  set_command_handler(CMD_NWD_SOCK_IN, set ? &h_sockin : nullptr);
  set_command_handler(CMD_NWD_CONFIG, set ? &h_config : nullptr);
  set_command_handler(CMD_NWD_GET_STATUS, set ? &h_status : nullptr);
  set_command_handler(CMD_NWD_SEND_RAW, set ? &h_sweep : nullptr);
  set_command_handler(CMD_GENERATE_DSP_POSNS, set ? &h_gendsp_core : nullptr);
}

}  // namespace tavix::hw
