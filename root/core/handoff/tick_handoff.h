#pragma once
// The single-slot hand-off between the host-link thread (RootMain) and the
// tick thread (TickTock). The host side posts a piece (a one-byte tick
// message number or an argument) and waits until the tick side has taken it;
// the tick side may answer with one 32-bit integer, which it posts while the
// host side waits for it. The two sides strictly alternate, so one slot
// serves both directions. Each side waits only on a counter the other raises.
//
// Time-outs: the host side polls every 10 kernel ticks, the tick side every
// kernel tick; after 2002 polls without an answer the time-out line is logged
// and the process is ended (exit status 1). Nothing half done is recovered.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/rtk/clock.h"
#include "platform/rtk/wakeable_sleep.h"

namespace tavix::root {

// Polls before a time-out: the count passes this after the 2002nd sleep.
inline constexpr int kHandoffPollLimit = 2000;
inline constexpr std::uint64_t kHostPollTicks = 10;
inline constexpr std::uint64_t kTickPollTicks = 1;

class TickHandoff {
 public:
  explicit TickHandoff(rtk::Clock* clock = nullptr);
  TickHandoff(const TickHandoff&) = delete;
  TickHandoff& operator=(const TickHandoff&) = delete;

  // The clock the polls sleep on (null: the process's clock).
  void set_clock(rtk::Clock* clock);
  // What a time-out does (default: end the process through cleanup(1)). The
  // waiting call then gives up and returns -1.
  void set_timeout_action(std::function<void(int exit_code)> action);
  void reset();

  // Host side (RootMain).
  // Posts size bytes at p and waits until they are taken; the acknowledgement
  // count after consuming one, or -1 after a time-out or when the process stops.
  std::int32_t MsgSendTick(const void* p, std::int16_t size);
  // Waits for the tick side's reply; the reply (at most 4 bytes, zero-extended),
  // or -1 after a time-out or when the process stops.
  std::int32_t MsgRcvTick();
  void sendtick_byte(std::uint8_t message) { (void)MsgSendTick(&message, 1); }
  void sendtick_int(std::int32_t value) { (void)MsgSendTick(&value, 4); }
  // Status 15 when axis is outside 0..naxes-1 (nothing posted); else posts
  // the message and the axis and returns 0.
  std::int16_t sendtick_axis(std::uint8_t message, int axis, int naxes);
  std::int32_t rcvtick_int() { return MsgRcvTick(); }

  // Tick side (TickTock).
  bool tickmsg_pending() const { return tm_pending_.load() != 0; }
  // Waits (no time-out) for a piece and copies min(its size, expected) bytes
  // to dest; a size mismatch is logged. tm_pending after taking it, or -1
  // when the process stops.
  std::int32_t MsgRcvMain(void* dest, std::int16_t expected_size);
  // Posts the reply and waits until it is taken; as MsgSendTick.
  std::int32_t MsgSendMain(const void* p, std::int16_t size);
  std::uint8_t rcvmain_byte() {
    std::uint8_t b = 0;
    (void)MsgRcvMain(&b, 1);
    return b;
  }
  std::int32_t rcvmain_int() {
    std::int32_t v = 0;
    (void)MsgRcvMain(&v, 4);
    return v;
  }
  void rcvmain_data(void* dest, std::int16_t size) { (void)MsgRcvMain(dest, size); }
  void sendmain_int(std::int32_t value) { (void)MsgSendMain(&value, 4); }

  // Whole messages. The tick side marks each message it takes (before taking
  // its number) and each it has finished serving; the host side can wait
  // until every message taken is served, so what a message changes is in
  // place before the host answers its request (on the real-time kernel the
  // tick thread's priority gave this; on a shared machine it must be waited
  // for). wait_served is false after a time-out (logged) or a stop.
  void message_taken() { tm_taken_.fetch_add(1); }
  void message_served() {
    tm_served_.fetch_add(1);
    host_sleep_.wake();
  }
  bool wait_served();

  // Tick side, between ticks: sleeps until the deadline or until the host
  // side posts something, whichever comes first (so an idle tick thread
  // costs nothing and a message is served at once). Without a post the
  // deadline is the only wake-up: one absolute sleep.
  void wait_for_post(rtk::Clock& clock, rtk::KernelTime deadline);

  // Counters, for checks that every exchange leaves them at rest.
  std::int32_t pending() const { return tm_pending_.load(); }
  std::int32_t acks() const { return tm_acks_.load(); }
  std::int32_t reply_pending() const { return tm_reply_pending_.load(); }
  std::int32_t reply_acks() const { return tm_reply_acks_.load(); }
  std::uint8_t lastmsg() const { return tm_lastmsg_.load(); }

 private:
  rtk::Clock& clock() const;
  void timed_out(int exit_code);
  template <class Done>
  void host_look(std::uint64_t ticks, Done done);
  template <class Done>
  void tick_look(Done done);

  std::atomic<rtk::Clock*> clock_{nullptr};
  rtk::WakeableSleep tick_sleep_;  // the tick side's sleep; every post of the host side ends it
  // The host side's sleep between its looks; every piece the tick side takes,
  // every reply it posts and every message it has served ends it, so the
  // host goes on at once instead of at its next look.
  rtk::WakeableSleep host_sleep_;
  std::function<void(int)> on_timeout_;
  std::atomic<const void*> tm_ptr_{nullptr};
  std::atomic<std::int16_t> tm_size_{0};
  std::atomic<std::int32_t> tm_pending_{0};
  std::atomic<std::int32_t> tm_acks_{0};
  std::atomic<std::int32_t> tm_reply_pending_{0};
  std::atomic<std::int32_t> tm_reply_acks_{0};
  std::atomic<std::uint8_t> tm_lastmsg_{0};
  std::atomic<std::uint64_t> tm_taken_{0};
  std::atomic<std::uint64_t> tm_served_{0};
};

// The process's hand-off between RootMain and TickTock.
TickHandoff& tick_handoff();

}  // namespace tavix::root
