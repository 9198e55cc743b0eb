#pragma once
// Shared pieces of the round-trip benchmarks: the median and 99th percentile
// counters, a fresh temporary folder, and the bare ping-pong of a 5-byte
// frame between two processes over Unix-domain datagram sockets (the kind of
// socket the controller's mailboxes use), which the roads are compared with.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/host_packet.h"

namespace tavix::bench {

using Clock = std::chrono::steady_clock;

inline double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Median, 99th percentile and worst of single round trips (or ticks), as
// counters (microseconds).
inline void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["max_us"] = us.back();
}

// A new folder under /tmp; empty when none could be made.
inline std::string make_temp_folder() {
  char tmpl[] = "/tmp/tavix-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  return dir ? std::string(dir) : std::string();
}

// The peer of a bare ping-pong: a child that echoes each datagram back on
// sv[1]; the caller keeps sv[0]. -1 when the socket pair cannot be made.
// With fifo_priority > 0 the child runs under SCHED_FIFO at that priority
// when the process may (sched_getscheduler on the child tells).
inline pid_t start_datagram_echo(int sv[2], int fifo_priority = 0) {
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(sv[0]);
    if (fifo_priority > 0) {
      sched_param p{};
      p.sched_priority = fifo_priority;
      (void)::sched_setscheduler(0, SCHED_FIFO, &p);
    }
    char buf[128];
    for (;;) {
      const ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
      if (n <= 0) ::_exit(0);
      if (::send(sv[1], buf, static_cast<std::size_t>(n), 0) != n) ::_exit(1);
    }
  }
  ::close(sv[1]);
  return pid;
}

// The bare ping-pong: a child echoes each datagram back.
inline void datagram_pingpong(benchmark::State& state) {
  int sv[2];
  const pid_t pid = start_datagram_echo(sv);
  if (pid < 0) {
    state.SkipWithError("socketpair");
    return;
  }
  // The same frames the host link carries: a 5-byte request, a 5-byte reply.
  std::uint8_t frame[5] = {3, 0, CMD_NOP, 0, CMD_NOP};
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
    us.push_back(micros_since(t0));
  }
  report(state, us);
  (void)::send(sv[0], frame, 0, 0);  // an empty datagram ends the peer
  ::close(sv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace tavix::bench
