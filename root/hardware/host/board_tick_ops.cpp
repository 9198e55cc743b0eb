#include "root/hardware/host/board_tick_ops.h"

#include <algorithm>

#include "root/core/process/host_link.h"
#include "root/hardware/live/hhb_box.h"

namespace tavix::hw {

std::int32_t BoardTickOps::bootcards(std::int32_t code) {
  const root::HostLinkState& st = root::host_link();
  const int n = get_le16(st.hostbuf.data() + kHostOffLength) - 3;
  const std::size_t len = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), kHostMaxData) : 0;
  const std::int16_t result = boot_.bootcards(static_cast<int>(code), st.hostbuf.data() + kHostOffData, len);
  // The end of a main-pipe boot starts the boards' program: the host hears
  // of it only once they have had their time to start.
  if (code == 7) boot_.wait_boards_started();
  return result;
}

void BoardTickOps::stickzero(std::int32_t /*v*/) {
  // The next ten readings of the sticks and of the grip sticks become their zeros.
  b_.stick_zero_count = 10;
  b_.grip_zero_count = 10;
}

std::int32_t BoardTickOps::stickvalue(std::int32_t input) {
  const std::uint8_t ch = joystick_channel_of(input);
  return ch == kNoKey ? 0 : b_.hhb_analog[ch];
}

}  // namespace tavix::hw
