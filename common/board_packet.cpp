#include "common/board_packet.h"

namespace tavix {

std::optional<BoardCommandInfo> board_command_info(std::uint8_t code) {
  for (const auto& row : kBoardCommands) {
    if (row.code == code) return row;
  }
  return std::nullopt;
}

std::array<std::uint8_t, kBoardPacketSize> BoardPacket::to_bytes() const {
  std::array<std::uint8_t, kBoardPacketSize> out{};
  for (std::size_t i = 0; i < w.size(); ++i) {
    for (std::size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(w[i] >> (8 * b));
  }
  return out;
}

std::optional<BoardPacket> BoardPacket::from_bytes(const std::uint8_t* bytes, std::size_t n) {
  if (bytes == nullptr || n < kBoardPacketSize) return std::nullopt;
  BoardPacket p;
  for (std::size_t i = 0; i < p.w.size(); ++i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
    p.w[i] = v;
  }
  return p;
}

}  // namespace tavix
