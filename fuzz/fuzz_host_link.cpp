// The controller's end of the host link: the input is cut into mailbox
// pieces (each led by its length byte, 1..128), queued on a local "Rootwrite"
// mailbox, and the controller joins them into requests, dispatches each to
// its handler and replies, until nothing more arrives. One process, virtual
// time.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/rtk/clock.h"
#include "platform/rtk/mailbox.h"
#include "root/builtin/controller_reset.h"
#include "root/core/process/comms_request.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/downloads.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "root/core/handoff/tick_handoff.h"

using namespace tavix;
using namespace tavix::root;

namespace {

// Requests served per input at most: the mailbox holds every piece queued.
constexpr int kMaxRequests = 64;

// Virtual time that never gives the processor away. The kernel layer's
// virtual clock yields on every sleep so that a peer thread can run; this
// process has no peer, and every input ends in an idle wait: on a busy
// machine each yield cost the target the rest of its time slice (it ran at a
// tenth of its share). A wait looks once, then ends at its deadline; nothing
// can arrive later, so a wait with no deadline ends too.
class SteadyClock final : public rtk::Clock {
 public:
  rtk::KernelTime now() override { return now_; }
  void sleep_until(rtk::KernelTime deadline) override {
    if (deadline != rtk::kNoDeadline && deadline > now_) now_ = deadline;
  }
  rtk::WaitResult wait_fd(int fd, short events, rtk::KernelTime deadline) override {
    if (rtk::stop_requested()) return rtk::WaitResult::Stopped;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, 0);
    if (rc < 0) return errno == EINTR ? rtk::WaitResult::Timeout : rtk::WaitResult::Error;
    if (rc > 0 && (p.revents & (events | POLLERR | POLLHUP))) return rtk::WaitResult::Ready;
    if (rc > 0 && (p.revents & POLLNVAL)) return rtk::WaitResult::Error;
    sleep_until(deadline);
    return rtk::WaitResult::Timeout;
  }

 private:
  rtk::KernelTime now_ = 0;
};

struct Link {
  SteadyClock clock;
  std::unique_ptr<rtk::DataMailbox> rootwrite, rootread;
  Link() {
    std::string error;
    rootwrite = rtk::DataMailbox::create_local(error, &clock);
    rootread = rtk::DataMailbox::create_local(error, &clock);
    if (!rootwrite || !rootread) std::abort();
  }
  void drain_replies() {
    std::uint8_t b[rtk::kMaxPiece];
    std::size_t got = 0;
    while (rootread->receive(b, sizeof b, got, 0) == rtk::MbxStatus::Ok) {
    }
  }
  void drain() {
    drain_replies();
    std::uint8_t b[rtk::kMaxPiece];
    std::size_t got = 0;
    while (rootwrite->receive(b, sizeof b, got, 0) == rtk::MbxStatus::Ok) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Link* link = [] {
    fuzz::quiet_logs();
    return new Link;
  }();
  rtk::reset_stop();
  builtin::reset_controller_process();
  link->drain();

  std::size_t pos = 0;
  int pieces = 0;
  while (pos < size && pieces < 256) {
    const std::size_t n = std::min<std::size_t>(1 + (data[pos] & 0x7F), size - pos - 1);
    ++pos;
    if (n == 0) break;
    if (link->rootwrite->send(data + pos, n, 0) != rtk::MbxStatus::Ok) break;
    pos += n;
    ++pieces;
  }
  for (int i = 0; i < kMaxRequests; ++i) {
    const HostRead r = serve_one_request(host_link(), *link->rootwrite, *link->rootread, 10);
    link->drain_replies();
    if (r == HostRead::Idle || r == HostRead::Stopped) break;
  }
  link->drain();
  return 0;
}
