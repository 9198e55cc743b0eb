#include "root/core/tick/dummy_pipe.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavix::root {
namespace {

// A link that records what goes out and answers from a script.
struct ScriptLink : BoardLink {
  std::vector<BoardPacket> out;
  std::function<void(BoardPacket&)> answer;
  int link_type() const override { return 1; }
  void chan_out(const BoardPacket& p) override { out.push_back(p); }
  void chan_in(BoardPacket& p) override {
    if (answer) answer(p);
  }
};

CoreState system_of(int naxes, int nboards) {
  CoreState s;
  s.reset();
  s.start_system(naxes, nboards);
  return s;
}

TEST(DummyPipe, DummyAxesTakeTheirDemandAndNoLinkLeavesThePreset) {
  CoreState s = system_of(2, 1);
  s.axes.axis[0].pipe = kPipeDummy;
  s.axes.axis[1].board = 1;
  s.axes.axis[1].port = 2;
  s.axes.cmd(0) = 4321;
  s.axes.cmd(1) = 777;
  s.axes.act(1) = 55;
  NoBoardLink none(3);
  DummyPipe pipe(none);
  EXPECT_EQ(pipe.sendtick(s), 0);
  EXPECT_EQ(s.axes.act(0), 4321);
  EXPECT_EQ(s.axes.state_word[0], 15);
  EXPECT_EQ(s.axes.act(1), 0) << "zero data: nothing answered";
  EXPECT_EQ(s.axes.act(1, 1), 55);
  EXPECT_EQ(s.axes.state_word[1] & 1, 1) << "a zero channel state reads as enabled";
  EXPECT_EQ(s.link_state, 0);
  EXPECT_EQ(none.sent(), 1u) << "only the real board is sent a packet";
  EXPECT_EQ(pipe.readtickdue(s), 0) << "an unanswered probe is not a due tick";
}

TEST(DummyPipe, BoardsAreExchangedDownwardsAtMostFourAxesEach) {
  CoreState s = system_of(7, 3);
  for (int a = 0; a < 7; ++a) {
    auto& r = s.axes.axis[static_cast<std::size_t>(a)];
    r.board = a < 5 ? 2 : (a == 5 ? 1 : 3);
    r.port = a < 5 ? a % 4 : 0;
    s.axes.cmd(a) = 100 + a;
    s.axes.state_word[static_cast<std::size_t>(a)] = 1;
  }
  s.axes.state_word[1] = 0;  // disabled: holds where it was a tick ago
  s.axes.act(1) = 9;
  ScriptLink link;
  DummyPipe pipe(link);
  (void)pipe.sendtick(s);
  ASSERT_EQ(link.out.size(), 3u);
  EXPECT_EQ(link.out[0].address(), 3);
  EXPECT_EQ(link.out[1].address(), 2);
  EXPECT_EQ(link.out[2].address(), 1);
  const BoardPacket& b2 = link.out[1];
  EXPECT_EQ(b2.code(), BC_TICK);
  EXPECT_EQ(b2.data(1), 100);
  EXPECT_EQ(b2.data(2), 9);
  EXPECT_EQ(b2.data(3), 102);
  EXPECT_EQ(b2.data(4), 103);  // the fifth axis of board 2 is not sent
}

TEST(DummyPipe, RepliesFillPositionsStatesAndLogEachTripOnce) {
  CoreState s = system_of(1, 1);
  s.axes.axis[0].board = 1;
  s.axes.axis[0].port = 1;
  s.axes.axis[0].type = 1;
  ScriptLink link;
  std::vector<int> trips = {0, 4, 4, 0};
  std::size_t n = 0;
  link.answer = [&](BoardPacket& p) {
    p.set_code(0);
    p.set_data(2, 5000 + static_cast<int>(n));
    // Channel 1 disabled (bit 1) with trip code in bits 20-23.
    p.w[5] = (1u << 1) | (static_cast<std::uint32_t>(trips[n]) << 20);
    ++n;
  };
  DummyPipe pipe(link);
  std::vector<int> codes;
  for (std::size_t i = 0; i < trips.size(); ++i) {
    (void)pipe.sendtick(s);
    codes.push_back(s.axes.trip_code[0]);
  }
  EXPECT_EQ(codes, trips);
  EXPECT_EQ(s.axes.act(0), 5003);
  EXPECT_EQ(s.axes.state_word[0] & 1, 0);
  EXPECT_STREQ(trip_message(4), "Z: Axis %s switched off/tacho trip %d\n");
  EXPECT_EQ(trip_message(0), nullptr);
  EXPECT_EQ(trip_message(16), nullptr);
}

TEST(DummyPipe, TriggerPacketsCarryTheEstopLineWhileEngaged) {
  CoreState s = system_of(0, 0);
  ScriptLink link;
  DummyPipe pipe(link);
  s.timing.engaged = 1;
  (void)pipe.sendtrig(s);
  s.timing.estop_hold = 10;
  (void)pipe.sendtrig(s);
  ASSERT_EQ(link.out.size(), 4u);
  EXPECT_EQ(link.out[0].w[1] & kEstopEnableBit, kEstopEnableBit);
  EXPECT_EQ(link.out[1].upper(), 1);
  EXPECT_EQ(link.out[2].w[1] & kEstopEnableBit, 0u);
}

}  // namespace
}  // namespace tavix::root
