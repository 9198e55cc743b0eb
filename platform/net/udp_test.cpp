#include "platform/net/udp.h"

#include <gtest/gtest.h>

#include <string>

namespace tavix::net {
namespace {

TEST(LocalAddress, TheAdapterOnThePeersSubnetOrNone) {
  std::uint32_t local = 0;
  std::string error;
  ASSERT_TRUE(local_address_for(0x7F000009u, local, error)) << error;  // 127.0.0.9: the loopback adapter
  EXPECT_EQ(local & 0xFF000000u, 0x7F000000u);

  // 0.0.0.0/8 is "this network": no adapter of any machine is on it.
  EXPECT_FALSE(local_address_for(0x00000001u, local, error));
  EXPECT_NE(error.find("0.0.0.1"), std::string::npos) << error;
}

TEST(UdpSocket, BoundToOneAddressItSaysWhich) {
  UdpSocket s;
  std::string error;
  ASSERT_TRUE(s.open_bound(0x7F000001u, 0, error)) << error;
  EXPECT_EQ(s.local_address(), 0x7F000001u);
  EXPECT_NE(s.local_port(), 0);
  UdpSocket nowhere;
  EXPECT_FALSE(nowhere.open_bound(0x00000001u, 0, error));  // not an address of this machine
  EXPECT_FALSE(nowhere.is_open());
}

// A sharing socket lets a second sharing socket bind its port (which then
// takes the datagrams); an exclusive one lets no other socket in, and cannot
// bind a port a sharing socket holds.
TEST(UdpSocket, AnExclusivePortIsNeverShared) {
  std::string error;
  UdpSocket mine;
  ASSERT_TRUE(mine.open_bound_exclusive(0x7F000001u, 0, error)) << error;
  UdpSocket other;
  EXPECT_FALSE(other.open_bound(0x7F000001u, mine.local_port(), error));
  EXPECT_NE(error.find("bind"), std::string::npos) << error;
  EXPECT_FALSE(other.open_bound_exclusive(0x7F000001u, mine.local_port(), error));

  UdpSocket shared;
  ASSERT_TRUE(shared.open_bound(0x7F000001u, 0, error)) << error;
  UdpSocket second;
  EXPECT_TRUE(second.open_bound(0x7F000001u, shared.local_port(), error)) << error;
  EXPECT_FALSE(other.open_bound_exclusive(0x7F000001u, shared.local_port(), error));
}

}  // namespace
}  // namespace tavix::net
