// The network-direct tick's node traffic: eight nodes (one board each, at
// 127.0.0.2 .. 127.0.0.9) each sent its 62-byte tick packet, with the node
// check after each, as the tick's board exchange does it. The nodes are
// silent (one socket catches every packet), so the figure is the
// controller's own work. Goal: every packet out within 200 microseconds of
// the exchange's start.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "bench/goals.h"
#include "bench/round_trips.h"
#include "platform/devices/pc104_sim.h"
#include "platform/rtk/clock.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/hardware/boards/node_net.h"

namespace {

using namespace tavix;

constexpr int kNodes = 8;

// A free UDP port, and a socket on every address that takes the packets.
struct Catcher {
  Catcher() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Catcher() { ::close(fd); }
  void drain() {
    std::array<std::uint8_t, 128> b{};
    while (::recv(fd, b.data(), b.size(), MSG_DONTWAIT) > 0) {
    }
  }
  int fd = -1;
  std::uint16_t port = 0;
};

std::uint16_t free_port() {
  Catcher c;
  return c.port;
}

void BM_EightNodesTick(benchmark::State& state) {
  rtk::MonotonicClock clock;
  devices::SimulatedPc104Card card;
  root::CoreState s;
  s.reset();
  hw::BoardLinkHw link(s, clock, card);
  hw::BoardHardware boards(link);
  hw::NodeNet nodes(s, clock);
  link.set_type(3);
  link.set_nodes(&nodes);
  link.set_network_direct(true);
  Catcher sink;
  hw::NwdRecord r;
  r.set_i16(hw::nwd::node_port, static_cast<std::int16_t>(sink.port));
  r.set_i16(hw::nwd::receive_port, static_cast<std::int16_t>(free_port()));
  r.set_i16(hw::nwd::reset_port, static_cast<std::int16_t>(free_port()));
  r.set_i16(hw::nwd::node_count, kNodes);
  for (std::size_t n = 0; n < kNodes; ++n) {
    const std::size_t at = hw::nwd::node_address + 8 * n;
    r.set_i16(at, 127);
    r.set_i16(at + 6, static_cast<std::int16_t>(2 + n));
  }
  r.set_i16(hw::nwd::auto_recal, 0);  // every node hears every tick
  std::array<std::uint8_t, hw::kNwdRecordSize> out{};
  (void)nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out);
  if (nodes.open_sockets() != 0) {
    state.SkipWithError("node sockets did not open");
    return;
  }
  s.start_system(kNodes, kNodes);
  for (int a = 0; a < kNodes; ++a) {
    Axisdata& x = s.axes.axis[static_cast<std::size_t>(a)];
    x.board = a + 1;
    x.port = 0;
    x.type = 1;
    s.axes.state_word[static_cast<std::size_t>(a)] = 1;
  }
  int tick = 0;
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    for (int a = 0; a < kNodes; ++a) s.axes.cmd(a) = tick + a;
    const auto t0 = tavix::bench::Clock::now();
    (void)boards.sendtick(s);
    us.push_back(tavix::bench::micros_since(t0));
    if ((++tick & 15) == 0) {
      state.PauseTiming();
      sink.drain();
      state.ResumeTiming();
    }
  }
  tavix::bench::report(state, us);
  nodes.close_sockets();
}
BENCHMARK(BM_EightNodesTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  // Every tick's packets must be out well inside the 1 ms tick: the 99th
  // percentile under 200 us, the worst tick of the run under the period.
  goals.at_most("eight nodes' tick packets out: p99", "BM_EightNodesTick", "p99_us", 200.0, "us");
  goals.at_most("eight nodes' tick packets out: worst tick", "BM_EightNodesTick", "max_us", 1000.0, "us");
  return goals.run(argc, argv);
}
