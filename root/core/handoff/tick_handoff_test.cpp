/*
 * Checks the hand-off's exchanges, time-outs and stop handling from both sides. Tests where two
 * threads meet switch to a real clock and let one thread play the tick side; the others stay on
 * the virtual clock, where waits can be counted exactly. Most finish by checking that the four
 * exchange counters are back at zero, since a leftover count would be mistaken for the next
 * exchange's post or acknowledgement.
 */
#include "root/core/handoff/tick_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "common/engine_error.h"
#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/handoff/tick_post.h"
#include "root/core/handoff/ticktock_thread.h"

namespace tavix::root {
namespace {

class TickHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgring().reset();
    rtk::set_console_sink([this](std::string_view s) { console_ += s; });
    h_.set_timeout_action([this](int code) { timeouts_.push_back(code); });
  }
  // The console sink and the tick handler are set outside the fixture and would outlive it; the
  // sink also captures this, so it must go before the fixture does.
  void TearDown() override {
    rtk::set_console_sink({});
    set_tickproc(nullptr);
  }
  void expect_at_rest() {
    EXPECT_EQ(h_.pending(), 0);
    EXPECT_EQ(h_.acks(), 0);
    EXPECT_EQ(h_.reply_pending(), 0);
    EXPECT_EQ(h_.reply_acks(), 0);
  }

  rtk::VirtualClock clock_;
  // Declared after clock_, whose address it keeps, so the clock is destroyed last.
  TickHandoff h_{&clock_};
  std::string console_;
  std::vector<int> timeouts_;
};

// A tick message with one argument and a reply: the axis number times three.
void triple_axis(TickHandoff& h, std::uint8_t message) {
  const std::int32_t axis = h.rcvmain_int();
  h.sendmain_int(message == 42 ? axis * 3 : -1);
}

TEST_F(TickHandoffTest, MessageArgumentAndReplyCrossInOrder) {
  rtk::MonotonicClock real;
  h_.set_clock(&real);
  set_tickproc(triple_axis);
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      if (!serve_tick_message(h_)) real.sleep_ticks(kTickPollTicks);
    }
  });
  for (int axis = 0; axis < 20; ++axis) {
    ASSERT_EQ(h_.sendtick_axis(42, axis, 32), 0);
    EXPECT_EQ(h_.rcvtick_int(), axis * 3);
    EXPECT_EQ(h_.lastmsg(), 42);
  }
  // The host can have its reply while the tick thread is still consuming the acknowledgement, so
  // the counters are sure to be at rest only after the join.
  stop = true;
  tick.join();
  expect_at_rest();
  EXPECT_TRUE(timeouts_.empty());
}

// A message posted without a reply has been served when the post returns,
// so the host answers only after what the message changed is in place.
std::atomic<int> g_served{0};
void slow_message(TickHandoff& h, std::uint8_t) {
  const std::int32_t value = h.rcvmain_int();
  // Widens the gap between taking the argument and finishing the work: a post that returned too
  // early would still find the previous value in g_served, such as 1 when i is 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  g_served.store(value);
}

TEST_F(TickHandoffTest, PostReturnsOnlyOnceTheMessageIsServed) {
  rtk::MonotonicClock real;
  h_.set_clock(&real);
  set_tickproc(slow_message);
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) {
      if (!serve_tick_message(h_)) real.sleep_ticks(kTickPollTicks);
    }
  });
  HandoffTickPost post(h_);
  for (int i = 1; i <= 3; ++i) {
    post.post(7, {i});
    EXPECT_EQ(g_served.load(), i);
  }
  stop = true;
  tick.join();
  expect_at_rest();
  EXPECT_TRUE(timeouts_.empty());
}

TEST_F(TickHandoffTest, SleepingTickSideIsWokenByAPost) {
  // With nothing posted, the wait lasts to its deadline.
  const rtk::KernelTime start = clock_.now();
  h_.wait_for_post(clock_, start + 200);
  EXPECT_EQ(clock_.now(), start + 200);

  rtk::MonotonicClock real;
  h_.set_clock(&real);
  set_tickproc(triple_axis);
  std::thread host([&] {
    EXPECT_EQ(h_.sendtick_axis(42, 5, 32), 0);
    EXPECT_EQ(h_.rcvtick_int(), 15);
  });
  // Only a post ends this wait before its (generous) deadline.
  const rtk::KernelTime deadline = real.now() + 30000 * rtk::kTicksPerMs;
  // The wait ends on the post but does not take it, so the message is still there for
  // serve_tick_message below.
  h_.wait_for_post(real, deadline);
  EXPECT_LT(real.now(), deadline);
  EXPECT_TRUE(serve_tick_message(h_));
  host.join();
  expect_at_rest();
}

