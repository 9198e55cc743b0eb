// The command API in the real operator program (offscreen, built-in core):
// a TCP client sends split, merged and junk-led packets, twenty connections
// at once and a burst, and is answered; an address other than the one it
// listens on is refused.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "operator/tavix/demo_home.h"
#include "operator/tavix/program_process_test_support.h"
#include "testing/api_client.h"
#include "testing/temp_dir.h"

namespace {

using tavix::testing::api_request;
using tavix::testing::ApiBytes;
using tavix::testing::ApiClient;

struct ApiProgram {
  explicit ApiProgram(const std::string& extra_ini, const std::string& api = "TCP") {
    home = dir.path() / "home";
    EXPECT_EQ(tavix::demo::prepare_demo_home(home), "");
    tavix::testing::write_file(home / "Tavix.ini",
                               tavix::testing::read_file(home / "Tavix.ini") + "*API: " + api + "\n*ApiPort: 0\n" + extra_ini);
    std::filesystem::create_directories(dir.path() / "mbx");
    program = std::make_unique<tavix::testing::ProgramProcess>(TAVIX_PROGRAM, home, dir.path() / "mbx",
                                                               (dir.path() / "shot.png").string());
  }
  // The port the program names in its log, 0 when it never did.
  int port() {
    int found = 0;
    const std::regex line("Established Tavix Api Server listening on port ([0-9]+)");
    (void)program->wait_while_running(
        [&] {
          std::smatch m;
          const std::string log = tavix::testing::read_file(home / "TavixOut.txt");
          if (std::regex_search(log, m, line)) found = std::stoi(m[1]);
          return found != 0;
        },
        std::chrono::seconds(60));
    return found;
  }
  tavix::testing::TempDir dir;
  std::filesystem::path home;
  std::unique_ptr<tavix::testing::ProgramProcess> program;
};

int index_of(const ApiBytes& b) { return static_cast<std::int16_t>(b[9] | (b[10] << 8)); }

TEST(TavixApiProcess, AnswersFramedPacketsOnEveryConnection) {
  ApiProgram p("");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");

  ApiClient c("127.0.0.1", port);
  ASSERT_TRUE(c.ok());
  // Split across two writes, then two in one write led by junk.
  const ApiBytes a = api_request(0, 0, 1);
  ASSERT_TRUE(c.send(a.data(), 10));
  ASSERT_TRUE(c.send(a.data() + 10, a.size() - 10));
  std::vector<std::uint8_t> merged = {'x', 'y'};
  for (int i : {2, 3}) {
    const ApiBytes b = api_request(0, 1, i);
    merged.insert(merged.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.send(merged.data(), merged.size()));
  for (int i : {1, 2, 3}) {
    auto r = c.reply(30000);
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(index_of(*r), i);
    EXPECT_EQ(tavix::testing::api_error(*r), 0);
    EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 0), i == 1 ? 1.08f : 5.41f);
  }

  // Twenty connections at once, each answered on its own.
  std::vector<ApiClient> many;
  for (int i = 0; i < 20; ++i) many.emplace_back("127.0.0.1", port);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(many[static_cast<std::size_t>(i)].ok()) << i;
    // Two at a time, so the queue of 19 never overflows.
    ASSERT_TRUE(many[static_cast<std::size_t>(i)].send(api_request(0, 0, 100 + i)));
    if (i % 2 == 1) {
      for (int k : {i - 1, i}) {
        auto r = many[static_cast<std::size_t>(k)].reply(30000);
        ASSERT_TRUE(r.has_value()) << k;
        EXPECT_EQ(index_of(*r), 100 + k);
      }
    }
  }

  // A burst of 30 in one write: at most 19 wait, answered in order.
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 30; ++i) {
    const ApiBytes b = api_request(0, 0, 200 + i);
    burst.insert(burst.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.send(burst.data(), burst.size()));
  int last = 199;
  for (int n = 0; n < 19; ++n) {
    auto r = c.reply(30000);
    ASSERT_TRUE(r.has_value()) << n;
    EXPECT_GT(index_of(*r), last);
    last = index_of(*r);
  }

  // Only this machine may connect.
  ApiClient other("127.0.0.2", port);
  EXPECT_FALSE(other.ok());
  const std::string log = tavix::testing::read_file(p.home / "TavixOut.txt");
  EXPECT_NE(log.find("Opened the API successfully\n"), std::string::npos);
  EXPECT_NE(log.find("Got a Non api packet"), std::string::npos);
}

TEST(TavixApiProcess, EveryInterfaceWhenTheAddressSaysSo) {
  ApiProgram p("*ApiAddress: 0.0.0.0\n");
  const int port = p.port();
  ASSERT_NE(port, 0) << tavix::testing::read_file(p.home / "TavixOut.txt");
  ApiClient c("127.0.0.2", port);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(api_request(0, 1, 5)));
  auto r = c.reply(30000);
  ASSERT_TRUE(r.has_value());
  EXPECT_FLOAT_EQ(tavix::testing::api_data(*r, 0), 5.41f);
}

TEST(TavixApiProcess, UdpFailsToOpen) {
  ApiProgram p("", "UDP");
  ASSERT_TRUE(p.program->wait_while_running(
      [&] { return tavix::testing::read_file(p.home / "TavixOut.txt").find("Failed to open API\n") != std::string::npos; },
      std::chrono::seconds(60)))
      << tavix::testing::read_file(p.home / "TavixOut.txt");
}

}  // namespace
