// The simulated master: the drives' address from its text, the bus that
// only the drives feed (a stranger's input image is dropped), a silent bus
// timing out a read, and the channel the card reports lost closing.

#include "platform/ethercat/udp_master.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/le_bytes.h"
#include "platform/ethercat/sim_bus.h"
#include "platform/ethercat/sim_drives.h"

namespace tavix::ecat {
namespace {

TEST(UdpMaster, TakesAnAddressAndPortAndRefusesOtherText) {
  std::string error;
  const auto m = UdpMaster::from_text("127.0.0.3:4100", error);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->drives().addr, 0x7F000003u);
  EXPECT_EQ(m->drives().port, 4100);
  for (const char* bad : {"", "127.0.0.3", "127.0.0.3:", "127.0.0.3:0", "127.0.0.3:65536", "host:4100",
                          "127.0.0.3:41a", "127.0.0.3:-1"}) {
    error.clear();
    EXPECT_FALSE(UdpMaster::from_text(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(UdpMaster, OnlyTheDrivesFeedTheBusAndALostChannelCloses) {
  DrivePeer drives(0x7F000005u);
  ASSERT_NE(drives.port(), 0);
  drives.set_silent(true);
  UdpMaster m({drives.address(), drives.port()});
  ASSERT_EQ(m.driver_open(), kOk);
  std::string board;
  ASSERT_EQ(m.enum_board(0, board), kOk);
  EXPECT_EQ(m.enum_board(1, board), kErrNoMoreBoards);
  EXPECT_EQ(m.enum_channel(0, 1), kErrNoMoreChannels);
  Channel ch = 0;
  ASSERT_EQ(m.channel_open(board, 0, ch), kOk);
  // A stranger's input image is not the drives'.
  const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(0x7F000006u);
  ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  std::array<std::uint8_t, kSimInputs> image{};
  store_u16le(image.data() + 1, 0xBEEF);
  const std::vector<std::uint8_t> f = make_frame(FrameKind::Inputs, image);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(m.local_port());
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(::sendto(stranger, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(f.size()));
  }
  std::array<std::uint8_t, kSimInputs> in{};
  EXPECT_EQ(m.io_read(ch, 0, 0, in, 50), kErrIoTimeout);
  ::close(stranger);
  // The drives answering: their image comes.
  drives.set_silent(false);
  ASSERT_EQ(m.io_read(ch, 0, 0, in, 2000), kOk);
  EXPECT_EQ(load_u16le(in.data() + 1) & 0x0240, 0x0240);
  // A read past the end of the area is refused.
  EXPECT_EQ(m.io_read(ch, 0, kImageMax - 8, in, 10), kErrBufferTooShort);
  drives.lose_channel();
  std::uint32_t e = kOk;
  for (int k = 0; k < 200 && e != kErrChannelNotOpen; ++k) e = m.io_read(ch, 0, 0, in, 10);
  EXPECT_EQ(e, kErrChannelNotOpen);
  EXPECT_EQ(m.io_write(ch, 0, 0, in, 1), kErrChannelNotOpen);
}

}  // namespace
}  // namespace tavix::ecat
