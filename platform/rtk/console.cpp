#include "platform/rtk/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tavix::rtk {

namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
}  // namespace

void console_write(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console loses the line; nothing else can be done
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void set_console_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace tavix::rtk
