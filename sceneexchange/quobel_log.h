#pragma once
// The library's diagnostics. It shows nothing to the user: messages go to
// the main log "Quobelout.txt", the error log ("Quobel.txt" for the first
// message of a run, "Quobe.txt" for the rest) and standard output.
//
// The logs are written in the folder named by the environment variable
// QUOBEL_LOG_DIR when it is set, else in the current folder. Each log is
// bounded: a file that has grown past kMaxLogBytes is started afresh.

#include <cstddef>
#include <string>

namespace tavix::quobel {

inline constexpr std::size_t kMaxLogBytes = 1u << 20;

// printf-style message to the main log (no newline added).
void fbx_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style message to the error log; returns the formatted text.
const char* fbx_error_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style message on standard output.
void fbx_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Back to "first call" for both logs (tests; load of the library).
void reset_logs();
// The folder the logs go to.
std::string log_folder();

}  // namespace tavix::quobel
