/*
 * Simulates a set of motor boards behind one UDP socket, so a controller can be tested without
 * hardware. A worker thread receives datagrams, records them, works out each answer from simulated
 * registers and then applies the scripted faults before sending. Test threads change the registers
 * and faults, and read the record, through methods that take the same mutex, so a change falls
 * between two packets and not inside one. TickFollower reads that record incrementally from the
 * outside. The socket is bound before the thread starts, and the thread is joined before the
 * descriptors close.
 */
#include "testing/board_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace tavix::testing {

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning, so nothing reserves the port until the caller binds it.
std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

BoardPeer::BoardPeer(const std::string& addr, std::uint16_t port, const std::string& reply_addr,
                     std::uint16_t reply_port)
    : reply_port_(reply_port) {
  in_addr a{};
  if (::inet_pton(AF_INET, reply_addr.c_str(), &a) == 1) reply_addr_ = a.s_addr;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (fd_ < 0 || ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd_ >= 0) ::close(fd_);
    // With -1 here ok() is false, and since no thread has started the destructor has nothing to
    // join.
    fd_ = -1;
    return;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  // Read back from the socket because the caller may have asked for port 0; port() must give the
  // real number.
  port_ = ntohs(sa.sin_port);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

BoardPeer::~BoardPeer() {
  if (thread_.joinable()) {
    // The worker sleeps in poll without a timeout, so this write to the eventfd is what wakes it.
    // The join has to come before the closes below, as run() uses both descriptors.
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void BoardPeer::press_key(std::uint8_t code, bool pressed) {
  std::lock_guard l(m_);
  // Keys are active low, so pressing clears a bit. Code 0x23 is bank 2, bit 3: pressing it takes
  // the bank from 0xFF to 0xF7, and releasing it sets the bit again.
  auto& b = keys_[static_cast<std::size_t>((code >> 4) & 0x7)];
  const auto bit = static_cast<std::uint8_t>(1u << (code & 0x7));
  b = pressed ? static_cast<std::uint8_t>(b & ~bit) : static_cast<std::uint8_t>(b | bit);
}
void BoardPeer::set_stick(int channel, std::uint8_t value) {
  std::lock_guard l(m_);
  sticks_[static_cast<std::size_t>(channel & 7)] = value;
}
void BoardPeer::set_grip(int channel, std::uint8_t high, std::uint8_t low) {
  std::lock_guard l(m_);
  // Each channel owns two neighbouring bytes, high first: channel 1 uses bytes 2 and 3.
  grips_[static_cast<std::size_t>(2 * (channel & 3))] = high;
  grips_[static_cast<std::size_t>(2 * (channel & 3) + 1)] = low;
}
void BoardPeer::set_triggers_silent(bool silent) {
  std::lock_guard l(m_);
  triggers_silent_ = silent;
}

void BoardPeer::set_silent(bool silent) {
  std::lock_guard l(m_);
  silent_ = silent;
}

void BoardPeer::set_box_lost(bool lost) {
  std::lock_guard l(m_);
  box_lost_ = lost;
}

void BoardPeer::set_reply_port(std::uint16_t port) {
  std::lock_guard l(m_);
  reply_port_ = port;
}
std::uint16_t BoardPeer::reply_port() const {
  std::lock_guard l(m_);
  return reply_port_;
}
void BoardPeer::set_trip(int board, int channel, int trip) {
  std::lock_guard l(m_);
  // Board must be 0 to 63 and channel 0 to 3, the bounds of the arrays. The same holds for the
  // other calls that take a board and channel.
  trip_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)] = trip;
}
void BoardPeer::set_disabled(int board, int channel, bool disabled) {
  std::lock_guard l(m_);
  disabled_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)] = disabled;
}
void BoardPeer::set_status_byte(int board, std::uint8_t value) {
  std::lock_guard l(m_);
  status_[static_cast<std::size_t>(board)] = value;
}
void BoardPeer::set_link_state(int state) {
  std::lock_guard l(m_);
  link_state_ = state;
}
void BoardPeer::set_version_word(std::uint32_t w) {
  std::lock_guard l(m_);
  version_ = w;
}
void BoardPeer::set_position(int board, int channel, std::int32_t pos) {
  std::lock_guard l(m_);
  // The offset stays as it was, so the simulated motor moves with the count. A BC_SET_POSITION
  // packet shifts both and leaves the motor where it is.
  pos_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)] = pos;
}
void BoardPeer::set_state_word(int board, int channel, std::uint16_t word) {
  std::lock_guard l(m_);
  state_word_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)] = word;
}
void BoardPeer::drop_next(int n) {
  std::lock_guard l(m_);
  drop_ += n;
}
void BoardPeer::drop_next_of(std::uint8_t code) {
  std::lock_guard l(m_);
  drop_code_ = code;
}
void BoardPeer::stray_next(int n) {
  std::lock_guard l(m_);
  // Replaces any strays still to come, whereas drop_next adds to its count.
  stray_ = n;
}
void BoardPeer::late_poll_answer_before_triggers(int n) {
  std::lock_guard l(m_);
  late_poll_before_triggers_ = n;
}
void BoardPeer::script_boot_codes(std::vector<std::uint8_t> codes) {
  std::lock_guard l(m_);
  boot_codes_ = std::move(codes);
}
void BoardPeer::set_hard_stops(int board, int channel, std::int32_t low, std::int32_t high) {
  std::lock_guard<std::mutex> lock(m_);
  const auto b = static_cast<std::size_t>(board);
  const auto c = static_cast<std::size_t>(channel);
  stopped_[b][c] = true;
  // Only stored here; the limits act when the next tick demand arrives.
  stops_[b][c] = {low, high};
}

