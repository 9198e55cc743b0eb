// The tablet link's byte stream: the input is cut into reads (each led by a
// length byte), framed and parsed. Nothing is held beyond one frame, a frame
// the framer hands on never exceeds its limit, and a parsed update re-encodes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "operator/remote/tablet_link.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  remote::TabletFramer framer;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    ++at;
    const bool ok = framer.feed(data + at, n, [](const std::uint8_t* m, std::size_t len) {
      if (len > remote::kTabletMessageBytes) std::abort();
      if (const auto elements = remote::tablet_parse_update(m, len)) {
        for (const remote::TabletElement& e : *elements) {
          (void)remote::tablet_element_frame(e.id, e.brightness, e.text, e.color);
        }
      }
    });
    if (!ok) return 0;  // the connection closes
    if (framer.held() >= remote::kTabletLengthBytes + remote::kTabletMessageBytes) std::abort();
    at += n;
  }
  return 0;
}
