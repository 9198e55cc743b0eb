// A hot boot asked for at start-up: what each link answers, and a real
// Keldrun behind a TCP link that keeps the boards it booted.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_test_support.h"
#include "root/keldrun/host_client.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"

namespace tavix::link::testing {
namespace {

using tavix::testing::free_udp_port;

class HotBoot : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    set_log_verbosity(2);
    boot.verbose = false;
    boot.home = dir.path().string();
    settings.controller_type = CT_INTIME;
    settings.ppi_timeout_secs = 5;
  }
  void TearDown() override {
    set_log_verbosity(0);
    LinkTest::TearDown();
  }
  tavix::testing::TempDir dir;
  LinkSettings settings;
  BootSettings boot;
};

TEST_F(HotBoot, EachLinkAttachesWithoutBooting) {
  struct Row {
    std::string link;
    int result;
  };
  for (const Row& r : {Row{"LPT1", 1}, Row{"USB", 1}, Row{"TCP", 1}}) {
    SCOPED_TRACE(r.link);
    TcpPeer peer{[](const std::vector<std::uint8_t>&, net::TcpStream&) {}};
    connect(peer);
    settings.link_name = r.link;
    settings.hot_boot = true;
    EXPECT_EQ(boot_open_link(settings, boot), r.result);
    EXPECT_TRUE(link_state().hot_booted);
    EXPECT_TRUE(peer.requests().empty()) << "nothing is set up or booted";
    EXPECT_TRUE(log.contains("I am trying to HOT boot it\n"));
    reset_link_state(false);
  }
}

// Keldrun behind a TCP link: each request frame is handed to its mailboxes
// and its reply sent back; the time Keldrun took for each is kept.
class KeldrunOverTcp : public HotBoot {
 protected:
  void SetUp() override {
    HotBoot::SetUp();
    ASSERT_TRUE(board.ok());
    const std::string net = tavix::testing::board_net_for(board);
    ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
    ::setenv("TAVIX_BOOT_DIR", dir.path().c_str(), 1);
    std::string error;
    proc = root::KeldrunProcess::start(KELDRUN_PATH, (dir.path() / "rtk").string(), error);
    ::unsetenv("TAVIX_BOARD_NET");
    ::unsetenv("TAVIX_BOOT_DIR");
    ASSERT_TRUE(proc) << error;
    ASSERT_TRUE(proc->connect(10000, error)) << error;
  }
  void TearDown() override {
    reset_link_state(false);
    if (proc) {
      (void)proc->request_exit();
      EXPECT_EQ(proc->wait_exit(10000), 0);
    }
    HotBoot::TearDown();
  }
  TcpPeer::Serve bridge() {
    return [this](const std::vector<std::uint8_t>& req, net::TcpStream& conn) {
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<std::uint8_t> reply;
      if (!proc->send_pieces(req.data(), req.size()) || !proc->read_reply(reply, 20000)) return;
      const auto took = std::chrono::steady_clock::now() - t0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        took_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
      }
      (void)conn.send_all(reply.data(), reply.size(), 1000);
    };
  }

  tavix::testing::BoardPeer board{"127.0.0.1", 0, "127.0.0.1", 0};
  std::unique_ptr<root::KeldrunProcess> proc;
  std::mutex mutex;
  std::vector<long> took_ms;
};

TEST_F(KeldrunOverTcp, AHotBootKeepsTheBoardsBootedAndSucceeds) {
  tavix::testing::write_file(dir.file("rtc.btl"), std::string(1500, 'R'));
  settings.link_name = "TCP";
  boot.tcode = "rtc.btl";
  boot.load_boards = 0;
  boot.vyq_hardware = 2;  // the boards over UDP, to the test's board peer

  // The cold boot: the board link set up, the RTC board booted.
  {
    TcpPeer link{bridge()};
    connect(link);
    ASSERT_EQ(boot_open_link(settings, boot), 1) << proc->console();
    const auto reqs = link.requests();
    ASSERT_EQ(reqs.size(), 4u);  // the board link, two chunks, the end frame
    EXPECT_EQ(reqs[0][2], CMD_SET_HARDWARE);
    EXPECT_EQ(hex(reqs[3].data(), reqs[3].size()), "03 00 4C 00 00");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(took_ms.size(), 4u);
    // The end of the main-pipe boot (code 7) is answered after the boards'
    // start: never sooner than 100 ms after Keldrun had the frame.
    EXPECT_GE(took_ms[3], 100);
  }
  EXPECT_TRUE(board.wait_for(1, 5000)) << "the RTC program went to the boards\n" << proc->console();
  reset_link_state(false);

  // The operator program starts again, asking for a hot boot.
  TcpPeer link{bridge()};
  connect(link);
  settings.hot_boot = true;
  EXPECT_EQ(boot_open_link(settings, boot), 1) << "attached, not an error";
  EXPECT_TRUE(link.requests().empty()) << "no board booted again";
  // The controller still answers over the link it was attached by.
  std::int16_t state = -1;
  EXPECT_EQ(ctl_get_run_state(&state), 0);
  EXPECT_EQ(link.requests().size(), 1u);
}

}  // namespace
}  // namespace tavix::link::testing
