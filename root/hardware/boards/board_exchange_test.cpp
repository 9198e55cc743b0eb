// The per-tick exchange against a test board peer over UDP on the loopback
// network, and the link's failure counting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/udp.h"
#include "root/core/handoff/tick_messages.h"
#include "root/hardware/boards/hardware_test_support.h"

namespace tavix::hw::testing {
namespace {

// The exchanges run on real time against the peer's thread: a long tick
// period gives a loaded host time to read each reply before the tick gives up
// on it (a test of the silent board's waits passes on virtual time, where the
// period costs nothing).
class TickExchange : public UdpBoardFixture {
 protected:
  void SetUp() override {
    UdpBoardFixture::SetUp();
    s.timing.tick_ms = 1000.0f;
  }
};

TEST_F(TickExchange, BoardsGoInDescendingOrderAndABoardTakesItsFirstFourAxes) {
  s.start_system(7, 3);
  for (int a = 0; a < 4; ++a) put_axis(s, a, 1, a);
  put_axis(s, 4, 1, 0);  // a fifth axis on board 1
  put_axis(s, 5, 2, 0);
  put_axis(s, 6, 3, 1);
  for (int a = 0; a < 7; ++a) s.axes.cmd(a) = 1000 * (a + 1);
  boards.sendtick(s);
  const auto sent = peer.packets();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].address(), 3);
  EXPECT_EQ(sent[1].address(), 2);
  EXPECT_EQ(sent[2].address(), 1);
  // Board 1 carries the first four axes' demands; the fifth is not sent.
  EXPECT_EQ(sent[2].data(1), 1000);
  EXPECT_EQ(sent[2].data(4), 4000);
  EXPECT_EQ(sent[1].data(1), 6000);
  EXPECT_EQ(sent[0].data(2), 7000);
  // The boards answered with where they now are.
  EXPECT_EQ(s.axes.act(0), 1000);
  EXPECT_EQ(s.axes.act(6), 7000);
  EXPECT_EQ(s.axes.act(4), 1000);  // it reads its channel, which axis 0 drives
  EXPECT_EQ(s.link_state, 0);
}

TEST_F(TickExchange, DisabledAxesHoldDummyAxesFollowAndTripsAreLoggedOncePerChange) {
  s.start_system(3, 1);
  put_axis(s, 0, 1, 0);
  put_axis(s, 1, 1, 1);
  put_axis(s, 2, 1, 2, /*pipe=*/2);  // dummy
  s.axes.state_word[1] = 0;          // not enabled
  s.axes.act(1) = 55;
  s.axes.cmd(1) = 900;
  s.axes.cmd(2) = 321;
  peer.set_position(1, 1, 55);
  boards.sendtick(s);
  ASSERT_EQ(peer.packets().size(), 1u);
  EXPECT_EQ(peer.packets()[0].data(2), 55) << "a disabled axis is sent where it was a tick ago";
  EXPECT_EQ(s.axes.act(2), 321);
  EXPECT_EQ(s.axes.state_word[2], 15);

  for (int trip : {4, 4, 0}) {
    peer.set_trip(1, 0, trip);
    boards.sendtick(s);
  }
  std::size_t n = 0;
  for (std::size_t at = 0; (at = console.find("switched off/tacho trip", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 1u);
}

TEST_F(TickExchange, AnEnabledAxisStaysEnabledForFiveTicksWhatTheBoardSays) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  s.axes.state_word[0] = 0;
  peer.set_disabled(1, 0, true);
  EXPECT_EQ(boards.enableaxis_bd(s, 0), 1);
  for (int tick = 0; tick < 5; ++tick) {
    boards.sendtick(s);
    EXPECT_EQ(s.axes.state_word[0] & 1, 1) << "tick " << tick;
  }
  boards.sendtick(s);
  EXPECT_EQ(s.axes.state_word[0] & 1, 0);
}

TEST_F(TickExchange, AStrayTickReplyIsLoggedAndItsPositionsUsed) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  s.axes.cmd(0) = 4321;
  peer.stray_next(1);
  boards.sendtick(s);
  EXPECT_NE(console.find("Z: Got a gottick in send tick board 1 ?? "), std::string::npos);
  EXPECT_EQ(s.axes.act(0), 4321);
}

