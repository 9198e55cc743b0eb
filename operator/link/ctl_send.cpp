/*
 * Turns a wrapper's call into one transaction: value kind and small argument are merged into the
 * parameter byte, the command goes to the built-in core or over the link, and the low byte of the
 * result is kept as the last status. Awaited commands split this into begin, continue and take,
 * and link_state().awaited holds a built-in answer until it is taken.
 */
#include "operator/link/ctl_send.h"

#include <cstdarg>
#include <cstdio>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/link/builtin_core.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/link/link_transact.h"

namespace tavix::link {

std::uint16_t road_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                            std::size_t reply_capacity, std::size_t length) {
  if (builtin_road()) return builtin_transact(command, param, value, reply, reply_capacity, length);
  return link_transact(command, param, value, reply, reply_capacity, length);
}

std::uint16_t ctl_send(std::uint8_t command, ParamKind kind, int arg, const void* value, void* reply,
                       std::size_t reply_capacity, std::size_t length) {
  if (arg < 0 || arg > kMaxSmallArg) {
    log_error("Command %d refused: its argument %d is outside 0..%d\n", command, arg, kMaxSmallArg);
    return keep_status(E_EXTENT);
  }
  const auto param = static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | arg);
  const std::uint16_t result = road_transact(command, param, value, reply, reply_capacity, length);
  // Drops the reply kind in the high byte: a result of 0x0302 becomes status 2.
  return keep_status(result & 0xFF);
}

AwaitStatus ctl_begin_awaited(std::uint8_t command, ParamKind kind, int arg, int wait_ms) {
  const auto param = static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | (arg & kMaxSmallArg));
  if (!builtin_road()) return link_begin_awaited(command, param, nullptr, 0, wait_ms);
  // The core in this program answers at once.
  AwaitedRequest& a = link_state().awaited;
  a = AwaitedRequest{};
  a.active = a.answered = true;
  a.command = command;
  a.sequence = next_awaited_sequence();
  // Cleared first because it is read back below as this reply's size; a size left from an earlier
  // command could otherwise be taken for it.
  link_state().last_reply_size = 0;
  a.result = builtin_transact(command, param, nullptr, a.value.data(), a.value.size());
  a.size = link_state().last_reply_size;
  return AwaitStatus::Answered;
}

AwaitStatus ctl_continue_awaited(int wait_ms) { return link_continue_awaited(wait_ms); }

std::uint16_t ctl_take_awaited(void* reply, std::size_t reply_capacity) {
  return keep_status(link_take_awaited(reply, reply_capacity) & 0xFF);
}

std::uint16_t ctl_logged(std::uint16_t status, const char* fmt, ...) {
  if (status == 0) return status;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The text is already formatted, so it goes through "%s" to keep a percent sign in it from being
  // read as a format.
  log_error("%s", text);
  print_engine_error(status);
  return status;
}

}  // namespace tavix::link
