// Curve lists and the whole-move download as a controller on TCP sees them:
// block sizes, parameter bytes, the fixed order, and where a failure stops.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

#include "common/host_packet.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/link_test_support.h"
#include "operator/link/move_download.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/storage/config_keys.h"
#include "root/curves/curve_blocks.h"

namespace tavix::link {
namespace {

using testing::TcpPeer;

// A chain of n segments, segment i over [i, i+1] thousandths with
// coefficients that name it.
root::CsegChain make_chain(int n) {
  root::CsegChain head;
  root::cseg* prev = nullptr;
  for (int i = 0; i < n; ++i) {
    root::CsegChain one = root::cseg_alloc();
    root::cseg* s = one.get();
    s->start = static_cast<float>(i) / 1000.0f;
    s->end = static_cast<float>(i + 1) / 1000.0f;
    for (int c = 0; c < 6; ++c) s->coef[c] = static_cast<float>(i * 10 + c);
    if (prev) {
      prev->next = one.release();
      s->prev = prev;
    } else {
      head = std::move(one);
    }
    prev = s;
  }
  return head;
}

struct Request {
  int command;
  int param;
  std::vector<std::uint8_t> data;
};

// Answers every request with status 0 (or the status the test sets for the
// nth request of a command) and, for fetches, the pages the test queues.
class Controller {
 public:
  std::map<std::pair<int, int>, std::uint8_t> fail;  // (command, nth request from 0) -> status
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> pages;  // (kind, block) per fetch

  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int cmd = req[2];
    const int nth = count_[cmd]++;
    seen_.push_back({cmd, req[3], std::vector<std::uint8_t>(req.begin() + kHostOffData, req.end())});
    const auto f = fail.find({cmd, nth});
    const std::uint8_t status = f == fail.end() ? 0 : f->second;
    std::vector<std::uint8_t> r;
    if (status == 0 && curve_is_fetch(cmd) && !pages.empty()) {
      r = TcpPeer::reply(static_cast<std::uint8_t>(cmd), status, pages.front().first, pages.front().second);
      pages.erase(pages.begin());
    } else {
      r = TcpPeer::reply(static_cast<std::uint8_t>(cmd), status, 0);
    }
    c.send_all(r.data(), r.size(), 1000);
  }
  std::vector<Request> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static bool curve_is_fetch(int cmd) {
    return cmd == CMD_GET_PREROLL_CURVES || cmd == CMD_GET_POSTROLL_CURVES || cmd == CMD_GET_AXIS_MIMIC_CURVES;
  }
  std::mutex mutex_;
  std::map<int, int> count_;
  std::vector<Request> seen_;
};

class CurveTransferTest : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_curve_lists();
    reset_download_options();
    storage::main_settings() = storage::MainSettings{};
  }
  void TearDown() override {
    reset_curve_lists();
    LinkTest::TearDown();
  }
};

TEST_F(CurveTransferTest, LongListsGoInBlocksOf255SegmentsAndAnEmptyListAsOneEmptyBlock) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  struct Case {
    int segments;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {{0, {0}}, {1, {32}}, {255, {8160}}, {256, {8160, 32}}, {510, {8160, 8160}}, {511, {8160, 8160, 32}}};
  std::size_t from = 0;
  for (const Case& c : cases) {
    const root::CsegChain chain = make_chain(c.segments);
    ASSERT_EQ(ctl_send_curve_segments(LIST_AXIS_MOVE, 3, chain.get()), 0) << c.segments;
    const auto seen = ctl.seen();
    ASSERT_EQ(seen.size() - from, c.blocks.size()) << c.segments;
    std::vector<std::uint8_t> joined;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      const Request& r = seen[from + b];
      EXPECT_EQ(r.command, CMD_SET_AXIS_CURVES);
      EXPECT_EQ(r.param, 0xE0 + 3);
      EXPECT_EQ(r.data.size(), c.blocks[b]) << c.segments << " block " << b;
      joined.insert(joined.end(), r.data.begin(), r.data.end());
    }
    // The blocks joined are the chain, segment for segment.
    EXPECT_EQ(joined, root::encode_curve(chain.get())) << c.segments;
    from = seen.size();
  }
}

