// The board boot: RTC and axis-board phases, records, file boots with their
// flow control and echo check, and boot file names kept inside the boot folder.

#include <cstring>
#include <filesystem>

#include "root/hardware/boards/board_boot.h"
#include "root/hardware/boards/hardware_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::hw::testing {
namespace {

// With no file named beforehand, the end frame has nothing to read or send, so only the booted
// mark changes.
TEST_F(Boot, AnEndFrameWithoutAFileOnlyMarksTheRtcBoardBooted) {
  EXPECT_EQ(frame(7, ""), 0);
  EXPECT_TRUE(link.rtc_booted());
  EXPECT_TRUE(card.sent().empty());
}

// A boot packet carries 16 data bytes in w[1] to w[4], so 40 bytes split into 16, 16 and 8.
TEST_F(Boot, FortyBytesOfRecordsGoAsThreeBootPacketsTheLastFilledWithZeros) {
  link.set_rtc_booted(true);
  std::string data(40, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i + 1);
  EXPECT_EQ(frame(1, data), 0);
  const auto sent = card.sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const BoardPacket& p : sent) {
    EXPECT_EQ(p.code(), BC_BOOT_MAIN);
    EXPECT_EQ(p.address(), 63);
  }
  // Bytes pack lowest first: the third packet starts with data byte 33 (0x21), which lands in the
  // low byte of w[1].
  EXPECT_EQ(sent[2].w[1], 0x24232221u);
  EXPECT_EQ(sent[2].w[2], 0x28272625u);
  EXPECT_EQ(sent[2].w[3], 0u);
  EXPECT_EQ(sent[2].w[4], 0u);
}

TEST_F(Boot, AnRtcFileIsSentInFullChunksAfterItsNameAndTheEndFrame) {
  tavix::testing::write_file(dir.file("rtc.btl"), std::string(30, 'R'));
  EXPECT_EQ(name_frame(1, "rtc.btl"), 0);
  // Naming the file only stores the name; ready() stays false until the end frame has sent the
  // file.
  EXPECT_FALSE(boot.ready());
  EXPECT_EQ(frame(7, ""), 0);
  EXPECT_TRUE(link.rtc_booted());
  EXPECT_TRUE(boot.ready());
  const auto sent = card.sent();  // 24-byte chunks over the card: 30 bytes make two
  ASSERT_EQ(sent.size(), 2u);
  // Of the 30 bytes the second chunk holds the last 6, at indexes 0 to 5, so index 6 is the first
  // filler.
  const auto second = sent[1].to_bytes();
  EXPECT_EQ(second[5], 'R');
  EXPECT_EQ(second[6], 0) << "the last chunk is filled with zeros, never read past the data";
  EXPECT_EQ(card.control_bits(), 3u);
}

TEST_F(Boot, AFileBootProbesFirstResendsOnANoEchoReplyAndProbesAfterNotReady) {
  link.set_rtc_booted(true);
  tavix::testing::write_file(dir.file("axis.btl"), std::string(48, 'A'));
  // One reply code for each packet in sending order: the probe gets 0x0, the first record 0xA and
  // then 0x0, the second record 0xE, the next probe and the third record 0x0.
  std::vector<std::uint8_t> codes{0x0, 0xA, 0x0, 0xE, 0x0, 0x0};
  std::size_t next = 0;
  card.set_responder([&](const BoardPacket& in) {
    BoardPacket r = in;
    r.set_code(next < codes.size() ? codes[next++] : 0);
    // Cleared data words make this a reply without an echo, which calls for the same record again
    // instead of failing the board.
    if ((r.code() & 0xF) == 0xA) r.w[1] = r.w[2] = r.w[3] = r.w[4] = 0;
    return r;
  });
  EXPECT_EQ(name_frame(1, "axis.btl"), 0);
  EXPECT_EQ(frame(7, ""), 0);
  std::vector<int> kinds;
  for (const BoardPacket& p : card.sent()) kinds.push_back(p.code());
  // probe, record (no echo: sent again), record, record (then not ready), probe, record, BOOTED
  EXPECT_EQ(kinds, (std::vector<int>{0xFF, 1, 1, 1, 0xFF, 1, 7}));
  // 48 bytes are three records of 16; the record sent twice counts once.
  EXPECT_NE(console.find("I: Total Boot Packets 3\n"), std::string::npos);
}

TEST_F(Boot, AnEchoThatDiffersFailsTheBoardWithoutABootedPacket) {
  link.set_rtc_booted(true);
  tavix::testing::write_file(dir.file("axis.btl"), std::string(16, 'A'));
  card.set_responder([](const BoardPacket& in) {
    BoardPacket r = in;
    r.set_code(0);
    // One flipped bit under a reply code of 0 leaves only the echo check to notice the difference.
    r.w[2] ^= 1u;
    return r;
  });
  EXPECT_EQ(name_frame(1, "axis.btl"), 0);
  EXPECT_EQ(frame(7, ""), 64);
  EXPECT_NE(card.sent().back().code(), BC_BOOTED);
  EXPECT_NE(console.find("RTC Boot Data Mis-match on packet: 0\n"), std::string::npos);
}

TEST_F(Boot, BootFileNamesStayInsideTheBootFolder) {
  const std::string base = dir.path().string();
  std::filesystem::create_directories(dir.path() / "btls");
  struct Case {
    std::string name;
    bool inside;
  };
  for (const Case& c : {Case{"axis.btl", true}, Case{"btls/rtc.btl", true}, Case{base + "/btls/x.btl", true},
                        Case{"../axis.btl", false}, Case{"btls/../../x", false}, Case{"/etc/passwd", false},
                        Case{"", false}, Case{std::string(257, 'a'), false}}) {
    // The path alone decides, since btls/x.btl is accepted without ever being created. The
    // 257-character name is one over kBootNameMax.
    EXPECT_EQ(!confine_boot_path(base, c.name).empty(), c.inside) << c.name;
  }
  // A link out of the folder is followed and refused.
  std::filesystem::create_directory_symlink("/etc", dir.path() / "out");
  EXPECT_TRUE(confine_boot_path(base, "out/passwd").empty());
  link.set_rtc_booted(true);
  // The name frame is accepted as it is; the refusal shows at the end frame, when the file would
  // be opened.
  EXPECT_EQ(name_frame(1, "../secret"), 0);
  EXPECT_EQ(frame(7, ""), 64);
  EXPECT_NE(console.find("I: Failed to open axis boot file ../secret"), std::string::npos);
}

TEST_F(Boot, AFileNameMaySpanFramesUpToItsEndMark) {
  link.set_rtc_booted(true);
  EXPECT_EQ(name_frame(1, "a"), 0);
  // The name had no end mark yet, so these characters are appended; '#' closes it and the rest is
  // dropped.
  EXPECT_EQ(frame(1, "more#junk"), 0) << "the name goes on";
  EXPECT_EQ(boot.file_name(), "amore");
}

}  // namespace
}  // namespace tavix::hw::testing
