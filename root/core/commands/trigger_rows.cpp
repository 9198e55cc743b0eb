#include <algorithm>

#include "common/host_packet.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/tick/triggers.h"

namespace tavix::root {

std::int16_t cmd_settriggers(CommandArgs& a) {
  const std::size_t len =
      a.size > 0 ? std::min(static_cast<std::size_t>(a.size), static_cast<std::size_t>(kHostMaxData)) : 0;
  return reply_with(a, settriggers(trigger_state(), a.sub, a.block(), len), HandlerReply{});
}

}  // namespace tavix::root
