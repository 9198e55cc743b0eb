// Host-link round trip between two processes: a request to a real Keldrun
// process through its mailboxes and the reply back, beside a bare ping-pong
// of two processes over the same kind of socket (Unix-domain datagrams) with
// the same 5-byte frames. The two are measured in turns, one round trip of
// each after the other, so both see the same machine over the whole run.
// Printed for both: median and 99th percentile of the single round trips
// (microseconds). Goals: the round trip's median and 99th percentile at most
// the bare ping-pong's (ratio <= 1.0); exits 1 when one is missed.
//
// Also printed, without a goal, in the same turns: the bare ping-pong with
// its peer in the real-time class at the priority of Keldrun's host-link
// thread (when this process may raise it), which is what waking a real-time
// thread and switching back costs on this machine by itself.
//
//   host_link_bench [--requests N]   (default 100000 of each)
//
// Run it on one processor (taskset -c N) to compare the two paths' own cost,
// or on two to include the wake-ups across processors.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/lateness_figures.h"
#include "bench/round_trips.h"
#include "common/host_packet.h"
#include "platform/rtk/thread.h"
#include "root/core/process/shell.h"
#include "root/keldrun/host_client.h"

namespace {

using tavix::bench::Clock;
using tavix::bench::micros_since;

struct Figures {
  double median = 0, p99 = 0;
};

Figures figures(std::vector<double>& us) {
  const tavix::bench::Figures f = tavix::bench::summarise(us, 1e9);
  return {f.median_us, f.p99_us};
}

}  // namespace

int main(int argc, char** argv) {
  long requests = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      requests = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--requests N]\n", argv[0]);
      return 2;
    }
  }
  if (requests < 100) requests = 100;

  const std::string dir = tavix::bench::make_temp_folder();
  if (dir.empty()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 2;
  }
  std::string error;
  auto proc = tavix::root::KeldrunProcess::start(KELDRUN_PATH, dir + "/rtk", error);
  if (!proc || !proc->connect(10000, error)) {
    std::fprintf(stderr, "Keldrun did not start: %s\n", error.c_str());
    std::filesystem::remove_all(dir);
    return 2;
  }
  int sv[2] = {-1, -1};
  const pid_t echo = tavix::bench::start_datagram_echo(sv);
  int rt[2] = {-1, -1};
  const pid_t rt_echo =
      tavix::bench::start_datagram_echo(rt, tavix::rtk::fifo_priority(tavix::root::kRootMainSpec.priority));
  if (echo < 0 || rt_echo < 0) {
    std::fprintf(stderr, "no bare ping-pong peer\n");
    return 2;
  }

  // The same frames the host link carries: a 5-byte request, a 5-byte reply.
  std::uint8_t frame[5] = {3, 0, tavix::CMD_NOP, 0, tavix::CMD_NOP};
  std::uint8_t back[128];
  std::vector<std::uint8_t> reply;
  std::vector<double> link_us, bare_us, rt_us;
  link_us.reserve(static_cast<std::size_t>(requests));
  bare_us.reserve(static_cast<std::size_t>(requests));
  rt_us.reserve(static_cast<std::size_t>(requests));
  bool ok = true;
  const long warm_up = requests / 10;
  for (long i = 0; i < warm_up + requests && ok; ++i) {
    auto t0 = Clock::now();
    ok = proc->request({tavix::CMD_NOP, 0}, nullptr, 0, reply);
    const double link = micros_since(t0);
    t0 = Clock::now();
    ok = ok && ::send(sv[0], frame, sizeof frame, 0) == static_cast<ssize_t>(sizeof frame) &&
         ::recv(sv[0], back, sizeof back, 0) > 0;
    const double bare = micros_since(t0);
    t0 = Clock::now();
    ok = ok && ::send(rt[0], frame, sizeof frame, 0) == static_cast<ssize_t>(sizeof frame) &&
         ::recv(rt[0], back, sizeof back, 0) > 0;
    const double bare_rt = micros_since(t0);
    if (i >= warm_up) {
      link_us.push_back(link);
      bare_us.push_back(bare);
      rt_us.push_back(bare_rt);
    }
  }
  const bool rt_peer = ::sched_getscheduler(rt_echo) == SCHED_FIFO;
  for (const int fd : {sv[0], rt[0]}) {
    (void)::send(fd, frame, 0, 0);  // an empty datagram ends the peer
    ::close(fd);
  }
  int status = 0;
  ::waitpid(echo, &status, 0);
  ::waitpid(rt_echo, &status, 0);
  proc->request_exit();
  proc->wait_exit(10000);
  proc.reset();
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "a round trip failed\n");
    return 2;
  }

  const Figures link = figures(link_us);
  const Figures bare = figures(bare_us);
  const Figures bare_rt = figures(rt_us);
  std::printf("%ld round trips each, in turns\n", requests);
  std::printf("  %-22s median %7.2f us  99%% %7.2f us\n", "Keldrun host link", link.median, link.p99);
  std::printf("  %-22s median %7.2f us  99%% %7.2f us\n", "bare ping-pong", bare.median, bare.p99);
  using tavix::bench::goal_at_most;
  using tavix::bench::ratio;
  if (rt_peer) {
    std::printf("  %-22s median %7.2f us  99%% %7.2f us\n", "bare, real-time peer", bare_rt.median, bare_rt.p99);
    std::printf("  (no goal: the real-time peer costs %.2f, %.2f of the bare ping-pong; the host link is %.2f, %.2f of it)\n",
                ratio(bare_rt.median, bare.median), ratio(bare_rt.p99, bare.p99), ratio(link.median, bare_rt.median),
                ratio(link.p99, bare_rt.p99));
  } else {
    std::printf("  (bare ping-pong with a real-time peer not measured: this process may not raise a priority)\n");
  }
  bool met = goal_at_most("round trip to bare ping-pong, median", ratio(link.median, bare.median), 1.0, "");
  met &= goal_at_most("round trip to bare ping-pong, 99th", ratio(link.p99, bare.p99), 1.0, "");
  return met ? 0 : 1;
}
