#pragma once
// What every test of a Keldrun process does: one request, its reply read;
// and the fixture of a test that drives one process of this build (its
// program at KELDRUN_PATH, which the test binary's build defines).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"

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

namespace tavix::testing {

// One Keldrun process in a fresh folder, and its requests. `check` says
// whether a reply that does not parse fails the test.
class KeldrunProcessTest : public ::testing::Test {
 protected:
  explicit KeldrunProcessTest(root::ReplyCheck check = root::ReplyCheck::kParsed) : check_(check) {}

  // Starts the program with its mailboxes in the folder's "rtk" and looks
  // them up; a failure fails the test.
  void start_keldrun() {
    std::string error;
    proc = root::KeldrunProcess::start(KELDRUN_PATH, keldrun_folder(), error);
    ASSERT_TRUE(proc) << error;
    connect_keldrun();
  }
  // Looks up the started process's mailboxes (waiting for its start-up).
  void connect_keldrun() {
    std::string error;
    ASSERT_TRUE(proc->connect(10000, error)) << error;
  }
  std::string keldrun_folder() const { return (tmp.path() / "rtk").string(); }

  // Command `cmd` with parameter byte `param` and `n` bytes of `data`; its
  // reply, or an empty one.
  HostReply ask(std::uint8_t cmd, std::uint8_t param, const void* data = nullptr, std::size_t n = 0) {
    return root::ask_keldrun(*proc, frame, cmd, param, data, n, check_);
  }

  TempDir tmp;
  std::unique_ptr<root::KeldrunProcess> proc;
  std::vector<std::uint8_t> frame;  // the last request, then its reply

 private:
  root::ReplyCheck check_;
};

}  // namespace tavix::testing
