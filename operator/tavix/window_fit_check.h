#pragma once
// TAVIX_FIT_CHECK=<file>: once start-up is over, every window the main menu
// opens (the window list's rows and every "..." item) is opened in turn by
// its command, measured (texts that do not fit their controls, controls that
// overlap, buttons outside the window, the window off the screen) and
// closed; each finding is one line of the file, which ends with "END n".
// Then the program ends.

#include <string>

namespace tavix::shell {
class CMainWindow;
}

namespace tavix::app {

// Before start-up: opens the report and measures and closes each box
// start-up shows (a modal box would otherwise hold start-up up).
void start_window_fit_startup(const std::string& report);
void start_window_fit_check(shell::CMainWindow& main, const std::string& report);

}  // namespace tavix::app
