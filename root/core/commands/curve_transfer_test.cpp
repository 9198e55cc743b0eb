#include "root/core/commands/curve_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "platform/rtk/console.h"
#include "root/core/testing/core_test_support.h"
#include "root/core/process/host_link.h"
#include "root/curves/curve_blocks.h"

namespace tavix::root {
namespace {

// n segments in wire form covering [t0, t0 + n * dt); segment k holds k as
// its constant term so the order can be checked.
std::vector<std::uint8_t> segments(std::size_t n, float t0, float dt, int first = 0) {
  std::vector<std::uint8_t> out(n * kCurveSegmentBytes);
  for (std::size_t k = 0; k < n; ++k) {
    CurveSegment w{};
    w.start = t0 + static_cast<float>(k) * dt;
    w.end = w.start + dt;
    w.coef[0] = static_cast<float>(first + static_cast<int>(k));
    write_curve_segment(w, out.data() + k * kCurveSegmentBytes);
  }
  return out;
}

std::vector<float> constants(const cseg* head) {
  std::vector<float> out;
  for (const cseg* s = head; s; s = s->next) out.push_back(s->coef[0]);
  return out;
}

struct CoreCurveTransfer : ::testing::Test {
  CoreState s;
  CurveStore store;
  PathCurveBuilders builders;
  int state = rs::R_STOP;
  CurveTransfer t{s, store, builders, [this] { return state; }};
  std::vector<std::uint8_t> area = std::vector<std::uint8_t>(kHostMaxData);
  HandlerReply reply;
  bool more = false;
  std::string console;

  void SetUp() override {
    s.reset();
    s.start_system(4, 1);
    s.timing.r_ticktime = 0.02f;
    rtk::set_console_sink([this](std::string_view v) { console += v; });
  }
  void TearDown() override { rtk::set_console_sink({}); }

  // Every page of an upload: the segment count of each page and the
  // constants of all segments in the order they came.
  std::vector<std::size_t> pages(Upload which, int index, std::vector<float>& got) {
    std::vector<std::size_t> counts;
    bool next = false;
    do {
      EXPECT_EQ(t.upload(which, index, next, area, reply, more), 0);
      const std::size_t n = reply.block_len / kCurveSegmentBytes;
      for (std::size_t k = 0; k < n; ++k) got.push_back(read_curve_segment(area.data() + k * 32).coef[0]);
      counts.push_back(n);
      next = true;
    } while (more && counts.size() < 10);
    return counts;
  }
};

TEST_F(CoreCurveTransfer, LongChainsComeBackInPagesOf255) {
  // 600 segments downloaded as the operator program sends them: 255, 255
  // and 90, each later block starting where the previous one ended.
  const auto all = segments(600, 0.0f, 0.001f);
  for (std::size_t first = 0; first < 600; first += 255) {
    const std::size_t n = std::min<std::size_t>(255, 600 - first);
    ASSERT_EQ(t.extractaxismimic(1, all.data() + first * 32, n * 32), 0);
  }
  ASSERT_EQ(s.eval.curves.recorded[1].size(), 600u);
  std::vector<float> got;
  EXPECT_EQ(pages(Upload::AxisMimic, 1, got), (std::vector<std::size_t>{255, 255, 90}));
  ASSERT_EQ(got.size(), 600u);
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], static_cast<float>(k));

  // A chain that fits one page comes back whole; an empty one as an empty page.
  s.plan.precurve[2] = CsegChain();
  ASSERT_EQ(extractcurve(s.plan.precurve[2], all.data(), 255 * 32, true), 0);
  got.clear();
  EXPECT_EQ(pages(Upload::Preroll, 2, got), (std::vector<std::size_t>{255}));
  got.clear();
  EXPECT_EQ(pages(Upload::Postroll, 2, got), (std::vector<std::size_t>{0}));
}