void BoardPeer::set_input(int board, int channel, std::int32_t count) {
  std::lock_guard<std::mutex> lock(m_);
  const auto b = static_cast<std::size_t>(board);
  const auto c = static_cast<std::size_t>(channel);
  input_[b][c] = true;
  input_count_[b][c] = count;
}

std::int32_t BoardPeer::position(int board, int channel) const {
  std::lock_guard l(m_);
  return pos_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)];
}
std::int32_t BoardPeer::motor(int board, int channel) const {
  std::lock_guard l(m_);
  const auto b = static_cast<std::size_t>(board), c = static_cast<std::size_t>(channel);
  // With a count of 1000 and an offset of 400 the motor stands at 600.
  return static_cast<std::int32_t>(pos_[b][c] - offset_[b][c]);
}
std::int32_t BoardPeer::largest_step(int board, int channel) const {
  std::lock_guard l(m_);
  return static_cast<std::int32_t>(step_[static_cast<std::size_t>(board)][static_cast<std::size_t>(channel)]);
}
void BoardPeer::clear_steps() {
  std::lock_guard l(m_);
  for (auto& b : step_) b.fill(0);
}
std::vector<std::vector<std::uint8_t>> BoardPeer::received() const {
  std::lock_guard l(m_);
  return received_;
}
std::vector<BoardPacket> BoardPeer::packets() const {
  std::lock_guard l(m_);
  return packets_;
}
std::size_t BoardPeer::clears() const {
  std::lock_guard l(m_);
  return clears_;
}
std::size_t BoardPeer::packet_count() const {
  std::lock_guard l(m_);
  return packets_.size();
}
const std::vector<BoardPacket>& TickFollower::ticks() {
  // The packet count alone can't reveal a clear, since new packets may already have refilled the
  // record. Comparing the number of clears does.
  if (const std::size_t c = peer_.clears(); c != clears_) {
    clears_ = c;
    seen_ = 0;
    ticks_.clear();
  }
  for (const BoardPacket& p : peer_.packets_from(seen_)) {
    // Counts packets of every code, because packets_from indexes the whole record and not just the
    // ticks.
    ++seen_;
    if (p.code() == BC_TICK) ticks_.push_back(p);
  }
  return ticks_;
}
std::vector<std::int32_t> TickFollower::data(int address, int word) {
  std::vector<std::int32_t> out;
  for (const BoardPacket& p : ticks()) {
    if (p.address() == address) out.push_back(p.data(word));
  }
  return out;
}
std::vector<BoardPacket> BoardPeer::packets_from(std::size_t first) const {
  std::lock_guard l(m_);
  // Also covers a caller whose position is beyond the end because the record was cleared; the
  // range below would otherwise start after its end.
  if (first >= packets_.size()) return {};
  return {packets_.begin() + static_cast<std::ptrdiff_t>(first), packets_.end()};
}
bool BoardPeer::wait_for(std::size_t n, int timeout_ms) const {
  std::unique_lock l(m_);
  // The predicate is tested before sleeping and after each wake-up, so datagrams already here
  // count and a spurious wake-up doesn't. The count starts again from zero after clear().
  return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= n; });
}
void BoardPeer::clear() {
  std::lock_guard l(m_);
  received_.clear();
  packets_.clear();
  ++clears_;
}

