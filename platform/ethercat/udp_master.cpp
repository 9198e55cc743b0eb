/*
 * Runs a cyclic bus over UDP: one thread sends the output image each cycle and sorts what the
 * drives send back, while callers work on shared buffers. driver_open starts that thread,
 * channel_open then lets it send, and driver_close ends both. m_ guards the images, the
 * confirmation queue and the cycle counts; cv_ wakes io_read and get_packet when take has stored
 * something or the channel has closed. Mailbox requests skip the thread and leave from the
 * caller's own.
 */
#include "platform/ethercat/udp_master.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/ethercat/sim_bus.h"

namespace tavix::ecat {

namespace {
constexpr std::size_t kConfirmationQueue = 16;
constexpr const char* kBoardName = "sim0";
}  // namespace

// Destroying a std::thread that is still joinable ends the process, so the bus thread is joined
// here even if the caller never closed the driver.
UdpMaster::~UdpMaster() { driver_close(); }

std::unique_ptr<UdpMaster> UdpMaster::from_text(const std::string& text, std::string& error) {
  const std::size_t colon = text.rfind(':');
  std::uint32_t addr = 0;
  if (colon == std::string::npos || !net::parse_ipv4(text.substr(0, colon), addr)) {
    error = "not an address and port: \"" + text + "\"";
    return nullptr;
  }
  const std::string port = text.substr(colon + 1);
  // These checks keep std::stoul from throwing and from accepting a sign or leading blanks. Five
  // digits can still be too large: "65536" passes here and is refused by the range check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    error = "not a port: \"" + port + "\"";
    return nullptr;
  }
  const unsigned long p = std::stoul(port);
  if (p == 0 || p > 65535) {
    error = "not a port: \"" + port + "\"";
    return nullptr;
  }
  return std::make_unique<UdpMaster>(net::Ipv4Endpoint{addr, static_cast<std::uint16_t>(p)});
}

std::uint32_t UdpMaster::driver_open() {
  // A second open must not reach the assignment to bus_, because assigning over a running thread
  // terminates the process.
  if (driver_.load()) return kOk;
  std::string error;
  if (!socket_.open_bound(0, 0, error)) return kErrDriverNotOpen;
  // driver_close leaves stop_ true; it has to be cleared before the thread starts or the loop
  // would end at once.
  stop_.store(false);
  driver_.store(true);
  bus_ = std::thread([this] { bus_loop(); });
  return kOk;
}

void UdpMaster::driver_close() {
  // The order matters: the loop polls the socket's descriptor, so the thread is joined before the
  // socket closes. The final notify lets waiting readers see that open_ is false.
  stop_.store(true);
  if (bus_.joinable()) bus_.join();
  open_.store(false);
  driver_.store(false);
  socket_.close();
  cv_.notify_all();
}

std::uint32_t UdpMaster::driver_information(DriverInfo& out) {
  if (!driver_.load()) return kErrDriverNotOpen;
  out = DriverInfo{};
  std::snprintf(out.version.data(), out.version.size(), "Tavix simulated master 1.0");
  out.boards = 1;
  return kOk;
}

std::uint32_t UdpMaster::enum_board(std::uint32_t board, std::string& name) {
  if (!driver_.load()) return kErrDriverNotOpen;
  if (board != 0) return kErrNoMoreBoards;
  name = kBoardName;
  return kOk;
}

std::uint32_t UdpMaster::enum_channel(std::uint32_t board, std::uint32_t channel) {
  if (!driver_.load()) return kErrDriverNotOpen;
  if (board != 0) return kErrNoMoreBoards;
  return channel == 0 ? kOk : kErrNoMoreChannels;
}

std::uint32_t UdpMaster::channel_open(const std::string& board, std::uint32_t channel, Channel& out) {
  out = 0;
  if (!driver_.load()) return kErrDriverNotOpen;
  if (board != kBoardName || channel != 0) return kErrInvalidHandle;
  {
    // The bus thread receives even while the channel is closed, so leftovers are dropped before
    // opening. The output image is kept, and a reopened channel sends it again.
    std::lock_guard<std::mutex> g(m_);
    fresh_ = false;
    confirmations_.clear();
  }
  open_.store(true);
  out = kChannel;
  return kOk;
}

void UdpMaster::channel_close(Channel ch) {
  if (ch == kChannel) open_.store(false);
  cv_.notify_all();
}

std::uint32_t UdpMaster::io_read(Channel ch, std::uint32_t area, std::uint32_t offset, std::span<std::uint8_t> data,
                                 std::uint32_t timeout_ms) {
  if (!channel_ok(ch)) return kErrChannelNotOpen;
  // Testing offset first keeps the subtraction from wrapping. At offset 1528 only 8 bytes remain,
  // so a 66-byte read is refused.
  if (area != 0 || offset > kImageMax || data.size() > kImageMax - offset) return kErrBufferTooShort;
  std::unique_lock<std::mutex> g(m_);
  // Images that arrive between two reads overwrite each other, so a read gets the newest one,
  // once. A closed channel takes precedence over an image that is already waiting.
  const bool came = cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return fresh_ || !open_.load(); });
  if (!open_.load()) return kErrChannelNotOpen;
  if (!came) return kErrIoTimeout;
  fresh_ = false;
  std::memcpy(data.data(), inputs_.data() + offset, data.size());
  return kOk;
}

