#include "root/core/state/time_base.h"

#include "root/core/state/run_vars_core.h"

#include <atomic>
#include <cstring>

namespace tavix::root {

namespace {
rtk::KernelTime now_ticks() { return rtk::system_clock().now(); }
std::atomic<std::uint32_t> g_kernel_tick_us{rtk::kKernelTickUs};
}  // namespace

void set_kernel_tick_us(std::uint32_t us) { g_kernel_tick_us.store(us); }

int rtsleepms(std::uint32_t ms) {
  const std::uint32_t tick_us = g_kernel_tick_us.load();
  const std::uint32_t us = tick_us == 0 ? rtk::kKernelTickUs : tick_us;
  const auto ticks = static_cast<std::uint64_t>(static_cast<float>(static_cast<std::uint64_t>(ms) * 1000 / us));
  // No thread sleeps holding the core's lock: the tick would wait with it.
  const TablesUnlocked sleeping(core_state().tables_mutex);
  rtk::system_clock().sleep_ticks(ticks);
  return 0;
}

rtk::KernelTime rttime_now() { return now_ticks(); }
rtk::KernelTime rttime_now2() { return now_ticks(); }
std::uint32_t rtmsecs() { return static_cast<std::uint32_t>(now_ticks() / 10); }
std::uint64_t rtusecs() { return now_ticks() * 100; }
void rtsleep(std::uint64_t ticks) { rtk::system_clock().sleep_ticks(ticks); }

std::int32_t roundtoticks(float& seconds, float tick_secs) {
  if (!(tick_secs > 0.0f)) return 0;
  // A time within a hundred-thousandth of a tick of a whole number of ticks
  // is that number: 0.2 s is 10 ticks of 0.02 s although neither is exact
  // in binary.
  const double q = static_cast<double>(seconds) / tick_secs;
  // A time from a damaged record (infinite, not a number, or more ticks than
  // a count holds) has no tick count: left alone, as with no tick length.
  if (!(q > -2147483647.0 && q < 2147483647.0)) return 0;
  auto n = static_cast<std::int32_t>(q);
  if (q - n < 1e-5) {
    if (n != 0) seconds = static_cast<float>(n) * tick_secs;
    return n;
  }
  ++n;
  seconds = static_cast<float>(n) * tick_secs;
  return n;
}

float buf_getfloat(const std::uint8_t*& cursor) {
  float v;
  std::memcpy(&v, cursor, sizeof v);
  cursor += sizeof v;
  return v;
}

void buf_putfloat(float value, std::uint8_t*& cursor) {
  std::memcpy(cursor, &value, sizeof value);
  cursor += sizeof value;
}

}  // namespace tavix::root
