#pragma once
// BoardPacket: the 24-byte packet exchanged with the axis boards, the same
// layout in both directions: six 32-bit little-endian words. Word 0 is the
// header (command or reply code, board address, port or link state, and a
// command-specific upper half); words 1 to 5 carry signed data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavix {

inline constexpr std::size_t kBoardPacketSize = 24;
inline constexpr int kBoardPacketWords = 6;

// Board command codes (bits 0-7 of the header word of a packet sent out).
enum BoardCommand : std::uint8_t {
  BC_BOOT_MAIN = 0x01,
  BC_COEFFS = 0x02,
  BC_TICK = 0x03,
  BC_ENABLE = 0x04,
  BC_DISABLE = 0x05,
  BC_SET_POSITION = 0x06,
  BC_BOOTED = 0x07,
  BC_LIMITS_OVERRIDE = 0x08,
  BC_LIMITS_NORMAL = 0x09,
  BC_OUTPUT_CLEAR = 0x0A,
  BC_OUTPUT_SET = 0x0B,
  BC_SYNC_ON = 0x0E,
  BC_SYNC_OFF = 0x0F,
  BC_TRIGGERS = 0x10,
  BC_VIDEO_SYNC = 0x11,
  BC_LINK_STATS = 0x12,
  BC_VERSION_NOTE = 0x15,
  BC_CURRENT_LIMIT = 0x18,
  BC_VYQ_BOARDS = 0x1A,
  BC_BOARD_VERSION = 0x1E,
  BC_AXIS_ACTIVE = 0x1F,
  BC_AXIS_PARAMS = 0x20,
  BC_LINK_RESET = 0x21,
  BC_BOOT_AUX = 0x22,
  BC_BOOTED_AUX = 0x23,
  BC_AUX_BOARDS = 0x25,
  BC_SELECT_A = 0x41,
  BC_SELECT_B = 0x42,
  BC_NODE_K = 0x4B,
  BC_NODE_L = 0x4C,
  BC_NODE_M = 0x4D,
  BC_NODE_KEEPALIVE = 0x5C,
  BC_GET_STATE = 0x80,
  BC_TICK_DUE = 0xFF,
};

// What a command is addressed to: the link as a whole (address 0), one
// board, one axis (board plus its port), or each network board.
enum class BoardTarget : std::uint8_t { Link, Board, Axis, BoardPort, NetworkBoards };

struct BoardCommandInfo {
  BoardCommand code;
  std::string_view name;
  BoardTarget target;
  bool reply_used;  // false: the boards' answer is not read
};

// The whole board command table, in code order.
inline constexpr auto kBoardCommands = std::to_array<BoardCommandInfo>({
    {BC_BOOT_MAIN, "BC_BOOT_MAIN", BoardTarget::Link, true},
    {BC_COEFFS, "BC_COEFFS", BoardTarget::Axis, true},
    {BC_TICK, "BC_TICK", BoardTarget::Board, true},
    {BC_ENABLE, "BC_ENABLE", BoardTarget::Axis, true},
    {BC_DISABLE, "BC_DISABLE", BoardTarget::Axis, true},
    {BC_SET_POSITION, "BC_SET_POSITION", BoardTarget::Axis, true},
    {BC_BOOTED, "BC_BOOTED", BoardTarget::Link, true},
    {BC_LIMITS_OVERRIDE, "BC_LIMITS_OVERRIDE", BoardTarget::Axis, true},
    {BC_LIMITS_NORMAL, "BC_LIMITS_NORMAL", BoardTarget::Axis, true},
    {BC_OUTPUT_CLEAR, "BC_OUTPUT_CLEAR", BoardTarget::BoardPort, true},
    {BC_OUTPUT_SET, "BC_OUTPUT_SET", BoardTarget::BoardPort, true},
    {BC_SYNC_ON, "BC_SYNC_ON", BoardTarget::Link, true},
    {BC_SYNC_OFF, "BC_SYNC_OFF", BoardTarget::Link, true},
    {BC_TRIGGERS, "BC_TRIGGERS", BoardTarget::Link, true},
    {BC_VIDEO_SYNC, "BC_VIDEO_SYNC", BoardTarget::Link, true},
    {BC_LINK_STATS, "BC_LINK_STATS", BoardTarget::Board, true},
    {BC_VERSION_NOTE, "BC_VERSION_NOTE", BoardTarget::Link, true},
    {BC_CURRENT_LIMIT, "BC_CURRENT_LIMIT", BoardTarget::Axis, true},
    {BC_VYQ_BOARDS, "BC_VYQ_BOARDS", BoardTarget::Link, true},
    {BC_BOARD_VERSION, "BC_BOARD_VERSION", BoardTarget::Board, true},
    {BC_AXIS_ACTIVE, "BC_AXIS_ACTIVE", BoardTarget::Axis, true},
    {BC_AXIS_PARAMS, "BC_AXIS_PARAMS", BoardTarget::Axis, true},
    {BC_LINK_RESET, "BC_LINK_RESET", BoardTarget::Link, true},
    {BC_BOOT_AUX, "BC_BOOT_AUX", BoardTarget::Link, true},
    {BC_BOOTED_AUX, "BC_BOOTED_AUX", BoardTarget::Link, true},
    {BC_AUX_BOARDS, "BC_AUX_BOARDS", BoardTarget::Link, true},
    {BC_SELECT_A, "BC_SELECT_A", BoardTarget::Board, false},
    {BC_SELECT_B, "BC_SELECT_B", BoardTarget::Board, false},
    {BC_NODE_K, "BC_NODE_K", BoardTarget::NetworkBoards, false},
    {BC_NODE_L, "BC_NODE_L", BoardTarget::NetworkBoards, false},
    {BC_NODE_M, "BC_NODE_M", BoardTarget::NetworkBoards, false},
    {BC_NODE_KEEPALIVE, "BC_NODE_KEEPALIVE", BoardTarget::NetworkBoards, false},
    {BC_GET_STATE, "BC_GET_STATE", BoardTarget::Axis, true},
    {BC_TICK_DUE, "BC_TICK_DUE", BoardTarget::Link, true},
});
static_assert(kBoardCommands.size() == 34, "one row per board command code");

