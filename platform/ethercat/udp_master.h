#pragma once
// The simulated EtherCAT master: the card's driver, one board ("sim0") with
// one channel, whose bus runs as UDP datagrams to a set of drives at a
// fixed address. Like the card's firmware it runs the bus on its own clock:
// every bus cycle (4 ms) it sends the output image the controller last
// wrote, and the drives answer with their input image, which the next
// io_read hands out. Mailbox packets go to the drives and their
// confirmations come back the same way. Datagrams from any other address
// are dropped. When the drives report the channel lost, the channel closes
// and every call on it answers kErrChannelNotOpen.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ethercat/ethercat.h"
#include "platform/net/udp.h"

namespace tavix::ecat {

inline constexpr std::size_t kImageMax = 1536;  // bytes of each I/O area

class UdpMaster final : public Master {
 public:
  UdpMaster(net::Ipv4Endpoint drives, std::uint32_t cycle_us = 4000) : drives_(drives), cycle_us_(cycle_us) {}
  ~UdpMaster() override;
  // "a.b.c.d:port", the drives' address; null with the reason for a text
  // that is no address and port.
  static std::unique_ptr<UdpMaster> from_text(const std::string& text, std::string& error);

  std::uint32_t driver_open() override;
  void driver_close() override;
  std::uint32_t driver_information(DriverInfo& out) override;
  std::uint32_t enum_board(std::uint32_t board, std::string& name) override;
  std::uint32_t enum_channel(std::uint32_t board, std::uint32_t channel) override;
  std::uint32_t channel_open(const std::string& board, std::uint32_t channel, Channel& out) override;
  void channel_close(Channel ch) override;
  std::uint32_t io_read(Channel ch, std::uint32_t area, std::uint32_t offset, std::span<std::uint8_t> data,
                        std::uint32_t timeout_ms) override;
  std::uint32_t io_write(Channel ch, std::uint32_t area, std::uint32_t offset, std::span<const std::uint8_t> data,
                         std::uint32_t timeout_ms) override;
  std::uint32_t put_packet(Channel ch, const Packet& p, std::uint32_t timeout_ms) override;
  std::uint32_t get_packet(Channel ch, Packet& p, std::uint32_t timeout_ms) override;
  std::uint32_t bus_state(Channel ch, std::uint32_t request, std::uint32_t& state, std::uint32_t timeout_ms) override;

  const net::Ipv4Endpoint& drives() const { return drives_; }
  // The bus socket's own port (once the driver is open).
  std::uint16_t local_port() const { return socket_.local_port(); }

 private:
  static constexpr Channel kChannel = 1;
  bool channel_ok(Channel ch) const { return ch == kChannel && open_.load(); }
  void bus_loop();
  void take(std::span<const std::uint8_t> bytes);

  net::Ipv4Endpoint drives_;
  std::uint32_t cycle_us_;
  net::UdpSocket socket_;
  std::thread bus_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> driver_{false};
  std::atomic<bool> open_{false};

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::uint8_t> outputs_ = std::vector<std::uint8_t>(kImageMax, 0);
  std::size_t outputs_used_ = 0;  // bytes of the output image written so far
  std::vector<std::uint8_t> inputs_ = std::vector<std::uint8_t>(kImageMax, 0);
  bool fresh_ = false;            // an input image came since the last read
  std::uint64_t last_input_ = 0;  // bus cycle of the last input image
  std::uint64_t cycles_ = 0;
  std::deque<Packet> confirmations_;
};

}  // namespace tavix::ecat