TEST_F(CurveTransferTest, ListTypesTakeTheirCommandsAndFetchOnlyTypesSendNothing) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  const root::CsegChain chain = make_chain(2);
  for (const int type : {1, 2, 12, 13, 16, 10, 11, 14, 15}) EXPECT_EQ(ctl_send_curve_segments(type, 1, chain.get()), 0);
  std::vector<int> commands;
  for (const Request& r : ctl.seen()) commands.push_back(r.command);
  EXPECT_EQ(commands, (std::vector<int>{CMD_SET_CART_CURVES, CMD_SET_NOTIONAL_CURVES, CMD_SET_AXIS_MIMIC_CURVES,
                                         CMD_SET_CART_MIMIC_CURVES, CMD_SET_SPARE_CURVES}));
}

TEST_F(CurveTransferTest, AFailingBlockEndsTheListWithItsStatus) {
  Controller ctl;
  ctl.fail[{CMD_SET_AXIS_CURVES, 1}] = 14;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  const root::CsegChain chain = make_chain(600);
  EXPECT_EQ(ctl_send_curve_segments(LIST_AXIS_MOVE, 0, chain.get()), 14);
  EXPECT_EQ(ctl.seen().size(), 2u);  // the third block never went
}

TEST_F(CurveTransferTest, ATableSegmentIsSentAsTheStraightPiecesItPlays) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  root::CsegChain table = root::cseg_from4(1.0f, 4.0f, 2.0f, 8.0f, 0.5f, 1.5f);
  table->table = 1;
  table->coef[0] = 1.0f, table->coef[1] = 4.0f, table->coef[2] = 2.0f, table->coef[3] = 8.0f;
  table->coef[4] = table->coef[5] = 0.0f;
  ASSERT_EQ(ctl_send_curve_segments(LIST_NOTIONAL, 0, table.get()), 0);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0], "error:Illegal type of curve segment being downloaded - contact Zolt serious error\n");

  const auto seen = ctl.seen();
  ASSERT_EQ(seen.size(), 1u);
  root::CsegChain got;
  ASSERT_EQ(root::extractcurve(got, seen[0].data.data(), seen[0].data.size(), true), 0);
  ASSERT_EQ(got.size(), 3u);
  // What the controller plays (coefficient segments) is what the table plays.
  for (float t = 0.5f; t <= 2.0f; t += 0.0625f) {
    const root::cseg* s = root::cseg_find(got.get(), nullptr, t);
    ASSERT_NE(s, nullptr) << t;
    EXPECT_NEAR(root::cseg_eval(s, t), root::cseg_eval(table.get(), t), 1e-5) << t;
  }
}

std::vector<std::uint8_t> page(int first, int n) {
  const root::CsegChain c = make_chain(first + n);
  std::vector<std::uint8_t> all = root::encode_curve(c.get());
  return std::vector<std::uint8_t>(all.begin() + first * 32, all.end());
}

