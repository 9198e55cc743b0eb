#include "operator/moveengine/fit_log.h"

#include <cstdarg>
#include <cstdio>

#include "operator/moveengine/engine_host.h"

namespace tavix::engine {

void fit_log(const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  engine_host().win_print_message(line);
}

}  // namespace tavix::engine
