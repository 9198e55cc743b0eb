#include "operator/moveengine/block_transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "operator/moveengine/job_flags_test_host.h"

namespace tavix::engine {
namespace {

using BlockTransferTest = JobTest;

std::vector<std::uint8_t> floats_le(std::initializer_list<float> v) {
  std::vector<std::uint8_t> out(4 * v.size());
  std::size_t k = 0;
  for (float f : v) store_u32le(out.data() + 4 * k++, std::bit_cast<std::uint32_t>(f));
  return out;
}
float float_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  return std::bit_cast<float>(load_u32le(b.data() + 4 * i));
}

TEST_F(BlockTransferTest, WaypointBlocksRoundTripAndNeedACurrentWaypoint) {
  std::vector<std::uint8_t> buf(64, 0xAA);
  ASSERT_EQ(getdata(1, buf), 0);  // no waypoint: nothing moves
  EXPECT_EQ(job_state().transfer_bytes, 0);
  EXPECT_EQ(buf[0], 0xAA);

  make_move({0, 100});
  const auto in = floats_le({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(putdata(1, in), 0);
  EXPECT_EQ(job_state().transfer_bytes, 4 * kAxes);
  EXPECT_EQ(move_state().cwayp->pos[5], 6.0f);
  EXPECT_TRUE(move_state().recalc.needmove);
  ASSERT_EQ(getdata(1, buf), 0);
  EXPECT_EQ(float_at(buf, 2), 3.0f);
  EXPECT_EQ(move_state().valkind, 0xC0);
  EXPECT_EQ(buf[4 * kAxes], 0xAA);  // nothing past the block

  // Head: a little-endian record of fixed offsets, int16 fields included.
  wayp& w = *move_state().cwayp;
  w.target = 3.5f;
  w.fdxtype = -2;
  w.poshold = 0x0102;
  w.holdframes = 9.0f;
  ASSERT_EQ(getdata(9, buf), 0);
  EXPECT_EQ(job_state().transfer_bytes, 36);
  EXPECT_EQ(float_at(buf, 0), 100.0f);
  EXPECT_EQ(float_at(buf, 1), 3.5f);
  EXPECT_EQ(buf[28], 0xFE);
  EXPECT_EQ(buf[29], 0xFF);
  EXPECT_EQ(buf[30], 0x02);
  EXPECT_EQ(float_at(buf, 8), 9.0f);
  buf[31] = 0x03;
  ASSERT_EQ(putdata(9, std::span<const std::uint8_t>(buf.data(), 36)), 0);
  EXPECT_EQ(w.poshold, 0x0302);

  // Fairing flags travel as int16.
  w.fairflag[1] = 7;
  ASSERT_EQ(getdata(4, buf), 0);
  EXPECT_EQ(job_state().transfer_bytes, 2 * kAxes);
  EXPECT_EQ(buf[2], 7);
}

TEST_F(BlockTransferTest, ShortBuffersAreRefusedWithoutWritingPastThem) {
  make_move({0, 100});
  std::array<std::uint8_t, 40> mem{};
  mem.fill(0x55);
  const std::span<std::uint8_t> small(mem.data(), 8);
  for (std::int16_t n : {0, 1, 5, 9, 10, 13}) {
    EXPECT_EQ(getdata(n, small), 2) << n;
    EXPECT_EQ(job_state().transfer_bytes, 0);
  }
  for (std::uint8_t b : mem) EXPECT_EQ(b, 0x55);
  const std::array<std::uint8_t, 3> tiny{};
  EXPECT_EQ(putdata(9, tiny), 2);
  EXPECT_EQ(putdata(11, tiny), 2);
  EXPECT_EQ(putdata(10, tiny), 2);
  EXPECT_EQ(move_state().cwayp->time, 100.0f);
}

TEST_F(BlockTransferTest, IllegalBlockNumbers) {
  std::vector<std::uint8_t> buf(128);
  for (std::int16_t n : {14, -1}) EXPECT_EQ(getdata(n, buf), 30) << n;
  for (std::int16_t n : {13, 16}) EXPECT_EQ(putdata(n, buf), 30) << n;
  EXPECT_TRUE(host.logged("Z:\tIllegal\tgetdata\tparam\n"));
  job_state().sample_time = 0.5f;
  EXPECT_EQ(putdata(14, buf), 0);
  EXPECT_EQ(job_state().sample_time, 0.0f);
  ASSERT_EQ(getdata(13, buf), 0);  // reserved: all zero
  EXPECT_EQ(job_state().transfer_bytes, 100);
  EXPECT_EQ(buf[99], 0);
}

TEST_F(BlockTransferTest, SamplingIsCutAt256Samples) {
  job.reader = [](int kind, int axis, float t) { return static_cast<float>(kind + axis) + t; };
  ASSERT_EQ(putdata(11, floats_le({2, 512, 0.0f, 1.0f, 0.001f, 300})), 0);
  EXPECT_EQ(job_state().transfer_bytes, 0);
  std::vector<std::uint8_t> buf(2048);
  ASSERT_EQ(getdata(11, buf), 0);
  EXPECT_EQ(job_state().transfer_bytes, 256 * 4);
  EXPECT_FLOAT_EQ(job_state().sample.end, 0.256f);
  EXPECT_EQ(move_state().caxis, 2);
  EXPECT_FLOAT_EQ(float_at(buf, 255), 514.0f + 0.255f);
  // Times past the move's end read the end.
  ASSERT_EQ(putdata(11, floats_le({0, 0, 0.9f, 1.5f, 0.25f, 3})), 0);
  ASSERT_EQ(getdata(11, buf), 0);
  EXPECT_FLOAT_EQ(float_at(buf, 2), 1.0f);
}

TEST_F(BlockTransferTest, SampleTimeDrivesPositionsAndCartesianValues) {
  host.axes[1].type = 4;  // target tracking
  host.axes[1].internal_scale = 0.5f;
  host.axes[1].display_scale = 10.0f;
  job.reader = [](int, int axis, float) { return 100.0f + static_cast<float>(axis); };
  move_state().jobflags[kFlagTargetTracking] = 1;
  job.tt = [](double t, std::span<float> pos, std::span<float> cart, int mode) -> std::uint16_t {
    pos[1] = static_cast<float>(t);
    cart[6] = 0.5f;
    return mode == 1 ? 0 : 12;
  };
  ASSERT_EQ(putdata(12, floats_le({2.0f})), 0);
  EXPECT_EQ(job_state().sample_time, 1.0f);
  std::vector<std::uint8_t> buf(4 * kAxes);
  ASSERT_EQ(getdata(12, buf), 0);
  EXPECT_FLOAT_EQ(float_at(buf, 1), 1.0f / 0.5f * 10.0f);  // run position in display units
  EXPECT_EQ(float_at(buf, 2), 102.0f);
  EXPECT_EQ(move_state().caxis, kAxes - 1);
  std::vector<std::uint8_t> cart(96);
  ASSERT_EQ(getdata(10, cart), 0);
  EXPECT_FLOAT_EQ(float_at(cart, 6), 0.5f * kDegPerRad);

  // Without tracking the forward kinematics fill the values; a rig without
  // a model reports that.
  move_state().jobflags[kFlagTargetTracking] = 0;
  host.rig.set_i32(rig::kModel, -1);
  EXPECT_EQ(putdata(10, floats_le({0.5f})), 22);
  EXPECT_EQ(job_state().run_pos[3], 103.0f);
}

}  // namespace
}  // namespace tavix::engine
