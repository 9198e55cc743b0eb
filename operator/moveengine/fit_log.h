#pragma once
// The move engine's log lines of curve fitting ("Z:" detail lines), written
// through the engine's print routine (the built-in core's, on the host).

namespace tavix::engine {

void fit_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix::engine
