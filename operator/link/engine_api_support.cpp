/*
 * Reports engine failures for the API wrappers: logged keeps the status first, then writes only
 * what the caller did not accept, while the two axis helpers just write lines.
 */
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
  // Longer text is cut to 199 characters, still null-terminated by vsnprintf.
  char line[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log_error("%s", line);
  print_engine_error(s);
  return s;
}

void axis_number_too_great(int n) { log_error("Error on getnthaxis, axis number too great %d \n", n); }

void axis_not_selected(int n, Status s) {
  log_error("Error getting %dth axis: ", n);
  print_engine_error(s);
}

}  // namespace tavix::link::api
