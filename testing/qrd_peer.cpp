/*
 * Plays the archiver's side of the link on the master of a pseudo-terminal, in a thread that
 * start() launches and stop() joins. In normal mode run() reads a command frame, takes the data
 * that follows it and sends a reply closed by a checksum; in re-flash mode run_reflash() walks
 * once through a fixed sequence of speeds, echoes, prompts and counts. What the device took is
 * stored under m_, and the accessors return copies, so a test may look while the thread runs. The
 * public state and faults are read without the lock, so they must be set before start().
 */
#include "testing/qrd_peer.h"

#include "testing/line_speed.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace tavix::testing {

namespace {

// The inverted XOR of all bytes: {0xFF} gives 0x00 and {0x80} gives 0x7F, so the two
// acknowledgements go out as FF 00 and 80 7F.
std::uint8_t not_xor(const std::vector<std::uint8_t>& b) {
  std::uint8_t x = 0;
  for (std::uint8_t v : b) x ^= v;
  return static_cast<std::uint8_t>(~x);
}

std::vector<std::uint8_t> framed(std::vector<std::uint8_t> b) {
  b.push_back(not_xor(b));
  return b;
}

// High byte first: 00 00 01 02 gives 258. The caller must have at least four bytes from `at` on.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace

QrdPeer::QrdPeer() {
  if (pty_.master >= 0) {
    // Raw on the device's side too, so no byte is changed or echoed.
    termios t = pty_.line();
    cfmakeraw(&t);
    (void)::tcsetattr(pty_.master, TCSANOW, &t);
  }
}

QrdPeer::~QrdPeer() { stop(); }

// A thread that ended by itself, as run_reflash does, is still joinable, so a second start() does
// nothing until stop() has joined it.
void QrdPeer::start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { reflash ? run_reflash() : run(); });
}

void QrdPeer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool QrdPeer::read_byte(std::uint8_t& b, int timeout_ms) {
  // While the program has its end closed the master hangs up at once, so
  // the wait is on the clock, not on the polls.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    pollfd p{pty_.master, POLLIN, 0};
    // Waits in slices of 20 ms, so that stop_ is noticed long before a 5 s time-out ends.
    const int r = ::poll(&p, 1, 20);
    if (r == 1 && (p.revents & POLLIN) != 0 && ::read(pty_.master, &b, 1) == 1) return true;
    // A hang-up makes poll return at once without data; the pause keeps the loop from spinning
    // until the program opens its end again.
    if (r == 1 && (p.revents & POLLIN) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool QrdPeer::wait_baud(int baud) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    if (line_speed(pty_.master) == baud) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// `n` is the final size of `out`, counting bytes already in it, and the 5 s limit starts anew for
// each byte.
bool QrdPeer::read_n(std::vector<std::uint8_t>& out, std::size_t n) {
  while (out.size() < n) {
    std::uint8_t b = 0;
    if (!read_byte(b, 5000)) return false;
    out.push_back(b);
  }
  return true;
}

// Returns when all is written or stop_ is set; a write that takes nothing is tried again after at
// most 20 ms.
void QrdPeer::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !stop_) {
    const ssize_t n = ::write(pty_.master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{pty_.master, POLLOUT, 0};
      (void)::poll(&p, 1, 20);
    }
  }
}

void QrdPeer::note_baud() {
  const int speed = line_speed(pty_.master);
  std::lock_guard<std::mutex> lock(m_);
  bauds_.push_back(speed);
}

void QrdPeer::run() {
  while (!stop_) {
    std::uint8_t c = 0;
    if (!read_byte(c, 100)) continue;
    {
      std::lock_guard<std::mutex> lock(m_);
      commands_.push_back(c);
    }
    std::vector<std::uint8_t> frame{c};
    // Bytes after the command, less one: with the 1 added below, ')' makes a frame of 8 bytes
    // (command, four of size, two of moves, a last byte), '2' and '3' make 10, and '(' , '/' and
    // '4' make 2.
    std::size_t rest = c == ')' ? 7 : (c == '2' || c == '3') ? 9 : 1;
    // Any other byte is recorded but starts no frame, so the byte after it is tried as a command.
    if (c != '(' && c != '/' && c != '4' && c != ')' && c != '2' && c != '3') continue;
    if (!read_n(frame, 1 + rest)) continue;
    // Checked after the frame is read, so commands() shows the command even when no answer goes
    // out.
    if (faults.silent) continue;
    const std::uint8_t ack = faults.nak ? 0x80 : 0xFF;
    // Three replies in a row, each with its own checksum: the length in words, the map, the block.
    // 258 words are announced as 00 00 01 02.
    if (c == '(') {
      const auto words = static_cast<std::uint32_t>(recorded_words.size());
      send(framed({'.', static_cast<std::uint8_t>(words >> 24), static_cast<std::uint8_t>(words >> 16),
                   static_cast<std::uint8_t>(words >> 8), static_cast<std::uint8_t>(words)}));
      send(framed({'/', map[0], map[1], map[2], map[3], map[4], map[5]}));
      std::vector<std::uint8_t> block{0x55};  // the leading byte
      // Words go out low byte first, 0x1234 as 34 12, while the words received after ')' come high
      // byte first.
      for (std::uint16_t w : recorded_words) {
        block.push_back(static_cast<std::uint8_t>(w & 0xFF));
        block.push_back(static_cast<std::uint8_t>(w >> 8));
      }
      block = framed(block);
      // Flipped after the checksum was computed, so the data stays right and only the check fails.
      if (faults.bad_block_checksum) block.back() ^= 0x01;
      send(block);
    } else if (c == '/') {
      send(framed({'/', map[0], map[1], map[2], map[3], map[4], map[5]}));
    } else if (c == ')') {
      const std::uint32_t size = be32(frame, 1);
      const auto moves = static_cast<std::uint16_t>((frame[5] << 8) | frame[6]);
      std::vector<std::uint8_t> data;
      // The size counts words: 3 words mean 7 bytes, six of data and a last one that the loop
      // below leaves out.
      if (!read_n(data, static_cast<std::size_t>(size) * 2 + 1)) continue;
      std::vector<std::uint16_t> words;
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) words.push_back(static_cast<std::uint16_t>((data[i] << 8) | data[i + 1]));
      {
        std::lock_guard<std::mutex> lock(m_);
        session_size_ = size;
        session_moves_ = moves;
        session_words_ = words;
      }
      // Sent after the data is stored, so a program that has its answer can count on
      // session_words() being filled.
      send(framed({ack}));
    } else if (c == '2') {
      std::vector<std::uint8_t> block(settings.begin(), settings.end());
      block = framed(block);
      // Applied after the checksum, to a reply of 4097 bytes: 1 makes it 4098 with a zero at the
      // end, -1 makes it 4096 and cuts off the checksum.
      if (faults.settings_extra > 0) block.insert(block.end(), static_cast<std::size_t>(faults.settings_extra), 0x00);
      if (faults.settings_extra < 0) block.resize(block.size() - static_cast<std::size_t>(-faults.settings_extra));
      send(block);
    } else if (c == '3') {
      // Here the size stands at bytes 5 to 8 and counts bytes, not words.
      const std::uint32_t size = be32(frame, 5);
      std::vector<std::uint8_t> data;
      if (!read_n(data, static_cast<std::size_t>(size) + 1)) continue;
      data.pop_back();
      {
        std::lock_guard<std::mutex> lock(m_);
        written_ = data;
      }
      send(framed({ack}));
    }
  }
}

