#pragma once
// A NatNet-shaped motion-capture server on this machine's loopback network:
// its command port (1510 on 127.0.0.1) notes every message id it hears and
// answers a request for a frame of data (id 6) by multicasting the frame it
// holds to 239.255.42.99 port 1511 on the loopback adapter; send_frame
// multicasts one more at any time, and stop_sending leaves it silent.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::testing {

class NatNetPeer {
 public:
  explicit NatNetPeer(std::vector<std::uint8_t> frame);
  ~NatNetPeer();
  NatNetPeer(const NatNetPeer&) = delete;
  NatNetPeer& operator=(const NatNetPeer&) = delete;

  // False (with the reason) when the command port or the sender could not be had.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The message ids heard on the command port, in order.
  std::vector<int> heard();
  // Waits (up to `limit_ms`) until `count` messages were heard.
  bool wait_heard(std::size_t count, int limit_ms = 20000);
  // Multicasts the frame once more.
  void send_frame();
  // Frames are no longer sent, asked for or not.
  void stop_sending() { silent_ = true; }

 private:
  void serve();
  std::vector<std::uint8_t> frame_;
  int command_fd_ = -1;
  int sender_fd_ = -1;
  std::string error_;
  std::mutex m_;
  std::vector<int> heard_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::thread thread_;
};

}  // namespace tavix::testing
