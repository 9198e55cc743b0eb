// Single board commands over the simulated PC/104 card, and the card's
// handshake and failure counting.

#include <limits>

#include "root/hardware/boards/hardware_test_support.h"

namespace tavix::hw::testing {
namespace {

// Two boards and three axes: axis 0 on board 1 port 0, axis 1 on board 2 port 1, and axis 2 on a
// pipe that main-pipe commands skip, for the tests where no packet may go out.
class BoardCommands : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    clock.use_virtual = true;  // the card's waits are kernel-tick sleeps
    s.start_system(3, 2);
    put_axis(s, 0, 1, 0);
    put_axis(s, 1, 2, 1);
    put_axis(s, 2, 1, 2, /*pipe=*/2);
  }
  // Needs at least one sent packet, since back() on an empty list is undefined.
  BoardPacket last() const { return card.sent().back(); }
};

TEST_F(BoardCommands, CoefficientsOfAnAxisWithoutSafetyGain) {
  Axisdata& a = s.axes.axis[0];
  a.coeffdata[0] = 2.9f;  // P, truncated
  a.coeffdata[1] = 3.0f;  // D
  a.coeffdata[2] = 5.0f;  // I
  s.rec.safety[8 + 3] = 0.0f;  // no safety slot names the axis: slot 3, gain 0
  EXPECT_EQ(boards.sendcoeffs_bd(s, 0), 1);
  const BoardPacket p = last();
  EXPECT_EQ(p.code(), BC_COEFFS);
  // With P 2, D 3 and I 5, 200 + 3000 + 5 / 2 in whole numbers is 3202. Without truncating P first
  // it would be 3292.
  EXPECT_EQ(p.data(1), 3202);
  EXPECT_EQ(p.data(2), -6200);
  EXPECT_EQ(p.data(3), 3000);
  // With gain 0 there is no quotient to form, so the fixed 65 is sent.
  EXPECT_EQ(p.data(4), 65);
  EXPECT_EQ(p.data(5), 0);
}

// A safety slot's axis is a real value: one that is no number or lies beyond
// any axis number names no axis, and the first slot that names the axis
// gives its gain and limit.
TEST_F(BoardCommands, SafetySlotsThatNameNoAxisAreSkipped) {
  // Beyond the 32-bit range, where a plain cast to int would be undefined.
  s.rec.safety[0] = 3.0e9f;
  s.rec.safety[1] = std::numeric_limits<float>::quiet_NaN();
  s.rec.safety[2] = 0.0f;   // axis 0
  s.rec.safety[8 + 2] = 1.0f;     // its gain
  s.rec.safety[16 + 2] = 100.0f;  // its limit
  EXPECT_EQ(boards.sendcoeffs_bd(s, 0), 1);
  EXPECT_EQ(last().data(4), 18);  // 100 × 64 / (1.714285 × 204.8), truncated
  EXPECT_EQ(safety_slot_axis(-1.0f), -1);
  EXPECT_EQ(safety_slot_axis(-3.0e9f), -1);
  EXPECT_EQ(safety_slot_axis(std::numeric_limits<float>::infinity()), -1);
  // The fraction is cut, so 5.7 names axis 5 and not 6.
  EXPECT_EQ(safety_slot_axis(5.7f), 5);
}

TEST_F(BoardCommands, OutputsSendTheirPortMaskAndRefuseBadBoardsOrPorts) {
  EXPECT_EQ(boards.outputset_bd(s, 2, 1), 1);
  // Set sends the inverted mask: all ones except bit 1.
  EXPECT_EQ(last().w[1], 0xFFFFFFFDu);
  EXPECT_EQ(last().port_or_link(), 1);
  EXPECT_EQ(boards.outputclear_bd(s, 2, 1), 1);
  EXPECT_EQ(last().w[1], 2u);
  const std::size_t before = card.sent().size();
  struct Bad { int board, port; };
  // Values just outside each bound: the fixture's boards are numbered 1 and 2, the ports 0 to 3.
  for (const Bad b : {Bad{0, 0}, Bad{3, 0}, Bad{1, 4}, Bad{1, -1}}) {
    EXPECT_EQ(boards.outputset_bd(s, b.board, b.port), 0);
    EXPECT_EQ(boards.outputclear_bd(s, b.board, b.port), 0);
  }
  // A refused call must not reach the link at all.
  EXPECT_EQ(card.sent().size(), before);
  EXPECT_NE(console.find("Z: Gp out set invalid board 3 on port 0 \n"), std::string::npos);
  EXPECT_NE(console.find("Z: Gp out clr invalid board 1 or port 4 \n"), std::string::npos);
}

TEST_F(BoardCommands, ADummyAxisIsMarkedEnabledWithoutAPacket) {
  // The 0 says that no board confirmed the enable, not that the axis stayed off.
  EXPECT_EQ(boards.enableaxis_bd(s, 2), 0);
  EXPECT_TRUE(card.sent().empty());
  EXPECT_EQ(s.axes.state_word[2] & 1, 1);
  EXPECT_EQ(boards.enable_countdown(2), kEnableHoldTicks);
  EXPECT_EQ(boards.sendcoeffs_bd(s, 2), 0) << "main-pipe commands skip other pipes";
  EXPECT_TRUE(card.sent().empty());
}

TEST_F(BoardCommands, LinkStatisticsVisitEveryBoardInTurn) {
  std::vector<int> polled;
  for (int i = 0; i < 6; ++i) {
    boards.linkstats_bd(s);
    polled.push_back(last().address());
  }
  EXPECT_EQ(polled, (std::vector<int>{1, 2, 1, 2, 1, 2}));
  std::array<std::int16_t, 144> block{};
  boards.linkstats_block(block.data());
  EXPECT_EQ(block[0], 325);
  EXPECT_EQ(block[1], 325);
  // The third column belongs to a board the turn never reaches, so it stays 0.
  EXPECT_EQ(block[2], 0);
}

