// The operator program's end of the host link: the input is the byte stream
// the controller sends back. A transport of our own hands it out in pieces
// (the first byte of the input sets the piece size) to the link's frame
// joiner; the program then runs a command with a value reply and fetches
// curve lists page by page, each reply parsed, checked against the request,
// its value taken and its text line routed.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/host_packet.h"
#include "fuzz/fuzz_support.h"
#include "operator/link/ctl_send.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/transport.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

using namespace tavix;
using namespace tavix::link;

// The program's steady clock. Every wait of the link is of zero length here,
// so its clock only costs time: the frame joiner reads it once a piece (a
// piece can be one byte), the pause after each failure looks at it 5000
// times, and a read of the machine's clock takes about a microsecond on a
// virtual machine (half of a run). This clock moves 1000 s a read, which ends
// every wait and the pause at once; it starts again at each input, so it
// never runs out. The other clocks (the fuzzer's) are the machine's.
namespace {
long long virtual_seconds = 0;
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  if (id != CLOCK_MONOTONIC) return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
  virtual_seconds += 1000;
  ts->tv_sec = static_cast<time_t>(virtual_seconds);
  ts->tv_nsec = 0;
  return 0;
}

namespace {

class QuietHost final : public LinkHost {
 public:
  void error_box(const std::string&) override {}
  void warning_box(const std::string&) override {}
  void inform_box(const std::string&) override {}
  void message_box(const std::string&, const std::string&) override {}
  // Cancel: a failure never waits for the operator.
  bool ask_ok_cancel(const std::string&) override { return false; }
  void beep(int, int) override {}
  void exit_program(int) override {}
  void refresh_control_modes() override {}
  void camera_turnover() override {}
  void step_forward() override {}
  void operator_stop() override {}
  void goto_limits_window() override {}
  void progress_window(const std::string&, float) override {}
  void restart_run_monitor() override {}
};

// Replies from the input; every request is taken and forgotten.
class InputTransport final : public LinkTransport {
 public:
  InputTransport(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece), reader_(true) {}
  LinkType type() const override { return LINK_TCP; }
  int write(const std::uint8_t*, std::size_t) override { return 0; }
  ReadStatus read_frame(int timeout_ms) override {
    return reader_.read(
        [this](std::uint8_t* dst, std::size_t, std::size_t room, std::size_t& got, int) {
          got = std::min({room, piece_, size_ - pos_});
          if (got == 0) return ReadStatus::Timeout;
          std::memcpy(dst, data_ + pos_, got);
          pos_ += got;
          return ReadStatus::Ok;
        },
        timeout_ms);
  }
  const FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t*, std::size_t n, std::size_t& written) override {
    written = n;
    return 1;
  }
  int close() override { return 1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  FrameReader reader_;
};

// Failures never add up to the program's end between the steps.
void forgive() { link_state().error_count = 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietHost host;
  static const bool ready = [] {
    fuzz::quiet_logs();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  virtual_seconds = 0;
  reset_link_state();
  engine::reset_move_state();
  engine::reset_job_state();
  reset_curve_lists();
  set_link_host(&host);
  LinkState& st = link_state();
  st.settings.controller_type = CT_INTIME;
  st.receive_timeout_ms = 0;
  st.transport = std::make_unique<InputTransport>(data + 1, size - 1, 1 + data[0]);

  std::uint8_t value[8] = {};
  (void)ctl_send(CMD_NOP, ParamKind::None, 0, nullptr, value, sizeof value);
  forgive();
  std::int32_t word = 0;
  (void)ctl_send(CMD_NOP, ParamKind::Int32, 1, &word, value, 4);
  forgive();
  for (const int type : {int(LIST_PREROLL), int(LIST_AXIS_MIMIC), int(LIST_SPARE)}) {
    root::CsegChain chain;
    (void)ctl_get_curve_segments(type, 1, chain);
    forgive();
  }
  reset_link_state();
  return 0;
}
