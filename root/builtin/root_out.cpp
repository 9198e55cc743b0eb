/*
 * Sends formatted text to a log file and, for win_print_message, to an optional console stream as
 * well. The callers share one state: its folder, its file object, its stream and one format
 * buffer. One mutex is held from the path lookup to the end of the write, so lines from several
 * threads don't mix.
 */
#include "root/builtin/root_out.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "common/log_file.h"

namespace tavix::builtin {

namespace {

struct RootOutState {
  std::mutex mutex;
  std::string folder;
  LogFile file;
  std::function<void(std::string_view)> console;
  char info[1024] = {};
};

// Built on first use, so a log call made while other globals are still being set up finds it
// ready.
RootOutState& state() {
  static RootOutState s;
  return s;
}

void append(RootOutState& s, int line_class, std::string_view text) {
  const std::string path = (std::filesystem::path(s.folder.empty() ? "." : s.folder) / kRootOutName).string();
  // No log file is no reason to stop the core.
  (void)s.file.write(path, text, line_class == kRootLogRestart);
}

}  // namespace

void set_root_out_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().folder = folder;
}

std::string root_out_path() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return (std::filesystem::path(state().folder.empty() ? "." : state().folder) / kRootOutName).string();
}

void set_console_stream(std::function<void(std::string_view)> stream) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().console = std::move(stream);
}

// The folder and the console stream stay as they were set.
void reset_root_out() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().file = LogFile{};
}

void win_root_log(int line_class, const char* text) {
  RootOutState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  append(s, line_class, text != nullptr ? text : "");
}

int win_print_message(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return 0;
  // vsnprintf returns the full length even when it cuts: 1500 characters leave 1023 in the line,
  // while the return value stays 1500.
  const std::string_view text(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
  RootOutState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  append(s, 0, text);
  // The stream runs with the mutex held, so it must not call back into these functions.
  if (s.console) {
    const bool ended = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    s.console(ended ? std::string(text) : std::string(text) + "\n");
  }
  return n;
}

const char* win_print_info(const char* fmt, ...) {
  RootOutState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  va_list ap;
  va_start(ap, fmt);
  (void)std::vsnprintf(s.info, sizeof s.info, fmt, ap);
  va_end(ap);
  append(s, 0, s.info);
  return s.info;
}

}  // namespace tavix::builtin
