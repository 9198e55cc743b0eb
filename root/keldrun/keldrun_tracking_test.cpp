// Target tracking inside a real Keldrun: bezier paths downloaded as the
// operator program sends them and their arc-length curves built by the
// controller's own builders.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "common/bezier_wire.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

class KeldrunTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    proc = KeldrunProcess::start(KELDRUN_PATH, (tmp.path() / "rtk").string(), error);
    ASSERT_TRUE(proc) << error;
    ASSERT_TRUE(proc->connect(10000, error)) << error;
    const std::int32_t axes = 2;
    ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, E_OK);
  }
  HostReply ask(std::uint8_t cmd, std::uint8_t param, const void* data, std::size_t n) {
    EXPECT_TRUE(proc->request({cmd, param}, data, n, frame)) << "command " << int(cmd);
    const auto r = parse_host_reply(frame.data(), frame.size());
    EXPECT_TRUE(r) << "command " << int(cmd);
    return r ? *r : HostReply{};
  }
  // A straight path along x through the points, handles a third of the way
  // to the neighbours, as one block of records.
  static std::vector<std::uint8_t> straight_path(const std::vector<float>& xs) {
    std::vector<std::uint8_t> block(xs.size() * bezwire::kSize, 0);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      std::uint8_t* r = block.data() + i * bezwire::kSize;
      const float back = i > 0 ? (xs[i] - xs[i - 1]) / 3 : 0.0f;
      const float ahead = i + 1 < xs.size() ? (xs[i + 1] - xs[i]) / 3 : 0.0f;
      store_f32le(r + bezwire::kCp + 0, xs[i] - back);
      store_f32le(r + bezwire::kCp + 12, xs[i]);
      store_f32le(r + bezwire::kCp + 24, xs[i] + ahead);
      store_f32le(r + bezwire::kPathlen, static_cast<float>(i));
    }
    return block;
  }

  testing::TempDir tmp;
  std::unique_ptr<KeldrunProcess> proc;
  std::vector<std::uint8_t> frame;
};

TEST_F(KeldrunTracking, FairedTrackingMoveBuildsItsPathCurves) {
  Movedata m{};
  m.set_i32(mvd::target_tracking, 1);
  m.set_i32(248, 1);  // faired: the paths come from the bezier paths
  ASSERT_EQ(ask(CMD_SET_MOVE_DATA, 0xE0, m.b.data(), m.b.size()).status, E_OK) << proc->console();
  for (std::uint8_t p = 0; p < 3; ++p) {
    const auto block = straight_path({0.0f, 1.0f, 4.0f});
    ASSERT_EQ(ask(CMD_SET_BEZIER_PATH, static_cast<std::uint8_t>(0xE0 | p), block.data(), block.size()).status, E_OK);
  }
  EXPECT_EQ(ask(CMD_BUILD_CURVES, 0, nullptr, 0).status, E_OK) << proc->console();
  // A path of one point has no length to measure: refused.
  const auto lone = straight_path({2.0f});
  ASSERT_EQ(ask(CMD_SET_BEZIER_PATH, 0xE0 | 1, lone.data(), lone.size()).status, E_OK);
  EXPECT_NE(ask(CMD_BUILD_CURVES, 0, nullptr, 0).status, E_OK);
}

}  // namespace
}  // namespace tavix::root
