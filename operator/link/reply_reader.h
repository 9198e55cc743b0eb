#pragma once
// What every road does with a reply: copy its value, as far as the caller's
// buffer goes, remember how much was copied, and hand the controller's text
// line to the router.

#include <cstddef>
#include <cstdint>

#include "common/host_packet.h"

namespace tavix::link {

// Copies at most capacity value bytes into out (none when out is null),
// routes the text line when `route_text`, and returns (kind << 8) | status.
std::uint16_t take_reply(const HostReply& reply, void* out, std::size_t capacity, bool route_text);

}  // namespace tavix::link
