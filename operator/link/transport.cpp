#include "operator/link/transport.h"

#include <chrono>

namespace tavix::link {

ReadStatus FrameReader::read(const Source& source, int timeout_ms) {
  if (complete_) {
    have_ = 0;
    complete_ = false;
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
        have_ = 0;
        return ReadStatus::Refused;
      }
      need = static_cast<std::size_t>(length) + 2;
      if (have_ >= need) {
        have_ = need;
        complete_ = true;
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
