/*
 * Runs the archiver link against a serial port held in memory, so frames, chunk pacing and replies
 * can be checked without a device. A test makes a request, feeds the reply bytes in advance and
 * then alternates Step and Poll; what the link wrote is compared byte by byte, and what it read is
 * asked for through its getters. Replies carry real checksums worked out in place, so a bad one is
 * made by changing a single byte.
 */
#include "operator/exchange/archiver/qrd_link.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "testing/temp_dir.h"

namespace tavix::exchange::archiver {
namespace {

// A port in memory: what is written is kept with the virtual time of its
// write, what the test feeds is read back; pauses advance the clock only.
struct MemoryPort final : QrdPort {
  struct Write {
    int at_ms;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Write> writes;
  std::deque<std::uint8_t> input;
  int clock_ms = 0;
  bool opened = false;
  bool open(int, const std::string& mode) override {
    // The speed is parsed and dropped; the mode text alone decides whether the port opens, and
    // baud() answers a fixed value.
    int b = 0;
    opened = parse_mode(mode, b);
    return opened;
  }
  void close() override { opened = false; }
  bool is_open() const override { return opened; }
  std::size_t write(const std::uint8_t* d, std::size_t n) override {
    writes.push_back({clock_ms, std::vector<std::uint8_t>(d, d + n)});
    return n;
  }
  bool read_byte(std::uint8_t& b) override {
    // An empty input answers at once and leaves the clock alone, so the read wait of a real port
    // costs no time here.
    if (input.empty()) return false;
    b = input.front();
    input.pop_front();
    return true;
  }
  bool probe(int) override { return false; }
  void pause_ms(int ms) override { clock_ms += ms; }
  int baud() const override { return 38400; }
  std::vector<std::uint8_t> sent() const {
    std::vector<std::uint8_t> all;
    for (const Write& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
  }
  void feed(std::initializer_list<int> bytes) {
    for (int b : bytes) input.push_back(static_cast<std::uint8_t>(b));
  }
};

struct LinkFixture : ::testing::Test {
  LinkFixture() {
    auto p = std::make_unique<MemoryPort>();
    // The raw pointer is taken before ownership moves into the link; it stays usable because the
    // link keeps the port for the fixture's lifetime.
    port = p.get();
    link = std::make_unique<CQrdLink>(std::move(p));
    link->Open(3);
  }
  // Steps and polls until the link is idle again (or `rounds` run out).
  void run(int rounds = 20) {
    // The first round runs whatever the state is, so a link that still reports idle after a
    // request gets its chance to start.
    for (int i = 0; i < rounds && (i == 0 || link->state() != kQrdIdle); ++i) {
      link->Step();
      link->Poll();
    }
  }
  MemoryPort* port = nullptr;
  std::unique_ptr<CQrdLink> link;
};

TEST_F(LinkFixture, CommandFramesCarryTheirValuesMostSignificantByteFirstAndTheirChecksum) {
  struct Case {
    const char* what;
    std::function<void(CQrdLink&)> request;
    std::vector<std::uint8_t> frame;
  };
  // Worked example for the session frame: 1000 is 0x000003E8 in four bytes, 3 is 0x0003 in two.
  // The XOR of 0x29, 0x03, 0xE8 and 0x03 is 0xC1, and its complement 0x3E closes the frame.
  const std::vector<Case> cases = {
      {"read", [](CQrdLink& l) { l.RequestRead(); }, {0x28, 0xD7}},
      {"erase", [](CQrdLink& l) { l.RequestErase(); }, {0x2F, 0xD0}},
      {"session", [](CQrdLink& l) { l.SetSessionHeader(1000, 3); l.RequestSend(); },
       {0x29, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x03, 0x3E}},
      {"block read", [](CQrdLink& l) { l.SetBlock(0, 4096); l.RequestBlockRead(); },
       {0x32, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0xDD}},
      {"block write", [](CQrdLink& l) { l.SetBlock(0, 4096); l.RequestBlockWrite(); },
       {0x33, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0xDC}},
  };
  for (const Case& c : cases) {
    link->Open(3);
    port->writes.clear();
    c.request(*link);
    link->Step();
    link->Poll();
    EXPECT_EQ(port->sent(), c.frame) << c.what;
    // Without the reset the request would still count as under way, and the next case's request
    // would be ignored.
    link->ResetTransfer();
  }
  port->writes.clear();
  // This command is expected on the port directly after the call, with no Step or Poll between.
  link->SendSettingsDone();
  EXPECT_EQ(port->sent(), (std::vector<std::uint8_t>{0x34, 0xCB}));
}

TEST_F(LinkFixture, OutputLeavesInChunksOfSixteenEachAfterTenMilliseconds) {
  std::vector<std::uint16_t> words(10, 0x0102);
  std::int32_t counter = 0;
  link->QueueWords(words.data(), counter, 10);
  // The counter runs in bytes, so ten words make 20, which leave as one chunk of 16 and one of 4.
  EXPECT_EQ(counter, 20);
  EXPECT_EQ(link->GetPendingCount(), 20);
  link->Poll();
  ASSERT_EQ(port->writes.size(), 2u);
  EXPECT_EQ(port->writes[0].bytes.size(), 16u);
  EXPECT_EQ(port->writes[0].at_ms, 10);
  EXPECT_EQ(port->writes[1].bytes.size(), 4u);
  EXPECT_EQ(port->writes[1].at_ms, 20);
  EXPECT_EQ(port->writes[0].bytes[0], 0x01);  // high byte first
  EXPECT_EQ(link->GetPendingCount(), 0);
}

TEST_F(LinkFixture, AReadTakesLengthMapAndBlockAndCompletesAtLengthPlusTwo) {
  link->RequestRead();
  // '.' 256 words, '/' channels 0, 1 and four unused, then the block: a
  // leading byte, 512 data bytes and the checksum.
  port->feed({'.', 0x00, 0x00, 0x01, 0x00, 0xFF ^ ('.' ^ 0x01)});
  // The four 255 entries cancel out in pairs, so the checksum depends on '/' and channel 1 alone.
  port->feed({'/', 0, 1, 255, 255, 255, 255, 0xFF ^ ('/' ^ 1)});
  std::vector<std::uint8_t> block{0x55};
  for (int i = 0; i < 512; ++i) block.push_back(static_cast<std::uint8_t>(i));
  std::uint8_t x = 0;
  for (std::uint8_t b : block) x ^= b;
  // The leading 0x55 is part of the checksum. With it the block is 1 + 512 + 1 = 514 bytes, the
  // announced length plus two.
  block.push_back(static_cast<std::uint8_t>(~x));
  for (std::uint8_t b : block) port->input.push_back(b);
  run(40);
  std::int32_t length = 0;
  ASSERT_TRUE(link->GetLength(length));
  EXPECT_EQ(length, 512);
  EXPECT_EQ(link->GetReceivedCount(), 514);
  EXPECT_TRUE(link->IsBlockGood());
  std::array<std::int16_t, 6> map{};
  link->GetAxisMap(map.data());
  // An unused channel arrives as byte 255 and must be reported as -1.
  EXPECT_EQ(map, (std::array<std::int16_t, 6>{0, 1, -1, -1, -1, -1}));
  EXPECT_EQ(link->GetWord(0), 0x0100);  // bytes 1 and 2, low byte first
}

// Keeps the log lines written while it is installed.
struct LogLines final : LogSink {
  // The string is declared before the saved sink, so it already exists when this object is
  // installed and the first line may arrive.
  LogLines() : previous(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(previous); }
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
  LogSink* previous;
};

TEST_F(LinkFixture, ABlockWithABadChecksumIsNeverGoodAndTheLogNamesBothBytes) {
  LogLines lines;
  link->RequestRead();
  // One word is announced, so the block that follows is four bytes: the leading byte, two data
  // bytes and the checksum.
  port->feed({'.', 0, 0, 0, 1, 0xFF ^ ('.' ^ 1)});
  port->feed({'/', 0, 1, 255, 255, 255, 255, 0xFF ^ ('/' ^ 1)});
  port->feed({0x55, 0x10, 0x20, 0x00});  // checksum wrong: the data give NOT(0x55 ^ 0x10 ^ 0x20) = 0x9A
  run(40);
  EXPECT_FALSE(link->IsBlockGood());
  EXPECT_TRUE(link->IsBlockFailed());
  EXPECT_NE(lines.text.find("the device sent 0x00, the data gives 0x9A"), std::string::npos) << lines.text;
}

TEST_F(LinkFixture, TheDebugDumpGoesOnlyIntoAFileThatIsThereAndReplacesItWhole) {
  testing::TempDir dir;
  const auto dump = dir.file("serial.txt");
  link->set_dump_file(dump);
  const auto read_block = [&] {
    link->Open(3);
    link->RequestRead();
    port->feed({'.', 0, 0, 0, 2, 0xFF ^ ('.' ^ 2)});
    port->feed({'/', 0, 1, 255, 255, 255, 255, 0xFF ^ ('/' ^ 1)});
    // The data words are 0x0007 and 0xFFFE, that is 7 and -2. The XOR of all four bytes is 0x53,
    // and its complement 0xAC is the 172 expected in the dump.
    port->feed({0x55, 0x07, 0x00, 0xFE, 0xFF, 0xFF ^ (0x55 ^ 0x07 ^ 0xFE ^ 0xFF)});
    run(40);
    // A failed assertion here leaves only the lambda; the test body carries on after the call.
    ASSERT_TRUE(link->IsBlockGood());
  };
  read_block();
  EXPECT_FALSE(std::filesystem::exists(dump)) << "never created";
  // The old text is far longer than the new dump, so anything left from it would show up in the
  // comparison. The temporary stream closes at the end of the statement, before the next read
  // starts.
  std::ofstream(dump) << std::string(500, 'x') << "\n";
  read_block();
  std::ifstream in(dump);
  std::stringstream text;
  text << in.rdbuf();
  // Words 0 and 1 of the block (low byte first, signed), then the checksum
  // byte 0xAC with nothing after it; none of the old text is left.
  EXPECT_EQ(text.str(), "LENGTH--------------\n7\n-2\nAXISREC--------------\n172\n");
}

TEST_F(LinkFixture, ABadReplyLosesOneByteAndTheGoodReplyAfterItIsStillFound) {
  link->RequestWaitAck();
  port->feed({0xFF, 0x01});  // 0xFF ^ 0x01 is not 0xFF
  // 0xFF ^ 0x00 is 0xFF, so this pair passes as a good acknowledgement. The 0x01 left in front of
  // it must not add a second checksum failure.
  port->feed({0xFF, 0x00});
  run(10);
  bool good = false;
  EXPECT_TRUE(link->GetAck(good));
  EXPECT_TRUE(good);
  EXPECT_EQ(link->bad_checksums(), 1);
}

TEST_F(LinkFixture, ALengthPastTheBuffersIsRefusedAndARequestWhileBusyChangesNothing) {
  link->RequestRead();
  link->RequestErase();  // ignored: a read is under way
  link->Step();
  EXPECT_EQ(link->state(), kQrdWaitLength);
  port->feed({'.', 0x00, 0x08, 0x00, 0x00, 0xFF ^ ('.' ^ 0x08)});  // 524,288 words: 1 MiB, no room for the rest
  for (int i = 0; i < 5; ++i) {
    link->Poll();
    link->Step();
  }
  // Starting from -1 shows that a refused length is written back as 0 and not just left alone.
  std::int32_t length = -1;
  EXPECT_FALSE(link->GetLength(length));
  EXPECT_EQ(length, 0);
}

TEST(QrdChecksum, ReplyRuleIsTheFrameRuleSeenFromTheOtherSide) {
  for (int v = 0; v < 256; ++v) {
    const std::uint8_t frame[1] = {static_cast<std::uint8_t>(v)};
    // For one byte the checksum is its complement, so v ^ NOT v gives the 0xFF a good reply needs.
    // For 0x28 that is 0x28 ^ 0xD7.
    const std::int32_t reply[2] = {v, qrd_checksum(frame, 1)};
    EXPECT_TRUE(qrd_reply_good(reply, 2)) << v;
  }
}

}  // namespace
}  // namespace tavix::exchange::archiver