TEST_F(CoreCurveTransfer, ABlockNearTimeZeroStartsANewCurveAndALaterOneAppends) {
  // A fifth of a 20 ms tick is 4 ms.
  struct Case {
    float start;
    bool is_new;
  };
  for (const Case k : {Case{0.0f, true}, Case{0.003f, true}, Case{-0.003f, true}, Case{0.005f, false},
                       Case{0.5f, false}}) {
    SCOPED_TRACE(k.start);
    const auto first = segments(3, 0.0f, 0.1f, 0);
    ASSERT_EQ(t.extractaxiscurve(0, first.data(), first.size()), 0);
    const auto block = segments(2, k.start, 0.1f, 10);
    ASSERT_EQ(t.extractaxiscurve(0, block.data(), block.size()), 0);
    EXPECT_EQ(constants(s.plan.movecurve[0].get()),
              k.is_new ? (std::vector<float>{10, 11}) : (std::vector<float>{0, 1, 2, 10, 11}));
  }
  // The previous block's end continues it whatever the tick length.
  s.timing.r_ticktime = 0.001f;
  const auto a = segments(2, 0.0f, 0.00015f, 0);
  const auto b = segments(2, 0.0003f, 0.00015f, 2);
  ASSERT_EQ(t.extractnotionalcurve(3, a.data(), a.size()), 0);
  ASSERT_EQ(t.extractnotionalcurve(3, b.data(), b.size()), 0);
  EXPECT_EQ(constants(s.eval.curves.notional[3].get()), (std::vector<float>{0, 1, 2, 3}));
  // An empty block frees the curve; the segment cache never points into freed segments.
  s.eval.curves.move_cache[0] = s.plan.movecurve[0].get();
  ASSERT_EQ(t.extractaxiscurve(0, nullptr, 0), 0);
  EXPECT_TRUE(s.plan.movecurve[0].empty());
  EXPECT_EQ(s.eval.curves.move_cache[0], nullptr);
}

// The tick side holds the tables lock while it works a tick or a tick
// message (a stop's planning among them): a page is copied only between them.
TEST_F(CoreCurveTransfer, APostrollPageWaitsForTheStopBeingPlanned) {
  const auto old_roll = segments(3, 0.0f, 0.1f);
  ASSERT_EQ(extractcurve(s.plan.postcurve[0], old_roll.data(), old_roll.size(), true), 0);
  std::atomic<bool> asking{false};
  std::int16_t status = -1;
  std::unique_lock<TablesMutex> tick_side(s.tables_mutex);
  std::thread host([&] {
    asking = true;
    status = t.upload(Upload::Postroll, 0, false, area, reply, more);
  });
  while (!asking) std::this_thread::yield();
  // The stop frees the old post-roll and plans a new one meanwhile.
  s.plan.postcurve[0] = CsegChain();
  const auto new_roll = segments(2, 0.0f, 0.2f, 10);
  ASSERT_EQ(extractcurve(s.plan.postcurve[0], new_roll.data(), new_roll.size(), true), 0);
  tick_side.unlock();
  host.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(reply.block_len, 2 * kCurveSegmentBytes);
  EXPECT_EQ(read_curve_segment(area.data()).coef[0], 10.0f);
  EXPECT_EQ(read_curve_segment(area.data() + kCurveSegmentBytes).coef[0], 11.0f);
}

TEST_F(CoreCurveTransfer, AChainChangedBetweenPagesRestartsThePaging) {
  const auto all = segments(600, 0.0f, 0.001f);
  ASSERT_EQ(extractcurve(s.plan.postcurve[1], all.data(), 255 * 32, true), 0);
  ASSERT_EQ(extractcurve(s.plan.postcurve[1], all.data() + 255 * 32, 345 * 32, false), 0);
  ASSERT_EQ(t.upload(Upload::Postroll, 1, false, area, reply, more), 0);
  ASSERT_TRUE(more);
  // A stop plans new post-rolls: the chain the first page came from is gone.
  s.plan.postcurve[1] = CsegChain();
  const auto replanned = segments(300, 0.0f, 0.002f);
  ASSERT_EQ(extractcurve(s.plan.postcurve[1], replanned.data(), replanned.size(), true), 0);
  EXPECT_EQ(t.upload(Upload::Postroll, 1, true, area, reply, more), 2);
  EXPECT_FALSE(more);
  EXPECT_EQ(reply.block_len, 0u);
  // Starting again pages through the new chain.
  std::vector<float> got;
  EXPECT_EQ(pages(Upload::Postroll, 1, got), (std::vector<std::size_t>{255, 45}));

  // The same segments at the head but a different one sent: also changed.
  ASSERT_EQ(t.upload(Upload::Postroll, 1, false, area, reply, more), 0);
  s.plan.postcurve[1]->next->coef[0] = 99.0f;
  EXPECT_EQ(t.upload(Upload::Postroll, 1, true, area, reply, more), 2);
  // A next page asked for another axis than the first.
  ASSERT_EQ(t.upload(Upload::Postroll, 1, false, area, reply, more), 0);
  EXPECT_EQ(t.upload(Upload::Postroll, 2, true, area, reply, more), 2);
}

