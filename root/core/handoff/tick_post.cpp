#include "root/core/handoff/tick_post.h"

#include "root/core/handoff/tick_handoff.h"

namespace tavix::root {

namespace {
void send(TickHandoff& h, std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  h.sendtick_byte(msg);
  for (std::int32_t v : args) h.sendtick_int(v);
}
}  // namespace

// A posted message has been served when post returns: a request that reads
// what the message set (a planned go-to's length after a set-ready) finds it.
void HandoffTickPost::post(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  send(handoff_, msg, args);
  (void)handoff_.wait_served();
}

std::int32_t HandoffTickPost::ask(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  send(handoff_, msg, args);
  return handoff_.rcvtick_int();
}

void HandoffTickPost::post_data(std::uint8_t msg, const void* data, std::int16_t size) {
  handoff_.sendtick_byte(msg);
  (void)handoff_.MsgSendTick(data, size);
  (void)handoff_.wait_served();
}

}  // namespace tavix::root
