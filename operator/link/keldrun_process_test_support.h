#pragma once
// Test helpers for a link to Keldrun run as its own process: the settings
// that start it with its mailboxes in a test's folder, and its end through
// its exit mailbox. Call the end as ASSERT_NO_FATAL_FAILURE(end_keldrun_process(s)).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "testing/board_peer.h"

namespace tavix::link::testing {

// Starts `program` (the Keldrun executable) on the real-time road, its
// mailboxes in `folder`/mbx.
inline LinkSettings keldrun_process_settings(const std::filesystem::path& folder, const std::string& program) {
  LinkSettings s;
  s.controller_type = CT_INTIME;
  s.link_name = "RTX";
  s.application = program;
  s.mailbox_folder = (folder / "mbx").string();
  return s;
}

// Opens the link on `s`, the Keldrun process it starts sending its boards
// to `peer` (TAVIX_BOARD_NET for the start only); true when it opened.
inline bool open_keldrun_on_board_peer(const LinkSettings& s, ::tavix::testing::BoardPeer& peer) {
  const std::string net = ::tavix::testing::board_net_for(peer);
  ::setenv("TAVIX_BOARD_NET", net.c_str(), 1);
  const bool opened = link_open(s);
  ::unsetenv("TAVIX_BOARD_NET");
  return opened;
}

// Asks the Keldrun process opened with `s` to end through its exit mailbox
// and expects it to exit with 0 within 10 s.
inline void end_keldrun_process(const LinkSettings& s) {
  ntx::Node node;
  ASSERT_TRUE(ntx::find_node("Local", node, s.mailbox_folder));
  auto exitbox = ntx::lookup_mailbox(node, "Keldrun", rtk::kExitMailboxName, 2000);
  ASSERT_NE(exitbox, nullptr);
  const std::int32_t bye = rtk::kExitRequest;
  ASSERT_EQ(ntx::send_data(*exitbox, &bye, sizeof bye, 2000), 0);
  EXPECT_EQ(link_state().controller->wait_exit(10000), 0);
}

}  // namespace tavix::link::testing
