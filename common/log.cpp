#include "common/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tavix {
namespace {

// Module state of the log helpers: the sink and the level.
struct LogState {
  std::atomic<LogSink*> sink{nullptr};
  std::atomic<int> verbosity{0};
};
LogState& state() {
  static LogState s;
  return s;
}

constexpr std::size_t kLevelLineMax = 200;
constexpr std::size_t kLineMax = 1024;

void emit(LogClass cls, std::size_t max, const char* fmt, va_list ap) {
  char buf[kLineMax];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
  if (len > max) len = max;
  std::string_view line(buf, len);
  if (LogSink* s = state().sink.load()) {
    s->write(cls, line);
  } else {
    std::fprintf(stderr, "%.*s%s", static_cast<int>(line.size()), line.data(),
                 (line.empty() || line.back() != '\n') ? "\n" : "");
  }
}

}  // namespace

LogSink* set_log_sink(LogSink* sink) { return state().sink.exchange(sink); }
void set_log_verbosity(int level) { state().verbosity = level; }
int log_verbosity() { return state().verbosity; }

void log_info(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(LogClass::Info, kLineMax, fmt, ap);
  va_end(ap);
}

void log_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit(LogClass::Error, kLineMax, fmt, ap);
  va_end(ap);
}

void log_level(int level, const char* fmt, ...) {
  if (level > state().verbosity) return;
  va_list ap;
  va_start(ap, fmt);
  emit(LogClass::Debug, kLevelLineMax, fmt, ap);
  va_end(ap);
}

}  // namespace tavix