void BoardPeer::set_sync_source(double hz) {
  std::lock_guard<std::mutex> lock(m_);
  // Converts to timer counts: 25 Hz gives 3125000 / 25 = 125000, a pulse every second tick of
  // 62500 counts. Zero or a negative rate turns the source off.
  sync_period_counts_ = hz > 0.0 ? 3125000.0 / hz : 0.0;
  next_pulse_counts_ = 1000.0;
}

void BoardPeer::set_timecode_word(std::uint32_t w) {
  std::lock_guard<std::mutex> lock(m_);
  timecode_word_ = w;
}

void BoardPeer::set_tick_period_us(int us) {
  std::lock_guard<std::mutex> lock(m_);
  tick_period_us_ = us;
  // Makes the first question after this call find the tick due at once.
  next_due_ = std::chrono::steady_clock::now();
}

void BoardPeer::set_trigger_inputs(std::uint32_t bits) {
  std::lock_guard<std::mutex> lock(m_);
  trigger_inputs_ = bits;
}

// Runs with m_ held by run(). The reply starts as a copy of the request, so whatever a case
// doesn't overwrite goes back as it came. Setting send to false suppresses the reply.
BoardPacket BoardPeer::answer(const BoardPacket& in, bool& send) {
  send = true;
  BoardPacket r = in;
  const auto b = static_cast<std::size_t>(in.address());
  const int port = in.port_or_link();
  r.set_link(link_state_);
  switch (in.code()) {
    case BC_TICK: {
      std::uint32_t w5 = 0;
      for (std::size_t c = 0; c < 4; ++c) {
        if (b >= 1) {
          // The motor goes where the demand says, as the count register reads it.
          const std::int64_t was = pos_[b][c];
          std::int64_t count = in.data(static_cast<int>(c) + 1);
          if (input_[b][c]) {
            // An input reads what it is turned to; demands move nothing.
            count = input_count_[b][c] + offset_[b][c];
          } else if (stopped_[b][c]) {
            // The motor ends at its mechanical stops.
            const std::int64_t motor = std::clamp(count - offset_[b][c], stops_[b][c][0], stops_[b][c][1]);
            // Stops are in motor counts, so the offset comes off before the clamp and goes back on
            // here. With offset 500, stops of -100 and 100 and a demand of 1000, the motor wants
            // 500, ends at 100, and the register reads 600.
            count = motor + offset_[b][c];
          }
          pos_[b][c] = static_cast<std::int32_t>(count);
          const std::int64_t moved = pos_[b][c] - was;
          // The old count is read at the start of this tick, after any BC_SET_POSITION, so
          // redefining the register isn't counted as a move.
          step_[b][c] = std::max(step_[b][c], moved < 0 ? -moved : moved);
        }
        r.set_data(static_cast<int>(c) + 1, pos_[b][c]);
        if (disabled_[b][c]) w5 |= 1u << c;
        // Each channel has a four-bit trip code from bit 16 up: code 5 on channel 2 is shifted by
        // 16 + 8 = 24 and gives 0x05000000. The disabled flags take bits 0 to 3.
        w5 |= static_cast<std::uint32_t>(trip_[b][c] & 0xF) << (16 + 4 * c);
      }
      r.w[5] = w5;
      r.w[0] = (r.w[0] & 0x00FFFFFFu) | (static_cast<std::uint32_t>(status_[b]) << 24);
      // The demand has already been applied above, so a stray answer hides the tick code but the
      // motors still move.
      if (stray_ > 0) {
        --stray_;
        r.set_code(0);
        r.set_link(0);
      }
      return r;
    }
    case BC_TRIGGERS: {
      if (triggers_silent_) {
        send = false;
        return r;
      }
      auto word = [](const std::uint8_t* p) {
        return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
      };
      // Clears the words copied from the request, so the lost-box reply and the unused words of
      // the grip reply carry no echo.
      for (int k = 1; k <= 5; ++k) r.set_data(k, 0);
      if (box_lost_) {
        r.set_link(1);
        return r;
      }
      if (in.upper() == 0) {
        r.set_data(1, word(keys_.data()));
        r.set_data(2, word(keys_.data() + 4));
        r.set_data(3, word(sticks_.data()));
        r.set_data(4, word(sticks_.data() + 4));
      } else {
        r.set_data(1, word(grips_.data()));
        r.set_data(2, word(grips_.data() + 4));
      }
      return r;
    }
    case BC_VIDEO_SYNC: {
      // The pulses that fall in this tick, as timer counts from its start
      // (62,500 a tick); 0xFFFF alone for none, 0xFFFE for unused words.
      constexpr double kTickCounts = 62500.0;
      std::array<std::uint32_t, 4> words{0xFFFF, 0xFFFE, 0xFFFE, 0xFFFE};
      if (sync_period_counts_ > 0.0) {
        std::size_t k = 0;
        while (next_pulse_counts_ < kTickCounts) {
          // Pulses beyond the fourth are not reported, but time still advances past them.
          if (k < words.size()) words[k++] = static_cast<std::uint32_t>(next_pulse_counts_);
          next_pulse_counts_ += sync_period_counts_;
        }
        // Rebases the pulse to the next tick. At 25 Hz a pulse at 1000 is followed by one at
        // 126000, which becomes 63500 here, so the next tick has none, and then 1000 again.
        next_pulse_counts_ -= kTickCounts;
      }
      for (int k = 1; k <= 4; ++k) r.w[static_cast<std::size_t>(k)] = words[static_cast<std::size_t>(k - 1)];
      r.w[5] = timecode_word_;
      r.w[0] = (r.w[0] & 0xFF00FFFFu & ~(0x1Fu << 18)) | ((trigger_inputs_ & 0x1Fu) << 18);
      return r;
    }
    case BC_SET_POSITION:
      if (b >= 1 && port >= 0 && port < 4) {
        // The register now reads the value where the motor stands.
        const auto c = static_cast<std::size_t>(port);
        // Must use the old count, so it comes before the assignment below. Setting a count of 1000
        // to 0 with offset 0 makes the offset -1000, and 0 - (-1000) keeps the motor at 1000.
        offset_[b][c] += static_cast<std::int64_t>(in.data(1)) - pos_[b][c];
        pos_[b][c] = in.data(1);
      }
      r.set_code(0);
      return r;
    case BC_GET_STATE:
      // The word's low byte in data word 1, its high byte in word 3.
      if (b >= 1 && port >= 0 && port < 4) {
        const std::uint16_t word = state_word_[b][static_cast<std::size_t>(port)];
        // A word of 0x0103 gives 3 in data word 1 and 1 in data word 3.
        r.set_data(1, word & 0xFF);
        r.set_data(3, word >> 8);
      }
      r.set_code(0);
      return r;
    case BC_BOARD_VERSION:
      r.w[1] = version_;
      r.set_code(0);
      return r;
    case BC_BOOT_MAIN:
    case BC_BOOT_AUX:
      if (!boot_codes_.empty()) {
        r.set_code(boot_codes_.front());
        boot_codes_.erase(boot_codes_.begin());
        // Scripted codes whose low four bits are 0xA go back with empty data; the others keep the
        // record's own words.
        if ((r.code() & 0xF) == 0xA) {
          for (int k = 1; k <= 4; ++k) r.set_data(k, 0);
        }
        return r;
      }
      r.set_code(0);
      return r;
    case BC_TICK_DUE:
      // Due at once unless the board keeps its own tick: then only once its
      // period has passed since the last tick it said was due.
      if (tick_period_us_ > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_due_) {
          // Keeping the request's code means not due yet; code 0 means due.
          r.set_code(BC_TICK_DUE);
          return r;
        }
        const auto period = std::chrono::microseconds(tick_period_us_);
        // Stepping from the old due time keeps a steady beat when the question comes slightly
        // late. With a 20 ms period and a tick due at 0, asking at 3 ms sets the next to 20 ms.
        // Asking then at 45 ms sets 45 and not 40, so missed ticks don't pile up.
        next_due_ = std::max(next_due_ + period, now);
      }
      r.set_code(0);
      return r;
    default:
      r.set_code(0);
      return r;
  }
}