// The table row of a code; none for a code the boards do not know.
std::optional<BoardCommandInfo> board_command_info(std::uint8_t code);

struct BoardPacket {
  std::array<std::uint32_t, kBoardPacketWords> w{};

  // Header fields (word 0).
  std::uint8_t code() const { return static_cast<std::uint8_t>(w[0] & 0xFFu); }
  int address() const { return static_cast<int>((w[0] >> 8) & 0x3Fu); }
  // Port on a packet sent out; link state (0 ok, 1 fault, 2-3 dead) on a reply.
  int port_or_link() const { return static_cast<int>((w[0] >> 14) & 0x3u); }
  std::uint16_t upper() const { return static_cast<std::uint16_t>(w[0] >> 16); }

  void set_header(std::uint8_t code, int address, int port = 0, std::uint16_t upper = 0) {
    w[0] = static_cast<std::uint32_t>(code) | (static_cast<std::uint32_t>(address & 0x3F) << 8) |
           (static_cast<std::uint32_t>(port & 0x3) << 14) | (static_cast<std::uint32_t>(upper) << 16);
  }
  void set_code(std::uint8_t code) { w[0] = (w[0] & ~0xFFu) | code; }
  void set_link(int link) { w[0] = (w[0] & ~(0x3u << 14)) | (static_cast<std::uint32_t>(link & 0x3) << 14); }

  // Data words 1..5 as signed integers.
  std::int32_t data(int i) const { return static_cast<std::int32_t>(w[static_cast<std::size_t>(i)]); }
  void set_data(int i, std::int32_t v) { w[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v); }

  // The wire form, little-endian whatever the host.
  std::array<std::uint8_t, kBoardPacketSize> to_bytes() const;
  // Reads exactly 24 bytes; none when fewer are given.
  static std::optional<BoardPacket> from_bytes(const std::uint8_t* bytes, std::size_t n);

  friend bool operator==(const BoardPacket&, const BoardPacket&) = default;
};
static_assert(sizeof(BoardPacket) == kBoardPacketSize);

// A reply preset for exchanges whose reply carries data: code 1 ("not done"),
// link state 0, zero data, so an exchange that delivers nothing reads as such.
inline BoardPacket preset_reply(const BoardPacket& sent) {
  BoardPacket p;
  p.w[0] = sent.w[0];
  p.set_code(1);
  p.set_link(0);
  return p;
}

// A tick reply's four channels, first_channel onwards: the position (data
// words 1-4), the state (bit 0 the channel's enable answer, bits 1-3 its
// drive state) and the trip nibble, all three from word 5.
inline void decode_tick_reply(const BoardPacket& reply, std::size_t first_channel, std::int32_t* position,
                              std::uint8_t* state, std::uint8_t* trip) {
  const std::uint32_t w5 = reply.w[5];
  for (int c = 0; c < 4; ++c) {
    const std::size_t ch = first_channel + static_cast<std::size_t>(c);
    position[ch] = reply.data(c + 1);
    state[ch] = static_cast<std::uint8_t>(((w5 >> c) & 1u) | (((w5 >> (3 * c + 4)) & 7u) << 1));
    trip[ch] = static_cast<std::uint8_t>((w5 >> (16 + 4 * c)) & 0xFu);
  }
}

}  // namespace tavix
