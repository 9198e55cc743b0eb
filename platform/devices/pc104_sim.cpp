/*
 * Imitates the PC/104 card at its ports. Twelve 16-bit writes to the Tx port make one BoardPacket,
 * which responder_ turns at once into the reply read back from the Rx port, while the status port
 * shows how far the exchange is. Writing 8 to register 0x7E must come before each packet. m_
 * guards the shared state.
 */
#include "platform/devices/pc104_sim.h"

namespace tavix::devices {

namespace {
BoardPacket from_words(const std::array<std::uint16_t, 12>& h) {
  BoardPacket p;
  // Each 32-bit word travels low half first: 0x00012345 is 0x2345, then 0x0001. to_words does the
  // reverse.
  for (std::size_t i = 0; i < 6; ++i) p.w[i] = h[2 * i] | (static_cast<std::uint32_t>(h[2 * i + 1]) << 16);
  return p;
}
std::array<std::uint16_t, 12> to_words(const BoardPacket& p) {
  std::array<std::uint16_t, 12> h{};
  for (std::size_t i = 0; i < 6; ++i) {
    h[2 * i] = static_cast<std::uint16_t>(p.w[i] & 0xFFFFu);
    h[2 * i + 1] = static_cast<std::uint16_t>(p.w[i] >> 16);
  }
  return h;
}
}  // namespace

SimulatedPc104Card::SimulatedPc104Card()
    : responder_([](const BoardPacket& sent) {
        BoardPacket r = sent;
        r.set_code(0);
        r.set_link(0);
        return r;
      }) {}

void SimulatedPc104Card::set_responder(Responder r) {
  std::lock_guard lock(m_);
  responder_ = std::move(r);
}
void SimulatedPc104Card::set_never_busy(bool on) {
  std::lock_guard lock(m_);
  never_busy_ = on;
}
void SimulatedPc104Card::set_no_reply(bool on) {
  std::lock_guard lock(m_);
  no_reply_ = on;
}
void SimulatedPc104Card::set_rx_never_busy(bool on) {
  std::lock_guard lock(m_);
  rx_never_busy_ = on;
}

std::uint16_t SimulatedPc104Card::inw(std::uint16_t port) {
  std::lock_guard lock(m_);
  switch (port) {
    case kPc104Status: {
      // One read in three sees the card busy: a cycle is seen starting,
      // then two reads of an idle card (room for a register access).
      const bool busy_phase = status_reads_++ % 3 == 0;
      std::uint16_t st = control_;
      // The read count advances even while busy is held back, so the cycle of three keeps its
      // place. rx_never_busy_ holds busy back only while a reply waits.
      const bool busy_allowed = !never_busy_ && !(reply_ready_ && rx_never_busy_);
      if (busy_phase && busy_allowed) st |= kStatusBusy;
      if (tx_ready_) st |= kStatusTxReady;
      if (!reply_ready_ || no_reply_) st |= kStatusRxNotReady;
      return st;
    }
    case kPc104Rx: {
      if (rx_count_ >= 12) return 0;
      const std::uint16_t v = rx_words_[static_cast<std::size_t>(rx_count_++)];
      if (rx_count_ == 12) reply_ready_ = false;
      return v;
    }
    default:
      return 0;
  }
}

void SimulatedPc104Card::outw(std::uint16_t port, std::uint16_t value) {
  std::lock_guard lock(m_);
  switch (port) {
    case kPc104Index:
      index_ = value;
      break;
    case kPc104Data:
      writes_.emplace_back(index_, value);
      // Readies the card for one packet and restarts the count, so words of an unfinished packet
      // are overwritten. Without this, Tx writes are dropped.
      if (index_ == 0x7E && value == 8) {
        tx_ready_ = true;
        tx_count_ = 0;
      }
      break;
    case kPc104Status:
      control_ = static_cast<std::uint16_t>(value & 3u);
      break;
    case kPc104Tx:
      if (!tx_ready_ || tx_count_ >= 12) break;
      tx_words_[static_cast<std::size_t>(tx_count_++)] = value;
      if (tx_count_ == 12) {
        tx_ready_ = false;
        const BoardPacket p = from_words(tx_words_);
        sent_.push_back(p);
        // The responder runs inside the twelfth write with m_ held, so it must not call back into
        // the card. An unread reply is replaced, and reading restarts at its first word.
        rx_words_ = to_words(responder_(p));
        rx_count_ = 0;
        reply_ready_ = true;
      }
      break;
    default:
      break;
  }
}

std::vector<BoardPacket> SimulatedPc104Card::sent() const {
  std::lock_guard lock(m_);
  return sent_;
}
std::vector<std::pair<std::uint16_t, std::uint16_t>> SimulatedPc104Card::register_writes() const {
  std::lock_guard lock(m_);
  return writes_;
}
std::uint16_t SimulatedPc104Card::control_bits() const {
  std::lock_guard lock(m_);
  return control_;
}
std::uint64_t SimulatedPc104Card::status_reads() const {
  std::lock_guard lock(m_);
  return status_reads_;
}

}  // namespace tavix::devices
