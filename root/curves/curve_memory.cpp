/*
 * Routes the curve code's memory and log output through one process-wide set of replaceable
 * function pointers. Calls read the set afresh, so a swap acts at once. A block still held across
 * a swap goes to the new release hook, which must be able to free it.
 */
#include "root/curves/curve_memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace tavix::root {
namespace {

void* heap_allocate(std::size_t bytes) { return std::calloc(1, bytes); }
void heap_release(void* p) { std::free(p); }
void shared_log_line(const char* line) { tavix::log_info("%s", line); }

CurveHooks default_hooks() {
  CurveHooks h;
  h.allocate = heap_allocate;
  h.release = heap_release;
  h.log_line = shared_log_line;
  return h;
}

// Module state of the curve code: only its hooks.
struct CurveModuleState {
  CurveHooks hooks = default_hooks();
};
CurveModuleState& state() {
  static CurveModuleState s;
  return s;
}

}  // namespace

const CurveHooks& curve_hooks() { return state().hooks; }

CurveHooks set_curve_hooks(const CurveHooks& hooks) {
  CurveHooks old = state().hooks;
  CurveHooks d = default_hooks();
  // A null member falls back to the default, not to the hook in force before.
  state().hooks.allocate = hooks.allocate ? hooks.allocate : d.allocate;
  state().hooks.release = hooks.release ? hooks.release : d.release;
  state().hooks.log_line = hooks.log_line ? hooks.log_line : d.log_line;
  return old;
}

void reset_curve_hooks() { state().hooks = default_hooks(); }

void* curve_alloc(std::size_t bytes) { return state().hooks.allocate(bytes); }

void curve_free(void* p) {
  if (p) state().hooks.release(p);
}

void curve_log(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // A negative count is a formatting failure, after which buf holds no dependable text.
  if (n < 0) return;
  state().hooks.log_line(buf);
}

}  // namespace tavix::root
