// The head finder's replies and the DMX widget's byte stream over arbitrary
// bytes: a find reply is taken whole or not at all, the head number stays in
// its six bits, and the widget stream's scanner always consumes what it says
// within what it was given, so a reader built on it never loops or overreads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "operator/remote/head_select.h"
#include "platform/devices/dmx_device.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  remote::FindReply r;
  if (remote::parse_find_reply(bytes, r)) {
    if (r.head < 0 || r.head > 63 || r.program < 0 || r.program > 255) std::abort();
    if (!r.has_mask && (r.mask != std::array<int, 4>{} || r.gateway != std::array<int, 4>{})) std::abort();
  }
  std::vector<std::uint8_t> rest(bytes.begin(), bytes.end());
  while (!rest.empty()) {
    const devices::DmxScanResult s = devices::dmx_scan(rest);
    if (s.kind == devices::DmxScan::NeedMore) break;
    if (s.used == 0 || s.used > rest.size()) std::abort();
    if (s.kind == devices::DmxScan::Got && s.data.size() + 5 != s.used) std::abort();
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(s.used));
  }
  return 0;
}
