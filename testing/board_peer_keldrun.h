#pragma once
// A Keldrun process whose one board link is the UDP board peer on
// 127.0.0.1: the tests that watch what the controller sends its boards.
// Their fixture starts the process on the peer before each test.

#include <cstdlib>
#include <memory>
#include <string>

#include "root/keldrun/host_client.h"
#include "testing/board_peer.h"
#include "testing/keldrun_test_support.h"

namespace tavix::root {

// Starts the program with its boards at `peer` (the peer answers to a free
// port, its reply_port()); null with `error` on failure.
inline std::unique_ptr<KeldrunProcess> start_on_board_peer(const std::string& program, const std::string& folder,
                                                           ::tavix::testing::BoardPeer& peer, std::string& error) {
  const std::string net = ::tavix::testing::board_net_for(peer);
  ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
  std::unique_ptr<KeldrunProcess> proc = KeldrunProcess::start(program, folder, error);
  ::unsetenv("TAVIX_BOARD_NET");
  return proc;
}

}  // namespace tavix::root

namespace tavix::testing {

// The process started on `peer` before each test, its mailboxes looked up.
class BoardPeerKeldrunTest : public KeldrunProcessTest {
 protected:
  using KeldrunProcessTest::KeldrunProcessTest;
  ~BoardPeerKeldrunTest() override { proc.reset(); }  // the process ends before its boards do

  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    std::string error;
    proc = root::start_on_board_peer(KELDRUN_PATH, keldrun_folder(), peer, error);
    ASSERT_TRUE(proc) << error;
    connect_keldrun();
  }

  BoardPeer peer{"127.0.0.1", 0, "127.0.0.1", 0};
};

}  // namespace tavix::testing
