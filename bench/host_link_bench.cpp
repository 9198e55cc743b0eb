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

#include "bench/round_trips.h"
#include "common/host_packet.h"
#include "root/keldrun/host_client.h"

namespace {

using tavix::bench::Clock;
using tavix::bench::report;

std::string make_folder() {
  const std::string dir = tavix::bench::make_temp_folder();
  return dir.empty() ? dir : dir + "/rtk";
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
    us.push_back(tavix::bench::micros_since(t0));
  }
  report(state, us);
  proc->request_exit();
  proc->wait_exit(10000);
  proc.reset();
  std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
}
BENCHMARK(BM_HostLinkRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_BarePingPong(benchmark::State& state) { tavix::bench::datagram_pingpong(state); }
BENCHMARK(BM_BarePingPong)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
