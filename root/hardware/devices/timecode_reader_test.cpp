// The timecode reader: the board's timecode word and the serial reader's
// 5-byte records, with the miss count that says whether the timecode is live.

#include "root/hardware/devices/timecode_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "root/core/state/controller_log.h"
#include "root/curves/clamps.h"

namespace tavix::hw {
namespace {

// The slot's port as a queue of reads: each read hands over one chunk.
struct ScriptedPort final : TimecodePort {
  bool is_open = true;
  std::deque<std::vector<std::uint8_t>> reads;
  int flushes = 0;
  bool open() override { return is_open; }
  int read(std::uint8_t* data, int n) override {
    if (reads.empty()) return 0;
    std::vector<std::uint8_t> chunk = reads.front();
    reads.pop_front();
    const int k = std::min(n, static_cast<int>(chunk.size()));
    std::copy_n(chunk.begin(), k, data);
    return k;
  }
  void flush() override { ++flushes; }
};

class TimecodeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.rec.move.set_f32(mvd::timecode_base, 25.0f);
    root::msgring().reset();
  }
  root::CoreState s;
  TimecodeDecoder tc;
  ScriptedPort port;
};

TEST_F(TimecodeReaderTest, TheBoardsWordGivesTheTimecodeAndNoTimecodeIsNotValid) {
  port.is_open = false;
  struct Case {
    std::uint32_t word;
    std::int32_t frames;
    bool valid;
  };
  const Case cases[] = {
      {0x01020304u, 93079, true},                                  // 01:02:03:04 at 25
      {0x00000000u, 0, true},
      {kNoTimecodeWord, root::tc2frames(0, 23, 23, 23, 23, 25.0f), false},  // no timecode coming in
  };
  (void)tc.tcread(s, port);
  EXPECT_FALSE(tc.tcvalid()) << "no board has sent a word: no timecode";
  for (const Case& c : cases) {
    tc.set_input_word(c.word);
    (void)tc.tcread(s, port);
    EXPECT_EQ(tc.currtc(), c.frames) << std::hex << c.word;
    EXPECT_EQ(tc.tcvalid(), c.valid) << std::hex << c.word;
  }
  // A timecode base of 0 is taken as 25 and written back.
  s.rec.move.set_f32(mvd::timecode_base, 0.0f);
  tc.set_input_word(0x01020304u);
  s.timing.test_ticks = 17;
  EXPECT_EQ(tc.tcread(s, port), 17);
  EXPECT_EQ(s.rec.move.f32(mvd::timecode_base), 25.0f);
  EXPECT_EQ(tc.currtc(), 93079);
}

TEST_F(TimecodeReaderTest, SerialRecordsDecodeAfterTheirEndByte) {
  // From a fresh start the first 0xFF sits at position 4: not a record end.
  port.reads = {{0x04, 0x03, 0x02, 0x01, 0xFF, 0x05, 0x03, 0x02, 0x01, 0xFF}};
  (void)tc.tcread(s, port);
  EXPECT_EQ(tc.currtc(), root::tc2frames(0, 1, 2, 3, 5, 25.0f));
  EXPECT_EQ(tc.fill(), 1) << "the end byte opens the next record";
  // The next record, split over two reads; bits 6 and 7 of the frames byte
  // are not part of it: 0x55 reads 15.
  port.reads = {{0x55, 0x10}, {0x02, 0x01, 0xFF}};
  (void)tc.tcread(s, port);
  (void)tc.tcread(s, port);
  EXPECT_EQ(tc.currtc(), root::tc2frames(0, 1, 2, 10, 15, 25.0f));
  EXPECT_TRUE(tc.tcvalid());
}

// A base of 0 (never set) is 25 frames a second for the serial reader too:
// 01:00:10:05 is not read as 5 frames.
TEST_F(TimecodeReaderTest, ASerialRecordWithoutABaseCountsAtTwentyFive) {
  s.rec.move.set_f32(mvd::timecode_base, 0.0f);
  port.reads = {{0xFF, 0x05, 0x10, 0x00, 0x01, 0xFF}};
  (void)tc.tcread(s, port);
  EXPECT_EQ(tc.currtc(), (3600 + 10) * 25 + 5);
  EXPECT_EQ(s.rec.move.f32(mvd::timecode_base), 25.0f);
}

TEST_F(TimecodeReaderTest, TwelveBytesWithoutAnEndDiscardTheInput) {
  port.reads = {std::vector<std::uint8_t>(20, 0x11)};
  (void)tc.tcread(s, port);
  EXPECT_EQ(tc.fill(), 0);
  EXPECT_EQ(port.flushes, 1);
  char line[128];
  bool seen = false;
  while (root::msgring().get(line, sizeof line) > 0) seen |= std::string(line).find("Z: Bad Serial TC Data ? 12 got 20") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST_F(TimecodeReaderTest, ATimecodeThatStopsChangingOrArrivingIsNoLongerValid) {
  const std::vector<std::uint8_t> rec = {0x04, 0x03, 0x02, 0x01, 0xFF};
  port.reads = {{0xFF}, rec, rec};
  for (int i = 0; i < 3; ++i) (void)tc.tcread(s, port);
  EXPECT_EQ(tc.miss_count(), 0) << "the second equal record still resets the count";
  port.reads = {rec, rec, rec};
  for (int i = 0; i < 3; ++i) (void)tc.tcread(s, port);
  EXPECT_EQ(tc.miss_count(), 12);
  EXPECT_TRUE(tc.tcvalid());
  (void)tc.tcread(s, port);  // nothing came
  EXPECT_EQ(tc.miss_count(), 13);
  EXPECT_FALSE(tc.tcvalid());

  // Records alternating between two values never reset the count.
  TimecodeDecoder alt;
  const std::vector<std::uint8_t> other = {0x05, 0x03, 0x02, 0x01, 0xFF};
  port.reads = {{0xFF}, rec, other, rec, other, rec, other};
  for (int i = 0; i < 7; ++i) (void)alt.tcread(s, port);
  EXPECT_EQ(alt.miss_count(), 16);
  EXPECT_FALSE(alt.tcvalid());
}

}  // namespace
}  // namespace tavix::hw
