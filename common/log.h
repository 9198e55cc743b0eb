#pragma once
// The operator program's log helpers. Code below the window layer (the move
// engine, link, storage, exchange) writes through these; the shell installs a
// sink that appends to the log file, the status bar and the message monitor.
// With no sink installed, lines go to standard error.

#include <string_view>

namespace tavix {

enum class LogClass { Error = 0, Info = 1, Debug = 2 };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // One formatted line (already cut to length) of the given class.
  virtual void write(LogClass cls, std::string_view line) = 0;
};

// Installs the sink that receives every line (nullptr: standard error).
// Returns the previous sink. The caller keeps ownership.
LogSink* set_log_sink(LogSink* sink);

// The configured log level; log_level lines above it are dropped.
void set_log_verbosity(int level);
int log_verbosity();

// printf-style information line (class 1).
void log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style error line (class 0).
void log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style debug line written only when the log level is at least `level`;
// the text is cut at 200 characters.
void log_level(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavix
