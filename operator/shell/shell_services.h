#pragma once
// Small services of the shell: zero-filled blocks, the texts of system
// error codes, and bringing a window back after a deferred setup step.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace tavix::shell {

// count x size zero bytes; null when the product overflows or memory runs out.
std::unique_ptr<std::uint8_t[]> alloc_zeroed(std::size_t count, std::size_t size);
// The system's description of an error code; valid until the next call.
const char* system_error_text(int code);
// Shows the code's description in an information box titled `title`;
// returns the code.
int show_system_message(const std::string& title, int code);
// Repaints the window, enables it and brings it to the top.
void reenable_window(ui::Window& window);

}  // namespace tavix::shell
