// Threads, semaphores, the clock and the console of the kernel layer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/rtk/clock.h"
#include "platform/rtk/console.h"
#include "platform/rtk/semaphore.h"
#include "platform/rtk/thread.h"

namespace tavix::rtk {
namespace {

TEST(RtThread, FifoPriorityKeepsTheKernelOrder) {
  struct Case { int kernel; int fifo; };
  for (const Case c : {Case{0, 99}, Case{140, 46}, Case{160, 38}, Case{168, 35}, Case{180, 30},
                       Case{255, 1}, Case{-5, 99}, Case{300, 1}}) {
    EXPECT_EQ(fifo_priority(c.kernel), c.fifo) << c.kernel;
  }
  EXPECT_GT(fifo_priority(140), fifo_priority(160));  // RTC Timer outranks TickTock
  EXPECT_GT(fifo_priority(160), fifo_priority(168));  // TickTock outranks RootMain
}

TEST(RtThread, RunsBodyUnderItsNameAndClampsToTheMaximum) {
  set_max_priority(150);
  std::string seen;
  std::string error;
  auto t = RtThread::create("TickTockWithALongName", 140, 16238, [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }, error);
  ASSERT_TRUE(t) << error;
  t->join();
  EXPECT_EQ(seen, "TickTockWithALo");
  EXPECT_EQ(t->name(), "TickTockWithALongName");
  EXPECT_EQ(t->priority(), 150);
  set_max_priority(0);
}

TEST(Semaphore, CountsUpToItsMaximum) {
  Semaphore s(0, 1);
  EXPECT_FALSE(s.wait(0));
  EXPECT_TRUE(s.release());
  EXPECT_FALSE(s.release());
  EXPECT_EQ(s.units(), 1);
  EXPECT_TRUE(s.wait(0));
  std::atomic<bool> got{false};
  std::string error;
  auto t = RtThread::create("waiter", 200, 0, [&] { got = s.wait(-1); }, error);
  ASSERT_TRUE(t) << error;
  EXPECT_TRUE(s.release());
  t->join();
  EXPECT_TRUE(got);
  EXPECT_EQ(s.units(), 0);
}

TEST(VirtualClock, SleepsJumpToDeadlinesAndNeverGoBack) {
  VirtualClock c(500);
  c.sleep_ticks(10);
  EXPECT_EQ(c.now(), 510u);
  c.sleep_until(100);
  EXPECT_EQ(c.now(), 510u);
  EXPECT_EQ(c.sleeps(), 2u);
  EXPECT_EQ(deadline_after_ms(c, 3), 510u + 30);
  EXPECT_EQ(deadline_after_ms(c, -1), kNoDeadline);
}

TEST(MonotonicClock, AbsoluteSleepEndsAtOrAfterItsDeadline) {
  MonotonicClock c;
  const KernelTime start = c.now();
  c.sleep_until(start + 20);  // 2 ms
  EXPECT_GE(c.now(), start + 20);
}

TEST(Console, SinkTakesWholeLines) {
  std::string got;
  set_console_sink([&](std::string_view s) { got += s; });
  console_write("H:line one\n");
  set_console_sink({});
  EXPECT_EQ(got, "H:line one\n");
}

}  // namespace
}  // namespace tavix::rtk
