#pragma once
// The router of the controller's text lines: each reply may carry one line,
// which goes to the operator log, and whose first "O:", "X:", "W:" or "S:"
// prefix acts (toggles, camera turnover, a step, a warning, a stop).
//
// Runs on the operator program's window thread.

#include <cstddef>

namespace tavix::link {

// Routes a line of at most `length` bytes (it ends at its NUL or there).
void handle_controller_text(const char* text, std::size_t length);

}  // namespace tavix::link