void QrdPeer::run_reflash() {
  // Echoes `n` bytes; false when the program stopped sending.
  int echoed = 0;
  const auto echo = [&](std::size_t n, std::vector<std::uint8_t>* keep) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t b = 0;
      if (!read_byte(b, 5000)) return false;
      // `echoed` runs on through all the passes: with program_length 10 and echo_until 15, the
      // first pass echoes 11 bytes and the next one stops after 4.
      if (faults.echo_until >= 0 && echoed >= faults.echo_until) return false;
      ++echoed;
      if (keep != nullptr) keep->push_back(b);
      send({b});
    }
    return true;
  };
  const auto prompt = [&](std::uint8_t letter) {
    send({letter});
    std::uint8_t b = 0;
    return read_byte(b, 5000) && (b == letter || (letter == 0xB1 && b == 'b'));
  };
  const auto count = [&]() {
    std::vector<std::uint8_t> c;
    if (!read_n(c, 4)) return false;
    std::lock_guard<std::mutex> lock(m_);
    counts_.push_back(be32(c, 0));
    return true;
  };
  // The program speaks at 19,200 baud first, then at 38,400; the device
  // prompts only once the line is at the new speed.
  if (!wait_baud(19200)) return;
  note_baud();
  if (!echo(program_length + 1, nullptr)) return;
  if (!wait_baud(38400)) return;
  note_baud();
  if (!prompt('a')) return;
  for (int i = 0; i < 10; ++i) send({0x00});
  if (!prompt(faults.prompt_b_as_b1 ? 0xB1 : 'b')) return;
  if (!prompt('c')) return;
  if (!count()) return;
  std::vector<std::uint8_t> fw;
  // The pass is one byte longer than the firmware, and flashed_firmware() returns that last byte
  // too. Nothing is stored if the pass breaks off.
  if (!echo(firmware_length + 1, &fw)) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    firmware_ = fw;
  }
  if (!prompt('d')) return;
  if (!count()) return;
  if (!echo(firmware_length + 1, nullptr)) return;
  if (!prompt('e')) return;
  // Reached only when every step succeeded; after an early return wait_reflash_finished() runs to
  // its limit and gives false.
  reflash_done_ = true;
}

bool QrdPeer::wait_reflash_finished(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!reflash_done_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return reflash_done_;
}

std::vector<std::uint8_t> QrdPeer::commands() const {
  std::lock_guard<std::mutex> lock(m_);
  return commands_;
}
std::vector<std::uint16_t> QrdPeer::session_words() const {
  std::lock_guard<std::mutex> lock(m_);
  return session_words_;
}
std::uint32_t QrdPeer::session_size() const {
  std::lock_guard<std::mutex> lock(m_);
  return session_size_;
}
std::uint16_t QrdPeer::session_moves() const {
  std::lock_guard<std::mutex> lock(m_);
  return session_moves_;
}
std::vector<std::uint8_t> QrdPeer::written_block() const {
  std::lock_guard<std::mutex> lock(m_);
  return written_;
}
std::vector<std::uint8_t> QrdPeer::flashed_firmware() const {
  std::lock_guard<std::mutex> lock(m_);
  return firmware_;
}
std::vector<std::uint32_t> QrdPeer::announced_counts() const {
  std::lock_guard<std::mutex> lock(m_);
  return counts_;
}
std::vector<int> QrdPeer::bauds() const {
  std::lock_guard<std::mutex> lock(m_);
  return bauds_;
}

}  // namespace tavix::testing
