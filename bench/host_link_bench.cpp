// Host-link round trip between two processes: a request to a real Keldrun
// process through its mailboxes and the reply back, beside a bare ping-pong
// of two processes over the same kind of socket (Unix-domain datagrams),
// measured in the same run. Each reports the median and 99th percentile of
// the single round trips as counters (microseconds).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "root/keldrun/host_client.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

std::string make_folder() {
  char tmpl[] = "/tmp/tavix-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  return dir ? std::string(dir) + "/rtk" : std::string();
}

void BM_HostLinkRoundTrip(benchmark::State& state) {
  const std::string folder = make_folder();
  std::string error;
  auto proc = tavix::root::KeldrunProcess::start(KELDRUN_PATH, folder, error);
  if (!proc || !proc->connect(10000, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::uint8_t> reply;
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!proc->request({tavix::CMD_NOP, 0}, nullptr, 0, reply)) {
      state.SkipWithError("no reply");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  report(state, us);
  proc->request_exit();
  proc->wait_exit(10000);
  proc.reset();
  std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
}
BENCHMARK(BM_HostLinkRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_BarePingPong(benchmark::State& state) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(sv[0]);
    char buf[128];
    for (;;) {
      const ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
      if (n <= 0) ::_exit(0);
      if (::send(sv[1], buf, static_cast<std::size_t>(n), 0) != n) ::_exit(1);
    }
  }
  ::close(sv[1]);
  // The same frames the host link carries: a 5-byte request, a 5-byte reply.
  std::uint8_t frame[5] = {3, 0, tavix::CMD_NOP, 0, tavix::CMD_NOP};
  std::uint8_t back[128];
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (::send(sv[0], frame, sizeof frame, 0) != static_cast<ssize_t>(sizeof frame) ||
        ::recv(sv[0], back, sizeof back, 0) <= 0) {
      state.SkipWithError("ping-pong failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  report(state, us);
  (void)::send(sv[0], frame, 0, 0);  // an empty datagram ends the peer
  ::close(sv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
BENCHMARK(BM_BarePingPong)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
