#pragma once
// What every test of a Keldrun process does: one request, its reply read.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/host_packet.h"
#include "root/keldrun/host_client.h"

namespace tavix::root {

// kParsed: a reply the test cannot read fails the test too.
enum class ReplyCheck { kParsed, kAny };

// Sends command `cmd` with parameter byte `param` and `n` bytes of `data`,
// reads the reply into `frame`; a request that fails fails the test. The
// parsed reply, or an empty one.
inline HostReply ask_keldrun(KeldrunProcess& proc, std::vector<std::uint8_t>& frame, std::uint8_t cmd,
                             std::uint8_t param, const void* data = nullptr, std::size_t n = 0,
                             ReplyCheck check = ReplyCheck::kParsed) {
  EXPECT_TRUE(proc.request({cmd, param}, data, n, frame)) << "command " << int(cmd);
  const auto r = parse_host_reply(frame.data(), frame.size());
  if (check == ReplyCheck::kParsed) {
    EXPECT_TRUE(r) << "command " << int(cmd);
  }
  return r ? *r : HostReply{};
}

}  // namespace tavix::root
