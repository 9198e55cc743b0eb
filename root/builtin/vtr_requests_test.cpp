// The operator program's VTR requests through the built-in core: the tagged
// ones cross the request channel to the core's tick loop and reach a
// recorder on a real pseudo-terminal; the direct ones keep the settings.
// The recorder holds the terminal's master side itself, with no relay
// process between it and the port: a reply must come within the recorder's
// reply time, and a relay starved on a loaded machine would miss it.

#include "root/builtin/vtr_requests.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "root/builtin/builtin_core.h"
#include "root/builtin/controller_reset.h"
#include "root/builtin/root_out.h"
#include "root/builtin/threads.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/host/device_run.h"
#include "testing/held_pty.h"
#include "testing/temp_dir.h"

namespace tavix::builtin {
namespace {

using Bytes = std::string;

Bytes framed(std::initializer_list<int> b) {
  Bytes out;
  unsigned sum = 0;
  for (int c : b) {
    out.push_back(static_cast<char>(c));
    sum += static_cast<unsigned>(c);
  }
  out.push_back(static_cast<char>(sum & 0xFF));
  return out;
}

class VtrRequests : public ::testing::Test {
 protected:
  void SetUp() override { fresh_pty(); }
  void TearDown() override { reset_controller_process(); }
  void fresh_pty() {
    pty = std::make_unique<testing::HeldPty>();
    ASSERT_FALSE(pty->slave.empty()) << "no pseudo-terminal";
  }
  // The core's log ("RootOut.txt" in its home folder), and how many of its
  // lines give a reply up as late.
  std::string root_out() const { return testing::read_file(home.path() / kRootOutName); }
  int timeouts() const {
    const std::string log = root_out();
    int n = 0;
    for (std::size_t at = log.find(kTimeoutLine); at != std::string::npos; at = log.find(kTimeoutLine, at + 1)) ++n;
    return n;
  }
  static constexpr const char* kTimeoutLine = "Z: VTR Overrun Control error - Timeout";

  // VTR 1's slot on the pty.
  void open_vtr_slot() {
    hw::device_ports().set_port_paths("0=" + pty->slave);
    Serialdata rec;
    rec.mode = 1;
    rec.port = 0;
    rec.baud = 38400;
    rec.data_bits = 8;
    rec.stop_bits = 1;
    rec.direction = 3;
    ASSERT_EQ(hw::device_ports().serial_port_set(0, rec), 0);
  }

