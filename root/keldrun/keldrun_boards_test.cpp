// A real Keldrun process with its board link over UDP to a test board peer:
// the host sets the link up, boots the RTC board and an axis board from boot
// files in the boot folder, pings the boards and resets the link.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/board_packet.h"
#include "common/engine_error.h"
#include "common/host_packet.h"
#include "common/param_kind.h"
#include "testing/board_peer_keldrun.h"
#include "root/keldrun/host_client.h"
#include "testing/keldrun_test_support.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::root {
namespace {

using testing::free_udp_port;

class KeldrunBoards : public tavix::testing::BoardPeerKeldrunTest {
 protected:
  KeldrunBoards() : BoardPeerKeldrunTest(ReplyCheck::kAny) {}
  void SetUp() override {
    ::setenv("TAVIX_BOOT_DIR", tmp.path().c_str(), 1);
    BoardPeerKeldrunTest::SetUp();
    ::unsetenv("TAVIX_BOOT_DIR");
    recv_port = peer.reply_port();
  }

  // A board boot frame: length, tag, board, chunk size, chunk.
  HostReply boot_frame(std::uint8_t board, const std::string& chunk) {
    std::vector<std::uint8_t> f(5 + chunk.size());
    put_le16(f.data(), static_cast<std::int16_t>(chunk.size() + 3));
    f[2] = CMD_BOOT_PIPE;
    f[3] = board;
    f[4] = static_cast<std::uint8_t>(chunk.size() & 0xFF);
    std::copy(chunk.begin(), chunk.end(), f.begin() + 5);
    EXPECT_TRUE(proc->send_pieces(f.data(), f.size()));
    std::vector<std::uint8_t> reply;
    EXPECT_TRUE(proc->read_reply(reply, 20000));
    const auto r = parse_host_reply(reply.data(), reply.size());
    return r ? *r : HostReply{};
  }

  std::uint16_t recv_port = 0;
};

TEST_F(KeldrunBoards, BootsTheRtcAndAnAxisBoardFromFilesOverUdp) {
  testing::write_file(tmp.file("rtc.btl"), std::string(1500, 'R'));
  testing::write_file(tmp.file("axis.btl"), std::string(40, 'A'));
  const std::int16_t udp = 2;
  EXPECT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
  ASSERT_TRUE(proc->wait_console("I: Ethernet VYQ Init", 5000));

  EXPECT_EQ(boot_frame(0, std::string("BOOT") + "rtc.btl" + std::string(1, '\0')).status, 0);
  EXPECT_EQ(boot_frame(0, "").status, 0);
  // Two full 1024-byte chunks of the RTC program, the second filled with zeros.
  auto got = peer.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].size(), 1024u);
  EXPECT_EQ(got[1][475], 'R');
  EXPECT_EQ(got[1][476], 0);

  EXPECT_EQ(boot_frame(1, std::string("BOOT") + "axis.btl" + std::string(1, '\0')).status, 0);
  EXPECT_EQ(boot_frame(1, "").status, 0);
  const auto packets = peer.packets();
  ASSERT_GE(packets.size(), 5u);
  EXPECT_EQ(packets[0].code(), 0xFF) << "the first packet of a file boot is a probe";
  EXPECT_EQ(packets[1].code(), BC_BOOT_MAIN);
  EXPECT_EQ(packets.back().code(), BC_BOOTED);
  EXPECT_TRUE(proc->wait_console("I: Total Boot Packets 3", 5000));

  EXPECT_EQ(ask(CMD_PING_BOARDS, 0).status, E_OK);
  EXPECT_EQ(ask(CMD_SET_MAC_ADDRESS, static_cast<std::uint8_t>(ParamKind::Block), "0123456789ab", 12).status, E_OK);
  peer.clear();
  EXPECT_EQ(ask(CMD_RESET_PIPE, 0).status, E_OK);
  ASSERT_TRUE(peer.wait_for(1, 5000));
  EXPECT_EQ(peer.received()[0].size(), 102u);
  EXPECT_EQ(peer.received()[0][6], 0x89);
}

