/*
 * Tests the conversion between segment chains and their 32-byte wire records. Data goes from bytes
 * through split_curve_blocks into extractcurve, which replaces or extends the chain in a slot, and
 * back through encode_curve. The failure tests depend on the order of steps inside extractcurve:
 * empty length, null block, freeing the old chain, trial allocation, then the segments one by one.
 * That order decides what the slot holds after each kind of failure.
 */
#include "root/curves/curve_blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "root/curves/curve_test_support.h"
#include "testing/seeded_random.h"

namespace tavix::root {
namespace {

using testing::CurveTest;

class CurveBlocksTest : public CurveTest {};

// n wire segments [i, i + 1], coefficients i*10 + k.
std::vector<std::uint8_t> wire(int n, float first_start = 0.0f) {
  // first_start shifts only the times. The coefficients begin again at 0 on each call, so blocks
  // meant to follow one another are told apart by their start.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 32);
  for (int i = 0; i < n; ++i) {
    CurveSegment s{};
    s.start = first_start + static_cast<float>(i);
    s.end = s.start + 1.0f;
    for (int k = 0; k < 6; ++k) s.coef[k] = static_cast<float>(i * 10 + k);
    write_curve_segment(s, out.data() + 32 * i);
  }
  return out;
}

TEST(CurveSegmentWire, LittleEndianFieldsInOrder) {
  CurveSegment s{};
  s.start = 1.0f;                                  // 0x3F800000
  s.end = -2.0f;                                   // 0xC0000000
  s.coef[5] = std::bit_cast<float>(0x7FC00010u);   // a blank survives by bits
  std::uint8_t b[32] = {};
  write_curve_segment(s, b);
  const std::uint8_t head[8] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(std::memcmp(b, head, 8), 0);
  const std::uint8_t tail[4] = {0x10, 0x00, 0xC0, 0x7F};
  // The last coefficient sits at byte 8 + 4 * 5 = 28.
  EXPECT_EQ(std::memcmp(b + 28, tail, 4), 0);
  // Unaligned read.
  std::uint8_t shifted[33] = {};
  std::memcpy(shifted + 1, b, 32);
  const CurveSegment r = read_curve_segment(shifted + 1);
  EXPECT_EQ(r.start, 1.0f);
  EXPECT_EQ(r.end, -2.0f);
  // Compared as bits, because a NaN is unequal even to itself.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.coef[5]), 0x7FC00010u);
}

TEST_F(CurveBlocksTest, RandomBytesRoundTripThroughAChain) {
  auto rng = tavix::testing::seeded_rng();
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::vector<std::uint8_t> bytes(32 * 300);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Every bit pattern, NaNs and blanks included, must come back unchanged.
  std::vector<std::uint8_t> received;
  CsegChain slot;
  const auto blocks = split_curve_blocks(bytes);
  // 300 segments are 9600 bytes, more than the 8176 allowed for a last block, so 8160 go first and
  // 1440 follow: 255 + 45 segments.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size(), 8160u);
  bool first = true;
  for (auto blk : blocks) {
    // Only the first block replaces; the second must append or it would wipe the first. Random
    // times need not rise, but extractcurve ignores the result of cseg_index and reports success
    // all the same.
    ASSERT_EQ(extractcurve(slot, blk.data(), blk.size(), first), kExtractDone);
    first = false;
  }
  EXPECT_EQ(slot.size(), 300u);
  EXPECT_EQ(encode_curve(slot.get()), bytes);
  for (const cseg* s = slot.get(); s; s = s->next) {
    EXPECT_EQ(s->table, 0);
    if (s->next) {
      EXPECT_EQ(s->next->prev, s);
    }
  }
}

TEST_F(CurveBlocksTest, BlockSplittingFollowsTheLinkLimit) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> sizes;
  };
  // Whole segments make 8192 the first size above the 8176 limit, hence 8160 + 32. For 16384
  // bytes, 8224 remain after the first block, still too many, so a second full block goes before
  // the last 64.
  const Case cases[] = {
      {0, {0}},
      {32, {32}},
      {8160, {8160}},
      {8192, {8160, 32}},
      {8160 * 2 + 64, {8160, 8160, 64}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data(c.bytes);
    const auto blocks = split_curve_blocks(data);
    std::vector<std::size_t> sizes;
    for (auto b : blocks) sizes.push_back(b.size());
    EXPECT_EQ(sizes, c.sizes) << c.bytes;
  }
}

TEST_F(CurveBlocksTest, ShortOrEmptyBlocksEmptyTheSlot) {
  for (std::size_t len : {std::size_t{0}, std::size_t{31}}) {
    CsegChain slot = cseg_new(0, 1, 0, 0, 0, 0);
    const auto w = wire(1);
    // 31 / 32 is zero whole segments, which empties the slot even though replace is false.
    EXPECT_EQ(extractcurve(slot, w.data(), len, false), kExtractDone);
    EXPECT_TRUE(slot.empty()) << len;
  }
}

TEST_F(CurveBlocksTest, RemainderIsIgnored) {
  auto w = wire(3);
  CsegChain slot;
  // 70 / 32 gives 2 segments; the 6 bytes left over are never read.
  EXPECT_EQ(extractcurve(slot, w.data(), 70, true), kExtractDone);
  ASSERT_EQ(slot.size(), 2u);
  EXPECT_EQ(slot->next->coef[0], 10.0f);
}

TEST_F(CurveBlocksTest, AppendLinksAfterTheTailAndNeedsACurve) {
  CsegChain slot;
  const auto a = wire(2);
  const auto b = wire(2, 2.0f);
  // There is no tail to link to, so the block is read, logged about and freed again, yet the
  // result is still kExtractDone. A caller cannot tell from the return value.
  ASSERT_EQ(extractcurve(slot, b.data(), b.size(), false), kExtractDone);
  EXPECT_TRUE(slot.empty());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0],
            "R: Trying to link onto a non extant curve.  Curve start at other than time 0.0f?\n");

  ASSERT_EQ(extractcurve(slot, a.data(), a.size(), true), kExtractDone);
  ASSERT_EQ(extractcurve(slot, b.data(), b.size(), false), kExtractDone);
  ASSERT_EQ(slot.size(), 4u);
  EXPECT_EQ(slot.tail()->start, 3.0f);
  EXPECT_EQ(slot.tail()->prev->prev->start, 1.0f);
  // The whole downloaded curve is indexed for the search, appended part too.
  EXPECT_NE(slot->index, nullptr);
  // 3.5 lies in [3, 4], the last appended segment. Appending drops the index of the first block,
  // and extractcurve then builds one over the whole chain.
  EXPECT_EQ(cseg_find(slot.get(), nullptr, 3.5f), slot.tail());
}