TEST_F(BoardCommands, AnAxisMadeInactiveGetsOne) {
  EXPECT_EQ(boards.setaxisactive_bd(s, 1, 1), 1);
  EXPECT_EQ(last().code(), BC_AXIS_ACTIVE);
  // Axis 1 sits on board 2, port 1, so the header shows that the address comes from the axis
  // record and not from the axis number.
  EXPECT_EQ(last().address(), 2);
  EXPECT_EQ(last().port_or_link(), 1);
  EXPECT_EQ(last().data(1), 1);
}

TEST_F(BoardCommands, SettingAPositionFillsTheHistory) {
  EXPECT_EQ(boards.axisposat(s, 0, 1234, 1), 1);
  EXPECT_EQ(last().code(), BC_SET_POSITION);
  EXPECT_EQ(last().data(1), 1234);
  for (int age = 0; age < root::kDemandHistory; ++age) EXPECT_EQ(s.axes.cmd(0, age), 1234);
  // Age 2 is the oldest measured position that axisposat overwrites.
  EXPECT_EQ(s.axes.act(0, 2), 1234);
}

// The card's handshake: the status reads a step takes before it fails.
TEST_F(BoardCommands, ACardThatNeverGoesBusyFailsAtTheFiftySecondReadBeforeEngageAndTheFifteenthAfter) {
  card.set_never_busy(true);
  link.set_rtc_booted(false);
  BoardPacket p;
  p.set_header(BC_ENABLE, 1);
  // The counter runs on across calls, so each step is measured as a difference.
  std::uint64_t before = card.status_reads();
  EXPECT_NE(link.ChanOut(kTopipe, p), 0);
  EXPECT_EQ(card.status_reads() - before, 52u);
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0], "I: RTC Comms have failed while booting RTC - Fatal\n");
  s.timing.engaged = 1;
  before = card.status_reads();
  EXPECT_NE(link.ChanOut(kTopipe, p), 0);
  EXPECT_EQ(card.status_reads() - before, 15u);
}

TEST_F(BoardCommands, AReplyThatNeverComesIsReadAnywayBeforeEngageAndFailsAfter) {
  card.set_no_reply(true);
  BoardPacket p;
  p.set_header(BC_ENABLE, 1);
  ASSERT_EQ(link.ChanOut(kTopipe, p), 0);
  BoardPacket r;
  // Before engage a missing reply is no failure: the receive reports success and nothing is
  // counted. Once engaged, the same silence fails and is counted.
  EXPECT_TRUE(link.ChanIn(kFrompipe, r));
  EXPECT_EQ(link.card().receive_failures, 0u);
  s.timing.engaged = 1;
  ASSERT_EQ(link.ChanOut(kTopipe, p), 0);
  EXPECT_FALSE(link.ChanIn(kFrompipe, r));
  EXPECT_EQ(r.code(), 1) << "a failed receive is \"not done\"";
  EXPECT_EQ(link.card().receive_failures, 1u);
}

TEST_F(BoardCommands, ACardThatNeverStartsItsReceiveCycleFailsInsteadOfHanging) {
  card.set_rx_never_busy(true);
  s.timing.engaged = 1;
  // The failed receive leaves a reply code other than 0, which command turns into the result 0.
  EXPECT_EQ(boards.limitsoverride_bd(s, 0), 0);
  EXPECT_EQ(link.card().receive_failures, 1u);
}

TEST_F(BoardCommands, ThirtyTwoReceiveFailuresBeforeEngageAreFatalAndNoneReadsAsDone) {
  card.set_never_busy(true);
  BoardPacket p;
  p.set_header(BC_TICK, 1);
  (void)link.ChanOut(kTopipe, p);  // fails: no receive is tried after it
  for (int i = 1; i <= 32; ++i) {
    BoardPacket r;
    // Code 0 would read as done, so starting from it proves that the failed receive itself writes
    // the 1.
    r.set_header(0, 0);
    EXPECT_FALSE(link.ChanIn(kFrompipe, r));
    EXPECT_EQ(r.code(), 1) << "failure " << i;
    // The 31st failure raises nothing yet; the 32nd raises a single fatal.
    EXPECT_EQ(fatals.size(), i < 32 ? 0u : 1u) << "failure " << i;
  }
  EXPECT_EQ(fatals.back(), "I: RTC Comms have failed while booting Axis Boards - Fatal\n");
  EXPECT_EQ(s.timing.tick_due, 1);
}

TEST_F(BoardCommands, AfterEngageEvery800thFailureCountsARigBoardDeathAndTheTenthIsFatal) {
  card.set_never_busy(true);
  s.timing.engaged = 1;
  BoardPacket p;
  p.set_header(BC_TICK, 1);
  (void)link.ChanOut(kTopipe, p);
  // Drops whatever the failed send may have reported, so that only the receive failures are
  // judged.
  fatals.clear();
  for (int i = 1; i <= 8000; ++i) {
    BoardPacket r;
    (void)link.ChanIn(kFrompipe, r);
    if (i == 800) {
      EXPECT_NE(console.find("I: VYQ Has failed 800\n"), std::string::npos);
    }
    // 7999 failures make nine full groups of 800; the next one completes the tenth, as 10 × 800 =
    // 8000.
    if (i == 7999) {
      EXPECT_TRUE(fatals.empty());
    }
  }
  ASSERT_EQ(fatals.size(), 1u);
  EXPECT_EQ(fatals[0], "I: RTC Has died and not recovered - Please reboot\n");
}

}  // namespace
}  // namespace tavix::hw::testing
