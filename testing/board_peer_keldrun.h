#pragma once
// A Keldrun process whose one board link is the UDP board peer on
// 127.0.0.1: the tests that watch what the controller sends its boards.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "root/keldrun/host_client.h"
#include "testing/board_peer.h"

namespace tavix::root {

// Starts the program with its boards at `peer` (the peer answers to a free
// port, given in *reply_port when asked); null with `error` on failure.
inline std::unique_ptr<KeldrunProcess> start_on_board_peer(const std::string& program, const std::string& folder,
                                                           ::tavix::testing::BoardPeer& peer, std::string& error,
                                                           std::uint16_t* reply_port = nullptr) {
  const std::string net = ::tavix::testing::board_net_for(peer);
  if (reply_port != nullptr) *reply_port = peer.reply_port();
  ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
  std::unique_ptr<KeldrunProcess> proc = KeldrunProcess::start(program, folder, error);
  ::unsetenv("TAVIX_BOARD_NET");
  return proc;
}

}  // namespace tavix::root
