#include "operator/link/engine_api_support.h"

#include <cstdio>

#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/link/engine_status.h"

namespace tavix::link::api {

void mark() { jobs::set_job_modified(); }

Status logged(Status s, int accepted, const char* fmt, ...) {
  keep_status(s);
  if (s == 0 || static_cast<int>(s) == accepted) return s;
  char line[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log_error("%s", line);
  print_engine_error(s);
  return s;
}

Status kept(Status s) { return keep_status(s); }

Status select_axis(int n) { return static_cast<Status>(getnthaxis(n)); }

}  // namespace tavix::link::api
