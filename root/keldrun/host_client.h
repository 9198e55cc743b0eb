#pragma once
// A Keldrun process driven from outside, as the operator program drives it:
// started with its own mailbox folder, its console captured, requests sent to
// "Rootwrite" in 128-byte pieces and replies read from "Rootread". Used by the
// process tests and the host-link benchmark.

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/host_packet.h"
#include "platform/rtk/mailbox.h"

namespace tavix::root {

class KeldrunProcess {
 public:
  // Starts the program at program_path with --mailbox-dir folder.
  static std::unique_ptr<KeldrunProcess> start(const std::string& program_path, const std::string& folder,
                                               std::string& error);
  // The same with further arguments after the mailbox folder.
  static std::unique_ptr<KeldrunProcess> start(const std::string& program_path, const std::string& folder,
                                               std::string& error, const std::vector<std::string>& extra);
  // A Keldrun another program started, serving the mailbox folder `folder`:
  // its mailboxes are looked up (waiting up to timeout_ms); its console is
  // not seen and it is never killed from here.
  static std::unique_ptr<KeldrunProcess> attach(const std::string& folder, int timeout_ms, std::string& error);
  ~KeldrunProcess();  // kills the process it started if it still runs
  KeldrunProcess(const KeldrunProcess&) = delete;
  KeldrunProcess& operator=(const KeldrunProcess&) = delete;

  // Looks up the host mailboxes and the exit mailbox (waiting for start-up).
  bool connect(int timeout_ms, std::string& error);
  // Drops the mailboxes looked up (as a client that goes away).
  void disconnect();

  // Sends a request built from head and data and reads its reply frame.
  bool request(const HostPacket& head, const void* data, std::size_t n, std::vector<std::uint8_t>& reply,
               int timeout_ms = 5000);
  // Sends bytes to Rootwrite in pieces of at most 128 bytes.
  bool send_pieces(const std::uint8_t* bytes, std::size_t n, int timeout_ms = 5000);
  // Sends one piece as it is.
  bool send_piece(const void* bytes, std::size_t n);
  // Reads one reply frame; false when none comes within the time-out.
  bool read_reply(std::vector<std::uint8_t>& reply, int timeout_ms = 5000);
  // Drops whatever the reply mailbox already holds (the rest of a reply a
  // client killed mid-exchange left there): the bytes dropped.
  std::size_t drop_stray_replies();

  // Sends 255 to the exit mailbox.
  bool request_exit();
  // Waits for the process to end: its exit status, -2 when killed by a
  // signal, -1 when it is still running after timeout_ms. Once it has
  // ended, console() holds everything it printed.
  int wait_exit(int timeout_ms);
  void kill_hard();

  pid_t pid() const { return pid_; }
  // Everything printed on the console so far.
  std::string console();
  // Waits until the console shows text; false after timeout_ms.
  bool wait_console(const std::string& text, int timeout_ms);

 private:
  KeldrunProcess() = default;
  void read_console();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string folder_;
  std::unique_ptr<rtk::DataMailbox> rootwrite_, rootread_, exit_;
  std::array<std::uint8_t, kHostMaxFrame> frame_{};  // the request being sent, then its reply
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string console_;
  bool console_closed_ = false;  // the reader met the console's end
};

// A reply's 16-bit or float value; -999 when the reply carries none of that size.
inline std::int16_t reply_i16(const HostReply& r) {
  std::int16_t v = -999;
  if (r.value_size == 2) std::memcpy(&v, r.value, 2);
  return v;
}
inline float reply_f32(const HostReply& r) {
  float v = -999.0f;
  if (r.value_size == 4) std::memcpy(&v, r.value, 4);
  return v;
}

}  // namespace tavix::root
