/*
 * Pins the board packet's layout from field values to header word to bytes and back, the refusal
 * of buffers it cannot read, the contents of a preset reply, and the lookups and unique codes of
 * the command table.
 */
#include "common/board_packet.h"

#include <gtest/gtest.h>

#include <set>

namespace tavix {
namespace {

TEST(BoardPacket, HeaderFieldsSitInTheirBitsAndTravelLittleEndian) {
  BoardPacket p;
  p.set_header(BC_TICK, 5, 2, 0x1234);
  p.set_data(1, -2);
  // The parts add up to 0x12348503, so the bytes leave lowest first as 03 85 34 12.
  EXPECT_EQ(p.w[0], 0x12340000u | (2u << 14) | (5u << 8) | 0x03u);
  EXPECT_EQ(p.code(), BC_TICK);
  EXPECT_EQ(p.address(), 5);
  EXPECT_EQ(p.port_or_link(), 2);
  EXPECT_EQ(p.upper(), 0x1234);

  const auto bytes = p.to_bytes();
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[1], 0x85);  // address 5 in bits 8-13, port 2 in bits 14-15
  EXPECT_EQ(bytes[2], 0x34);
  EXPECT_EQ(bytes[3], 0x12);
  // Data word 1 follows the header at byte 4, and -2 is 0xFFFFFFFE, so FE comes first and FF last.
  EXPECT_EQ(bytes[4], 0xFE);
  EXPECT_EQ(bytes[7], 0xFF);
  const auto back = BoardPacket::from_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, p);
  EXPECT_EQ(back->data(1), -2);
}

TEST(BoardPacket, ShortBufferIsRefused) {
  std::array<std::uint8_t, 23> shortbuf{};
  EXPECT_FALSE(BoardPacket::from_bytes(shortbuf.data(), shortbuf.size()).has_value());
  EXPECT_FALSE(BoardPacket::from_bytes(nullptr, 24).has_value());
}

TEST(BoardPacket, PresetReplyReadsAsNotDoneWithHealthyLink) {
  BoardPacket sent;
  sent.set_header(BC_TRIGGERS, 0, 3, 1);
  sent.set_data(1, 1234);
  const BoardPacket r = preset_reply(sent);
  // The 1234 that was sent must not come back as a reply value.
  EXPECT_EQ(r.data(1), 0);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.port_or_link(), 0);
  EXPECT_EQ(r.upper(), 1);
}

TEST(BoardPacket, CommandTableHasUniqueCodesAndAnswersLookups) {
  std::set<int> codes;
  // insert gives false for a code already in the set, and the row's name then shows which entry
  // repeats it.
  for (const auto& row : kBoardCommands) EXPECT_TRUE(codes.insert(row.code).second) << row.name;
  ASSERT_TRUE(board_command_info(0x80).has_value());
  EXPECT_EQ(board_command_info(0x80)->name, "BC_GET_STATE");
  EXPECT_FALSE(board_command_info(0x0C).has_value());
  EXPECT_FALSE(board_command_info(0x41)->reply_used);
}

}  // namespace
}  // namespace tavix