TEST_F(CoreCurveTransfer, IndexesAndRunStatesAreCheckedBeforeAnythingIsWritten) {
  const auto block = segments(2, 0.0f, 0.1f);
  struct Case {
    const char* what;
    std::function<std::int16_t()> call;
    std::int16_t status;
  };
  const std::vector<Case> bad_index = {
      {"axis", [&] { return t.extractaxiscurve(4, block.data(), block.size()); }, 2},
      {"axis -1", [&] { return t.extractaxiscurve(-1, block.data(), block.size()); }, 2},
      {"cart", [&] { return t.extractcartcurve(24, block.data(), block.size()); }, 2},
      {"notional", [&] { return t.extractnotionalcurve(32, block.data(), block.size()); }, 2},
      {"axis mimic", [&] { return t.extractaxismimic(4, block.data(), block.size()); }, 2},
      {"cart mimic", [&] { return t.extractcartmimic(24, block.data(), block.size()); }, 2},
      {"bezier path", [&] { return t.setbezierpath(6, block.data(), block.size()); }, 2},
      {"preroll upload", [&] { return t.upload(Upload::Preroll, 4, false, area, reply, more); }, 2},
      {"cart upload", [&] { return t.upload(Upload::CartMimic, 24, false, area, reply, more); }, 2},
  };
  for (const Case& k : bad_index) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), k.status);
  }
  state = rs::R_RUNN;
  const std::vector<Case> running = {
      {"axis curve", [&] { return t.extractaxiscurve(0, block.data(), block.size()); }, 10},
      {"spare", [&] { return t.setsparecurves_stub(); }, 10},
      {"bezier", [&] { return t.setbezierpath(0, block.data(), block.size()); }, 10},
      {"build", [&] { return t.buildcurvebez(); }, 10},
      {"mimic upload", [&] { return t.upload(Upload::AxisMimic, 0, false, area, reply, more); }, 10},
      {"postroll upload while a stop may be planned", [&] { return t.upload(Upload::Postroll, 0, false, area, reply, more); }, 10},
      {"cart mimic upload", [&] { return t.upload(Upload::CartMimic, 0, false, area, reply, more); }, 0},
  };
  for (const Case& k : running) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), k.status);
  }
  for (const auto& c : s.plan.movecurve) EXPECT_TRUE(c.empty());
  for (const auto& c : s.eval.curves.cart) EXPECT_TRUE(c.empty());
  for (const auto& c : s.eval.curves.notional) EXPECT_TRUE(c.empty());
  for (const auto& p : store.bezier) EXPECT_TRUE(p.empty());
  // Ready to go to or to shoot a stop may come at any tick: no pre- or
  // post-roll is read then.
  for (const int ready : {rs::R_GRDY, rs::R_RRDY}) {
    state = ready;
    EXPECT_EQ(t.upload(Upload::Preroll, 0, false, area, reply, more), 10) << ready;
    EXPECT_EQ(t.upload(Upload::Postroll, 0, false, area, reply, more), 10) << ready;
  }
  state = rs::R_STOP;
  EXPECT_EQ(t.upload(Upload::Preroll, 0, false, area, reply, more), 0);
  EXPECT_EQ(t.setsparecurves_stub(), 7);
  EXPECT_EQ(CurveTransfer::getsparecurves(reply, more), 0);
  EXPECT_EQ(reply.block_len, 0u);
  EXPECT_FALSE(more);
}

