#pragma once
// The road to the controller core built into this program: the request a
// packet would carry goes straight to the core's handler for its command, and
// the reply value comes back as the controller would send it. The core's log
// lines stay with the core (its own log), they ride on no reply here.
//
// Runs on the operator program's window thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavix::link {

// As link_transact, through the built-in core: (reply kind << 8) | status.
std::uint16_t builtin_transact(std::uint8_t command, std::uint8_t param, const void* value, void* reply,
                               std::size_t reply_capacity, std::size_t length = 0);

// The oldest line of the core's replies not yet shown, if any: the built-in
// core's replies carry their line as a controller's would, kept here for
// the keyboard poll. False when none waits.
bool take_core_line(std::string& line);
void reset_core_lines();

// What an in-process system start does after the command (the core's tick
// thread starts); the composition root installs it. Unset: nothing.
void set_builtin_started(std::function<void()> started);
void builtin_started();

}  // namespace tavix::link
