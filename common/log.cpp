#include "common/log.h"
#include "common/text_format.h"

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


void to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s%s", static_cast<int>(line.size()), line.data(),
               (line.empty() || line.back() != '\n') ? "\n" : "");
}

}  // namespace

LogSink* set_log_sink(LogSink* sink) { return state().sink.exchange(sink); }
void set_log_verbosity(int level) { state().verbosity = level; }
int log_verbosity() { return state().verbosity; }

void output_line(LogClass cls, std::string_view text) {
  if (LogSink* s = state().sink.load()) {
    s->write(cls, text);
  } else if (!text.empty()) {
    to_stderr(text);
  }
}

const char* log_error(const char* fmt, ...) {
  // The text stays readable by the caller until the next log_error.
  static thread_local std::string last;
  va_list ap;
  va_start(ap, fmt);
  last = fmt ? vformat(fmt, ap) : std::string();
  va_end(ap);
  output_line(LogClass::Error, last);
  return last.c_str();
}

int log_info(const char* fmt, ...) {
  if (fmt == nullptr) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  output_line(LogClass::Info, text);
  return static_cast<int>(text.size());
}

int log_level(int level, const char* fmt, ...) {
  if (level > state().verbosity || fmt == nullptr) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (text.size() > kLevelLineMax) text.resize(kLevelLineMax);
  output_line(level == -1 ? LogClass::Status : LogClass::Info, text);
  return static_cast<int>(text.size());
}

int log_load(const char* fmt, ...) {
  if (fmt == nullptr) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  LogSink* s = state().sink.load();
  if (s == nullptr) {
    to_stderr(text);
    return 0;
  }
  return s->write_load(text) ? 1 : 0;
}

}  // namespace tavix
