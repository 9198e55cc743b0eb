// Stop Motion Pro's status file: any text reads without harm, a camera speed
// taken from it is finite and above 0, and the reply built from what it
// asked is whole lines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "operator/tools/stopmotion/vod_link.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tools::VodRequest r = tools::vod_parse_status_text(text);
  if (r.has_fps && !(std::isfinite(r.fps) && r.fps > 0.0)) std::abort();
  const std::string reply = tools::vod_reply_text(r.has_frame ? r.frame : tools::kVodNoFrame, "", 4, 0, r.frame,
                                                  r.has_eye ? (r.right_eye ? 2 : 1) : 0);
  if (reply.empty() || reply.back() != '\n' || reply.rfind("[Tavix_Info]\n", 0) != 0) std::abort();
  return 0;
}
