#pragma once
// Test fixture of the host link and dispatcher: every module state reset, the
// console captured, and two local mailboxes on a virtual clock standing for
// "Rootwrite" and "Rootread".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "platform/rtk/console.h"
#include "platform/rtk/mailbox.h"
#include "root/builtin/controller_reset.h"
#include "root/core/state/controller_log.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"

namespace tavix::root::testing {

class HostLinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    builtin::reset_controller_process();
    rtk::set_console_sink([this](std::string_view s) { console_ += s; });
    std::string error;
    rootwrite_ = rtk::DataMailbox::create_local(error, &clock_);
    rootread_ = rtk::DataMailbox::create_local(error, &clock_);
    ASSERT_TRUE(rootwrite_ && rootread_) << error;
  }
  // Nothing a request started (a system start, a run state) is left for the
  // next test.
  void TearDown() override {
    builtin::reset_controller_process();
    rtk::set_console_sink({});
  }

  // Queues a request frame in 128-byte pieces, waiting up to `wait_ms` for
  // room in the mailbox.
  void post(const HostPacket& head, const void* data = nullptr, std::size_t n = 0, int wait_ms = 0) {
    std::vector<std::uint8_t> frame(kHostMaxFrame);
    const std::size_t bytes = build_host_packet(head, data, n, frame.data(), frame.size());
    ASSERT_GT(bytes, 0u);
    ASSERT_EQ(HostWritePacket(*rootwrite_, frame.data(), static_cast<int>(bytes), wait_ms), 0);
  }
  void post_piece(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(rootwrite_->send(bytes.data(), bytes.size(), 0), rtk::MbxStatus::Ok);
  }
  HostRead serve() { return serve_one_request(host_link(), *rootwrite_, *rootread_, 100); }

  // The next reply frame on Rootread, whole.
  std::vector<std::uint8_t> reply_frame() {
    std::vector<std::uint8_t> f(kHostMaxFrame);
    const HostReadResult r = hostreadpacket(*rootread_, f.data(), 0);
    EXPECT_EQ(r.outcome, HostRead::Packet);
    f.resize(r.outcome == HostRead::Packet ? static_cast<std::size_t>(r.bytes) : 0);
    return f;
  }
  HostReply reply() {
    frame_ = reply_frame();
    const auto r = parse_host_reply(frame_.data(), frame_.size());
    EXPECT_TRUE(r);
    return r ? *r : HostReply{};
  }
  bool no_reply_waiting() {
    std::uint8_t b[rtk::kMaxPiece];
    std::size_t got = 0;
    return rootread_->receive(b, sizeof b, got, 0) == rtk::MbxStatus::Timeout;
  }

  rtk::VirtualClock clock_;
  std::unique_ptr<rtk::DataMailbox> rootwrite_, rootread_;
  std::string console_;
  std::vector<std::uint8_t> frame_;
};

}  // namespace tavix::root::testing
