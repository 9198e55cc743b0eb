#include "operator/link/transport.h"

#include <chrono>
#include <cstring>

namespace tavix::link {

ReadStatus FrameReader::read(const Source& source, int timeout_ms) {
  if (frame_ > 0) {
    // The bytes after the frame handed out: the start of the next one on a
    // stream, junk on a piece transport.
    const std::size_t rest = stream_ ? have_ - frame_ : 0;
    if (rest > 0) std::memmove(buf_.data(), buf_.data() + frame_, rest);
    have_ = rest;
    frame_ = 0;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    std::size_t need = 2;
    if (have_ >= 2) {
      const int length = get_le16(buf_.data());
      if (length < 3 || length > kHostMaxLength) {
        // No frame of the link is that long (or that short): the stream is
        // out of step, and nothing of it may be taken as a reply.
        // What else has arrived belongs to the same broken stream.
        have_ = 0;
        return ReadStatus::Refused;
      }
      need = static_cast<std::size_t>(length) + 2;
      if (have_ >= need) {
        frame_ = need;
        return ReadStatus::Ok;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    std::size_t got = 0;
    const ReadStatus s = source(buf_.data() + have_, need - have_, buf_.size() - have_, got, left > 0 ? static_cast<int>(left) : 0);
    have_ += got;
    if (s != ReadStatus::Ok) return s;
    if (got == 0) return ReadStatus::Timeout;
  }
}

}  // namespace tavix::link