TEST_F(CoreCurveTransfer, ANewMimicCurveDropsItsPreroll) {
  ASSERT_EQ(extractcurve(store.axis_mimic_preroll[2], segments(1, -1.0f, 1.0f).data(), 32, true), 0);
  ASSERT_EQ(extractcurve(store.cart_mimic_preroll[5], segments(1, -1.0f, 1.0f).data(), 32, true), 0);
  const auto later = segments(1, 0.5f, 0.1f);
  ASSERT_EQ(t.extractaxismimic(2, later.data(), later.size()), 0);  // a continuation keeps it
  EXPECT_FALSE(store.axis_mimic_preroll[2].empty());
  ASSERT_EQ(t.extractaxismimic(2, nullptr, 0), 0);
  EXPECT_TRUE(store.axis_mimic_preroll[2].empty());
  const auto first = segments(1, 0.0f, 0.1f);
  ASSERT_EQ(t.extractcartmimic(5, first.data(), first.size()), 0);
  EXPECT_TRUE(store.cart_mimic_preroll[5].empty());
  EXPECT_EQ(store.cart_mimic[5].size(), 1u);
}

TEST_F(CoreCurveTransfer, BezierRecordsAreRelinkedNeverFollowed) {
  // Records as the operator program sends them: its own pointers (here
  // garbage addresses) in the link words and its scratch word set.
  auto record = [](float mark, std::uint32_t prev, std::uint32_t next, std::uint8_t tag) {
    BezierRecord r{};
    r[0] = tag;
    store_u32le(r.data() + bezwire::kPathlen, std::bit_cast<std::uint32_t>(mark));
    store_u32le(r.data() + bezwire::kPrev, prev);
    store_u32le(r.data() + bezwire::kNext, next);
    store_u32le(r.data() + bezwire::kSpare, 0xDEADBEEF);
    return r;
  };
  std::vector<std::uint8_t> block;
  for (const auto& r : {record(0.0f, 0, 0xFFFF0010, 1), record(1.0f, 0x12345678, 0xFFFFFFF0, 2)}) {
    block.insert(block.end(), r.begin(), r.end());
  }
  block.push_back(0xAA);  // a part record is ignored
  ASSERT_EQ(t.setbezierpath(1, block.data(), block.size()), 0);
  const auto more_block = record(2.0f, 0xCAFEBABE, 0, 3);
  ASSERT_EQ(t.setbezierpath(1, more_block.data(), more_block.size()), 0);
  const auto& path = store.bezier[1];
  ASSERT_EQ(path.size(), 3u);
  for (std::size_t k = 0; k < path.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(path[k][0], k + 1);
    EXPECT_EQ(load_u32le(path[k].data() + bezwire::kPrev), k);  // record number, 0 none
    EXPECT_EQ(load_u32le(path[k].data() + bezwire::kNext), k + 1 < path.size() ? k + 2 : 0);
    EXPECT_EQ(load_u32le(path[k].data() + bezwire::kSpare), 0u);
  }
  // A block whose first point is a path's first starts the path again.
  const auto restart = record(0.0f, 0x1, 0x2, 9);
  ASSERT_EQ(t.setbezierpath(1, restart.data(), restart.size()), 0);
  ASSERT_EQ(store.bezier[1].size(), 1u);
  EXPECT_EQ(store.bezier[1][0][0], 9);
  EXPECT_EQ(t.setbezierpath(1, restart.data(), 119), 0);  // no whole record: nothing
  EXPECT_EQ(store.bezier[1].size(), 1u);
}