TEST_F(TickExchange, APacketFromAnotherAddressIsDroppedAndTheBoardsReplyTaken) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  s.axes.cmd(0) = 77;
  // A stranger on 127.0.0.2 sends a good-looking reply first.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(0x7F000002u);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(0x7F000001u);
  to.sin_port = htons(link.receive_port());
  BoardPacket fake;
  fake.set_header(BC_TICK, 1);
  fake.set_data(1, -999999);
  const auto bytes = fake.to_bytes();
  ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 24);
  ::close(fd);
  boards.sendtick(s);
  EXPECT_EQ(link.counters().dropped_foreign, 1u);
  EXPECT_EQ(s.axes.act(0), 77);
}

TEST_F(BoardFixture, TheReceiveSocketIsOnTheAdapterThatFacesTheBoardOnly) {
  BoardNetConfig c;
  c.board_addr = 0x7F000001u;  // no local address given: the loopback adapter
  c.recv_port = 0;
  std::string error;
  ASSERT_TRUE(link.open_udp(c, error)) << error;
  EXPECT_EQ(link.receive_address(), 0x7F000001u);
  c.board_addr = 0x00000001u;  // no adapter on the board's subnet: nothing is opened
  EXPECT_FALSE(link.open_udp(c, error));
  EXPECT_NE(error.find("no network adapter"), std::string::npos) << error;
  EXPECT_EQ(link.receive_port(), 0);
}

// A port some other program holds (one that would share it) is refused with
// the reason, and a port the link holds is let to no one else: the boards'
// replies always reach this link.
TEST_F(BoardFixture, TheReceivePortIsTheLinksAlone) {
  std::string error;
  net::UdpSocket squatter;
  ASSERT_TRUE(squatter.open_bound(0x7F000001u, 0, error)) << error;
  BoardNetConfig c;
  c.board_addr = c.local_addr = 0x7F000001u;
  c.recv_port = squatter.local_port();
  EXPECT_FALSE(link.open_udp(c, error));
  EXPECT_NE(error.find("bind"), std::string::npos) << error;
  squatter.close();
  ASSERT_TRUE(link.open_udp(c, error)) << error;
  net::UdpSocket late;
  EXPECT_FALSE(late.open_bound(0x7F000001u, c.recv_port, error));
}

// A tick-due poll goes to address 0 as the trigger packet does: its late
// answer (code 0, no data) must not be read as the box's keys and sticks,
// where its empty bytes would be every key pressed and every stick at full.
TEST_F(TickExchange, ALateTickDueAnswerIsNeverReadAsTheBoxsKeysAndSticks) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  peer.set_stick(2, 165);
  peer.late_poll_answer_before_triggers(2);
  ++s.timing.total_ticks;
  (void)boards.sendtrig(s);
  EXPECT_NE(console.find("Z: Got a gottick in send trig ?? "), std::string::npos);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(boards.hhb_keys[i], 0xFF) << "key bank " << i;
  EXPECT_EQ(boards.hhb_analog[2], 165) << "the trigger's own reply is read";
  EXPECT_EQ(boards.hhb_analog[0], 125);
}

// A silent board costs a tick at most its period: all the replies one tick
// misses count as one miss, and the third silent tick trips the link.
TEST_F(TickExchange, ALostReplyKeepsTheLastPositionsAndTheThirdSilentTickTrips) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  s.axes.cmd(0) = 500;
  boards.sendtick(s);
  ASSERT_EQ(s.axes.act(0), 500);
  clock.use_virtual = true;  // the tick's waits pass on virtual time
  peer.set_silent(true);
  s.axes.cmd(0) = 600;
  for (int tick = 0; tick < 2; ++tick) {
    ++s.timing.total_ticks;
    (void)boards.sendtrig(s);
    (void)boards.sendtick(s);
  }
  EXPECT_EQ(s.axes.act(0), 500) << "a lost reply is never position 0";
  EXPECT_EQ(s.link_fault, 0) << "two silent ticks leave the fault code";
  EXPECT_EQ(link.counters().receive_failures, 2u) << "one miss a tick";
  EXPECT_TRUE(fatals.empty());
  ++s.timing.total_ticks;
  (void)boards.sendtick(s);
  EXPECT_EQ(s.link_fault, 73);
  ASSERT_EQ(fatals.size(), 1u) << "fatal before engage";
  EXPECT_EQ(fatals[0], "I: Network comms have failed while booting - Fatal\n");
  EXPECT_EQ(boards.lost_tick_replies, 3u);
  EXPECT_NE(console.find("Error receiving packet: "), std::string::npos);
  // Every packet of the silent ticks reached the peer while it was silent.
  ASSERT_TRUE(peer.wait_for(link.counters().packets_sent, 5000));
  peer.set_silent(false);

  // Engaged: a fourth failure only keeps the fault; a good send does not
  // clear it, a good receive does.
  s.timing.engaged = 1;
  const std::size_t sent = peer.received().size();
  peer.drop_next(1);
  EXPECT_EQ(boards.limitsnormal_bd(s, 0), 0);
  ASSERT_TRUE(peer.wait_for(sent + 1, 5000));
  EXPECT_EQ(fatals.size(), 1u);
  EXPECT_EQ(s.link_fault, 73);
  clock.use_virtual = false;
  EXPECT_EQ(boards.limitsnormal_bd(s, 0), 1) << console;
  EXPECT_EQ(s.link_fault, 0);
}

