#pragma once
// A move archiver on a pseudo-terminal, for tests of the archiver link: it
// answers '(' with its length, its channel map and its recorded block, '/'
// with the map, ')' and '3' with an acknowledgement after taking the data,
// and '2' with its settings block; in re-flash mode it echoes bytes and
// gives its prompts. Faults on cue: silence, a settings block a byte short
// or long, a bad block checksum, a negative acknowledgement, no echo.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/held_pty.h"

namespace tavix::testing {

class QrdPeer {
 public:
  struct Faults {
    bool silent = false;          // answers nothing
    int settings_extra = 0;       // bytes added to (or taken from) the settings reply
    bool bad_block_checksum = false;
    bool nak = false;             // 0x80 in place of 0xFF
    int echo_until = -1;          // re-flash: stop echoing after this many bytes (-1: never)
    bool prompt_b_as_b1 = false;  // re-flash: the erase prompt as 0xB1
  };

  QrdPeer();
  ~QrdPeer();
  QrdPeer(const QrdPeer&) = delete;
  QrdPeer& operator=(const QrdPeer&) = delete;

  bool ok() const { return !pty_.slave.empty(); }
  // The port path the program opens.
  const std::string& port_path() const { return pty_.slave; }

  // Before start(): the device's state.
  std::array<std::uint8_t, 6> map{0, 1, 255, 255, 255, 255};
  std::vector<std::uint16_t> recorded_words;  // the block read by '('
  std::array<std::uint8_t, 4096> settings{};
  Faults faults;
  // Re-flash mode: the re-flash program's and the firmware's lengths.
  bool reflash = false;
  std::size_t program_length = 0, firmware_length = 0;

  void start();
  void stop();

  // What the device took.
  std::vector<std::uint8_t> commands() const;            // first byte of each command frame
  std::vector<std::uint16_t> session_words() const;      // the words after ')', high byte first
  std::uint32_t session_size() const;                    // words announced by ')'
  std::uint16_t session_moves() const;
  std::vector<std::uint8_t> written_block() const;       // the bytes after '3'
  std::vector<std::uint8_t> flashed_firmware() const;    // re-flash: the programming pass
  std::vector<std::uint32_t> announced_counts() const;   // re-flash: the counts before each pass
  // Waits (at most `limit`) until the device took the last prompt's answer.
  bool wait_reflash_finished(std::chrono::milliseconds limit) const;
  std::vector<int> bauds() const;                        // line speeds seen at each re-flash step

 private:
  void run();
  void run_reflash();
  bool read_byte(std::uint8_t& b, int timeout_ms);
  bool read_n(std::vector<std::uint8_t>& out, std::size_t n);
  void send(const std::vector<std::uint8_t>& bytes);
  void note_baud();
  bool wait_baud(int baud);

  HeldPty pty_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex m_;
  std::vector<std::uint8_t> commands_;
  std::vector<std::uint16_t> session_words_;
  std::uint32_t session_size_ = 0;
  std::uint16_t session_moves_ = 0;
  std::vector<std::uint8_t> written_;
  std::vector<std::uint8_t> firmware_;
  std::vector<std::uint32_t> counts_;
  std::vector<int> bauds_;
  std::atomic<bool> reflash_done_{false};
};

}  // namespace tavix::testing
