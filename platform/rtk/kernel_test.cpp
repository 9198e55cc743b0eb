// Threads, semaphores, the clock and the console of the kernel layer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtk/clock.h"
#include "platform/rtk/console.h"
#include "platform/rtk/semaphore.h"
#include "platform/rtk/thread.h"
#include "platform/rtk/wakeable_sleep.h"
#include "testing/wait_until.h"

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

TEST(RtThread, ABatchScopeLendsARealTimeThreadNormalSchedulingAndGivesItsPriorityBack) {
  const auto policy_of = [] {
    int policy = -1;
    sched_param p{};
    EXPECT_EQ(pthread_getschedparam(pthread_self(), &policy, &p), 0);
    return std::pair<int, int>(policy, p.sched_priority);
  };
  std::pair<int, int> inside, after, plain_inside;
  bool realtime = false;
  std::string error;
  auto t = RtThread::create("Batching", 168, 16238, [&] {
    { BatchSchedulingScope scope; inside = policy_of(); }
    after = policy_of();
  }, error);
  ASSERT_TRUE(t) << error;
  realtime = t->realtime();
  t->join();
  // A thread that is not real-time is left as it is.
  std::thread plain([&] { BatchSchedulingScope scope; plain_inside = policy_of(); });
  plain.join();
  EXPECT_EQ(plain_inside.first, SCHED_OTHER);
  if (!realtime) GTEST_SKIP() << "real-time scheduling not permitted here";
  EXPECT_EQ(inside, std::make_pair(SCHED_BATCH, 0));
  EXPECT_EQ(after, std::make_pair(SCHED_FIFO, fifo_priority(168)));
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

// A sleep that another thread ends: wake() during the sleep, or just
// before it starts (here from inside the sleeper's last check, the moment a
// wake would be lost), and a stop of the process, each end a sleep that
// would otherwise last an hour.
TEST(WakeableSleep, AWakeOrAStopEndsTheSleepWhenEverItComes) {
  MonotonicClock clock;
  WakeableSleep sleep;
  const KernelTime hour = clock.now() + 3600ULL * 1000 * kTicksPerMs;
  sleep.sleep_until(clock, hour, [&] {
    sleep.wake();
    return false;
  });
  EXPECT_LT(clock.now(), hour);

  // A sleeper that blocks every signal (a thread started from a parent
  // that blocked them) is woken the same.
  for (const bool blocked : {false, true}) for (const bool by_stop : {false, true}) {
    std::atomic<bool> ended{false};
    std::thread sleeper([&] {
      if (blocked) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
      }
      sleep.sleep_until(clock, clock.now() + 3600ULL * 1000 * kTicksPerMs, [] { return false; });
      ended = true;
    });
    while (!ended.load()) {
      if (by_stop) {
        request_stop();
      } else {
        sleep.wake();
      }
      std::this_thread::yield();
    }
    sleeper.join();
    reset_stop();
  }

  // With work waiting it does not sleep at all; on virtual time it sleeps
  // to its deadline.
  VirtualClock virt(500);
  sleep.sleep_until(virt, 900, [] { return true; });
  EXPECT_EQ(virt.now(), 500u);
  sleep.sleep_until(virt, 900, [] { return false; });
  EXPECT_EQ(virt.now(), 900u);
}

TEST(Console, SinkTakesWholeLines) {
  std::string got;
  set_console_sink([&](std::string_view s) { got += s; });
  console_write("H:line one\n");
  set_console_sink({});
  EXPECT_EQ(got, "H:line one\n");
}

// With the hand-off on, lines reach the console from the console thread, in
// the order written, and the flush writes out every one still waiting.
TEST(Console, HandedOffLinesArriveInOrderFromTheConsoleThread) {
  std::mutex m;
  std::string got;
  std::vector<std::thread::id> writers;
  set_console_sink([&](std::string_view s) {
    std::lock_guard<std::mutex> lock(m);
    got += s;
    writers.push_back(std::this_thread::get_id());
  });
  console_hand_off();
  std::string want;
  for (int i = 0; i < 100; ++i) {
    const std::string line = "R: line " + std::to_string(i) + "\n";
    console_write(line);
    want += line;
  }
  const std::string long_line(600, 'x');  // more than one piece, kept whole
  console_write(long_line);
  want += long_line;
  const auto arrived = [&] {
    std::lock_guard<std::mutex> lock(m);
    return got.size() >= want.size();
  };
  ASSERT_TRUE(tavix::testing::wait_until(arrived, std::chrono::milliseconds(5000)));
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(got, want);
    for (const auto& id : writers) EXPECT_NE(id, std::this_thread::get_id());
  }
  // A line still waiting when the hand-off ends is written by the flush.
  console_write("last\n");
  want += "last\n";
  console_flush();
  console_flush();  // a second flush does nothing
  EXPECT_EQ(console_dropped(), 0u);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(got, want);
  }
  // Ended: straight to the sink again, on the caller's thread.
  console_write("after\n");
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(writers.back(), std::this_thread::get_id());
  }
  set_console_sink({});
}

}  // namespace
}  // namespace tavix::rtk
