// The command API server against real TCP clients on 127.0.0.1: framing,
// the 19-packet queue, replies to the right connection, start failures, and
// the dispatcher's table.

#include "operator/remote/api_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/le_bytes.h"
#include "operator/remote/api_commands.h"
#include "operator/shell/shell_test_support.h"
#include "platform/net/tcp.h"
#include "testing/api_client.h"

namespace tavix::remote {
namespace {

using testing::ApiBytes;
using testing::ApiClient;
using testing::api_request;

bool has_line(const shell::RecordingLog& log, const std::string& text) {
  return std::any_of(log.lines.begin(), log.lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Waits (generous ceiling) until `n` packets wait in the server's queue.
bool wait_queued(const ApiServer& s, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.waiting() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Drives the window thread's side until `cond` holds (generous ceiling).
template <typename F>
bool pump_until(ApiServer& s, F cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!s.process_next()) std::this_thread::yield();
  }
  return true;
}

struct Framed {
  std::vector<std::uint8_t> bytes;
  std::size_t packets;
  std::size_t junk;
  std::size_t held;
};

TEST(ApiFramer, JoinsSplitsTakesMergedAndResyncsAfterJunk) {
  const ApiBytes a = api_request(0, 0);
  std::vector<std::uint8_t> two(a.begin(), a.end());
  two.insert(two.end(), a.begin(), a.end());
  std::vector<std::uint8_t> junk_led = {0x01, 0xCF, 0x02, 0xCF};
  junk_led.insert(junk_led.end(), a.begin(), a.end());
  const std::vector<Framed> cases = {
      {std::vector<std::uint8_t>(a.begin(), a.begin() + 40), 0, 0, 40},
      {two, 2, 0, 0},
      {junk_led, 1, 4, 0},  // a CF that no AB follows is junk too
      {{0xCF}, 0, 0, 1},    // a CF at the end may begin the next packet
  };
  for (const Framed& c : cases) {
    ApiFramer f;
    std::size_t packets = 0;
    const ApiFramer::Junk j = f.feed(c.bytes.data(), c.bytes.size(), [&](const std::uint8_t* p) {
      EXPECT_TRUE(api_magic_at(p));
      ++packets;
    });
    EXPECT_EQ(packets, c.packets) << c.bytes.size();
    EXPECT_EQ(j.bytes, c.junk) << c.bytes.size();
    EXPECT_EQ(f.held(), c.held) << c.bytes.size();
  }
  // The rest of a split packet completes it.
  ApiFramer f;
  std::size_t packets = 0;
  auto count = [&](const std::uint8_t*) { ++packets; };
  (void)f.feed(a.data(), 1, count);
  (void)f.feed(a.data() + 1, 50, count);
  (void)f.feed(a.data() + 51, 34, count);
  EXPECT_EQ(packets, 1u);
}

TEST(ApiServerStart, RefusesUdpAndAPortInUse) {
  shell::RecordingLog log;
  ApiServer s;
  EXPECT_NE(s.start(2, 0, ""), 0);
  EXPECT_FALSE(s.listening());

  std::string error;
  net::TcpListener taken = net::TcpListener::open("127.0.0.1", 0, error);
  ASSERT_TRUE(taken.is_open()) << error;
  EXPECT_NE(s.start(1, taken.port(), ""), 0);
  EXPECT_TRUE(has_line(log, "Address " + std::to_string(taken.port()) + " in use\n"));
  EXPECT_FALSE(s.listening());
}

class ApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_api_commands();
    server.execute = [](stApiPacket& p) { api_execute_packet(p); };
    ASSERT_EQ(server.start(1, 0, ""), 0);
    ASSERT_NE(server.port(), 0);
  }
  void TearDown() override {
    server.stop();
    reset_api_commands();
  }
  shell::RecordingLog log;
  ApiServer server;
};

TEST_F(ApiServerTest, AnswersNineteenInOrderOneATickAndDropsTheTwentieth) {
  EXPECT_TRUE(has_line(log, "Established Tavix Api Server listening on port " + std::to_string(server.port())));
  ApiClient c("127.0.0.1", server.port());
  ASSERT_TRUE(c.ok());
  // Twenty packets in one write; the index numbers them.
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 20; ++i) {
    const ApiBytes b = api_request(0, 0, i);
    burst.insert(burst.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.send(burst.data(), burst.size()));
  ASSERT_TRUE(wait_queued(server, kApiQueueSlots));
  for (int i = 0; i < 19; ++i) {
    ASSERT_TRUE(server.process_next());
    EXPECT_EQ(server.waiting(), static_cast<std::size_t>(18 - i));  // one a tick
    auto r = c.reply(10000);
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(load_i16le(&(*r)[9]), i);
  }
  EXPECT_FALSE(server.process_next());  // the 20th never queued, never answered
}

TEST_F(ApiServerTest, VersionTableAndUnknownMajorEchoUntouchedFields) {
  ApiClient c("127.0.0.1", server.port());
  ASSERT_TRUE(c.ok());
  struct Case {
    int major, minor, error;
    float data0;
  };
  const Case cases[] = {
      {0, 0, 0, 1.08f}, {0, 1, 0, 5.41f}, {0, 2, 2, 7.5f}, {9, 0, 1, 7.5f},
      {4, 1, 9, 7.5f},  // a row no command fills: not supported
  };
  for (const Case& k : cases) {
    ApiBytes req = api_request(k.major, k.minor, 1234, {7.5f, 0, 0, -3.25f});
    req[8] = 1;       // write flag
    req[13] = 0x5A;   // reserved bytes
    store_i32le(&req[17], 999999);  // a client's socket value is overwritten
    ASSERT_TRUE(c.send(req));
    ASSERT_TRUE(wait_queued(server, 1));
    ASSERT_TRUE(server.process_next());
    auto r = c.reply(10000);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(testing::api_error(*r), k.error) << k.major << "/" << k.minor;
    EXPECT_FLOAT_EQ(testing::api_data(*r, 0), k.data0);
    EXPECT_FLOAT_EQ(testing::api_data(*r, 3), -3.25f);
    EXPECT_EQ(load_i16le(&(*r)[9]), 1234);
    EXPECT_EQ((*r)[8], 1);
    EXPECT_EQ((*r)[13], 0x5A);
    EXPECT_NE(testing::api_socket(*r), 999999);
    EXPECT_EQ(load_u16le(&(*r)[6]), 4);
  }
  EXPECT_EQ(api_command_state().last_error, 9);
  EXPECT_TRUE(has_line(log, "Api Error 1 Major 9, minor 0\n"));
  EXPECT_TRUE(has_line(log, "Illegal API Minor command 2 to major\n"));
}

TEST_F(ApiServerTest, JunkIsDroppedWithOneLineAndSplitPacketsJoin) {
  ApiClient c("127.0.0.1", server.port());
  ASSERT_TRUE(c.ok());
  const ApiBytes a = api_request(0, 1);
  std::vector<std::uint8_t> led = {'h', 'e', 'l', 'l', 'o'};
  led.insert(led.end(), a.begin(), a.begin() + 30);
  ASSERT_TRUE(c.send(led.data(), led.size()));
  ASSERT_TRUE(pump_until(server, [&] { return has_line(log, "Got a Non api packet"); }));
  EXPECT_EQ(server.waiting(), 0u);
  ASSERT_TRUE(c.send(a.data() + 30, a.size() - 30));
  ASSERT_TRUE(wait_queued(server, 1));
  ASSERT_TRUE(server.process_next());
  auto r = c.reply(10000);
  ASSERT_TRUE(r.has_value());
  EXPECT_FLOAT_EQ(testing::api_data(*r, 0), 5.41f);
  EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                          [](const std::string& l) { return l.find("Got a Non api packet") != std::string::npos; }),
            1);
  EXPECT_TRUE(has_line(log, "size 5 68 65 6c 6c\n"));
}

