/*
 * Closes descriptors and reports errno failures: sock_errtext joins the caller's formatted message
 * with the wording sock_error_text finds, logs the result and hands the error number back.
 */
#include "root/core/process/platform_ops.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "root/core/state/controller_log.h"

namespace tavix::root {

void sock_close(int socket) {
  if (socket >= 0) ::close(socket);
}

int sock_lasterror() { return errno; }

const char* sock_error_text(int err) {
  switch (err) {
    case 1: return "Not super user - no permission.\n";
    case 2: return "No such file or directory.\n";
    case 6: return "No such Device or Address.\n";
    case 13: return "Permission denied\n";
    // Null makes sock_errtext log the number instead, as in "Unknown error 5".
    default: return nullptr;
  }
}

int sock_errtext(const char* fmt, ...) {
  // Read before formatting and logging, since either may overwrite errno.
  const int err = sock_lasterror();
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  // The caller's text goes out as text, never as a format of its own.
  if (const char* text = sock_error_text(err)) {
    logmsg("%s%s", msg, text);
  } else {
    logmsg("%sUnknown error %ld\n", msg, static_cast<long>(err));
  }
  return err;
}

}  // namespace tavix::root
