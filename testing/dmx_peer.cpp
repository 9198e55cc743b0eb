/*
 * A thread reads the descriptor, cuts the byte stream into frames and stores them under a mutex,
 * while the test's thread takes copies or waits on the condition variable. A byte in the wake pipe
 * ends the thread, and the destructor joins it before closing the descriptors it polls.
 */
#include "testing/dmx_peer.h"

#include <poll.h>
#include <unistd.h>

#include <array>

namespace tavix::testing {

DmxPeer::DmxPeer(int master, bool answers) : fd_(master), answers_(answers) {
  // Without the pipe nothing could stop the thread, so none is started and no frame is recorded.
  if (::pipe(wake_) != 0) return;
  thread_ = std::thread([this] { run(); });
}

DmxPeer::~DmxPeer() {
  if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void DmxPeer::run() {
  std::vector<std::uint8_t> got;
  for (;;) {
    std::array<pollfd, 2> p{{{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    if (::poll(p.data(), p.size(), -1) < 0) continue;
    if (p[1].revents != 0) return;
    std::array<std::uint8_t, 1024> buf{};
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n <= 0) {
      // The program closed its side: wait for it to open it again.
      if (::poll(&p[1], 1, 10) > 0) return;
      continue;
    }
    got.insert(got.end(), buf.begin(), buf.begin() + n);
    // One read may bring several frames or part of one; an unfinished tail stays in `got` for the
    // next read.
    for (;;) {
      std::size_t skip = 0;
      while (skip < got.size() && got[skip] != 0x7E) ++skip;
      if (skip > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        junk_ += skip;
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(skip));
      }
      if (got.size() < 4) break;
      // Low byte first: 0x01, 0x02 give 513, so the whole frame is 518 bytes.
      const std::size_t len = got[2] | (static_cast<std::size_t>(got[3]) << 8);
      if (got.size() < len + 5) break;
      // Only the start byte is dropped, so a real frame that begins inside the false one is still
      // found.
      if (got[len + 4] != 0xE7) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++junk_;
        got.erase(got.begin());
        continue;
      }
      DmxPeerFrame f;
      f.label = got[1];
      f.data.assign(got.begin() + 4, got.begin() + 4 + static_cast<std::ptrdiff_t>(len));
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(len + 5));
      if (f.label == 3 && answers_) {
        // Firmware 1.44, break 9 x 10.67 us, mark after break 1 x 10.67 us, 40 packets a second.
        static constexpr std::array<std::uint8_t, 10> kReply{0x7E, 3, 5, 0, 44, 1, 9, 1, 40, 0xE7};
        (void)::write(fd_, kReply.data(), kReply.size());
      }
      {
        // Stored after the reply is written, so a test that sees the request here need not wait
        // for that write.
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(f));
      }
      changed_.notify_all();
    }
  }
}

std::vector<DmxPeerFrame> DmxPeer::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<std::vector<std::uint8_t>> DmxPeer::packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::vector<std::uint8_t>> out;
  for (const DmxPeerFrame& f : frames_) {
    if (f.label == 6) out.push_back(f.data);
  }
  return out;
}

bool DmxPeer::wait_for(const std::function<bool(const std::vector<DmxPeerFrame>&)>& done,
                       std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // `done` runs with the mutex held, so it must not call frames(), packets() or junk().
  return changed_.wait_for(lock, limit, [&] { return done(frames_); });
}

std::size_t DmxPeer::junk() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return junk_;
}

}  // namespace tavix::testing
