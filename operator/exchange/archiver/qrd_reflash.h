#pragma once
// New firmware for the move archiver: the re-flash program sent byte by
// byte with an echo check at 19,200 baud, then the firmware, announced by
// its count, sent twice at 38,400 baud (programming, then verifying), with
// the device's prompt letters 'a' to 'e' between the steps.
//
// Every wait is bounded: a prompt or the erase bytes not in within ten
// seconds fail the re-flash; after the file's last byte one 0xFF makes up
// the announced count and nothing more is sent.
//
// Worker thread of the archiver dialog.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "operator/exchange/archiver/qrd_port.h"

namespace tavix::exchange::archiver {

class CQrdReflash {
 public:
  explicit CQrdReflash(QrdPort& port) : port_(&port) {}
  ~CQrdReflash() { CloseFile(); }
  CQrdReflash(const CQrdReflash&) = delete;
  CQrdReflash& operator=(const CQrdReflash&) = delete;

  bool WriteByte(std::uint8_t b);
  bool ReadByte(std::uint8_t& b);
  // The file's length plus one, 0 when it cannot be opened.
  std::uint32_t CountFile(const std::filesystem::path& p);
  bool OpenFile(const std::filesystem::path& p);
  // Sends the next byte and checks its echo; `sent` counts the successes.
  bool SendNextByte(std::uint32_t& sent);
  void CloseFile();
  // 0 when the device prompted with `letter` (0xB1 passes for 'b'), 1 when
  // it prompted with another byte or not at all within the limit.
  int Handshake(char letter);
  // Writes the four bytes of a count, most significant first, without echo.
  void WriteCount(std::uint32_t count);
  // Waits for `n` bytes of any value, each within the limit; the bytes that
  // came.
  int WaitBytes(int n, const std::function<void(int)>& progress);

  void set_wait_limit(std::chrono::milliseconds ms) { limit_ = ms; }
  // Once the flag is set (the window closing), every wait and send fails.
  void set_cancel(const std::atomic<bool>* flag) { cancel_ = flag; }
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }
  std::uint32_t file_count() const { return file_count_; }

 private:
  bool ReadWithin(std::uint8_t& b);

  QrdPort* port_;
  std::FILE* file_ = nullptr;
  bool padded_ = false;  // the byte after the file's end has been sent
  std::uint32_t file_count_ = 0;
  std::chrono::milliseconds limit_{10000};
  const std::atomic<bool>* cancel_ = nullptr;
};

// Complete when at most three of the counted bytes went unconfirmed.
inline bool reflash_complete(std::uint32_t sent, std::uint32_t count) { return count >= 4 && sent >= count - 4; }

// What the re-flash sequence asks of its window.
struct ReflashUi {
  std::function<void(const std::string&)> status;                 // the help-string field
  std::function<void(int range)> progress_range;                  // progress bar to 0 over a range
  std::function<void(int)> progress;                              // progress bar position
  std::function<void(const std::string& mode)> mode_shown;        // the port's mode text
  std::function<void(const std::string&, const std::string&)> box;  // text, caption
  std::function<bool(const std::string&, const std::string&)> ask;  // Yes/No
  std::function<void(const std::string&)> error_box;
  std::function<std::filesystem::path()> choose_firmware;         // empty: cancelled
  const std::atomic<bool>* cancel = nullptr;                      // set: give up at once
};

// The whole sequence on the archiver's port `port_number`; true when the
// device confirmed the verification. Ends with the port at 38,400 baud.
bool reflash_device(QrdPort& port, int port_number, const std::filesystem::path& reflash_program, const ReflashUi& ui,
                    std::chrono::milliseconds wait_limit = std::chrono::milliseconds(10000));

}  // namespace tavix::exchange::archiver
