#pragma once
// The move engine's log lines of curve fitting ("Z:" detail lines). They go to
// the shared log helpers, which the shell routes to the log and the monitor.

namespace tavix::engine {

void fit_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix::engine
