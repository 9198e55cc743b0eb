// Wrappers of the system, board, robot and network-direct commands.

#include <array>
#include <cstdint>
#include <cstring>

#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "common/nwd_record.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_send.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"

namespace tavix::link {

using K = ParamKind;

u16 ctl_start_system(int boards, i32 axes) {
  const u16 status = ctl_send(CMD_START_SYSTEM, K::Int32, boards, &axes);
  // In-process the core's tick loop runs on a thread of this program.
  if (builtin_road() && status == 0) builtin_started();
  return status;
}
u16 ctl_set_hardware(int selector, i16 value) { return ctl_send(CMD_SET_HARDWARE, K::Int16, selector, &value); }
u16 ctl_set_network_direct(int arg, i32 value) { return ctl_send(CMD_SET_NETWORK_DIRECT, K::Int32, arg, &value); }

u16 ctl_set_mac_address(const char* text) {
  const std::size_t n = std::strlen(text);
  log_level(5, "Set MAC address of Plenvar to %s , length %d\n", text, static_cast<int>(n));
  return ctl_logged(ctl_send(CMD_SET_MAC_ADDRESS, K::Block, 0, text, nullptr, 0, n), "Error Setting MAC Address: ");
}

u16 ctl_reset_axis_pipe(int pipe) { return ctl_send(CMD_RESET_PIPE, K::None, pipe); }

u16 ctl_reset_vyq_link(int value) {
  // The reset's own status is kept; the caller is told it was asked for.
  (void)ctl_send(CMD_RESET_VYQ_LINK, K::None, value);
  return 0;
}

u16 ctl_set_vyq_boards(i32 mask) {
  const u16 status = ctl_send(CMD_SET_VYQ_BOARDS, K::Int32, 0, &mask);
  // The board probe leaves its findings as controller lines: collect them.
  for (int i = 0; i < 3; ++i) (void)ctl_fetch_message();
  return keep_status(status);
}

u16 ctl_set_aux_boards(i32 mask) {
  const u16 status = ctl_send(CMD_SET_AUX_BOARDS, K::Int32, 0, &mask);
  for (int i = 0; i < 3; ++i) (void)ctl_fetch_message();
  return keep_status(status);
}

u16 ctl_get_board_version(int board, i32* value) {
  return ctl_send(CMD_GET_BOARD_VERSION, K::Int32, board, value, value, sizeof *value);
}
u16 ctl_get_board_link_stats(void* buffer) {
  return ctl_send(CMD_GET_BOARD_LINK_STATS, K::None, 0, nullptr, buffer, kBoardLinkStatsBytes);
}
u16 ctl_board_command(int board, i16 value) { return ctl_send(CMD_BOARD_COMMAND, K::Int16, board, &value); }
u16 ctl_board_packet_k(i16 value) { return ctl_send(CMD_BOARD_PACKET_K, K::Int16, 0, &value); }
u16 ctl_board_packet_l(i16 value) { return ctl_send(CMD_BOARD_PACKET_L, K::Int16, 0, &value); }
u16 ctl_board_packet_m(i16 value) { return ctl_send(CMD_BOARD_PACKET_M, K::Int16, 0, &value); }
u16 ctl_set_video_sync(i16 mode) { return ctl_send(CMD_SET_VIDEO_SYNC, K::Int16, 0, &mode); }
u16 ctl_set_misc_value(int selector, float value) { return ctl_send(CMD_SET_MISC_VALUE, K::Float, selector, &value); }

u16 ctl_get_memory_info(int selector, i32* out) {
  // The selector rides in the parameter byte; the request carries no value.
  return ctl_send(CMD_GET_MEMORY_INFO, K::Int16, selector, nullptr, out, sizeof *out);
}
u16 ctl_get_memory_left(i32* out) { return ctl_send(CMD_GET_MEMORY_LEFT, K::None, 0, nullptr, out, sizeof *out); }

u16 ctl_get_version() {
  // The built-in core is this program's own version.
  if (builtin_road()) return keep_status(0);
  return ctl_send(CMD_GET_VERSION, K::None, 0);
}

u16 ctl_check_version() {
  keep_status(0);
  if (builtin_road()) return 0;
  return ctl_send(CMD_GET_VERSION, K::None, 0);
}

u16 ctl_print_local(const char* text) {
  // Only the built-in core prints here; a controller has its own console.
  if (builtin_road()) log_level(-1, "%s", text);
  return keep_status(0);
}

u16 generate_dsp_posns(i32 value, i32* out) {
  return ctl_send(CMD_GENERATE_DSP_POSNS, K::Int32, 0, &value, out, sizeof *out);
}

u16 ctl_robot_command(int arg, i32 value) { return ctl_send(CMD_ROBOT_COMMAND, K::Int32, arg, &value); }
u16 ctl_set_robot_device(const Serialdata* record) {
  return ctl_send(CMD_SET_ROBOT_DEVICE, K::Block, 0, record, nullptr, 0, sizeof *record);
}
u16 ctl_get_robot_data(int code, void* buffer) {
  return ctl_send(CMD_GET_ROBOT_DATA, K::None, code, nullptr, buffer, kStatusBlockBytes);
}

u16 ctl_nwd_user_packet(const void* block, std::size_t length) {
  return ctl_send(CMD_NWD_USER_PACKET, K::Block, 0, block, nullptr, 0, length);
}

u16 ctl_nwd_sock_out(int node, const void* data, std::size_t length) {
  // Nodes 0..8 and 31 (every node); anything else goes to the spare node 9.
  if (node != 31 && (node < 0 || node > 8)) node = 9;
  return ctl_send(CMD_NWD_SOCK_OUT, K::Block, node, data, nullptr, 0, length);
}
u16 ctl_nwd_sock_broadcast(const void* data, std::size_t length) {
  return ctl_send(CMD_NWD_SOCK_BROADCAST, K::Block, 0, data, nullptr, 0, length);
}
u16 ctl_nwd_send_raw(const void* data, std::size_t length) {
  return ctl_send(CMD_NWD_SEND_RAW, K::Block, 0, data, nullptr, 0, length);
}

u16 ctl_nwd_reset_node(int node, i32 flag) {
  if (link_state().settings.ignore_reset) return 0;
  return ctl_send(CMD_NWD_RESET_NODE, K::Int32, node, &flag);
}

u16 ctl_nwd_close_sockets() { return ctl_send(CMD_NWD_CLOSE_SOCKETS, K::None, 0); }
u16 ctl_nwd_open_sockets(int count) {
  const i16 n = static_cast<i16>(count);
  return ctl_send(CMD_NWD_OPEN_SOCKETS, K::Int16, count, &n);
}

u16 ctl_nwd_sock_in(i32 buffer_size, void* buffer, i32* out_length) {
  std::uint8_t reply[kHostMaxData] = {};
  const u16 status = ctl_send(CMD_NWD_SOCK_IN, K::Int32, 0, &buffer_size, reply, sizeof reply);
  *out_length = 0;
  if (status != 0) return status;
  const std::size_t got = link_state().last_reply_size;
  i32 n = 0;
  if (got >= sizeof n) std::memcpy(&n, reply, sizeof n);
  *out_length = n;
  // Only what both the reply and the caller's buffer hold.
  if (n > 0 && n <= buffer_size && static_cast<std::size_t>(n) <= got - sizeof n) {
    std::memcpy(buffer, reply + sizeof n, static_cast<std::size_t>(n));
  }
  return status;
}

u16 ctl_nwd_config(int flags, void* record) {
  static_assert(sizeof(LinkState::nwd_dat) == kNwdConfigBytes && nwd::kBytes == kNwdConfigBytes);
  std::array<std::uint8_t, kNwdConfigBytes> reply{};
  const u16 status = ctl_send(CMD_NWD_CONFIG, K::Block, flags, record, reply.data(), reply.size(), kNwdConfigBytes);
  // Only a fetch (flag 2) changes the record, and only the program's own.
  constexpr int kFetch = 2;
  if (status != 0 || (flags & kFetch) == 0) return status;
  std::uint8_t* own = link_state().nwd_dat.data();
  auto* rec = static_cast<std::uint8_t*>(record);
  if (rec != own) {
    // Addresses as the controller's log has always shown them: 32-bit numbers.
    const auto low32 = [](const void* p) { return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))); };
    log_error("pnwd %d not same as &nwd_dat %d\n", low32(rec), low32(own));
    return status;
  }
  // The fields the operator program owns stay as the program has them.
  for (const nwd::Range& r : nwd::kOperatorFields) std::memcpy(reply.data() + r.at, rec + r.at, r.bytes);
  std::memcpy(rec, reply.data(), reply.size());
  return status;
}
u16 ctl_nwd_get_status(void* buffer) {
  return ctl_send(CMD_NWD_GET_STATUS, K::None, 0, nullptr, buffer, kStatusBlockBytes);
}

}  // namespace tavix::link