TEST_F(CurveBlocksTest, NullBlockWithSegmentsChangesNothing) {
  CsegChain slot = cseg_new(0, 1, 5, 0, 0, 0);
  cseg* before = slot.get();
  // The null check comes before the old chain is freed, so the curve survives even with replace
  // set. 64 bytes account for the 2 segments in the message.
  EXPECT_EQ(extractcurve(slot, nullptr, 64, true), kExtractDone);
  EXPECT_EQ(slot.get(), before);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "Z: Buffer check, no data but 2 segs?\n");
}

TEST_F(CurveBlocksTest, RunningOutOfMemoryFreesThePartialBlock) {
  const auto w = wire(5);
  CsegChain slot;
  ASSERT_EQ(extractcurve(slot, w.data(), 64, true), kExtractDone);

  // The up-front test fails: nothing made, nothing logged, the chain kept.
  run_out_after(0);
  EXPECT_EQ(extractcurve(slot, w.data(), w.size(), false), kExtractNoMemory);
  EXPECT_EQ(slot.size(), 2u);
  EXPECT_TRUE(lines().empty());

  // The test passes but the fourth segment cannot be had.
  run_out_after(1 + 3);
  EXPECT_EQ(extractcurve(slot, w.data(), w.size(), false), kExtractNoMemory);
  EXPECT_EQ(slot.size(), 2u);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "Z: Memory fail in extract curve, \n");

  // With replace the old chain is already gone when memory runs out.
  run_out_after(0);
  EXPECT_EQ(extractcurve(slot, w.data(), w.size(), true), kExtractNoMemory);
  // The slot is emptied before the trial allocation, so a failed replacement leaves no curve to
  // fall back on.
  EXPECT_TRUE(slot.empty());
  plenty_of_memory();
}

}  // namespace
}  // namespace tavix::root
