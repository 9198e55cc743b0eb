#include "root/core/state/controller_log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/rtk/console.h"

namespace tavix::root {

namespace {
MsgRing g_ring;
constexpr int kLogBuffer = 256;
constexpr int kHprintfMax = 127;
}  // namespace

MsgRing& msgring() { return g_ring; }
int msgring_put(char* line) { return g_ring.put(line); }
int msgring_get(char* dest, int capacity) { return g_ring.get(dest, capacity); }

int logmsg(const char* fmt, ...) {
  char buf[kLogBuffer];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A full ring drops the line for the host; the console still shows it.
  (void)g_ring.put(buf);
  rtk::console_write(buf);
  return n;
}

int conprint(const char* fmt, ...) {
  char buf[kLogBuffer];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  rtk::console_write(buf);
  return n;
}

int dbgmsg(const char*, ...) { return 0; }

int hprintf(const char* fmt, ...) {
  char buf[2 + kHprintfMax + 1] = {'H', ':'};
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf + 2, kHprintfMax + 1, fmt, ap);
  va_end(ap);
  rtk::console_write(buf);
  return n;
}

}  // namespace tavix::root
