#pragma once
// Data mailboxes: bounded queues of message pieces of at most 128 bytes, with
// millisecond time-outs. A local mailbox serves threads of one process; a
// catalogued one is a socket in the mailbox folder that other processes of the
// same user open through the catalogue (both ends may then send and receive).
// The queue bound is the kernel's datagram queue of the receiving socket; a
// sender waits (up to its time-out) while the queue is full.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/rtk/clock.h"
#include "platform/rtk/object.h"
#include "platform/rtk/wakeable_sleep.h"

namespace tavix::rtk {

// Largest message piece a mailbox carries.
inline constexpr std::size_t kMaxPiece = 128;

enum class MbxStatus { Ok, Timeout, Stopped, TooLarge, Closed, Error };

const char* mbx_status_text(MbxStatus s);

class DataMailbox final : public Object {
 public:
  // An uncatalogued mailbox for threads of this process.
  static std::unique_ptr<DataMailbox> create_local(std::string& error, Clock* clock = nullptr);
  // A mailbox whose socket is bound at path (a stale socket there is replaced).
  // The socket file is removed when the mailbox goes.
  static std::unique_ptr<DataMailbox> create_at(const std::string& path, std::string& error,
                                                Clock* clock = nullptr);
  // Another process's mailbox: its receiving socket (taken over) and its path.
  static std::unique_ptr<DataMailbox> adopt(int rx_fd, const std::string& path, std::string& error,
                                            Clock* clock = nullptr);

  ~DataMailbox() override;
  DataMailbox(const DataMailbox&) = delete;
  DataMailbox& operator=(const DataMailbox&) = delete;

  ObjectKind kind() const override { return ObjectKind::Mailbox; }

  // Queues one piece of n bytes (n <= kMaxPiece), waiting up to timeout_ms
  // (negative: for ever) while the queue is full.
  MbxStatus send(const void* data, std::size_t n, int timeout_ms);
  // Takes the oldest piece into buf, waiting up to timeout_ms (negative: for
  // ever). got = the piece's bytes. A piece longer than capacity is cut to it
  // and reported as TooLarge. On the real clock a wait with a time-out is one
  // blocking receive, as a bare socket costs; a stop of the process
  // interrupts it.
  MbxStatus receive(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms);

  // The receiving socket (handed to other processes by the catalogue).
  int receive_fd() const { return rx_; }
  // The socket path; empty for a local mailbox.
  const std::string& path() const { return path_; }

 private:
  DataMailbox(int rx, int tx, std::string path, bool owner, Clock* clock);
  // One blocking receive with the socket's receive time-out set to timeout_ms;
  // -1 with errno as recv.
  ssize_t receive_blocking(void* buf, std::size_t capacity, int timeout_ms);
  int rx_ = -1;
  std::atomic<int> rx_timeout_ms_{-1};  // the receive time-out set on the socket, -1 none yet
  WakeableSleep stop_wake_;  // a stop of the process interrupts a blocking receive
  int tx_ = -1;
  std::string path_;
  bool owner_ = false;  // created the socket file, removes it
  Clock* clock_;
};

}  // namespace tavix::rtk