TEST_F(TickHandoffTest, AxisOutsideTheSystemIsRefusedBeforeAnythingIsPosted) {
  EXPECT_EQ(h_.sendtick_axis(5, -1, 4), E_AXIS);
  EXPECT_EQ(h_.sendtick_axis(5, 4, 4), E_AXIS);
  expect_at_rest();
  // No sleep on the virtual clock shows that the refusal came before any waiting.
  EXPECT_EQ(clock_.sleeps(), 0u);
}

TEST_F(TickHandoffTest, PieceOfTheWrongSizeIsLoggedAndCut) {
  // Two threads meet here: real time, so the poster cannot time out first.
  rtk::MonotonicClock real;
  h_.set_clock(&real);
  // The lowest byte, 0x7F, comes first in memory on a little-endian machine, so a one-byte read of
  // this four-byte piece yields 127, the value the log line shows as data 0.
  const std::int32_t value = 0x0102037F;
  std::thread host([&] { h_.sendtick_int(value); });
  EXPECT_EQ(h_.rcvmain_byte(), 0x7F);
  host.join();
  EXPECT_NE(console_.find("M: Xfer size is 4, but MsgRcvMain expects 1, data 0 127\n"), std::string::npos);
  expect_at_rest();
}

TEST_F(TickHandoffTest, EachWaitTimesOutAfter2002Polls) {
  struct Case {
    const char* what;
    std::function<std::int32_t(TickHandoff&)> call;
    std::uint64_t poll_ticks;
    const char* line;
  };
  // The order matters: the first case posts message 7, and the two later lines print that number
  // as the last message.
  const std::vector<Case> cases = {
      {"post from host", [](TickHandoff& h) { return h.MsgSendTick("\x07", 1); }, kHostPollTicks,
       "W: Msg Send Tick Timeout > 20 sec size 1 last_msg 7\n"},
      {"reply wait on host", [](TickHandoff& h) { return h.MsgRcvTick(); }, kHostPollTicks,
       "W: Rcv Tick Int Timeout > 20 sec 7\n"},
      {"reply from tick", [](TickHandoff& h) { return h.MsgSendMain("\0\0\0\0", 4); }, kTickPollTicks,
       "W: Msg Send Main Timeout > 20 sec size 4 last msg 7\n"},
  };
  for (const Case& c : cases) {
    timeouts_.clear();
    console_.clear();
    const std::uint64_t sleeps = clock_.sleeps();
    const rtk::KernelTime t0 = clock_.now();
    EXPECT_EQ(c.call(h_), -1) << c.what;
    // The count is compared before it is raised, so the test count++ > 2000 first holds after look
    // 2002, when count is 2001. On the host side that makes 2002 * 10 = 20020 ticks.
    EXPECT_EQ(clock_.sleeps() - sleeps, 2002u) << c.what;
    EXPECT_EQ(clock_.now() - t0, 2002 * c.poll_ticks) << c.what;
    EXPECT_EQ(timeouts_, std::vector<int>{1}) << c.what;
    EXPECT_EQ(console_, c.line) << c.what;
    expect_at_rest();  // the withdrawn post leaves nothing behind
  }
}

TEST_F(TickHandoffTest, StopEndsEveryWait) {
  rtk::request_stop();
  // This post must be withdrawn on the stop; were it still pending, MsgRcvMain below would take it
  // and return 0 instead of -1.
  EXPECT_EQ(h_.MsgSendTick("\x01", 1), -1);
  EXPECT_EQ(h_.MsgRcvTick(), -1);
  std::uint8_t b = 0;
  EXPECT_EQ(h_.MsgRcvMain(&b, 1), -1);
  // The stop request is not part of the fixture, so it is cleared here to keep later tests' waits
  // from ending at once.
  rtk::reset_stop();
  EXPECT_TRUE(timeouts_.empty());
}

TEST_F(TickHandoffTest, MessageWithoutHandlerIsLoggedAndDropped) {
  rtk::MonotonicClock real;
  h_.set_clock(&real);
  std::thread host([&] { h_.sendtick_byte(99); });
  while (!serve_tick_message(h_)) std::this_thread::yield();
  host.join();
  EXPECT_NE(console_.find("M: Tick message 99 has no handler\n"), std::string::npos);
  expect_at_rest();
}

}  // namespace
}  // namespace tavix::root
