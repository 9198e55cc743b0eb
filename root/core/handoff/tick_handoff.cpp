#include "root/core/handoff/tick_handoff.h"

#include <algorithm>
#include <cstring>

#include "common/engine_error.h"
#include "platform/rtk/clock.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

TickHandoff& tick_handoff() {
  static TickHandoff h;
  return h;
}

TickHandoff::TickHandoff(rtk::Clock* clock) : clock_(clock) {}

void TickHandoff::wait_for_post(rtk::Clock& clock, rtk::KernelTime deadline) {
  tick_sleep_.sleep_until(clock, deadline, [this] { return tm_pending_.load() != 0; });
}

void TickHandoff::set_clock(rtk::Clock* clock) { clock_.store(clock); }

void TickHandoff::set_timeout_action(std::function<void(int)> action) { on_timeout_ = std::move(action); }

void TickHandoff::reset() {
  tm_ptr_.store(nullptr);
  tm_size_.store(0);
  tm_pending_.store(0);
  tm_acks_.store(0);
  tm_reply_pending_.store(0);
  tm_reply_acks_.store(0);
  tm_lastmsg_.store(0);
  tm_taken_.store(0);
  tm_served_.store(0);
}

bool TickHandoff::wait_served() {
  int count = 0;
  while (tm_served_.load() < tm_taken_.load()) {
    if (rtk::stop_requested()) return false;
    host_look(kTickPollTicks, [this] { return tm_served_.load() >= tm_taken_.load(); });
    if (count++ > kHandoffPollLimit * static_cast<int>(kHostPollTicks)) {
      logmsg("W: Tick message %d still served after 20 sec\n", tm_lastmsg_.load());
      return false;
    }
  }
  return true;
}

// One look's wait: the poll period, cut short when the other side has
// done what is waited for.
// The host side lets go of the core's lock while it looks: the tick side
// takes it to serve what is waited for.
template <class Done>
void TickHandoff::host_look(std::uint64_t ticks, Done done) {
  const TablesUnlocked waiting(core_state().tables_mutex);
  rtk::Clock& c = clock();
  host_sleep_.sleep_until(c, c.now() + ticks, done);
}

// The tick side too: it may wait here for the host's next argument or for
// the host to take an answer, and the host takes the lock between its looks.
template <class Done>
void TickHandoff::tick_look(Done done) {
  const TablesUnlocked waiting(core_state().tables_mutex);
  rtk::Clock& c = clock();
  tick_sleep_.sleep_until(c, c.now() + kTickPollTicks, done);
}

rtk::Clock& TickHandoff::clock() const {
  rtk::Clock* c = clock_.load();
  return c ? *c : rtk::system_clock();
}

void TickHandoff::timed_out(int exit_code) {
  // The program that runs the core chooses: Keldrun ends, the operator
  // program's built-in core ends only the request.
  if (on_timeout_) on_timeout_(exit_code);
}

std::int32_t TickHandoff::MsgSendTick(const void* p, std::int16_t size) {
  tm_ptr_.store(p);
  tm_size_.store(size);
  if (size == 1) tm_lastmsg_.store(*static_cast<const std::uint8_t*>(p));
  tm_pending_.fetch_add(1);
  tick_sleep_.wake();
  int count = 0;
  while (tm_acks_.load() == 0) {
    if (rtk::stop_requested()) {
      std::int32_t one = 1;
      tm_pending_.compare_exchange_strong(one, 0);
      return -1;
    }
    host_look(kHostPollTicks, [this] { return tm_acks_.load() != 0; });
    if (count++ > kHandoffPollLimit) {
      logmsg("W: Msg Send Tick Timeout > 20 sec size %d last_msg %d\n", size, tm_lastmsg_.load());
      // Withdraw the post so the tick side never reads the caller's memory late.
      std::int32_t one = 1;
      tm_pending_.compare_exchange_strong(one, 0);
      timed_out(1);
      return -1;
    }
  }
  return tm_acks_.fetch_sub(1) - 1;
}

std::int32_t TickHandoff::MsgRcvMain(void* dest, std::int16_t expected_size) {
  while (tm_pending_.load() == 0) {
    if (rtk::stop_requested()) return -1;
    tick_look([this] { return tm_pending_.load() != 0; });
  }
  const std::int16_t size = tm_size_.load();
  const auto* src = static_cast<const std::uint8_t*>(tm_ptr_.load());
  if (size != expected_size) {
    logmsg("M: Xfer size is %d, but MsgRcvMain expects %d, data 0 %d\n", size, expected_size,
           size > 0 ? src[0] : 0);
  }
  const int n = std::max(0, std::min<int>(size, expected_size));
  if (n > 0) std::memcpy(dest, src, static_cast<std::size_t>(n));
  tm_acks_.fetch_add(1);
  const std::int32_t left = tm_pending_.fetch_sub(1) - 1;
  host_sleep_.wake();
  return left;
}

std::int32_t TickHandoff::MsgSendMain(const void* p, std::int16_t size) {
  tm_ptr_.store(p);
  tm_size_.store(size);
  tm_reply_pending_.fetch_add(1);
  host_sleep_.wake();
  int count = 0;
  while (tm_reply_acks_.load() == 0) {
    if (rtk::stop_requested()) {
      std::int32_t one = 1;
      tm_reply_pending_.compare_exchange_strong(one, 0);
      return -1;
    }
    tick_look([this] { return tm_reply_acks_.load() != 0; });
    if (count++ > kHandoffPollLimit) {
      logmsg("W: Msg Send Main Timeout > 20 sec size %d last msg %d\n", size, tm_lastmsg_.load());
      std::int32_t one = 1;
      tm_reply_pending_.compare_exchange_strong(one, 0);
      timed_out(1);
      return -1;
    }
  }
  return tm_reply_acks_.fetch_sub(1) - 1;
}

std::int32_t TickHandoff::MsgRcvTick() {
  int count = 0;
  while (tm_reply_pending_.load() == 0) {
    if (rtk::stop_requested()) return -1;
    host_look(kHostPollTicks, [this] { return tm_reply_pending_.load() != 0; });
    if (count++ > kHandoffPollLimit) {
      logmsg("W: Rcv Tick Int Timeout > 20 sec %d\n", tm_lastmsg_.load());
      timed_out(1);
      return -1;
    }
  }
  std::int32_t result = 0;
  const int n = std::clamp<int>(tm_size_.load(), 0, 4);
  if (n > 0) std::memcpy(&result, tm_ptr_.load(), static_cast<std::size_t>(n));
  tm_reply_pending_.fetch_sub(1);
  tm_reply_acks_.fetch_add(1);
  tick_sleep_.wake();
  return result;
}

std::int16_t TickHandoff::sendtick_axis(std::uint8_t message, int axis, int naxes) {
  if (axis < 0 || axis >= naxes) return E_AXIS;
  sendtick_byte(message);
  sendtick_int(axis);
  return 0;
}

}  // namespace tavix::root
