#pragma once
// The composition root of the controller core built into the operator
// program: which implementation fills each seam of the core when it runs
// inside Tavix ("Hardware" None), its log in "RootOut.txt", its request
// channel's time-out, and its threads.
//
// Window thread: install at start-up, stop before the program ends.

#include <string>

namespace tavix::builtin {

// Resets the whole controller process (reset_controller_process), fills the
// core's seams, sends its log to "RootOut.txt" in `home_folder`,
// makes a request time-out end the request, not the program, and starts the
// core's tick thread.
void install_builtin_core(const std::string& home_folder);

// What an in-process system start does besides the command itself: the
// core's tick thread runs (started here if it is not running yet).
void builtin_core_started();

// Stops the core's threads (the program is ending).
void stop_builtin_core();

}  // namespace tavix::builtin
