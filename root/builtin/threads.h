#pragma once
// The built-in core's threads inside the operator program: the tick loop and
// the serial-device loop on ordinary threads, and any thread the core starts
// for itself. All of them end when the core stops (stop_core_threads), which
// the program calls before it ends.
//
// Set-up and shut-down run on the window thread.

#include <functional>

namespace tavix::builtin {

// Starts a thread that the core keeps until it stops.
void begin_core_thread(std::function<void()> body);

// Starts the thread that runs the core's tick loop (once; later calls do
// nothing while it runs). True when the tick thread runs.
bool win_start_tick_thread();
bool tick_thread_running();

// The core's serial-device loop, installed by the device layer; until then
// there is nothing to run and no serial thread starts.
void set_serial_loop(std::function<void()> loop);
// Once per program run: starts the thread that runs the serial-device loop.
// True when it was started by this call.
bool win_start_serial_thread();
// Raised while the serial thread runs (the core's serial-thread flag).
bool serial_thread_flag();

// Stops the core's threads and waits for them; the core can be started again.
void stop_core_threads();
// Stops them and forgets what ran (the process reset).
void reset_core_threads();

}  // namespace tavix::builtin
