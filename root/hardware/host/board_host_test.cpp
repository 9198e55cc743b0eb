// The board set of a controller process: a card reset as the host's
// pipe-reset command makes it, while the tick keeps exchanging.

#include "root/hardware/host/board_host.h"

#include <functional>
#include <mutex>

#include "root/hardware/boards/hardware_test_support.h"

namespace tavix::hw::testing {
namespace {

// Virtual time whose every sleep first lets a probe look at the link (as
// the tick thread would, at that moment).
class ProbeClock final : public rtk::Clock {
 public:
  rtk::KernelTime now() override { return virt.now(); }
  void sleep_until(rtk::KernelTime d) override {
    if (on_sleep && !probing) {
      probing = true;
      on_sleep();
      probing = false;
    }
    virt.sleep_until(d);
  }
  rtk::WaitResult wait_fd(int fd, short ev, rtk::KernelTime d) override { return virt.wait_fd(fd, ev, d); }
  std::function<void()> on_sleep;
  bool probing = false;
  rtk::VirtualClock virt;
};

TEST(LinkReset, TheTickNeverWaitsOnTheLinkLockThroughACardReset) {
  root::CoreState s;
  s.reset();
  s.start_system(1, 1);
  put_axis(s, 0, 1, 0);
  ProbeClock clock;
  devices::SimulatedPc104Card card;
  BoardSet set(s, clock, card);
  set.link.set_fatal([](const char* m) { ADD_FAILURE() << m; });
  set.link.set_rtc_booted(true);
  // At each of the reset's waits the tick's exchange goes through: the lock
  // is free and the board command reaches the card.
  int waits = 0, locked = 0;
  clock.on_sleep = [&] {
    ++waits;
    std::unique_lock<std::mutex> free(set.link.mutex(), std::try_to_lock);
    if (!free.owns_lock()) {
      ++locked;
      return;
    }
    free.unlock();
    (void)set.boards.limitsnormal_bd(s, 0);
  };
  const rtk::KernelTime start = clock.now();
  EXPECT_EQ(resetpipe(set, 0), 0);
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(waits, 2);  // after each card reset
  EXPECT_GE(clock.now() - start, 15003u);  // the boards' waits were kept
  EXPECT_EQ(card.sent().size(), 2u);
  // The card was reset twice (register 0x7B set to 3).
  int resets = 0;
  for (const auto& [index, value] : card.register_writes()) resets += index == 0x7B && value == 3;
  EXPECT_EQ(resets, 2);
}

}  // namespace
}  // namespace tavix::hw::testing
