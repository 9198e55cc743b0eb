#include "testing/vtr_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace tavix::testing {

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string framed(std::initializer_list<int> bytes) {
  std::string out;
  unsigned sum = 0;
  for (int c : bytes) {
    out.push_back(static_cast<char>(c));
    sum += static_cast<unsigned>(c);
  }
  out.push_back(static_cast<char>(sum & 0xFF));
  return out;
}

int bcd(int v) { return ((v / 10) << 4) | (v % 10); }
int from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

std::uint16_t word_of(const std::string& frame) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame[0]) << 8) | static_cast<std::uint8_t>(frame[1]));
}

}  // namespace

double vtr_peer_speed(std::uint8_t data1, std::uint8_t data2) {
  const double low = std::pow(10.0, data1 / 32.0 - 2.0);
  const double high = std::pow(10.0, (data1 + 1) / 32.0 - 2.0);
  return low + (high - low) * data2 / 256.0;
}

VtrPeer::VtrPeer(const std::string& device_path) {
  fd_ = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  moved_at_ns_ = now_ns();
  if (fd_ >= 0) thread_ = std::thread([this] { run(); });
}

VtrPeer::VtrPeer(int fd) : fd_(fd) {
  moved_at_ns_ = now_ns();
  if (fd_ >= 0) thread_ = std::thread([this] { run(); });
}

VtrPeer::~VtrPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> VtrPeer::heard() {
  std::lock_guard<std::mutex> lock(m_);
  return heard_;
}

std::vector<std::string> VtrPeer::heard(std::uint16_t word) {
  std::vector<std::string> out;
  for (const std::string& f : heard()) {
    if (word_of(f) == word) out.push_back(f);
  }
  return out;
}

bool VtrPeer::wait_for(std::uint16_t word, std::size_t count, int limit_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (heard(word).size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void VtrPeer::set_play_rate(double rate) {
  std::lock_guard<std::mutex> lock(m_);
  advance();
  play_rate_ = rate;
}

double VtrPeer::position() {
  std::lock_guard<std::mutex> lock(m_);
  advance();
  return position_;
}

double VtrPeer::speed() {
  std::lock_guard<std::mutex> lock(m_);
  return speed_;
}

// Moves the tape on to now at its speed (the lock held).
void VtrPeer::advance() {
  const std::int64_t t = now_ns();
  position_ += speed_ * 25.0 * static_cast<double>(t - moved_at_ns_) / 1e9;
  moved_at_ns_ = t;
}

bool VtrPeer::read_n(std::string& out, std::size_t n) {
  while (out.size() < n && !stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) != 1) continue;
    char c = 0;
    if (::read(fd_, &c, 1) == 1) out.push_back(c);
  }
  return out.size() == n;
}

void VtrPeer::run() {
  while (!stop_) {
    std::string frame;
    if (!read_n(frame, 2)) return;
    const std::size_t count = static_cast<std::uint8_t>(frame[0]) & 0x0F;
    if (!read_n(frame, 2 + count + 1)) return;
    answer(frame);
  }
}

void VtrPeer::answer(const std::string& frame) {
  const std::uint16_t word = word_of(frame);
  const auto data = [&](std::size_t i) { return static_cast<std::uint8_t>(frame[2 + i]); };
  std::string reply = framed({0x10, 0x01});
  {
    std::lock_guard<std::mutex> lock(m_);
    heard_.push_back(frame);
    advance();
    switch (word) {
      case 0x0011: reply = framed({0x12, 0x11, 37, 0x21}); break;
      case 0x6120: reply = framed({0x71, 0x20, data(0) == 0x01 ? 0x01 : 0x00}); break;
      case 0x610C: {
        const auto f = static_cast<std::int64_t>(std::floor(position_));
        const int frames = static_cast<int>(f % 25), seconds = static_cast<int>(f / 25 % 60);
        const int minutes = static_cast<int>(f / 1500 % 60), hours = static_cast<int>(f / 90000 % 24);
        reply = framed({0x74, 0x04, bcd(frames), bcd(seconds), bcd(minutes), bcd(hours)});
        break;
      }
      case 0x2000: speed_ = 0.0; break;
      case 0x2001: speed_ = play_rate_; break;
      case 0x2112: speed_ = play_rate_ * vtr_peer_speed(data(0), 0); break;
      case 0x2212: speed_ = play_rate_ * vtr_peer_speed(data(0), data(1)); break;
      case 0x2431:
        speed_ = 0.0;
        position_ = from_bcd(data(0) & 0x3F) + 25.0 * from_bcd(data(1)) + 1500.0 * from_bcd(data(2)) +
                    90000.0 * from_bcd(data(3));
        break;
      default: break;
    }
  }
  (void)::write(fd_, reply.data(), reply.size());
}

}  // namespace tavix::testing
