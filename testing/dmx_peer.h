#pragma once
// A test DMX widget on the master side of a pseudo-terminal: it answers the
// parameters request (label 3) with a parameters reply unless told to stay
// silent, and keeps every frame it reads (label and data), in order. It reads
// the widget framing on its own (0x7E, label, length LSB MSB, data, 0xE7), so
// the program's framing is checked by a second reader.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavix::testing {

struct DmxPeerFrame {
  std::uint8_t label = 0;
  std::vector<std::uint8_t> data;
};

class DmxPeer {
 public:
  // Takes `master` (closed by the peer).
  explicit DmxPeer(int master, bool answers = true);
  ~DmxPeer();
  DmxPeer(const DmxPeer&) = delete;
  DmxPeer& operator=(const DmxPeer&) = delete;

  std::vector<DmxPeerFrame> frames() const;
  // The data of every DMX packet (label 6) so far.
  std::vector<std::vector<std::uint8_t>> packets() const;
  // Waits until `done` holds over the frames or `limit` passes.
  bool wait_for(const std::function<bool(const std::vector<DmxPeerFrame>&)>& done,
                std::chrono::milliseconds limit) const;
  // Bytes that were not part of any frame.
  std::size_t junk() const;

 private:
  void run();
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  bool answers_ = true;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DmxPeerFrame> frames_;
  std::size_t junk_ = 0;
  std::thread thread_;
};

}  // namespace tavix::testing
