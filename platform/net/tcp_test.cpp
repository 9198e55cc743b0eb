#include "platform/net/tcp.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavix::net {
namespace {

TEST(Tcp, LoopbackExchangeTimeoutAndClose) {
  std::string error;
  TcpListener l = TcpListener::open("127.0.0.1", 0, error);
  ASSERT_TRUE(l.is_open()) << error;
  TcpStream client = tcp_connect("127.0.0.1", l.port(), 2000, error);
  ASSERT_TRUE(client.is_open()) << error;
  TcpStream server = l.accept(2000, error);
  ASSERT_TRUE(server.is_open()) << error;

  ASSERT_EQ(client.send_all("hello", 5, 1000), IoStatus::Ok);
  char buf[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(server.receive_exact(buf, 5, got, 1000), IoStatus::Ok);
  EXPECT_EQ(std::string(buf, got), "hello");

  // Nothing more has come: a zero wait reports the time-out at once.
  EXPECT_EQ(server.receive_some(buf, sizeof buf, got, 0), IoStatus::Timeout);
  // Two of three bytes arrive, then the peer goes: a short read, then closed.
  ASSERT_EQ(client.send_all("ab", 2, 1000), IoStatus::Ok);
  client.close();
  EXPECT_EQ(server.receive_exact(buf, 3, got, 1000), IoStatus::Closed);
  EXPECT_EQ(got, 2u);
}

TEST(Tcp, RefusedAndBadAddressesSayWhy) {
  std::string error;
  TcpListener l = TcpListener::open("127.0.0.1", 0, error);
  const int port = l.port();
  l.close();
  EXPECT_FALSE(tcp_connect("127.0.0.1", port, 1000, error).is_open());
  EXPECT_NE(error.find("connect"), std::string::npos) << error;
  // Not a name (no leading letter) and not a numeric address.
  EXPECT_FALSE(tcp_connect("1.2.3.x", port, 1000, error).is_open());
  EXPECT_NE(error.find("getaddrinfo"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavix::net
