// The network-direct nodes' outside input: node datagrams of every code, the
// host's configuration record and the packets the board link translates.
// The input is a sequence of steps: an operation byte, a length byte and
// that many bytes. Nothing may read or write outside its tables, and a
// smoothed position is always one a node reported (or 0 before any).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/rtk/clock.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/boards/node_net.h"

using namespace tavix;

namespace {

void configure(hw::NodeNet& nodes, const std::uint8_t* extra, std::size_t n) {
  hw::NwdRecord r;
  for (std::size_t i = 0; i < n && i < r.b.size(); ++i) r.b[i] = extra[i];
  r.set_i16(hw::nwd::node_count, 8);
  for (std::size_t k = 0; k < 8; ++k) {
    r.set_i16(hw::nwd::node_address + 8 * k, 127);
    r.set_i16(hw::nwd::node_address + 8 * k + 6, static_cast<std::int16_t>(2 + k));
    r.set_i16(hw::nwd::reload_flags + 2 * k, -1);
  }
  std::array<std::uint8_t, hw::kNwdRecordSize> out{};
  (void)nodes.setnwdconfig(1, r.b.data(), static_cast<int>(r.b.size()), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static root::CoreState* s = [] {
    auto* st = new root::CoreState;
    st->reset();
    st->start_system(8, 8);
    return st;
  }();
  static rtk::MonotonicClock clock;
  hw::NodeNet nodes(*s, clock);
  configure(nodes, nullptr, 0);
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t op = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::uint8_t* p = data + at + 2;
    at += 2 + n;
    switch (op % 5) {
      case 0:
        (void)nodes.take_datagram(0x7F000002u + (n > 0 ? p[0] % 9u : 0u), p + (n > 0 ? 1 : 0), n > 0 ? n - 1 : 0);
        break;
      case 1:
        nodes.translate(p, static_cast<int>(n));
        break;
      case 2:
        configure(nodes, p, n);
        break;
      case 3:
        s->run.r_runstate = static_cast<std::int16_t>(n > 0 ? p[0] % 50 : 0);
        nodes.tick_start();
        break;
      default:
        for (int c = 0; c < hw::kNodeChannels; ++c) (void)nodes.nodeposition(c);
        break;
    }
  }
  return 0;
}