TEST_F(ApiServerTest, EachConnectionGetsItsOwnRepliesAndClosingIsReported) {
  std::vector<int> closed;
  server.connection_closed = [&](int n) { closed.push_back(n); };
  std::vector<ApiClient> clients;
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back("127.0.0.1", server.port());
    ASSERT_TRUE(clients.back().ok());
  }
  // Twenty connections open at once, each sends one packet; the window
  // side answers each as it comes.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(clients[static_cast<std::size_t>(i)].send(api_request(0, 0, i)));
    ASSERT_TRUE(wait_queued(server, 1));
    ASSERT_TRUE(server.process_next());
  }
  std::vector<int> numbers;
  for (int i = 0; i < 20; ++i) {
    auto r = clients[static_cast<std::size_t>(i)].reply(10000);
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(load_i16le(&(*r)[9]), i);
    numbers.push_back(testing::api_socket(*r));
  }
  const int third = numbers[3];
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());  // one number each
  clients[3].close();
  ASSERT_TRUE(pump_until(server, [&] { return !closed.empty(); }));
  EXPECT_EQ(closed, std::vector<int>{third});
}

// A connection that sends and goes at once: its whole packets are still
// carried out (a partial one dies with it), and its closing is reported only after the last of them, so a jog
// it started is stopped by the report rather than left with nobody holding it.
TEST_F(ApiServerTest, AClosedConnectionIsReportedAfterItsWaitingPackets) {
  std::vector<std::string> events;
  server.execute = [&](stApiPacket& p) {
    events.push_back("run " + std::to_string(p.index));
    api_execute_packet(p);
  };
  server.connection_closed = [&](int) { events.push_back("closed"); };
  {
    ApiClient c("127.0.0.1", server.port());
    ASSERT_TRUE(c.ok());
    std::vector<std::uint8_t> two;
    for (int i : {1, 2}) {
      const ApiBytes b = api_request(0, 0, i);
      two.insert(two.end(), b.begin(), b.end());
    }
    // And the first 40 bytes of a third, which dies with the connection.
    const ApiBytes third = api_request(0, 0, 3);
    two.insert(two.end(), third.begin(), third.begin() + 40);
    ASSERT_TRUE(c.send(two.data(), two.size()));
    ASSERT_TRUE(wait_queued(server, 2));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.closed_unreported() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_EQ(server.closed_unreported(), 1u);
  ASSERT_TRUE(server.process_next());
  EXPECT_EQ(events, (std::vector<std::string>{"run 1"}));
  ASSERT_TRUE(server.process_next());
  EXPECT_EQ(events, (std::vector<std::string>{"run 1", "run 2", "closed"}));
  EXPECT_EQ(server.closed_unreported(), 0u);
  EXPECT_EQ(server.waiting(), 0u);
  // A connection that closes with nothing waiting is reported at the next tick.
  { ApiClient idle("127.0.0.1", server.port()); }
  ASSERT_TRUE(pump_until(server, [&] { return events.size() == 4; }));
  EXPECT_EQ(events.back(), "closed");
}

TEST_F(ApiServerTest, AReplyNeverGoesToALaterClientOfTheSameDescriptor) {
  ApiClient first("127.0.0.1", server.port());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first.send(api_request(0, 0, 1)));
  ASSERT_TRUE(wait_queued(server, 1));
  int closed = 0;
  server.connection_closed = [&](int) { ++closed; };
  first.close();
  // The packet stays queued while the connection's end is reported first.
  ApiClient second("127.0.0.1", server.port());
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second.send(api_request(0, 1, 2)));
  ASSERT_TRUE(wait_queued(server, 2));
  ASSERT_TRUE(pump_until(server, [&] { return closed == 1 && server.waiting() == 0; }));
  auto r = second.reply(10000);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(load_i16le(&(*r)[9]), 2);  // its own reply, not the closed client's
}

}  // namespace
}  // namespace tavix::remote
