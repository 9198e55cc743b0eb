#include "root/core/process/comms_request.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/rtk/console.h"
#include "root/core/process/platform_ops.h"

namespace tavix::root {
namespace {

TEST(CommsRequest, WithoutAServerItTimesOutAndLeavesTheSlotEmpty) {
  comms_slot().reset();
  std::string console;
  rtk::set_console_sink([&](std::string_view s) { console += s; });
  rtk::VirtualClock clock;
  const std::uint8_t request = 0x2A;
  std::uint8_t answer[4] = {};
  EXPECT_EQ(commsrequest(3, &request, 1, answer, sizeof answer, &clock), 1);
  EXPECT_EQ(clock.sleeps(), 4002u);
  EXPECT_EQ(clock.now(), 4002u * kCommsPollTicks);
  EXPECT_EQ(comms_slot().comms_pending.load(), 0);
  EXPECT_EQ(comms_slot().comms_answers.load(), 0);
  EXPECT_EQ(console, "Message was command 42\n");
  rtk::set_console_sink({});
}

TEST(SockErrtext, AppendsTheErrorTextAndKeepsPercentSignsOfTheMessage) {
  std::string console;
  rtk::set_console_sink([&](std::string_view s) { console += s; });
  struct Case {
    int err;
    const char* line;
  };
  for (const Case c : {Case{13, "open 100% failed: Permission denied\n"},
                       Case{2, "open 100% failed: No such file or directory.\n"},
                       Case{99, "open 100% failed: Unknown error 99\n"}}) {
    console.clear();
    errno = c.err;
    EXPECT_EQ(sock_errtext("open %d%% failed: ", 100), c.err);
    EXPECT_EQ(console, c.line);
  }
  rtk::set_console_sink({});
}

}  // namespace
}  // namespace tavix::root