TEST_F(CurveTransferTest, AFetchJoinsItsPagesInOrderAndAnEmptyFirstPageEmptiesTheList) {
  Controller ctl;
  ctl.pages = {{0xE1, page(0, 255)}, {0xE0, page(255, 3)}, {0xE0, {}}};
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  root::CsegChain list = make_chain(7);  // replaced, not appended to
  ASSERT_EQ(ctl_get_curve_segments(LIST_PREROLL, 2, list), 0);
  EXPECT_EQ(root::encode_curve(list.get()), page(0, 258));
  auto seen = ctl.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    EXPECT_EQ(seen[b].command, CMD_GET_PREROLL_CURVES);
    EXPECT_EQ(seen[b].param, 0x40 + 2);
    ASSERT_EQ(seen[b].data.size(), 2u);
    EXPECT_EQ(seen[b].data[0], b);  // the page number
  }
  ASSERT_EQ(ctl_get_curve_segments(LIST_POSTROLL, 0, list), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(CurveTransferTest, AFailedFetchIsLoggedAndKeepsWhatEarlierPagesBuilt) {
  Controller ctl;
  ctl.pages = {{0xE1, page(0, 4)}};
  ctl.fail[{CMD_GET_PREROLL_CURVES, 1}] = 13;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  root::CsegChain list;
  EXPECT_EQ(ctl_get_curve_segments(LIST_PREROLL, 0, list), 13);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_TRUE(log.contains("Getting pre/postroll segments type 10 loop 1 failed code 13"));
  root::CsegChain none;
  EXPECT_EQ(ctl_get_curve_segments(LIST_AXIS_MOVE, 0, none), 0);
  EXPECT_TRUE(log.contains("Illegal get curve segs on type 0"));
}

TEST_F(CurveTransferTest, AListThatChangedBetweenPagesIsFetchedAgainWhole) {
  Controller ctl;
  ctl.pages = {{0xE1, page(0, 255)}, {0xE1, page(0, 255)}, {0xE0, page(255, 2)}};
  ctl.fail[{CMD_GET_POSTROLL_CURVES, 1}] = 2;  // the controller planned new post-rolls
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  root::CsegChain list;
  ASSERT_EQ(ctl_get_curve_segments(LIST_POSTROLL, 1, list), 0);
  EXPECT_EQ(root::encode_curve(list.get()), page(0, 257));
  std::vector<int> pages;
  for (const Request& r : ctl.seen()) pages.push_back(r.data[0]);
  EXPECT_EQ(pages, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(CurveTransferTest, RecordedMovesComeBackForTheAxesThatRecordedAndTheirPrerollsInMimicMode2) {
  Controller ctl;
  ctl.pages = {{0xE0, page(0, 3)}, {0xE0, page(0, 2)}};
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  engine::reset_move_state(4);
  link_state().axis_mimic = {};
  link_state().axis_mimic[1] = 1;  // learning
  link_state().axis_mimic[2] = 3;  // playing: nothing to fetch
  host_curve_lists().mimic_mode = 2;
  EXPECT_EQ(ctl_get_mimic_curves(), 0);
  const auto seen = ctl.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].command, CMD_GET_AXIS_MIMIC_CURVES);
  EXPECT_EQ(seen[0].param, 0x40 + 1);
  EXPECT_EQ(seen[1].command, CMD_GET_AXIS_PREROLL_CURVES);
  EXPECT_EQ(engine::move_state().curves.mimic[1].size(), 3u);
  EXPECT_EQ(engine::move_state().curves.mimic_preroll[1].size(), 0u);  // the peer's pages ran out: an empty page
}

// ---- The whole-move download ----

class MoveDownloadTest : public CurveTransferTest {
 protected:
  void SetUp() override {
    CurveTransferTest::SetUp();
    engine::reset_move_state(3);
    for (int a = 0; a < 3; ++a) engine::move_state().curves.fitted[static_cast<std::size_t>(a)] = make_chain(2 + a);
  }
  // Command numbers as text, so a difference shows where it is.
  static std::string commands(const std::vector<Request>& seen) {
    std::vector<int> c;
    for (const Request& r : seen) c.push_back(r.command);
    return text(c);
  }
  static std::string text(const std::vector<int>& c) {
    std::string s;
    for (const int x : c) s += std::to_string(x) + " ";
    return s;
  }
  // What every download starts with: rig record, 11 triggers, the emptied
  // mimic lists of 3 axes and 24 carts, the move record.
  static std::vector<int> head() {
    std::vector<int> c{CMD_SET_RIG_DATA};
    c.insert(c.end(), 11, CMD_SET_TRIGGERS);
    c.insert(c.end(), 3, CMD_SET_AXIS_MIMIC_CURVES);
    c.insert(c.end(), 24, CMD_SET_CART_MIMIC_CURVES);
    c.push_back(CMD_SET_MOVE_DATA);
    return c;
  }
};

TEST_F(MoveDownloadTest, AWholeMoveGoesInItsFixedOrderAndASecondDownloadSendsOnlyTheRecords) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  engine::job_state().record.set_f32(20, 0.75f);
  ASSERT_EQ(ctl_download_move(0), 0);
  std::vector<int> want = head();
  want.insert(want.end(), 3, CMD_SET_AXIS_CURVES);
  want.insert(want.end(), 24, CMD_SET_CART_CURVES);
  want.insert(want.end(), 32, CMD_SET_NOTIONAL_CURVES);
  want.push_back(CMD_BUILD_CURVES);
  want.push_back(CMD_COMMAND_ROOT);  // the build's log lines collected
  want.push_back(CMD_SET_RIG_DATA);
  want.push_back(CMD_SET_MOVE_DATA);
  auto seen = ctl.seen();
  EXPECT_EQ(commands(seen), text(want));
  EXPECT_EQ(engine::job_state().move_downloaded, 1);
  // The first move record goes with the float at 20 cleared, the last with it.
  const auto f20 = [](const Request& r) {
    float v = 0;
    std::memcpy(&v, r.data.data() + 20, 4);
    return v;
  };
  EXPECT_EQ(f20(seen[head().size() - 1]), 0.0f);
  EXPECT_EQ(f20(seen.back()), 0.75f);

  ASSERT_EQ(ctl_download_move(0), 0);
  want = head();
  want.push_back(CMD_SET_MOVE_DATA);
  const std::size_t before = seen.size();
  seen = ctl.seen();
  EXPECT_EQ(commands(std::vector<Request>(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end())), text(want));
}

