#include "operator/link/link_transact.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/reply_reader.h"

namespace tavix::link {

namespace {

// Errors after which the program ends, and the count the first question's
// Cancel jumps to.
constexpr int kQuestionErrors = 10;
constexpr int kFatalErrors = 11;
constexpr int kCancelCount = 100;
constexpr int kQuietErrors = 3;

std::string now_text() {
  const std::time_t t = std::time(nullptr);
  char buf[64] = {};
  std::tm tm{};
  ::localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  return buf;
}

void set_holds(bool on) {
  link_state().link_poll_hold = on;
  link_state().link_setup_hold = on;
}

[[noreturn]] void end_program(int count) {
  log_error("Program is exiting due to multiple root comms failures %d\n", count);
  log_load("Tavix Fatal Comms failure  %s", now_text().c_str());
  log_error("Goodbye World\n");
  link_host().exit_program(1);
  std::exit(1);  // a host that does return still ends the program
}

// The pause before the operator hears of a failure: a short busy look at the
// clock, ended early after 1000 s in any case.
void pause_briefly() {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5000; ++i) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1000)) break;
  }
}

// The failure policy after a write or read failure; returns the status.
std::uint16_t on_failure() {
  LinkState& st = link_state();
  LinkHost& host = link_host();
  pause_briefly();
  if (st.error_count == 0) {
    char text[160];
    std::snprintf(text, sizeof text, "Error communicating to the plenvar %d\n  > %d errors are fatal - retrying\n",
                  st.error_count + 1, kQuietErrors);
    host.error_box(text);
  } else {
    host.close_error_box();
    set_holds(true);
    if (host.ask_ok_cancel("Errors communicating to Plenvar \n Retry ? or Cancel to exit")) {
      set_holds(false);
    } else {
      st.error_count = kCancelCount;
    }
  }
  ++st.error_count;
  const int hz = st.error_count * 700;
  if (st.error_count <= kQuietErrors) {
    host.beep(hz, 250);
    return kLinkFailStatus;
  }
  host.beep(hz, 750);
  log_error("Multiple errors reading/writing to plenvar - Fatal %d at %s\n", st.error_count, now_text().c_str());
  if (st.error_count > kFatalErrors) end_program(st.error_count);
  set_holds(true);
  const bool ok = host.ask_ok_cancel("Multiple Errors communicating to Plenvar \n Retry ? or Cancel to exit");
  if (!ok || st.error_count > kQuestionErrors) end_program(st.error_count);
  log_error("System has suffered multiple comms failures, but we are retrying %d\n", ok ? 1 : 2);
  st.error_count = 0;
  set_holds(false);
  return kLinkFailStatus;
}

void owe_reply(std::uint8_t command) {
  LinkState& st = link_state();
  if (st.owed_count == kOwedReplies) {
    // The oldest debt is forgotten: a reply that late is no longer expected.
    std::copy(st.owed.begin() + 1, st.owed.end(), st.owed.begin());
    --st.owed_count;
  }
  st.owed[static_cast<std::size_t>(st.owed_count++)] = command;
}

void pay_oldest() {
  LinkState& st = link_state();
  std::copy(st.owed.begin() + 1, st.owed.end(), st.owed.begin());
  --st.owed_count;
}

// Drops the replies that have already arrived: late answers to requests that
// timed out, or strays. None of them may answer the request about to go out.
void drain_arrived(std::uint8_t command) {
  LinkState& st = link_state();
  while (st.transport->read_frame(0) == ReadStatus::Ok) {
    const FrameReader& r = st.transport->reader();
    const int cmd = r.bytes() > kHostOffCommand ? r.frame()[kHostOffCommand] : -1;
    if (st.owed_count > 0 && cmd == st.owed[0]) {
      pay_oldest();
      log_error("Link: late reply to command %d dropped before command %d\n", cmd, command);
    } else {
      log_error("Link: reply to command %d dropped before command %d\n", cmd, command);
    }
  }
}
}  // namespace

std::size_t request_value_size(std::uint8_t param, const void* value, std::size_t length) {
  if (value == nullptr) return 0;
  if ((param & kParamKindMask) == 0xE0) return length;
  return static_cast<std::size_t>(host_value_size(param));
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Got { Reply, Waiting, Failed };

// Reads frames until the reply to `command` comes or `until` passes. A
// time-out at the request's own deadline (`final`) is a failure and goes
// through the failure policy; before it the reply is still awaited.
Got receive(std::uint8_t command, Clock::time_point until, bool final, bool& paid, void* reply,
            std::size_t reply_capacity, std::uint16_t& result) {
  LinkState& st = link_state();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    const ReadStatus rs = st.transport->read_frame(static_cast<int>(std::max<long long>(0, left.count())));
    if (rs == ReadStatus::Timeout && !final) return Got::Waiting;
    if (rs != ReadStatus::Ok) {
      // The request went out whole: the controller may still answer it. But
      // when a reply was taken for a late one meanwhile, that reply was most
      // likely this request's own (the earlier one was never answered): the
      // debts are square, and owing again would drop every later reply too.
      if (rs == ReadStatus::Timeout && !paid) owe_reply(command);
      log_error("RDFAIL %d  pkt Errors %d Cmnd was %u:u\n", static_cast<int>(rs), st.error_count, command);
      result = on_failure();
      return Got::Failed;
    }
    const FrameReader& r = st.transport->reader();
    const std::optional<HostReply> rep = parse_host_reply(r.frame(), r.bytes());
    if (!rep) {
      log_error("Link: reply to command %d dropped, its frame of %d bytes is malformed\n", command,
                static_cast<int>(r.bytes()));
      continue;
    }
    if (st.owed_count > 0 && rep->command == st.owed[0]) {
      // The late answer to an earlier request that timed out.
      log_error("Link: late reply to command %d dropped while waiting for command %d\n", rep->command, command);
      pay_oldest();
      paid = true;
      continue;
    }
    if (rep->command != command) {
      log_error("Link: reply to command %d dropped while waiting for command %d\n", rep->command, command);
      continue;
    }
    result = take_reply(*rep, reply, reply_capacity, true);
    st.error_count = 0;
    return Got::Reply;
  }
}

