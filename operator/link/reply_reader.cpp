/*
 * Delivers a reply's value to the caller before its text line can set off any action.
 */
#include "operator/link/reply_reader.h"

#include <algorithm>
#include <cstring>

#include "operator/link/link_state.h"
#include "operator/link/reply_text.h"

namespace tavix::link {

std::uint16_t take_reply(const HostReply& reply, void* out, std::size_t capacity, bool route_text) {
  // With a null out, last_reply_size keeps the size of an earlier copy.
  if (out != nullptr) {
    // Never past the caller's buffer, whatever the controller sent.
    const std::size_t n = std::min(reply.value_size, capacity);
    if (n > 0) std::memcpy(out, reply.value, n);
    link_state().last_reply_size = n;
  }
  if (route_text && reply.has_line) handle_controller_text(reply.line.data(), reply.line.size());
  // Kind 0xE0 with status 7 gives 0xE007.
  return static_cast<std::uint16_t>((reply.kind << 8) | reply.status);
}

}  // namespace tavix::link