// A failed step is shown with its code and leaves the move undownloaded; the
// answer is the status of the last send, the move record going back.
TEST_F(MoveDownloadTest, AFailedStepIsShownAndTheLastSendIsTheStatusReported) {
  struct Case {
    const char* what;
    std::map<std::pair<int, int>, std::uint8_t> fail;
    int shown_code;
    std::uint16_t status;
    int axis_curves;  // curve sends before the download gave up on the curves
  };
  const Case cases[] = {
      {"axis 2 of 3", {{{CMD_SET_AXIS_CURVES, 1}, 12}}, 12, 0, 2},
      {"axis 2 of 3, record refused", {{{CMD_SET_AXIS_CURVES, 1}, 12}, {{CMD_SET_MOVE_DATA, 1}, 14}}, 12, 14, 2},
      {"trigger table", {{{CMD_SET_TRIGGERS, 4}, 7}}, 7, 0, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    engine::job_state().move_downloaded = 0;
    host.events.clear();
    Controller ctl;
    ctl.fail = k.fail;
    TcpPeer peer(std::ref(ctl));
    connect(peer);
    EXPECT_EQ(ctl_download_move(0), k.status);
    int curves = 0;
    for (const Request& r : ctl.seen()) curves += r.command == CMD_SET_AXIS_CURVES;
    EXPECT_EQ(curves, k.axis_curves);
    EXPECT_EQ(ctl.seen().back().command, CMD_SET_MOVE_DATA);  // the record still goes back with its real value
    EXPECT_EQ(host.events, (std::vector<std::string>{"error:Move failed to download code " + std::to_string(k.shown_code) +
                                                     ".\n Check output file for details \n"}));
    EXPECT_EQ(engine::job_state().move_downloaded, 0);
  }
}

TEST_F(MoveDownloadTest, SoftAxesMimicCurvesBezierPathsAndMapTablesJoinWhenAskedFor) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  storage::main_settings().SoftAxes = 3;
  link_state().axis_mimic[1] = 3;  // played from its recorded move
  engine::move_state().curves.mimic[1] = make_chain(4);
  download_options().bezier_paths = 1;
  download_options().map_tables = true;
  ASSERT_EQ(ctl_download_move(0), 0);
  std::vector<int> want{CMD_SET_RIG_DATA};
  want.insert(want.end(), 11, CMD_SET_TRIGGERS);
  want.insert(want.end(), 2, CMD_SET_AXIS_MIMIC_CURVES);  // axis 1 keeps its recorded move
  want.insert(want.end(), 24, CMD_SET_CART_MIMIC_CURVES);
  want.push_back(CMD_SET_MOVE_DATA);
  want.push_back(CMD_SET_ACTIVE_AXES);
  want.insert(want.end(), 3, CMD_SET_AXIS_CURVES);
  want.push_back(CMD_SET_AXIS_MIMIC_CURVES);
  want.insert(want.end(), 24, CMD_SET_CART_CURVES);
  want.insert(want.end(), 32, CMD_SET_NOTIONAL_CURVES);
  want.insert(want.end(), 6, CMD_SET_BEZIER_PATH);
  want.push_back(CMD_BUILD_CURVES);
  want.push_back(CMD_COMMAND_ROOT);
  want.push_back(CMD_SET_RIG_DATA);
  want.push_back(CMD_SET_MAP_TABLES);
  want.push_back(CMD_SET_MOVE_DATA);
  const auto seen = ctl.seen();
  EXPECT_EQ(commands(seen), text(want));
  for (const Request& r : seen) {
    if (r.command == CMD_SET_AXIS_MIMIC_CURVES && !r.data.empty()) {
      EXPECT_EQ(r.param, 0xE0 + 1);
      EXPECT_EQ(r.data.size(), 4u * 32u);
    }
  }
}

