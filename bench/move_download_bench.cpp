// Downloading a 1,000-waypoint move on 32 axes (999 curve segments an axis)
// to a Keldrun process through the link, beside sending the very same
// request frames over a bare Unix-domain stream socket to a peer that only
// reads each frame and answers with a 5-byte reply, in the same run. Each
// reports the median and 99th percentile of a whole download (microseconds);
// the download's target is within twice the bare transfer.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/round_trips.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/move_download.h"
#include "operator/link/transport.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"

namespace {

using tavix::bench::Clock;
using tavix::bench::report;
constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// The move: every axis a chain of quintic pieces between its waypoints.
void make_move() {
  tavix::engine::reset_move_state(kAxes);
  tavix::engine::reset_job_state();
  for (int a = 0; a < kAxes; ++a) {
    tavix::root::CsegChain chain;
    tavix::root::cseg* prev = nullptr;
    for (int w = 0; w + 1 < kWaypoints; ++w) {
      const float t0 = static_cast<float>(w) / (kWaypoints - 1);
      const float t1 = static_cast<float>(w + 1) / (kWaypoints - 1);
      const float p0 = static_cast<float>(a + w);
      if (prev == nullptr) {
        chain = tavix::root::cseg_append(t0, t1, p0, 1.0f, 0.0f, p0 + 1.0f, 1.0f, 0.0f);
        prev = chain.get();
      } else {
        prev = tavix::root::cseg_append(t0, t1, p0, 1.0f, 0.0f, p0 + 1.0f, 1.0f, 0.0f, prev);
      }
    }
    tavix::engine::move_state().curves.fitted[static_cast<std::size_t>(a)] = std::move(chain);
  }
}

// A transport that keeps every request frame and answers each with status 0.
class CapturingTransport : public tavix::link::LinkTransport {
 public:
  std::vector<std::vector<std::uint8_t>> frames;
  tavix::link::LinkType type() const override { return tavix::link::LINK_TCP; }
  int write(const std::uint8_t* bytes, std::size_t n) override {
    frames.emplace_back(bytes, bytes + n);
    command_ = bytes[tavix::kHostOffCommand];
    return 0;
  }
  tavix::link::ReadStatus read_frame(int timeout_ms) override {
    const std::uint8_t reply[5] = {3, 0, command_, 0, 0};
    return reader_.read(
        [&reply](std::uint8_t* dst, std::size_t, std::size_t room, std::size_t& got, int) {
          got = std::min(room, sizeof reply);
          std::memcpy(dst, reply, got);
          return tavix::link::ReadStatus::Ok;
        },
        timeout_ms);
  }
  const tavix::link::FrameReader& reader() const override { return reader_; }
  int write_raw(const std::uint8_t*, std::size_t, std::size_t& written) override {
    written = 0;
    return 0;
  }
  int close() override { return 1; }

 private:
  tavix::link::FrameReader reader_;
  std::uint8_t command_ = 0;
};

void BM_DownloadMoveToKeldrun(benchmark::State& state) {
  QuietLog quiet;
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  const std::string folder = tavix::bench::make_temp_folder();
  tavix::link::reset_link_state();
  tavix::link::LinkSettings s;
  s.controller_type = tavix::link::CT_INTIME;
  s.link_name = "RTX";
  s.application = KELDRUN_PATH;
  s.mailbox_folder = folder + "/rtk";
  if (!tavix::link::link_open(s)) {
    state.SkipWithError("Keldrun did not start");
    tavix::set_log_sink(prev);
    return;
  }
  make_move();
  std::vector<double> us;
  std::uint16_t status = 0;
  for (auto _ : state) {
    tavix::engine::job_state().move_downloaded = 0;
    const auto t0 = Clock::now();
    status = tavix::link::ctl_download_move(0);
    us.push_back(tavix::bench::micros_since(t0));
  }
  report(state, us);
  // A controller that refuses a part of the move stops the download early:
  // the status says whether the whole move went.
  state.counters["status"] = status;
  tavix::ntx::Node node;
  if (tavix::ntx::find_node("Local", node, s.mailbox_folder)) {
    if (auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000)) {
      const std::int32_t bye = tavix::rtk::kExitRequest;
      tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000);
      if (tavix::link::link_state().controller) tavix::link::link_state().controller->wait_exit(10000);
    }
  }
  tavix::link::reset_link_state();
  std::filesystem::remove_all(folder);
  tavix::set_log_sink(prev);
}
BENCHMARK(BM_DownloadMoveToKeldrun)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same frames, captured from the same download, over a bare socket.
void BM_SameBytesOverABareSocket(benchmark::State& state) {
  QuietLog quiet;
  tavix::LogSink* prev = tavix::set_log_sink(&quiet);
  tavix::link::reset_link_state();
  auto capture = std::make_unique<CapturingTransport>();
  CapturingTransport* frames = capture.get();
  tavix::link::link_state().settings.controller_type = tavix::link::CT_INTIME;
  tavix::link::link_state().transport = std::move(capture);
  make_move();
  (void)tavix::link::ctl_download_move(0);
  const std::vector<std::vector<std::uint8_t>> sent = frames->frames;
  tavix::link::reset_link_state();
  tavix::set_log_sink(prev);

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(sv[0]);
    std::vector<std::uint8_t> buf(tavix::kHostMaxFrame + 2);
    const auto read_all = [&](std::uint8_t* p, std::size_t n) {
      while (n > 0) {
        const ssize_t r = ::read(sv[1], p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
      }
      return true;
    };
    for (;;) {
      if (!read_all(buf.data(), 2)) ::_exit(0);
      const std::size_t length = static_cast<std::size_t>(buf[0] | (buf[1] << 8));
      if (!read_all(buf.data() + 2, length)) ::_exit(0);
      const std::uint8_t reply[5] = {3, 0, buf[2], 0, 0};
      if (::write(sv[1], reply, sizeof reply) != sizeof reply) ::_exit(1);
    }
  }
  ::close(sv[1]);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const auto& f : sent) {
      std::uint8_t back[5];
      if (::write(sv[0], f.data(), f.size()) != static_cast<ssize_t>(f.size())) {
        state.SkipWithError("write failed");
        break;
      }
      std::size_t got = 0;
      while (got < sizeof back) {
        const ssize_t r = ::read(sv[0], back + got, sizeof back - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
    }
    us.push_back(tavix::bench::micros_since(t0));
  }
  report(state, us);
  state.counters["frames"] = static_cast<double>(sent.size());
  ::close(sv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
BENCHMARK(BM_SameBytesOverABareSocket)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
