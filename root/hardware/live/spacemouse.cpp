/*
 * Turns a hand controller's serial bytes into six scaled values that other threads read as one
 * snapshot. The reader thread calls pass at a steady rate; pass handles initialisation or one
 * leading byte, and a 'd' leads through read_some and decode_spacemouse to publish. The values and
 * the zero request are shared under m_. Six empty passes in a row bring the values back to zero,
 * so a silent device leaves no stale demand.
 */
#include "root/hardware/live/spacemouse.h"

#include <cmath>

#include "root/core/commands/device_commands.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr int kEmptyReadsToZero = 6;
constexpr std::uint64_t kPassTicks = 20;  // kernel ticks from pass to pass
constexpr std::uint64_t kPacketWaitTicks = 5;

// The two 6-bit bytes give 0 to 4095, so the result runs from about -5.12 to 5.12. Bytes 38 and 16
// make 38 * 64 + 16 = 2448, and (2448 - 2048) / 400 is 1.0, or -1.0 with centre_minus.
float value_of(const std::uint8_t* b, bool centre_minus) {
  const int v = b[0] * 64 + b[1];
  return static_cast<float>(centre_minus ? 2048 - v : v - 2048) / 400.0f;
}

// Multiplying v by itself loses the sign, so copysign puts it back before any negation: in mode 4
// with negate, -2 becomes -4 and then 4.
void shape(float& v, int mode, bool negate) {
  if (mode > 2) v = std::copysign(v * v, v);
  if (negate && (mode == 2 || mode == 4)) v = -v;
}

class SlotPort final : public SpaceMousePort {
 public:
  bool open() override { return device_ports().is_open(kSpaceMouseSlot); }
  int read(std::uint8_t* data, int n) override {
    const int got = device_ports().port_read(kSpaceMouseSlot, data, n);
    return got > 0 ? got : 0;
  }
  int write(const std::uint8_t* data, int n) override { return device_ports().port_write(kSpaceMouseSlot, data, n); }
  void flush() override {
    std::uint8_t junk[64];
    for (int i = 0; i < 64 && read(junk, sizeof junk) > 0; ++i) {
    }
  }
};

}  // namespace

bool decode_spacemouse(const std::uint8_t* raw, int mode, SpaceMouseValues& out) {
  std::array<std::uint8_t, kSpaceMousePacket> b{};
  for (int i = 0; i < kSpaceMousePacket; ++i) b[static_cast<std::size_t>(i)] = raw[i] == kCr ? kCr : raw[i] & 0x3F;
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += b[static_cast<std::size_t>(i)];
  const int sent = b[12] * 64 + b[13];
  // A packet cut short leaves zeros at the end of the caller's buffer, so b[14] is not CR and it
  // fails here. Writing out on failure too lets pass publish the result either way.
  if (b[14] != kCr || (sum & 0xFFF) != sent) {
    out = SpaceMouseValues{};
    return false;
  }
  SpaceMouseValues v;
  v.y = value_of(&b[0], true);
  v.z = value_of(&b[2], false);
  v.x = value_of(&b[4], true);
  v.t = value_of(&b[6], false);
  v.p = value_of(&b[8], false);
  v.r = value_of(&b[10], false);
  shape(v.x, mode, false);
  shape(v.y, mode, true);
  shape(v.z, mode, true);
  shape(v.t, mode, true);
  shape(v.p, mode, true);
  shape(v.r, mode, false);
  out = v;
  return true;
}

void SpaceMouseComms::publish(const SpaceMouseValues& v) {
  std::lock_guard<std::mutex> lock(m_);
  values_ = v;
}

SpaceMouseValues SpaceMouseComms::values() const {
  std::lock_guard<std::mutex> lock(m_);
  return values_;
}

bool SpaceMouseComms::take_zero_request() {
  std::lock_guard<std::mutex> lock(m_);
  const bool z = zero_request_;
  zero_request_ = false;
  return z;
}

void SpaceMouseComms::reset() {
  std::lock_guard<std::mutex> lock(m_);
  values_ = {};
  zero_request_ = false;
  init_ = true;
  empty_ = 0;
}