// A tracking move fitted with splines (not faired) has no 3D paths to send,
// but it runs at the pace of its speed profiles: those go, before the
// controller builds its path curves; a move that does not track sends none.
TEST_F(MoveDownloadTest, ATrackingMoveTakesItsSpeedProfilesWithoutFairedPaths) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  engine::MoveState& m = engine::move_state();
  ASSERT_NE(engine::velinit(&m.camvelpath), nullptr);
  m.trgvelpath = m.camvelpath;
  const auto paths_sent = [&] {
    std::vector<int> params;
    bool built_after = false;
    for (const Request& r : ctl.seen()) {
      if (r.command == CMD_SET_BEZIER_PATH) {
        params.push_back(r.param);
        if (r.param == 0xE3) {
          EXPECT_EQ(r.data.size(), 2u * 120u) << "the camera profile's two points";
        }
      }
      built_after = built_after || (!params.empty() && r.command == CMD_BUILD_CURVES);
    }
    if (!params.empty()) {
      EXPECT_TRUE(built_after) << "the profiles go before the curve build";
    }
    return params;
  };
  ASSERT_EQ(ctl_download_move(0), 0);
  EXPECT_EQ(paths_sent(), (std::vector<int>{}));

  engine::job_state().record.set_i32(engine::mrec::kTargetTracking, 1);
  engine::job_state().move_downloaded = 0;
  ASSERT_EQ(ctl_download_move(0), 0);
  EXPECT_EQ(paths_sent(), (std::vector<int>{0xE3, 0xE4, 0xE5}));
}

TEST_F(MoveDownloadTest, AMultiHeadRigGivesItsHeadTablesBackToTheSettings) {
  Controller ctl;
  TcpPeer peer(std::ref(ctl));
  connect(peer);
  Rigdata settings;
  settings.set_i32(190, 11);
  settings.set_i32(197, 12);
  settings.set_i32(205, 13);
  download_options().settings_rig = [&settings] { return &settings; };
  Rigdata run;
  run.set_i32(0, 9);
  for (std::size_t i = 190; i < 206; ++i) run.set_i32(i, -1);
  run.set_i32(197, 4);
  run.set_i32(198, 5);
  ASSERT_EQ(ctl_send_rig_record(run), 0);
  EXPECT_EQ(settings.i32(190), 11);  // -1 leaves the entry
  EXPECT_EQ(settings.i32(197), 4);
  EXPECT_EQ(settings.i32(198), 5);
  EXPECT_EQ(settings.i32(205), 13);
  run.set_i32(0, 3);
  run.set_i32(190, 7);
  ASSERT_EQ(ctl_send_rig_record(run), 0);
  EXPECT_EQ(settings.i32(190), 11);  // only a multi-head rig
}

}  // namespace
}  // namespace tavix::link
