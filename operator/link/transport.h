#pragma once
// One transport of the host link: writes a request frame, reads one reply
// frame. Every transport reads through a FrameReader, which keeps a frame
// that stopped arriving at a time-out and goes on with it at the next read,
// so a late or slow reply never leaves the stream out of step.
//
// Runs on the operator program's window thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/host_packet.h"
#include "operator/link/link_types.h"

namespace tavix::link {

// Largest frame of the link: two length bytes and kHostMaxLength bytes.
inline constexpr std::size_t kLinkFrameBytes = kHostMaxLength + 2;

enum class ReadStatus {
  Ok,       // a whole frame
  Timeout,  // nothing, or only part of a frame, came in time (the part is kept)
  Refused,  // the length field is out of range: the frame is dropped
  Closed,   // the far end has gone
  Error,    // the read call failed
};

// Joins the bytes of one frame: the two length bytes, then that many bytes.
class FrameReader {
 public:
  // Reads into dst at least one byte of the `want` still missing, and at
  // most `room` bytes: a stream whatever has arrived, a piece transport one
  // whole piece (a piece never spans two frames).
  using Source = std::function<ReadStatus(std::uint8_t* dst, std::size_t want, std::size_t room, std::size_t& got,
                                          int timeout_ms)>;

  // A stream reader takes what has arrived in one read, and keeps bytes
  // beyond a whole frame for the next one; a piece reader drops them.
  explicit FrameReader(bool stream = false) : stream_(stream) {}

  // Reads until a whole frame is in frame(); bytes() is then its size.
  ReadStatus read(const Source& source, int timeout_ms);
  const std::uint8_t* frame() const { return buf_.data(); }
  std::size_t bytes() const { return frame_; }
  // Drops a part frame (after the transport reconnects).
  void clear() { have_ = frame_ = 0; }
  // True while part of a frame waits for the rest.
  bool partial() const { return frame_ == 0 && have_ > 0; }

 private:
  std::array<std::uint8_t, kLinkFrameBytes> buf_{};
  std::size_t have_ = 0;
  std::size_t frame_ = 0;  // size of the frame handed out, 0 while none
  bool stream_ = false;
};

class LinkTransport {
 public:
  virtual ~LinkTransport() = default;
  virtual LinkType type() const = 0;
  // 0 when every byte was written; anything else is a failure.
  virtual int write(const std::uint8_t* bytes, std::size_t n) = 0;
  // Reads one reply frame within timeout_ms.
  virtual ReadStatus read_frame(int timeout_ms) = 0;
  virtual const FrameReader& reader() const = 0;
  // The raw writer of a controller box boot: non-zero on success.
  virtual int write_raw(const std::uint8_t* bytes, std::size_t n, std::size_t& written) = 0;
  // Closes the transport; returns 1.
  virtual int close() = 0;
  // Resets the far end: 1 for the USB box, the serial reset's result for a
  // device, 0 otherwise.
  virtual int reset_device() { return 0; }
  // Applies a time-out to the device; true when it had one to apply.
  virtual bool apply_timeout(int /*ms*/) { return false; }
};

}  // namespace tavix::link
