#pragma once
// A simulated PC/104 board-link card on the port map the controller drives:
// 0x300 register index, 0x302 register data, 0x304 status and control, 0x308
// transmit data, 0x30A receive data. The card's cycle shows as the busy bit
// (0x80) up on one status read in three; the transmit-ready bit
// (0x100) is up once a transfer is started (register 0x7E = 8); the
// receive-not-ready bit (0x400) is down once a whole packet has gone out and
// its reply is waiting. Faults on cue make the card never go busy, never
// offer a reply, or never start its receive cycle.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/board_packet.h"
#include "platform/devices/pc104_ports.h"
#include "platform/devices/port_io.h"

namespace tavix::devices {

class SimulatedPc104Card final : public PortIo {
 public:
  // What the boards behind the card answer to a packet; the default answers
  // every packet with itself, reply code 0 ("done").
  using Responder = std::function<BoardPacket(const BoardPacket& sent)>;

  SimulatedPc104Card();

  std::uint16_t inw(std::uint16_t port) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

  void set_responder(Responder r);
  // Faults on cue.
  void set_never_busy(bool on);       // the busy bit never comes up
  void set_no_reply(bool on);         // the receive-not-ready bit never drops
  void set_rx_never_busy(bool on);    // no receive cycle after the reply is ready

  // What the controller did.
  std::vector<BoardPacket> sent() const;
  // Register writes in order: (index, value).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> register_writes() const;
  std::uint16_t control_bits() const;  // bits 0 and 1 of the status port as written
  std::uint64_t status_reads() const;

 private:
  mutable std::mutex m_;
  Responder responder_;
  bool never_busy_ = false;
  bool no_reply_ = false;
  bool rx_never_busy_ = false;
  bool tx_ready_ = false;
  bool reply_ready_ = false;
  std::uint16_t index_ = 0;
  std::uint16_t control_ = 0;
  std::uint64_t status_reads_ = 0;
  std::array<std::uint16_t, 12> tx_words_{};
  int tx_count_ = 0;
  std::array<std::uint16_t, 12> rx_words_{};
  int rx_count_ = 0;
  std::vector<BoardPacket> sent_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes_;
};

}  // namespace tavix::devices
