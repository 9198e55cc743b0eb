/*
 * Turns a tick message into hand-off calls: the number byte first, then its integers or data
 * block, and for a question one integer read back afterwards.
 */
#include "root/core/tick_post.h"

#include "root/core/tick_handoff.h"

namespace tavix::root {

void HandoffTickPost::post(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  handoff_.sendtick_byte(msg);
  for (std::int32_t v : args) handoff_.sendtick_int(v);
}

std::int32_t HandoffTickPost::ask(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  post(msg, args);
  return handoff_.rcvtick_int();
}

void HandoffTickPost::post_data(std::uint8_t msg, const void* data, std::int16_t size) {
  handoff_.sendtick_byte(msg);
  (void)handoff_.MsgSendTick(data, size);
}

}  // namespace tavix::root
