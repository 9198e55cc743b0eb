// Zezira's serial stream: any bytes, in any split over reads, give only
// frames that begin with "DF" and hold at most 16 characters, the buffer
// never beyond 64 bytes, and every frame is answered without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "operator/tools/stopmotion/zezira_link.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tools::ZeziraReceiver rx;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each chunk says how long it is (a read of 1..16).
    const std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] % 16);
    std::string frame;
    bool ready = rx.add(reinterpret_cast<const char*>(data + at), n, frame);
    at += n;
    while (ready) {
      if (frame.size() > tools::kZeziraFrameSize || frame.compare(0, 2, "DF") != 0) std::abort();
      const tools::ZeziraReply r = tools::zezira_handle_frame(frame);
      if (r.send && tools::zezira_frame(r.type, r.code, r.text)[15] != 'X') std::abort();
      ready = rx.next(frame);
    }
    if (rx.buffered() >= tools::kZeziraBufferSize) std::abort();
  }
  return 0;
}