void BoardPeer::run() {
  // The boards are hardware of their own: they answer whatever else this
  // machine is busy with. Where the process may, the peer's thread gets
  // real-time scheduling, as the controller's tick does; else it stays as
  // it is.
  sched_param sp{};
  sp.sched_priority = 1;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
  std::array<std::uint8_t, 2048> buf{};
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the socket, so a stop request wins over datagrams still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    BoardPacket reply;
    bool send = false;
    bool late_poll = false;
    {
      std::lock_guard l(m_);
      received_.emplace_back(buf.begin(), buf.begin() + n);
      // Datagrams of another size stay in received_ but are neither decoded nor answered, as send
      // is still false.
      if (n == static_cast<ssize_t>(kBoardPacketSize)) {
        const BoardPacket in = *BoardPacket::from_bytes(buf.data(), kBoardPacketSize);
        packets_.push_back(in);
        reply = answer(in, send);
        // Faults act after answer() has updated the registers, so a lost reply doesn't undo the
        // command. A reply lost to this count leaves drop_code_ armed for a later one.
        if (send && drop_ > 0) {
          --drop_;
          send = false;
        }
        if (send && drop_code_ >= 0 && in.code() == drop_code_) {
          drop_code_ = -1;
          send = false;
        }
        // Comes after the two drops, so those are used up even while the board is silent.
        if (silent_) send = false;
        if (send && in.code() == BC_TRIGGERS && late_poll_before_triggers_ > 0) {
          --late_poll_before_triggers_;
          late_poll = true;
        }
      }
    }
    // The lock is already released here, so a thread woken in wait_for can take it straight away.
    cv_.notify_all();
    if (send) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      {
        // Read afresh for each reply, since set_reply_port may change the port while the thread
        // runs.
        std::lock_guard l(m_);
        to.sin_addr.s_addr = reply_addr_;
        to.sin_port = htons(reply_port_);
      }
      if (late_poll) {
        BoardPacket poll;
        poll.set_header(0, 0);
        const auto early = poll.to_bytes();
        (void)::sendto(fd_, early.data(), early.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      const auto bytes = reply.to_bytes();
      (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
}

std::string board_net_for(BoardPeer& peer) {
  const std::uint16_t recv = free_udp_port();
  // The peer must know the port before a controller starts on the returned setting, or its first
  // replies would go elsewhere. Both send and reset name the peer's own port, so the two kinds of
  // traffic reach the same socket.
  peer.set_reply_port(recv);
  return "board=127.0.0.1,local=127.0.0.1,send=" + std::to_string(peer.port()) + ",recv=" + std::to_string(recv) +
         ",reset=" + std::to_string(peer.port());
}

}  // namespace tavix::testing