TEST_F(KeldrunBoards, LinkStatisticsRequestsPollEveryBoardInTurn) {
  const std::int16_t udp = 2;
  ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
  const std::int32_t axes = 1;
  ASSERT_EQ(ask(CMD_START_SYSTEM, 0x60 | 2, &axes, sizeof axes).status, E_OK);  // two boards
  peer.clear();
  // Each request posts one poll per board; three requests, six polls.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(CMD_GET_BOARD_LINK_STATS, 0).status, E_OK);
  std::vector<int> polled;
  for (int tries = 0; tries < 500 && polled.size() < 6; ++tries) {
    polled.clear();
    (void)peer.wait_for(peer.received().size() + 1, 10);
    for (const BoardPacket& p : peer.packets())
      if (p.code() == BC_LINK_STATS) polled.push_back(p.address());
  }
  EXPECT_EQ(polled, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

TEST_F(KeldrunBoards, TheEndOfAMainPipeBootIsAnsweredAfterTheBoardsHadTheirStart) {
  const std::int16_t udp = 2;
  ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
  // The reply can only come after the controller had the frame; it sleeps
  // 100 ms before it answers, so the round trip is never shorter.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(boot_frame(0, "").status, 0);  // code 7: the RTC board booted
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

TEST_F(KeldrunBoards, ABootFileOutsideTheBootFolderIsRefused) {
  const std::int16_t udp = 2;
  EXPECT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
  EXPECT_EQ(boot_frame(0, "").status, 0);  // no RTC file: only marked booted
  EXPECT_EQ(boot_frame(1, std::string("BOOT") + "../../etc/passwd" + std::string(1, '\0')).status, 0);
  EXPECT_EQ(boot_frame(1, "").status, 64);
  EXPECT_TRUE(proc->wait_console("I: Failed to open axis boot file ../../etc/passwd", 5000));
  EXPECT_TRUE(peer.received().empty());
}

TEST_F(KeldrunBoards, APacketFromAnAddressThatIsNoBoardIsCountedAndDropped) {
  const std::int16_t udp = 2;
  ASSERT_EQ(ask(CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1, &udp, 2).status, E_OK);
  // A stranger on 127.0.0.2 sends a well-formed board reply to the board port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(0x7F000002u);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(recv_port);
  std::uint8_t packet[kBoardPacketSize] = {};
  ASSERT_EQ(::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(sizeof packet));
  ::close(fd);
  // The ping's reply is the board's: the stranger's packet waits first and is dropped.
  EXPECT_EQ(ask(CMD_PING_BOARDS, 0).status, E_OK);
  EXPECT_TRUE(proc->wait_console("Dropped a board packet from 127.0.0.2 (1 dropped)", 5000)) << proc->console();
  EXPECT_EQ(peer.packets().size(), 1u);
}

TEST_F(KeldrunBoards, ABoardSocketThatCannotOpenAnswersItsStatusAndLeavesNoLink) {
  // An adapter address this machine does not have: the receive socket cannot
  // be bound there (and is never bound to every address instead).
  ::setenv("TAVIX_BOARD_NET", "board=127.0.0.1,local=0.0.0.1", 1);
  std::string error;
  auto other = KeldrunProcess::start(KELDRUN_PATH, (tmp.path() / "rtk2").string(), error);
  ::unsetenv("TAVIX_BOARD_NET");
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(other->connect(10000, error)) << error;
  const std::int16_t udp = 2;
  std::vector<std::uint8_t> reply;
  ASSERT_TRUE(other->request({CMD_SET_HARDWARE, static_cast<std::uint8_t>(ParamKind::Int16) | 1}, &udp, 2, reply));
  const auto r = parse_host_reply(reply.data(), reply.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, E_BOARDDEAD);
  EXPECT_TRUE(other->wait_console("Error while opening UDP socket -1: ", 5000)) << other->console();
  // No link: a ping goes nowhere and the controller goes on serving.
  ASSERT_TRUE(other->request({CMD_NOP, 0}, nullptr, 0, reply));
  EXPECT_EQ(parse_host_reply(reply.data(), reply.size())->status, E_OK);
}

}  // namespace
}  // namespace tavix::root
