#include "root/hardware/board_tick_ops.h"

#include <algorithm>

#include "root/core/process/host_link.h"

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

}  // namespace tavix::hw
