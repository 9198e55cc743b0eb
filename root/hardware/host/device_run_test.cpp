// The host's VTR requests as the tick messages carry them to the process's
// devices: sent on one tick, answered on a later one.

#include "root/hardware/host/device_run.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "root/core/handoff/tick_messages.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/hardware/devices/vtr_script.h"

namespace tavix::hw {
namespace {

using namespace vtr_script;

// The host's answers as the tick message processor sends them.
struct AnswerChannel final : root::TickChannel {
  std::deque<std::int32_t> args;
  std::vector<std::int32_t> replies;
  std::int32_t take_int() override {
    const std::int32_t v = args.empty() ? -999 : args.front();
    if (!args.empty()) args.pop_front();
    return v;
  }
  void take_data(void*, std::int16_t) override {}
  void reply(std::int32_t v) override { replies.push_back(v); }
};

struct NoLine final : DeviceLine {
  bool open(int) override { return false; }
  void write(int, const std::string&) override {}
  int read(int, std::uint8_t*, int) override { return 0; }
  int waiting(int) override { return 0; }
  void flush(int) override {}
};

// The host's VTR requests through the tick messages: the message sends the
// frame and returns with the answer pending; a later tick takes the reply and
// answers; nothing on the tick waits for the recorder.
class VtrHostAnswerTest : public VtrControlTest {
 protected:
  // Runs a message as the tick loop does; its answer is pending after it.
  void post(std::uint8_t message, std::deque<std::int32_t> args = {}) {
    ch.args = std::move(args);
    proc.tickproc(message, ch);
  }
  root::CoreState s;
  root::RunSeams seams{};
  NoLine line;
  FrameDisplay display{line, [] { return 0; }};
  DeviceTickOps ops{vtr, display};
  root::TickProcessor proc{s, seams, ops};
  AnswerChannel ch;
};

TEST_F(VtrHostAnswerTest, TheTickSendsAndALaterTickAnswers) {
  // The current time: out on the message's pass, nothing answered yet.
  post(root::TM_VTRGETTIME);
  EXPECT_EQ(port.writes.back(), framed({0x61, 0x0C, 0x01}));
  EXPECT_TRUE(proc.answer_pending());
  EXPECT_TRUE(ch.replies.empty());
  proc.answer_tick(ch);
  EXPECT_TRUE(proc.answer_pending()) << "the recorder has not answered yet";
  const Bytes time = framed({0x74, 0x04, 0x04, 0x03, 0x02, 0x01});  // 01:02:03:04
  port.input.insert(port.input.end(), time.begin(), time.end());
  proc.answer_tick(ch);
  EXPECT_FALSE(proc.answer_pending());
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{0, 93079}));
  EXPECT_EQ(vtr.current_time(0), 93079);

  // An in point (the value first, then the VTR), answered on the next tick.
  ch.replies.clear();
  port.reply(kAck);
  post(root::TM_VTRINPOINT, {1500, 0});
  EXPECT_EQ(port.writes.back(), framed({0x44, 0x14, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(ch.replies.empty());
  proc.answer_tick(ch);
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(vtr.in_point(0), 1500);

  // While a status check of the run is on its way the request waits for the
  // line (no frame over a reply), goes out once that reply is in, and goes
  // before the run's next check.
  ch.replies.clear();
  EXPECT_EQ(vtr.tick_status(0), -1);
  const std::size_t sent = port.writes.size();
  post(root::TM_VTRCOMMAND, {0x2001, 0});
  EXPECT_EQ(port.writes.size(), sent) << "the line is busy";
  proc.answer_tick(ch);
  EXPECT_EQ(port.writes.size(), sent);
  const Bytes status = framed({0x71, 0x20, 0x00});
  port.input.insert(port.input.end(), status.begin(), status.end());
  port.reply(kAck);
  EXPECT_EQ(vtr.tick_status(0), -1) << "the host's command takes the free line";
  EXPECT_EQ(port.writes.back(), framed({0x20, 0x01}));
  EXPECT_TRUE(ch.replies.empty());
  proc.answer_tick(ch);
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(port.longest_wait_ms, 0) << "no read on the tick waited";
}

TEST_F(VtrHostAnswerTest, ASilentRecorderAnswersTheTimeOutAfterItsReplyTimeInTicks) {
  // At 20 ms a tick the 40 ms reply time is two whole ticks after the one
  // the request went out between.
  ASSERT_EQ(s.timing.tick_ms, 20.0f);
  ASSERT_EQ(VtrControl::host_window_ticks(20.0), 3);
  EXPECT_EQ(VtrControl::host_window_ticks(10.0), 5);
  for (const std::uint8_t message : {root::TM_VTRGETTIME, root::TM_VTROUTPOINT, root::TM_VTRCOMMAND}) {
    SCOPED_TRACE(static_cast<int>(message));
    ch.replies.clear();
    root::msgring().reset();
    post(message, {0x2000, 0});
    for (int tick = 1; tick < 3; ++tick) {
      proc.answer_tick(ch);
      EXPECT_TRUE(proc.answer_pending()) << tick;
    }
    proc.answer_tick(ch);
    EXPECT_FALSE(proc.answer_pending());
    // The answers the waiting forms give: 28, and a time of 0 that was never read.
    const std::vector<std::int32_t> want =
        message == root::TM_VTRGETTIME ? std::vector<std::int32_t>{28, 0} : std::vector<std::int32_t>{28};
    EXPECT_EQ(ch.replies, want);
    EXPECT_TRUE(logged("VTR Overrun Control error - Timeout"));
  }
  EXPECT_EQ(port.longest_wait_ms, 0);
  // A VTR with no port fails at once; its answer comes on the next tick.
  port.is_open = false;
  ch.replies.clear();
  post(root::TM_VTRCOMMAND, {0x2000, 1});
  proc.answer_tick(ch);
  EXPECT_EQ(ch.replies, (std::vector<std::int32_t>{28}));
}

}  // namespace
}  // namespace tavix::hw
