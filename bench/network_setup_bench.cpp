// The Network Setup window's refresh (every 250 ms on the window thread)
// with eight nodes: the status block read, each node's link text, its five
// diagnostic counters and its time redrawn. Offscreen widgets, a status
// block whose counters move every refresh.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "bench/goals.h"
#include "common/le_bytes.h"
#include "operator/remote/network_setup_window.h"
#include "platform/ui/app.h"

namespace {

using namespace tavix;

void BM_NetworkSetupRefresh8(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::ensure_application();
  static std::mutex lock;
  static nwd::Record record{};
  nwd::put16(record, nwd::node_count, 8);
  for (std::size_t n = 0; n < 8; ++n) {
    nwd::put_address16(record, nwd::node_address + 8 * n, {127, 0, 0, static_cast<int>(n) + 2});
    nwd::put16(record, nwd::node_required + 2 * n, 4);
  }
  static int tick = 0;
  remote::NetworkSetupServices svc;
  svc.lock = &lock;
  svc.record = &record;
  svc.config = [](int, nwd::Record&) { return 0; };
  svc.get_status = [](std::uint8_t* b) {
    ++tick;
    for (std::size_t n = 0; n < 8; ++n) {
      store_u16le(b + 2 * n, static_cast<std::uint16_t>(tick));
      store_i32le(b + 32 + 4 * n, tick * 3);
      store_u16le(b + 144 + 2 * n, static_cast<std::uint16_t>(tick % 60));
    }
    return 0;
  };
  remote::show_network_setup(svc);
  for (auto _ : state) remote::network_setup_tick();
  remote::discard_network_setup();
}
BENCHMARK(BM_NetworkSetupRefresh8)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tavix::bench::Goals goals;
  goals.at_most("Network Setup refresh, 8 nodes", "BM_NetworkSetupRefresh8", "time", 5.0, "ms");
  return goals.run(argc, argv);
}