TEST_F(CoreCurveTransfer, BuildingPathCurvesFreesThemAndUsesTheBuilders) {
  for (auto& p : store.path) {
    ASSERT_EQ(extractcurve(p, segments(1, 0.0f, 1.0f).data(), 32, true), 0);
  }
  EXPECT_EQ(t.buildcurvebez(), 0);
  for (const auto& p : store.path) EXPECT_TRUE(p.empty());

  // Target tracking from the bezier paths, when the builder is there.
  s.rec.move.set_i32(248, 1);
  s.rec.move.set_i32(mvd::target_tracking, 1);
  EXPECT_EQ(t.buildcurvebez(), 7);
  builders.bez2cseg = [](std::span<BezierRecord> path, CsegChain&, std::vector<float>& distances) {
    distances.assign(path.size(), static_cast<float>(path.size()));
    return cseg_const(1.0f, 0.0f);
  };
  store.bezier[2].resize(4);
  EXPECT_EQ(t.buildcurvebez(), 0);
  EXPECT_EQ(store.path_distances[2], std::vector<float>(4, 4.0f));
  EXPECT_FALSE(store.path[2].empty());

  // Profile curves rebuild paths from Cartesian curves 0-2, 3-5 and 9-11.
  s.rec.move.set_i32(248, 0);
  s.rec.move.set_i32(204, 2);
  std::vector<const cseg*> firsts;
  builders.buildcurvecseg = [&](const cseg* x, const cseg*, const cseg*) {
    firsts.push_back(x);
    return cseg_const(1.0f, 0.0f);
  };
  for (int c : {0, 3, 9}) {
    ASSERT_EQ(extractcurve(s.eval.curves.cart[static_cast<std::size_t>(c)], segments(1, 0.0f, 1.0f, c).data(), 32, true), 0);
  }
  EXPECT_EQ(t.buildcurvebez(), 0);
  EXPECT_EQ(firsts, (std::vector<const cseg*>{s.eval.curves.cart[0].get(), s.eval.curves.cart[3].get(),
                                                s.eval.curves.cart[9].get()}));
}

// The core as the operator program's built-in road reaches it: a request in
// the host-link buffer, dispatched, its reply framed, in one process.
class CurvePagingInProcess : public testing::HostLinkFixture {
 protected:
  void SetUp() override {
    HostLinkFixture::SetUp();
    core_state().reset();
    curve_store().reset();
  }
  void TearDown() override {
    core_state().reset();
    curve_store().reset();
    HostLinkFixture::TearDown();
  }
  HostReply transact(std::uint8_t command, std::uint8_t param, const void* data, std::size_t n) {
    HostLinkState& st = host_link();
    clear_request_cells(st);
    EXPECT_GT(build_host_packet(HostPacket{command, param}, data, n, st.hostbuf.data(), st.hostbuf.size()), 0u);
    dispatch_request(st);
    const int bytes = build_reply(st, command);
    frame_.assign(st.hostbuf.begin(), st.hostbuf.begin() + bytes);
    const auto r = parse_host_reply(frame_.data(), frame_.size());
    EXPECT_TRUE(r);
    return r ? *r : HostReply{};
  }
};

TEST_F(CurvePagingInProcess, SixHundredSegmentsComeBackAs255_255_90WithKindsE1E1E0) {
  const std::int32_t axes = 4;
  ASSERT_EQ(transact(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes).status, 0);
  const float tick = 20.0f;
  ASSERT_EQ(transact(CMD_ENGAGE, 0x80, &tick, sizeof tick).status, 0);
  const auto all = segments(600, 0.0f, 0.001f);
  for (std::size_t first = 0; first < 600; first += 255) {
    const std::size_t n = std::min<std::size_t>(255, 600 - first);
    ASSERT_EQ(transact(CMD_SET_AXIS_MIMIC_CURVES, 0xE0 | 3, all.data() + first * 32, n * 32).status, 0);
  }
  std::vector<std::size_t> counts;
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint8_t> back;
  std::int16_t flag = 0;
  do {
    const HostReply r = transact(CMD_GET_AXIS_MIMIC_CURVES, 0x40 | 3, &flag, sizeof flag);
    ASSERT_EQ(r.status, 0);
    kinds.push_back(r.kind);
    counts.push_back(r.value_size / 32);
    back.insert(back.end(), r.value, r.value + r.value_size);
    flag = 1;
  } while ((kinds.back() & 1) && kinds.size() < 10);
  EXPECT_EQ(counts, (std::vector<std::size_t>{255, 255, 90}));
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0xE1, 0xE1, 0xE0}));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace tavix::root
