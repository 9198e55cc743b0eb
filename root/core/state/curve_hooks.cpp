#include "root/core/state/curve_hooks.h"

#include <cstddef>

#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/memory.h"
#include "root/curves/curve_memory.h"

namespace tavix::root {

namespace {

void* curve_allocate(std::size_t bytes) {
  void* p = memalloc(1, bytes);
  if (p == nullptr) host_link().replystatus = 1;  // out of memory, for the request being handled
  return p;
}
void curve_release(void* p) { memfree(p); }
void curve_line(const char* line) { logmsg("%s", line); }

}  // namespace

void install_core_curve_hooks() {
  CurveHooks hooks;
  hooks.allocate = curve_allocate;
  hooks.release = curve_release;
  hooks.log_line = curve_line;
  set_curve_hooks(hooks);
}

}  // namespace tavix::root
