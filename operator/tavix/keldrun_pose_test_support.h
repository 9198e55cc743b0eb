#pragma once
// The controller's Cartesian pose as a window test reads it from outside:
// the program is killed, the Keldrun it left behind is asked to work out
// the pose from its axes, then ended as the program would have ended it.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/tavix/x_session_test_support.h"
#include "root/keldrun/host_client.h"

namespace tavix::testing {

// The camera's X, Y and Z into `pose`.
inline void keldrun_pose_after_program(XSession& x, const std::filesystem::path& mailboxes,
                                       std::array<float, 3>& pose) {
  using std::chrono::seconds;
  ASSERT_GT(keldrun_pid(mailboxes), 0);
  ::kill(x.program(), SIGKILL);
  ASSERT_TRUE(wait_until([&] { return x.program_ended(); }, seconds(20)));
  std::string error;
  auto host = root::KeldrunProcess::attach(mailboxes.string(), 10000, error);
  ASSERT_TRUE(host) << error;
  // The killed program may have left the rest of a reply behind, or have a
  // request still in hand whose reply comes first: each answer is the one
  // whose command is the request's.
  (void)host->drop_stray_replies();
  std::vector<std::uint8_t> frame;
  auto ask = [&](std::uint8_t command) -> std::optional<HostReply> {
    if (!host->request({command, 0x40}, nullptr, 0, frame)) return std::nullopt;
    for (int stray = 0; stray < 4; ++stray) {
      auto reply = parse_host_reply(frame.data(), frame.size());
      if (reply && reply->command == command) return reply;
      if (!host->read_reply(frame)) break;
    }
    return std::nullopt;
  };
  auto init = ask(CMD_INIT_XYZ);
  ASSERT_TRUE(init.has_value());
  ASSERT_EQ(init->status, 0);
  auto carts = ask(CMD_GET_CART_VALUES);
  ASSERT_TRUE(carts.has_value());
  ASSERT_EQ(carts->status, 0);
  ASSERT_GE(carts->value_size, sizeof pose);
  std::memcpy(pose.data(), carts->value, sizeof pose);
  EXPECT_TRUE(host->request_exit());
  EXPECT_TRUE(wait_until([&] { return keldrun_pid(mailboxes) == 0; }, seconds(30)));
}

}  // namespace tavix::testing