// A single command to a board that does not answer waits the link's own
// time-out (a loaded host may read a live board's reply late). Engaged, once
// a command has gone unanswered for that wait, the board is taken for silent:
// the next commands hold the tick one period at most, until it answers again.
TEST_F(TickExchange, AnEngagedSilentBoardHoldsTheTickOnePeriodAfterItsFirstMissedCommand) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  clock.use_virtual = true;  // the waits pass on virtual time
  const rtk::KernelTime full = rtk::KernelTime{kUdpReplyWaitMs} * rtk::kTicksPerMs;
  ASSERT_LT(board_tick_period(s), full);
  auto waited = [&] {
    const rtk::KernelTime before = clock.now();
    std::int32_t word = 0;
    (void)boards.getaxisstate_bd(s, 0, word);
    EXPECT_EQ(word, root::kNoStateReply);
    return clock.now() - before;
  };
  peer.set_silent(true);
  s.timing.engaged = 1;
  EXPECT_EQ(waited(), full) << "the first miss waits the link's time-out";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(waited(), board_tick_period(s)) << "miss " << k + 2;
  // Booting (not engaged) the link's time-out always stands.
  s.timing.engaged = 0;
  EXPECT_EQ(waited(), full);
  ASSERT_TRUE(peer.wait_for(link.counters().packets_sent, 5000));
  // Answering again: the next miss waits the whole time-out once more.
  peer.set_silent(false);
  clock.use_virtual = false;
  s.timing.engaged = 1;
  std::int32_t word = 0;
  EXPECT_EQ(boards.getaxisstate_bd(s, 0, word), 1) << console;
  clock.use_virtual = true;
  peer.set_silent(true);
  EXPECT_EQ(waited(), full);
}

// A fresh controller has no safety axis: its slots watch nothing, so a
// board that never reports a safety status trips no axis. A slot that names
// an axis on such a board does trip it.
TEST_F(TickExchange, AFreshSafetyTableTripsNothingAndANamedAxisOnASilentSafetyBoardTrips) {
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  boards.status_byte[1] = 0xFF;  // no safety status from board 1
  for (int tick = 0; tick < 12; ++tick) boards.safetyboardcheck(s);
  EXPECT_EQ(console.find("safety code has tripped"), std::string::npos) << console;
  EXPECT_EQ(s.axes.state_word[0] & 1, 1);
  s.rec.safety[0] = 0.0f;  // slot 0 watches axis 0
  boards.safetyboardcheck(s);
  EXPECT_NE(console.find("W: Axis safety code has tripped out axis 1"), std::string::npos) << console;
}

TEST_F(TickExchange, TheResetDatagramCarriesTheMacWordSwapped) {
  link.set_mac("0123456789ab", 12);
  const auto pkt = BoardLinkHw::reset_packet(link.mac());
  const std::vector<std::uint8_t> rep{0x89, 0xab, 0x45, 0x67, 0x01, 0x23};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(pkt[i], 0xFF);
  for (std::size_t r = 0; r < 16; ++r) {
    EXPECT_EQ(std::vector<std::uint8_t>(pkt.begin() + 6 + 6 * r, pkt.begin() + 12 + 6 * r), rep) << r;
  }
  link.reset_link();
  ASSERT_TRUE(peer.wait_for(1, 5000));
  EXPECT_EQ(peer.received()[0], std::vector<std::uint8_t>(pkt.begin(), pkt.end()));
  EXPECT_NE(console.find("Sending reset packet...\n"), std::string::npos);
}

TEST_F(BoardFixture, WithNoBoardLinkNothingIsSentAndEveryCommandIsNotDone) {
  link.set_type(3);
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  EXPECT_EQ(boards.limitsoverride_bd(s, 0), 0);
  EXPECT_EQ(boards.outputset_bd(s, 1, 0), 0);
  EXPECT_EQ(s.link_state, 0);
  EXPECT_TRUE(card.sent().empty());
}

}  // namespace
}  // namespace tavix::hw::testing
