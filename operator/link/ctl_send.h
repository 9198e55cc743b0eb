#pragma once
// The common shape of every controller command wrapper: the road by the
// "Hardware" setting (a packet over the link, or the built-in core's handler
// in this program), the status kept as the last status, and the wrapper's
// error text with the decoded status when it failed.
//
// Runs on the operator program's window thread.

#include <cstddef>
#include <cstdint>

#include "common/param_kind.h"

namespace tavix::link {

// Largest small argument of a parameter byte; larger ones would spill into
// the kind bits.
inline constexpr int kMaxSmallArg = 31;

// One command by the configured road: (reply kind << 8) | status, without
// keeping anything. `length` is a block's size.
std::uint16_t road_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                            std::size_t reply_capacity, std::size_t length = 0);

// One command: the status (low byte of the result), also kept as the last
// status. A small argument outside 0..31 is refused (status 2, kept, logged)
// and nothing is sent.
std::uint16_t ctl_send(std::uint8_t command, ParamKind kind, int arg, const void* value = nullptr,
                       void* reply = nullptr, std::size_t reply_capacity = 0, std::size_t length = 0);

// One command whose reply may come on a later tick of a window timer (see
// link_begin_awaited): the built-in core answers at once. ctl_take_awaited
// gives the status (kept as the last status) and copies the reply value.
enum class AwaitStatus;
AwaitStatus ctl_begin_awaited(std::uint8_t command, ParamKind kind, int arg, int wait_ms);
AwaitStatus ctl_continue_awaited(int wait_ms);
std::uint16_t ctl_take_awaited(void* reply, std::size_t reply_capacity);

// Logs the wrapper's error text (printf-style, ending "; ") and the decoded
// status when the status is not 0. Returns the status.
std::uint16_t ctl_logged(std::uint16_t status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavix::link
