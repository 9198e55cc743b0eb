#pragma once
// Hands an address to the desktop: a web address to the browser, a
// "mailto:" address to the mail program, a file to its viewer (xdg-open).

#include <string_view>

namespace tavix::ui {

// False when the desktop could not open it.
bool open_with_desktop(std::string_view address);

}  // namespace tavix::ui