// Writes the request frame; false (with the failure's status) when it failed.
bool send_request(std::uint8_t command, std::uint8_t param, const void* value, std::size_t length,
                  std::uint16_t& result) {
  LinkState& st = link_state();
  const std::size_t n = request_value_size(param, value, length);
  if (n > static_cast<std::size_t>(kHostMaxData)) {
    log_error("Cmdn code %d major data too big %d\n", command, static_cast<int>(n));
    result = 1;
    return false;
  }
  std::array<std::uint8_t, kHostMaxFrame> frame{};
  const std::size_t bytes = build_host_packet(HostPacket{command, param}, value, n, frame.data(), frame.size());

  // Only after a time-out can a late reply be waiting.
  if (st.transport && st.owed_count > 0) drain_arrived(command);
  const int wr = st.transport ? st.transport->write(frame.data(), bytes) : 1;
  if (wr != 0) {
    log_error("WRFAIL %d  %d Errors %d\n", wr, static_cast<int>(bytes), st.error_count);
    result = on_failure();
    return false;
  }
  return true;
}

// Waits for an awaited request's reply until its deadline (another request
// is about to go: the link carries one at a time).
void settle_awaited() {
  AwaitedRequest& a = link_state().awaited;
  if (!a.active || a.answered) return;
  if (!link_state().transport) {
    a.result = kLinkFailStatus;
    a.answered = true;
    return;
  }
  std::uint16_t result = 0;
  link_state().last_reply_size = 0;
  (void)receive(a.command, a.deadline, true, a.paid, a.value.data(), a.value.size(), result);
  a.result = result;
  a.size = link_state().last_reply_size;
  a.answered = true;
}

}  // namespace

std::uint16_t link_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                            std::size_t reply_capacity, std::size_t length) {
  LinkState& st = link_state();
  settle_awaited();
  std::uint16_t result = 0;
  if (!send_request(command, param, value, length, result)) return result;
  bool paid = false;  // a reply was taken as the late answer of an earlier request
  (void)receive(command, Clock::now() + std::chrono::milliseconds(st.receive_timeout_ms), true, paid, reply,
                reply_capacity, result);
  return result;
}

AwaitStatus link_begin_awaited(std::uint8_t command, std::uint8_t param, const void* value, std::size_t length,
                               int wait_ms) {
  LinkState& st = link_state();
  settle_awaited();
  AwaitedRequest& a = st.awaited;
  a = AwaitedRequest{};
  a.active = true;
  a.command = command;
  a.sequence = next_awaited_sequence();
  std::uint16_t result = 0;
  if (!send_request(command, param, value, length, result)) {
    a.result = result;
    a.answered = true;
    return AwaitStatus::Answered;
  }
  a.deadline = Clock::now() + std::chrono::milliseconds(st.receive_timeout_ms);
  return link_continue_awaited(wait_ms);
}

AwaitStatus link_continue_awaited(int wait_ms) {
  LinkState& st = link_state();
  AwaitedRequest& a = st.awaited;
  if (!a.active || a.answered) return AwaitStatus::Answered;
  if (!st.transport) {
    a.result = kLinkFailStatus;
    a.answered = true;
    return AwaitStatus::Answered;
  }
  const auto want = Clock::now() + std::chrono::milliseconds(std::max(0, wait_ms));
  const bool final = want >= a.deadline;
  std::uint16_t result = 0;
  st.last_reply_size = 0;
  if (receive(a.command, final ? a.deadline : want, final, a.paid, a.value.data(), a.value.size(), result) ==
      Got::Waiting) {
    return AwaitStatus::Waiting;
  }
  a.result = result;
  a.size = st.last_reply_size;
  a.answered = true;
  return AwaitStatus::Answered;
}

std::uint16_t link_take_awaited(void* reply, std::size_t reply_capacity) {
  AwaitedRequest& a = link_state().awaited;
  if (reply != nullptr) std::memcpy(reply, a.value.data(), std::min(a.size, reply_capacity));
  a.active = false;
  a.answered = false;
  return a.result;
}

std::uint32_t next_awaited_sequence() {
  static std::uint32_t sequence = 0;
  return ++sequence;
}

bool link_awaiting() {
  const AwaitedRequest& a = link_state().awaited;
  return a.active && !a.answered;
}

int link_set_timeout(int seconds) {
  LinkState& st = link_state();
  st.receive_timeout_ms = seconds > 0 ? seconds * 1000 : 10;
  return st.transport && st.transport->apply_timeout(st.receive_timeout_ms) ? 1 : 0;
}

int link_close() {
  LinkState& st = link_state();
  if (st.transport) st.transport->close();
  st.transport.reset();
  st.owed_count = 0;
  st.awaited = AwaitedRequest{};
  return 1;
}

}  // namespace tavix::link
