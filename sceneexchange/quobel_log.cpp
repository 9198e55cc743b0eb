#include "sceneexchange/quobel_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavix::quobel {

namespace {

struct LogState {
  bool main_first = true;
  bool error_first = true;
  char error_text[1024] = {};
};

LogState& logs() {
  static LogState s;
  return s;
}

std::filesystem::path log_path(const char* name) {
  return std::filesystem::path(log_folder()) / name;
}

// Opens a log for a new line: emptied on the run's first call, appended to
// afterwards, started afresh once it has grown past the bound.
void write_log(const char* name, bool& first, const char* text) {
  const std::filesystem::path p = log_path(name);
  const char* mode = first ? "w" : "a";
  first = false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  if (!ec && size > kMaxLogBytes) mode = "w";
  if (std::FILE* f = std::fopen(p.c_str(), mode)) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

}  // namespace

std::string log_folder() {
  const char* dir = std::getenv("QUOBEL_LOG_DIR");
  return (dir && *dir) ? std::string(dir) : std::string(".");
}

void fbx_log(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  write_log("Quobelout.txt", logs().main_first, text);
}

const char* fbx_error_log(const char* fmt, ...) {
  LogState& s = logs();
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s.error_text, sizeof s.error_text, fmt, ap);
  va_end(ap);
  // The run's first message replaces "Quobel.txt"; later ones accumulate in
  // "Quobe.txt" across runs.
  if (s.error_first) {
    write_log("Quobel.txt", s.error_first, s.error_text);
  } else {
    bool later = false;
    write_log("Quobe.txt", later, s.error_text);
  }
  return s.error_text;
}

void fbx_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void reset_logs() { logs() = LogState{}; }

}  // namespace tavix::quobel
