// The board work of the tick messages over the process's boards.

#include "root/hardware/host/board_tick_ops.h"

#include "root/core/process/host_link.h"
#include "root/hardware/boards/hardware_test_support.h"

namespace tavix::hw::testing {
namespace {

// The boot request as the tick thread takes it from the host's frame: the
// end of a main-pipe boot is answered only after the boards' 100 ms start,
// on the board link's clock; other frames at once.
TEST_F(Boot, TheEndOfAMainPipeBootIsAnsweredAfterTheBoardsHadTheirStart) {
  BoardTickOps ops(s, boards, boot);
  root::HostLinkState& host = root::host_link();
  put_le16(host.hostbuf.data() + kHostOffLength, 3);  // an end frame: no data
  struct Row {
    int code;
    bool rtc_booted;
    bool waits;
  };
  for (const Row& r : {Row{7, false, true}, Row{7, true, true}, Row{35, true, false}}) {
    link.set_rtc_booted(r.rtc_booted);
    const rtk::KernelTime before = clock.now();
    EXPECT_EQ(ops.bootcards(r.code), 0) << r.code;
    EXPECT_EQ(clock.now() - before >= 100 * rtk::kTicksPerMs, r.waits) << r.code << " " << r.rtc_booted;
  }
  put_le16(host.hostbuf.data() + kHostOffLength, 3 + 16);  // 16 bytes of records
  const rtk::KernelTime before = clock.now();
  EXPECT_EQ(ops.bootcards(1), 0);
  EXPECT_LT(clock.now() - before, 100 * rtk::kTicksPerMs);
}

}  // namespace
}  // namespace tavix::hw::testing
