#include "operator/moveengine/fit_log.h"

#include <cstdarg>
#include <cstdio>

#include "common/log.h"

namespace tavix::engine {

void fit_log(const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log_info("%s", line);
}

}  // namespace tavix::engine