  testing::TempDir home;
  std::unique_ptr<testing::HeldPty> pty;
};

// The recorder answers each expected frame with its reply, in order, until
// the script ends, a frame differs, or `stop` is set.
void recorder(testing::HeldPty& device, const std::vector<std::pair<Bytes, Bytes>>& script,
              std::vector<Bytes>& heard, const std::atomic<bool>& stop) {
  // The recorder is a machine of its own: it answers whatever else this
  // machine is busy with. Where the process may, its thread gets real-time
  // scheduling; else it stays as it is.
  sched_param sp{};
  sp.sched_priority = 1;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
  for (const auto& [ask, answer] : script) {
    Bytes got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(ask) == Bytes::npos && !stop.load() && std::chrono::steady_clock::now() < until) {
      got += device.read_until(ask, std::chrono::milliseconds(100));
    }
    heard.push_back(got);
    if (got != ask) return;
    if (::write(device.master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
  }
}

TEST_F(VtrRequests, TaggedRequestsReachTheRecorderThroughTheTickLoop) {
  const Bytes ack = framed({0x10, 0x01});
  const std::vector<std::pair<Bytes, Bytes>> script{
      {framed({0x00, 0x11}), framed({0x12, 0x11, 37, 0x21})},     // set_edit: device type
      {framed({0x61, 0x20, 0x01}), framed({0x71, 0x20, 0x01})},   // remote
      {framed({0x20, 0x61}), ack},                                 // command 0x2061 (FULL EE ON)
      {framed({0x61, 0x0C, 0x01}), framed({0x74, 0x04, 0x04, 0x03, 0x02, 0x01})},
      {framed({0x44, 0x14, 0x00, 0x00, 0x01, 0x00}), ack},         // in point 00:01:00:00
      {framed({0x44, 0x15, 0x00, 0x00, 0x02, 0x00}), ack},         // out point 00:02:00:00
      {framed({0x24, 0x31, 0x00, 0x30, 0x00, 0x00}), ack},         // cue to 30 s
  };
  // The recorder's replies cross the pseudo-terminal's kernel side, which a
  // loaded machine may hold past the reply time: the core then gives the
  // request up with its timeout line, through no fault of the requests. Such
  // a pass starts again on a fresh core and terminal (up to four in all);
  // any other failure fails at once.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE("pass " + std::to_string(attempt + 1));
    if (attempt > 0) {
      reset_controller_process();
      ASSERT_NO_FATAL_FAILURE(fresh_pty());
    }
    install_builtin_core(home.path().string());
    ASSERT_NO_FATAL_FAILURE(open_vtr_slot());
    std::vector<Bytes> heard;
    std::atomic<bool> stop{false};
    const int timeouts_before = timeouts();
    std::thread peer([&] { recorder(*pty, script, heard, stop); });
    const int edit = vtr_req_set_edit(0, 1);
    const bool on = hw::hw_run_devices().vtr.on(0);
    const int mode = root::core_state().run.vtr_mode;
    const int command = vtr_req_command(0x2061);
    std::int32_t now = 0;
    const int time = vtr_req_get_current_timecode(0, now);
    const int in = vtr_req_set_timecode(0, 1500);
    const int out = vtr_req_set_point(0, 3000);
    const int cue = vtr_req_set_value(0, 750);
    const bool all_answered = edit == 0 && command == 0 && time == 0 && in == 0 && out == 0 && cue == 0;
    const bool late = timeouts() > timeouts_before;
    if (!all_answered && late && attempt < 3) {
      stop = true;
      peer.join();
      continue;
    }
    peer.join();
    EXPECT_EQ(edit, 0) << root_out();
    EXPECT_TRUE(on);
    EXPECT_EQ(mode, 2) << "the edit switches the video sync to VTR edit";
    EXPECT_EQ(command, 0);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(now, 93079);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(cue, 0);
    EXPECT_EQ(heard.size(), 7u);
    EXPECT_EQ(hw::hw_run_devices().vtr.in_point(0), 1500);
    EXPECT_EQ(hw::hw_run_devices().vtr.out_point(0), 3000);
    break;
  }

  // The recorder goes quiet: the requests answer 28, none hangs.
  const int timeouts_before = timeouts();
  EXPECT_EQ(vtr_req_command(0x2000), hw::kVtrFailed);
  EXPECT_EQ(timeouts(), timeouts_before + 1) << "the core says why: " << root_out();
  // Kind 3 only keeps the trigger point; kind 4 does nothing.
  EXPECT_EQ(vtr_req_set_timecode(3, 4321), 0);
  EXPECT_EQ(root::core_state().plan.tc_trigger, 4321);
  EXPECT_EQ(vtr_req_set_timecode(4, 1), 0);
}

TEST_F(VtrRequests, WithoutTheCoreRunningTaggedRequestsAnswer28AtOnce) {
  reset_controller_process();
  EXPECT_FALSE(tick_thread_running());
  std::int32_t now = 77;
  EXPECT_EQ(vtr_req_command(0x2001), hw::kVtrFailed);
  EXPECT_EQ(vtr_req_get_current_timecode(1, now), hw::kVtrFailed);
  EXPECT_EQ(now, 77);
  EXPECT_EQ(vtr_req_get_current_timecode(2, now), 0) << "other indexes are not asked";
  EXPECT_EQ(vtr_req_set_review_point(0, 1234), hw::kVtrFailed);
  EXPECT_EQ(hw::hw_run_devices().vtr.review_point(0), 1234) << "the review table keeps it";
}

TEST_F(VtrRequests, ParametersRoundTripThroughTheVtrCode) {
  for (int n = 0; n < 5; ++n) EXPECT_EQ(vtr_req_set_parameter(0, n, static_cast<std::int16_t>(-10 * n)), 0);
  for (int n = 0; n < 5; ++n) {
    std::int16_t v = 99;
    EXPECT_EQ(vtr_req_get_parameter(0, n, v), 0);
    EXPECT_EQ(v, -10 * n);
  }
  std::int16_t v = 99;
  EXPECT_EQ(vtr_req_set_parameter(0, 6, 1), hw::kVtrIllegalParameter);
  EXPECT_EQ(vtr_req_get_parameter(0, 6, v), hw::kVtrIllegalParameter);
  EXPECT_EQ(v, 99) << "a refused read leaves the value";
}

}  // namespace
}  // namespace tavix::builtin
