// The PC/104 interface card's side of ChanOut and ChanIn: a packet goes out
// word by word after the card's cycle has been seen (busy up, busy down) and
// a transfer started; the reply is read once the card offers it. Every wait
// is one kernel tick a look and is bounded.

#include <cstring>

#include "platform/devices/pc104_ports.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/boards/board_link.h"

namespace tavix::hw {

namespace {
constexpr std::uint16_t kEngagedLimit = 13;
constexpr std::uint16_t kRegStart = 0x7E;
constexpr std::uint16_t kRegReset = 0x7B;
}  // namespace

int BoardLinkHw::card_wait(std::uint16_t mask, bool want, int step) {
  const int last = card_.limit + 2;
  for (int look = 1;; ++look) {
    const bool set = (ports_.inw(devices::kPc104Status) & mask) != 0;
    if (set == want) {
      card_.waits[static_cast<std::size_t>(step)] = static_cast<std::uint16_t>(look);
      return look;
    }
    if (look >= last) {
      card_.waits[static_cast<std::size_t>(step)] = static_cast<std::uint16_t>(look);
      return -1;
    }
    clock_.sleep_ticks(1);
  }
}

bool BoardLinkHw::card_register_write(std::uint16_t index, std::uint16_t value) {
  if (ports_.inw(devices::kPc104Status) & devices::kStatusBusy) return false;
  ports_.outw(devices::kPc104Index, index);
  ports_.outw(devices::kPc104Data, value);
  return true;
}

void BoardLinkHw::card_reset() {
  ports_.outw(devices::kPc104Index, kRegReset);
  ports_.outw(devices::kPc104Data, 3);
}

void BoardLinkHw::card_set_control(std::uint16_t bits) {
  const std::uint16_t st = ports_.inw(devices::kPc104Status);
  ports_.outw(devices::kPc104Status, static_cast<std::uint16_t>(st | bits));
}

int BoardLinkHw::card_out(std::uint16_t pipe, const std::uint8_t* bytes, int length) {
  if (s_.timing.engaged) card_.limit = kEngagedLimit;
  auto half = [&](int i) -> unsigned {
    return 2 * i + 1 < length ? static_cast<unsigned>(bytes[2 * i] | (bytes[2 * i + 1] << 8)) : 0u;
  };
  if (card_.debug_echo) {
    root::conprint("ChanOut %4x %4x %4x %4x %4x %u\n", half(0), half(1), half(2), half(3), half(4),
                   static_cast<unsigned>(length));
    card_.debug_echo = false;
  }
  c_.last_command = length > 0 ? bytes[0] : 0;
  if (pipe != kTopipe) {
    root::conprint("ChanOut used but not with topipe\n");
  } else {
    int failed_step = -1;
    if (card_wait(devices::kStatusBusy, true, 0) < 0) failed_step = 0;
    else if (card_wait(devices::kStatusBusy, false, 1) < 0) failed_step = 1;
    else {
      (void)card_register_write(kRegStart, 8);
      if (card_wait(devices::kStatusTxReady, true, 2) < 0) failed_step = 2;
    }
    if (failed_step >= 0) {
      card_.send_failed = true;
      if (!s_.timing.engaged) {
        root::conprint("I: CO fail %d %d cyc %d pkt %d count %d\n", static_cast<int>(card_.receive_failures),
                       card_.waits[0], static_cast<int>(c_.packets_sent), c_.last_command,
                       card_.waits[static_cast<std::size_t>(failed_step)]);
      }
      if (!rtc_booted_) fatal("I: RTC Comms have failed while booting RTC - Fatal\n");
      return 1;
    }
    for (int i = 0; i < length / 2; ++i) ports_.outw(devices::kPc104Tx, static_cast<std::uint16_t>(half(i)));
  }
  card_.send_failed = false;
  card_.receive_failures = 0;
  card_.vyq_deaths = 0;
  return 0;
}

void BoardLinkHw::card_in_failed(BoardPacket& p) {
  ++card_.receive_failures;
  const std::uint32_t n = card_.receive_failures;
  if (!s_.timing.engaged) {
    root::conprint("I: CI Fail %d %d eng %d resp to %d\n", static_cast<int>(c_.packets_sent), static_cast<int>(n),
                   static_cast<int>(s_.timing.engaged), c_.last_command);
  }
  // Every failure, the 32nd as well, leaves the reply "not done": a run of
  // failures never passes for a done packet with empty data.
  p.set_code(1);
  if (n % 32 != 0) return;
  s_.timing.tick_due = 1;  // the stored board result
  if (!s_.timing.engaged) {
    root::conprint("I: RTC Boot fail failed %d\n", static_cast<int>(n));
    fatal("I: RTC Comms have failed while booting Axis Boards - Fatal\n");
    return;
  }
  if (n % 800 == 0) {
    ++card_.vyq_deaths;
    if (card_.vyq_deaths >= 10) fatal("I: RTC Has died and not recovered - Please reboot\n");
    else root::conprint("I: VYQ Has failed %d\n", static_cast<int>(n));
  }
}

bool BoardLinkHw::card_in(std::uint16_t pipe, BoardPacket& p) {
  if (pipe != kFrompipe) return false;
  if (card_.send_failed) {
    card_in_failed(p);
    return false;
  }
  p.w.fill(0);
  // Wait for the reply: before engage the words are read anyway at the 16th
  // not-ready look; after engage the 15th fails the transfer.
  const bool engaged_limit = card_.limit == kEngagedLimit;
  int not_ready = 0;
  for (;;) {
    if (!(ports_.inw(devices::kPc104Status) & devices::kStatusRxNotReady)) break;
    ++not_ready;
    if (engaged_limit && not_ready >= 15) {
      card_.waits[3] = static_cast<std::uint16_t>(not_ready);
      card_in_failed(p);
      return false;
    }
    if (!engaged_limit && not_ready >= 16) break;
    clock_.sleep_ticks(1);
  }
  card_.waits[3] = static_cast<std::uint16_t>(not_ready);
  // The card's receive cycle: bounded like every other step, so a card that
  // never starts it cannot hold the tick thread.
  if (card_wait(devices::kStatusBusy, true, 3) < 0) {
    card_in_failed(p);
    return false;
  }
  std::array<std::uint8_t, kBoardPacketSize> bytes{};
  for (std::size_t i = 0; i < kBoardPacketSize / 2; ++i) {
    const std::uint16_t v = ports_.inw(devices::kPc104Rx);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  p = *BoardPacket::from_bytes(bytes.data(), bytes.size());
  if (s_.timing.engaged) {
    bool slow = false;
    for (std::uint16_t w : card_.waits) slow = slow || w > 13;
    if (slow) {
      root::conprint("XDC %d, %d, %d, %d tt%d cn%d\n", card_.waits[0], card_.waits[1], card_.waits[2], card_.waits[3],
                     s_.timing.test_ticks, static_cast<int>(exchanges));
    }
  }
  return true;
}

}  // namespace tavix::hw
