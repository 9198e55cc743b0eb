#pragma once
// The operator program's log helpers. Code below the window layer (the move
// engine, link, storage, exchange) writes through these; the shell installs a
// sink that appends to the output log "TavixOut.txt", the status bar, the
// message monitor and the console. With no sink installed, lines go to
// standard error.

#include <string_view>

namespace tavix {

// Error (class 0) and information (class 1) lines reach the output log;
// Status lines (log_level -1) only the status bar and the console. Debug is
// kept for sinks that sort lines; the writers below no longer produce it.
enum class LogClass { Error = 0, Info = 1, Debug = 2, Status = 3 };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // One formatted line of the given class, as the caller wrote it (the
  // caller supplies any trailing newline).
  virtual void write(LogClass cls, std::string_view line) = 0;
  // One line for the start/stop log "TavixLoad.txt"; false when not written.
  virtual bool write_load(std::string_view /*line*/) { return false; }
};

// Installs the sink that receives every line (nullptr: standard error).
// Returns the previous sink. The caller keeps ownership.
LogSink* set_log_sink(LogSink* sink);

// The configured log level (the Debug setting); log_level lines above it are
// dropped.
void set_log_verbosity(int level);
int log_verbosity();

// Writes one line of the given class as it stands.
void output_line(LogClass cls, std::string_view text);

// printf-style error line (class 0); returns the formatted text, valid until
// the next log_error call.
const char* log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style information line (class 1); returns its length, 0 for a null
// format (which writes nothing).
int log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf-style line written only when the log level is at least `level`; the
// text is cut at 200 characters. Level -1 goes to the status bar and console
// only. Returns the length written (200 when cut), 0 when dropped.
int log_level(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// printf-style line appended to the start/stop log; non-zero when written.
int log_load(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix
