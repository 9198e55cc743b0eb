#include "common/log.h"
#include "common/text_format.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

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

// A formatted line, on the stack when short (see vformat_to).
class Line {
 public:
  std::string_view format(const char* fmt, va_list ap) { return vformat_to(small_, spill_, fmt, ap); }

 private:
  char small_[256];
  std::string spill_;
};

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
  Line line;
  va_list ap;
  va_start(ap, fmt);
  last.assign(line.format(fmt, ap));
  va_end(ap);
  output_line(LogClass::Error, last);
  return last.c_str();
}

int log_info(const char* fmt, ...) {
  if (fmt == nullptr) return 0;
  Line line;
  va_list ap;
  va_start(ap, fmt);
  const std::string_view text = line.format(fmt, ap);
  va_end(ap);
  output_line(LogClass::Info, text);
  return static_cast<int>(text.size());
}

int log_level(int level, const char* fmt, ...) {
  if (level > state().verbosity || fmt == nullptr) return 0;
  Line line;
  va_list ap;
  va_start(ap, fmt);
  std::string_view text = line.format(fmt, ap);
  va_end(ap);
  if (text.size() > kLevelLineMax) text = text.substr(0, kLevelLineMax);
  output_line(level == -1 ? LogClass::Status : LogClass::Info, text);
  return static_cast<int>(text.size());
}

int log_load(const char* fmt, ...) {
  if (fmt == nullptr) return 0;
  Line line;
  va_list ap;
  va_start(ap, fmt);
  const std::string_view text = line.format(fmt, ap);
  va_end(ap);
  LogSink* s = state().sink.load();
  if (s == nullptr) {
    to_stderr(text);
    return 0;
  }
  return s->write_load(text) ? 1 : 0;
}

}  // namespace tavix
