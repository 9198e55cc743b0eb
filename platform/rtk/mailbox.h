#pragma once
// Data mailboxes: bounded queues of message pieces of at most 128 bytes, with
// millisecond time-outs. A local mailbox serves threads of one process; a
// catalogued one is a socket in the mailbox folder that other processes of the
// same user open through the catalogue (both ends may then send and receive).
// Every sender sends on the mailbox's own socket; the queue is bounded by that
// socket's send buffer, and a sender waits (up to its time-out) while it is
// full.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtk/clock.h"
#include "platform/rtk/object.h"
#include "platform/rtk/wakeable_sleep.h"

namespace tavix::rtk {

// Largest message piece a mailbox carries.
inline constexpr std::size_t kMaxPiece = 128;

enum class MbxStatus { Ok, Timeout, Stopped, TooLarge, Closed, Error };

// One piece as receive_pieces() hands it over: its whole size (over kMaxPiece:
// the piece was cut to kMaxPiece bytes) and its bytes.
struct Piece {
  std::size_t size = 0;
  std::uint8_t bytes[kMaxPiece];
};

// Most pieces one system call sends or takes.
inline constexpr std::size_t kPiecesAtOnce = 16;

const char* mbx_status_text(MbxStatus s);

class DataMailbox final : public Object {
 public:
  // An uncatalogued mailbox for threads of this process.
  static std::unique_ptr<DataMailbox> create_local(std::string& error, Clock* clock = nullptr);
  // A mailbox whose socket is bound at path (a stale socket there is replaced).
  // The socket file is removed when the mailbox goes.
  static std::unique_ptr<DataMailbox> create_at(const std::string& path, std::string& error,
                                                Clock* clock = nullptr);
  // Another process's mailbox: its socket (taken over; sent and received on)
  // and its path.
  static std::unique_ptr<DataMailbox> adopt(int rx_fd, const std::string& path, std::string& error,
                                            Clock* clock = nullptr);

  ~DataMailbox() override;
  DataMailbox(const DataMailbox&) = delete;
  DataMailbox& operator=(const DataMailbox&) = delete;

  ObjectKind kind() const override { return ObjectKind::Mailbox; }

  // Queues one piece of n bytes (n <= kMaxPiece), waiting up to timeout_ms
  // (negative: for ever) while the queue is full.
  MbxStatus send(const void* data, std::size_t n, int timeout_ms);
  // Cuts n bytes into pieces of kMaxPiece bytes (the last may be shorter) and
  // queues them in order, as many to a system call as the queue takes, so a
  // large message costs the receiver one wake-up per queue-full, not one per
  // piece. Waits up to timeout_ms whenever the queue is full; the pieces
  // queued before a failure stay queued, as when sent one by one.
  MbxStatus send_pieces(const void* data, std::size_t n, int timeout_ms);
  // Queues two pieces (each at most kMaxPiece) in one system call, so the
  // receiver wakes once for both: a header and the data it announces. The
  // first waits up to first_timeout_ms for room; once it is queued the second
  // must follow it and waits up to second_timeout_ms (negative: for ever).
  // When the first cannot go, neither is queued. queued = the pieces that went.
  MbxStatus send_pair(const void* first, std::size_t n1, const void* second, std::size_t n2, int first_timeout_ms,
                      int second_timeout_ms, int& queued);
  // Takes the oldest piece into buf, waiting up to timeout_ms (negative: for
  // ever). got = the piece's bytes. A piece longer than capacity is cut to it
  // and reported as TooLarge. On the real clock a wait with a time-out is one
  // blocking receive, as a bare socket costs; a stop of the process
  // interrupts it.
  MbxStatus receive(void* buf, std::size_t capacity, std::size_t& got, int timeout_ms);
  // Takes up to max pieces (at most kPiecesAtOnce) in one system call: waits
  // for the first as receive() does, then takes the ones already queued
  // behind it without waiting. count = the pieces taken (at least one when
  // Ok). A piece longer than kMaxPiece is cut and shows its whole size.
  MbxStatus receive_pieces(Piece* pieces, std::size_t max, std::size_t& count, int timeout_ms);

  // The receiving socket (handed to other processes by the catalogue).
  int receive_fd() const { return rx_; }
  // The socket path; empty for a local mailbox.
  const std::string& path() const { return path_; }

 private:
  DataMailbox(int rx, std::string path, bool owner, Clock* clock);
  // Runs take(flags), one receive system call, waiting as receive() says;
  // rc = its result when Ok.
  template <class Take>
  MbxStatus wait_and_take(Take take, int timeout_ms, ssize_t& rc);
  // One blocking take(0) with the socket's receive time-out set to
  // timeout_ms; -1 with errno as recv, -2 when a stop could not reach it.
  template <class Take>
  ssize_t receive_blocking(Take take, int timeout_ms);
  int rx_ = -1;
  std::atomic<int> rx_timeout_ms_{-1};  // the receive time-out set on the socket, -1 none yet
  WakeableSleep stop_wake_;  // a stop of the process interrupts a blocking receive
  std::string path_;
  bool owner_ = false;  // created the socket file, removes it
  Clock* clock_;
  bool monotonic_ = false;  // on the real clock: receives with a time-out block in recv
};

}  // namespace tavix::rtk