std::uint32_t UdpMaster::io_write(Channel ch, std::uint32_t area, std::uint32_t offset,
                                  std::span<const std::uint8_t> data, std::uint32_t /*timeout_ms*/) {
  if (!channel_ok(ch)) return kErrChannelNotOpen;
  if (area != 0 || offset > kImageMax || data.size() > kImageMax - offset) return kErrBufferTooShort;
  std::lock_guard<std::mutex> g(m_);
  std::memcpy(outputs_.data() + offset, data.data(), data.size());
  // The frame length is the furthest byte written so far and never shrinks: 8 bytes written at
  // offset 40 make it 48, with unwritten bytes below sent as zero.
  outputs_used_ = std::max<std::size_t>(outputs_used_, offset + data.size());
  return kOk;
}

std::uint32_t UdpMaster::put_packet(Channel ch, const Packet& p, std::uint32_t /*timeout_ms*/) {
  if (!channel_ok(ch)) return kErrChannelNotOpen;
  std::array<std::uint8_t, kPacketMax> bytes{};
  const std::size_t n = encode_packet(p, bytes);
  if (n == 0) return kErrInvalidPacket;
  const std::vector<std::uint8_t> f = make_frame(FrameKind::Request, std::span<const std::uint8_t>(bytes.data(), n));
  // kOk means the whole datagram was handed to the socket, not that a drive took the request; the
  // answer comes through get_packet.
  return socket_.send_to(drives_, f.data(), f.size()) == static_cast<long>(f.size()) ? kOk : kErrSendFailed;
}

std::uint32_t UdpMaster::get_packet(Channel ch, Packet& p, std::uint32_t timeout_ms) {
  if (!channel_ok(ch)) return kErrChannelNotOpen;
  std::unique_lock<std::mutex> g(m_);
  const bool came = cv_.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                 [&] { return !confirmations_.empty() || !open_.load(); });
  if (!open_.load()) return kErrChannelNotOpen;
  if (!came) return kErrNoPacket;
  // Confirmations come out in order of arrival and are not matched to requests, so that is left to
  // the caller.
  p = confirmations_.front();
  confirmations_.pop_front();
  return kOk;
}

std::uint32_t UdpMaster::bus_state(Channel ch, std::uint32_t /*request*/, std::uint32_t& state,
                                   std::uint32_t /*timeout_ms*/) {
  // Set first so that a refused call also reports the bus off. With the last input in cycle 10,
  // the bus counts as on up to cycle 13 and off from 14.
  state = kBusOff;
  if (!channel_ok(ch)) return kErrChannelNotOpen;
  std::lock_guard<std::mutex> g(m_);
  // Running while the drives answered within the last few bus cycles.
  state = (last_input_ != 0 && cycles_ - last_input_ < 4) ? kBusOn : kBusOff;
  return kOk;
}

void UdpMaster::take(std::span<const std::uint8_t> bytes) {
  FrameKind kind{};
  std::span<const std::uint8_t> body;
  if (!read_frame(bytes, kind, body)) return;
  std::lock_guard<std::mutex> g(m_);
  switch (kind) {
    case FrameKind::Inputs:
      if (body.size() > kImageMax) return;
      // Clearing first keeps the tail of a longer, earlier image from showing behind a shorter
      // one.
      std::memset(inputs_.data(), 0, inputs_.size());
      std::memcpy(inputs_.data(), body.data(), body.size());
      fresh_ = true;
      last_input_ = cycles_;
      break;
    case FrameKind::Confirmation: {
      Packet p;
      if (!decode_packet(body, p)) return;
      // A full queue gives up its oldest entry: the seventeenth unread confirmation pushes out the
      // first.
      if (confirmations_.size() >= kConfirmationQueue) confirmations_.pop_front();
      confirmations_.push_back(p);
      break;
    }
    case FrameKind::ChannelLost: open_.store(false); break;
    default: return;
  }
  cv_.notify_all();
}

void UdpMaster::bus_loop() {
  // The bus runs on the card's own clock, whatever the machine is busy
  // with: real-time scheduling where the process may have it.
  sched_param sp{};
  sp.sched_priority = 1;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  std::vector<std::uint8_t> rx(kFrameMax);
  while (!stop_.load()) {
    // Counting from the previous deadline, not from the wake-up time, keeps small delays from
    // adding up.
    next += std::chrono::microseconds(cycle_us_);
    if (open_.load()) {
      std::vector<std::uint8_t> f;
      {
        // The frame is built under the lock but sent after it is released, so the send does not
        // hold up callers.
        std::lock_guard<std::mutex> g(m_);
        ++cycles_;
        // Before the first write the frame carries no outputs: the drives
        // keep what they hold and still report.
        f = make_frame(FrameKind::Outputs, std::span<const std::uint8_t>(outputs_.data(), outputs_used_));
      }
      (void)socket_.send_to(drives_, f.data(), f.size());
    }
    // What the drives send until the next cycle is due.
    for (;;) {
      const auto now = clock::now();
      if (now >= next || stop_.load()) break;
      // Rounded up so that the last partial millisecond does not become a zero timeout and a busy
      // loop: 3.4 ms left waits 4.
      const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
      pollfd pfd{socket_.fd(), POLLIN, 0};
      if (::poll(&pfd, 1, ms) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(socket_.fd(), rx.data(), rx.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      // Only the drives speak on this bus.
      if (ntohl(from.sin_addr.s_addr) != drives_.addr || ntohs(from.sin_port) != drives_.port) continue;
      take(std::span<const std::uint8_t>(rx.data(), static_cast<std::size_t>(n)));
    }
    // Shorter delays are caught up: 40 ms behind at a 4 ms cycle means about ten frames back to
    // back.
    if (clock::now() > next + std::chrono::milliseconds(100)) next = clock::now();  // no burst after a stall
  }
}

}  // namespace tavix::ecat