int SpaceMouseComms::read_some(SpaceMousePort& port, rtk::Clock& clock, std::uint8_t* out, int n, bool to_cr) {
  int got = 0;
  int idle = 0;
  // Ten empty reads in a row end the wait; a byte that arrives starts the count again, so a slow
  // packet is still read to its end.
  while (got < n && idle < 10) {
    std::uint8_t c = 0;
    if (port.read(&c, 1) == 1) {
      out[got++] = c;
      idle = 0;
      if (to_cr && c == kCr) break;
    } else {
      clock.sleep_ticks(rtk::kTicksPerMs);
      ++idle;
    }
  }
  return got;
}

void SpaceMouseComms::pass(SpaceMousePort& port, rtk::Clock& clock, int mode, int tick_in_second) {
  if (!port.open()) return;
  // init_ stays set while the port is closed, so initialisation waits for the first pass that
  // finds it open. The replies are read and dropped, else a later pass would take their bytes for
  // the start of a packet.
  if (init_) {
    std::uint8_t reply[4];
    port.flush();
    const std::uint8_t b[] = {'b', '<', kCr};
    (void)port.write(b, 3);
    (void)read_some(port, clock, reply, 3, false);
    const std::uint8_t c[] = {'c', '3', '3', kCr};
    (void)port.write(c, 4);
    (void)read_some(port, clock, reply, 4, false);
    init_ = false;
    return;
  }
  std::uint8_t first = 0;
  if (port.read(&first, 1) != 1) {
    if (++empty_ >= kEmptyReadsToZero) publish({});
    return;
  }
  empty_ = 0;
  switch (first) {
    case 'd': {
      clock.sleep_ticks(kPacketWaitTicks);
      std::array<std::uint8_t, kSpaceMousePacket> b{};
      (void)read_some(port, clock, b.data(), kSpaceMousePacket, true);
      SpaceMouseValues v;
      if (decode_spacemouse(b.data(), mode, v)) {
        if (tick_in_second == 0) {
          root::logmsg("Z: X %6.3f Y %6.3f Z %6.3f P %6.3f T %6.3f  R %6.3f ~%d\n", v.x, v.y, v.z, v.p, v.t, v.r, mode);
        }
      } else {
        root::logmsg("Z:Spacemouse Checksum fail or bad CR %d\n", b[14]);
      }
      publish(v);  // the six values as one snapshot
      return;
    }
    case 'k': {
      std::array<std::uint8_t, 4> k{};
      (void)read_some(port, clock, k.data(), 4, true);
      if ((k[0] & 0x0F) & 0x08) {
        const std::uint8_t c[] = {'c', '3', '3', kCr};
        (void)port.write(c, 4);
        std::uint8_t reply[4];
        (void)read_some(port, clock, reply, 4, false);
      }
      return;
    }
    case 'm':
      return;
    case 'z': {
      std::uint8_t rest[3];
      (void)read_some(port, clock, rest, 3, false);
      // Locked only after the three bytes are in, so values() does not wait on the serial port.
      std::lock_guard<std::mutex> lock(m_);
      zero_request_ = true;
      return;
    }
    default:
      port.flush();
      return;
  }
}

// Never destroyed: its thread may still run while the process ends.
SpaceMouseComms& spacemouse() {
  static auto* s = new SpaceMouseComms;
  return *s;
}

void spacemouse_reader() {
  root::logmsg("Z: Space in started \n");
  rtk::Clock& clock = rtk::system_clock();
  SlotPort port;
  SpaceMouseComms& sm = spacemouse();
  while (!rtk::stop_requested()) {
    const rtk::KernelTime began = clock.now();
    const int mode = root::device_state().slots[static_cast<std::size_t>(kSpaceMouseSlot)].mode;
    // The tick's count as the tick publishes it: this thread never reads the core's state.
    sm.pass(port, clock, mode, root::run_vars().test_ticks.load(std::memory_order_relaxed));
    // Timed from the start of the pass, so the time spent reading does not add to the period.
    clock.sleep_until(began + kPassTicks);
  }
}

}  // namespace tavix::hw
