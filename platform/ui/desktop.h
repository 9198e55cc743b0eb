#pragma once
// Hands an address to the desktop: a web address to the browser, a
// "mailto:" address to the mail program, a file to its viewer (xdg-open).

#include <string>
#include <string_view>
#include <vector>

namespace tavix::ui {

// False when the desktop could not open it.
bool open_with_desktop(std::string_view address);

// Starts a program on its own with these arguments (no shell, the program
// does not wait for it). False when it could not be started (not found,
// not executable).
bool start_program(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace tavix::ui
