/*
 * Checks the command names, the request builder and the reply parser against frames whose bytes
 * are worked out by hand. Requests are built into a local buffer and read back by offset, while
 * replies are put together by the reply helper and handed to the parser. The cases sit at the
 * limits: bare frames, the largest block, an empty line and lengths that do not match.
 */
#include "common/host_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tavix {
namespace {

TEST(HostCommand, NamesEveryAssignedCodeAndNoOther) {
  EXPECT_EQ(host_command_name(CMD_QUIT), "CMD_QUIT");
  EXPECT_EQ(host_command_name(CMD_START_SYSTEM), "CMD_START_SYSTEM");
  EXPECT_EQ(host_command_name(CMD_BOARD_PACKET_M), "CMD_BOARD_PACKET_M");
  int unassigned = 0;
  // Covers every value a command byte can take. Of the 256 codes 136 have names, which leaves 120,
  // the same as 23 gaps plus the 97 codes above 158.
  for (int code = 0; code <= 255; ++code) {
    if (host_command_name(code).empty()) ++unassigned;
  }
  // 30, 31, 33, 34, 48, 93, 108, 120..134, 139, and everything above 158.
  EXPECT_EQ(unassigned, 23 + (255 - kHostCommandLast));
}

TEST(HostPacket, BuildsFramesByKind) {
  std::uint8_t out[kHostMaxFrame + 8];
  const std::int16_t axis = 7;
  // A kind with no value goes out as a bare 5-byte frame, argument bits kept.
  EXPECT_EQ(build_host_packet({CMD_COMMAND_ROOT, 0x40 | 3}, nullptr, 0, out, sizeof out), 5u);
  EXPECT_EQ(get_le16(out), 3);
  EXPECT_EQ(out[2], CMD_COMMAND_ROOT);
  EXPECT_EQ(out[3], 0x43);
  EXPECT_EQ(out[4], CMD_COMMAND_ROOT);
  EXPECT_EQ(build_host_packet({CMD_ENABLE_AXIS, 0x40}, &axis, 2, out, sizeof out), 7u);
  EXPECT_EQ(get_le16(out), 5);
  EXPECT_EQ(get_le16(out + 5), 7);
  // One byte above the limit, so the same buffer serves for the largest accepted block and for the
  // first refused one.
  std::vector<std::uint8_t> block(kHostMaxData + 1, 0xAB);
  EXPECT_EQ(build_host_packet({CMD_SET_AXIS_DATA, 0xE0}, block.data(), kHostMaxData, out, sizeof out),
            static_cast<std::size_t>(kHostMaxFrame));
  EXPECT_EQ(get_le16(out), kHostMaxLength);
  EXPECT_EQ(build_host_packet({CMD_SET_AXIS_DATA, 0xE0}, block.data(), kHostMaxData + 1, out, sizeof out), 0u);
  // The block itself is allowed, but 105 bytes do not fit the stated capacity of 50. The capacity
  // argument decides, not the real size of out.
  EXPECT_EQ(build_host_packet({CMD_SET_AXIS_DATA, 0xE0}, block.data(), 100, out, 50), 0u);
}

// Builds a reply with status 0. The length can only be filled in once the rest is appended: two
// bytes of rest make a 7-byte frame with length 5.
std::vector<std::uint8_t> reply(std::uint8_t kind, std::vector<std::uint8_t> rest) {
  std::vector<std::uint8_t> f = {0, 0, CMD_GET_RUN_STATE, 0, kind};
  for (const std::uint8_t b : rest) f.push_back(b);
  put_le16(f.data(), static_cast<std::int16_t>(f.size() - 2));
  return f;
}

TEST(HostReply, SplitsValueAndTextLine) {
  struct Case {
    std::uint8_t kind;
    std::vector<std::uint8_t> rest;
    std::size_t value_size;
    bool has_line;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0x40, {1, 0}, 2, false, ""},                       // m = 5: value only
      {0x40, {1, 0, 0}, 2, true, ""},                     // m = 6: an empty line
      {0x00, {}, 0, false, ""},                           // m = 3: nothing
      {0x60, {1, 2, 3, 4, 'a', 'b', 'c', 0}, 4, true, "abc"},  // m = 11
      {0xE1, {9, 9, 9}, 3, false, ""},                    // block: no line, more follow
  };
  for (const Case& c : cases) {
    const auto f = reply(c.kind, c.rest);
    const auto r = parse_host_reply(f.data(), f.size());
    // Stops the test when parsing failed, since r must not be dereferenced then. The kind is cast
    // to int so that it prints as a number and not as a character.
    ASSERT_TRUE(r) << int(c.kind);
    EXPECT_EQ(r->value_size, c.value_size) << int(c.kind);
    EXPECT_EQ(r->has_line, c.has_line) << int(c.kind);
    EXPECT_EQ(std::string(r->line), c.line) << int(c.kind);
  }
}

TEST(HostReply, RefusesFramesThatDisagreeWithThemselves) {
  // The length field agrees with the size here, so the refusal comes from the value: 4 bytes are
  // needed and 2 remain.
  auto f = reply(0x60, {1, 2});  // a 4-byte value that is not all there
  EXPECT_FALSE(parse_host_reply(f.data(), f.size()));
  f = reply(0x00, {'x', 0});
  EXPECT_FALSE(parse_host_reply(f.data(), f.size() - 1));  // length field says more
  EXPECT_FALSE(parse_host_reply(f.data(), 4));
  // Written as the bytes FD FF and read back as -3, this exercises the signed comparison in the
  // parser.
  put_le16(f.data(), -3);
  EXPECT_FALSE(parse_host_reply(f.data(), f.size()));
}

}  // namespace
}  // namespace tavix
