#include "platform/ntx/ntx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/host_packet.h"
#include "platform/rtk/catalogue.h"
#include "testing/temp_dir.h"

namespace tavix::ntx {
namespace {

// The controller program started from its file: its mailboxes appear, a
// request piece goes in and a reply frame comes out, the exit mailbox ends it.
TEST(Ntx, StartsTheControllerAndTalksOverItsMailboxes) {
  reset_ntx_state();
  testing::TempDir dir;
  Node node;
  ASSERT_TRUE(find_node("Local", node, (dir.path() / "mbx").string())) << last_detail();
  EXPECT_FALSE(process_running(node, "Keldrun"));
  auto proc = load_application(node, KELDRUN_PATH, (dir.path() / "console.txt").string());
  ASSERT_NE(proc, nullptr) << last_detail();
  auto rootwrite = lookup_mailbox(node, "Keldrun", "Rootwrite", kLookupTimeoutMs);
  auto rootread = lookup_mailbox(node, "Keldrun", "Rootread", kLookupTimeoutMs);
  auto exitbox = lookup_mailbox(node, "Keldrun", rtk::kExitMailboxName, kLookupTimeoutMs);
  ASSERT_TRUE(rootwrite && rootread && exitbox) << last_detail();
  EXPECT_TRUE(process_running(node, "Keldrun"));

  const std::uint8_t nop[] = {3, 0, CMD_NOP, 0, CMD_NOP};
  ASSERT_EQ(send_data(*rootwrite, nop, sizeof nop, 2000), 0);
  std::vector<std::uint8_t> reply(128);
  const unsigned got = receive_data(*rootread, reply.data(), reply.size(), 5000);
  ASSERT_NE(got, kReceiveFailed);
  ASSERT_GE(got, 5u);
  EXPECT_EQ(reply[2], CMD_NOP);
  EXPECT_EQ(reply[3], 0);  // status

  // Nothing else is owed: the next receive times out.
  EXPECT_EQ(receive_data(*rootread, reply.data(), reply.size(), 50), kReceiveFailed);
  EXPECT_EQ(last_error(), NTX_TIME_OUT);

  const std::int32_t bye = rtk::kExitRequest;
  ASSERT_EQ(send_data(*exitbox, &bye, sizeof bye, 2000), 0);
  EXPECT_EQ(proc->wait_exit(10000), 0);
}

TEST(Ntx, FailuresAreReportedNotThrown) {
  reset_ntx_state();
  testing::TempDir dir;
  Node node;
  EXPECT_FALSE(find_node("Remote", node));
  EXPECT_EQ(last_error(), NTX_NO_NODE);
  ASSERT_TRUE(find_node("Local", node, (dir.path() / "mbx").string()));
  EXPECT_EQ(lookup_mailbox(node, "Keldrun", "Rootwrite", 0), nullptr);
  EXPECT_EQ(last_error(), NTX_NOT_FOUND);
  EXPECT_EQ(load_application(node, (dir.path() / "missing").string()), nullptr);
  EXPECT_EQ(last_error(), NTX_BAD_FILE);
  EXPECT_EQ(error_text(NTX_BAD_FILE), "The application file cannot be run");
}

}  // namespace
}  // namespace tavix::ntx
