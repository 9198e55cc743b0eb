// The command API's own cost: a major-0 packet through framing, the queue,
// the dispatcher and the reply, against a bare TCP echo of 85 bytes on
// 127.0.0.1. The window side runs the queue as fast as it can (the poll
// tick's 100 ms wait is left out). Counters: median_us, p99_us and max_us of the
// round trips; the API's p50 and p99 stay under twice the echo's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "operator/remote/api_commands.h"
#include "operator/remote/api_server.h"
#include "platform/net/tcp.h"
#include "testing/api_client.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ApiMajorZeroRoundTrip(benchmark::State& state) {
  tavix::remote::reset_api_commands();
  tavix::remote::ApiServer server;
  server.execute = [](tavix::remote::stApiPacket& p) { tavix::remote::api_execute_packet(p); };
  if (server.start(1, 0, "") != 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread window([&] {
    while (!stop) {
      if (!server.process_next()) std::this_thread::yield();
    }
  });
  tavix::testing::ApiClient c("127.0.0.1", server.port());
  const auto req = tavix::testing::api_request(0, 0);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    (void)c.send(req);
    auto r = c.reply(5000);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(r);
  }
  stop = true;
  window.join();
  server.stop();
  tavix::bench::report(state, us);
}
BENCHMARK(BM_ApiMajorZeroRoundTrip)->Iterations(5000)->UseRealTime();

void BM_BareTcpEcho(benchmark::State& state) {
  std::string error;
  tavix::net::TcpListener l = tavix::net::TcpListener::open("127.0.0.1", 0, error);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    tavix::net::TcpStream s = l.accept(5000, error);
    std::array<std::uint8_t, 85> b{};
    while (!stop && s.is_open()) {
      std::size_t got = 0;
      if (s.receive_exact(b.data(), b.size(), got, 100) != tavix::net::IoStatus::Ok) continue;
      (void)s.send_all(b.data(), b.size(), 1000);
    }
  });
  tavix::testing::ApiClient c("127.0.0.1", l.port());
  const auto req = tavix::testing::api_request(0, 0);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    (void)c.send(req);
    auto r = c.reply(5000);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(r);
  }
  stop = true;
  c.close();
  echo.join();
  tavix::bench::report(state, us);
}
BENCHMARK(BM_BareTcpEcho)->Iterations(5000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  const char* api = "BM_ApiMajorZeroRoundTrip/iterations:5000/real_time";
  const char* echo = "BM_BareTcpEcho/iterations:5000/real_time";
  goals.ratio_at_most("major 0 round trip over a bare echo, median", api, "median_us", echo, "median_us", 2.0);
  goals.ratio_at_most("major 0 round trip over a bare echo, p99", api, "p99_us", echo, "p99_us", 2.0);
  return goals.run(argc, argv);
}
