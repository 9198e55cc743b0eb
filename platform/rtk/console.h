#pragma once
// The controller's console: every line the controller prints goes through
// here, whole lines at a time, from any thread.

#include <functional>
#include <string_view>

namespace tavix::rtk {

// Writes text to the console (standard output, unbuffered) as one piece.
void console_write(std::string_view text);

// Sends console text to a function instead (tests); an empty one restores
// standard output. Returns nothing; not to be changed while threads print.
void set_console_sink(std::function<void(std::string_view)> sink);

}  // namespace tavix::rtk
