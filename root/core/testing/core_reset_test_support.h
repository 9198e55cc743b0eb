#pragma once
// Test helper: the whole controller process started clean, as a new process
// has it, for tests that run the core in-process after other tests. The
// reset is the program's own (reset_controller_process).

#include "root/builtin/controller_reset.h"

namespace tavix::root::testing {

inline void reset_whole_core() { builtin::reset_controller_process(); }

}  // namespace tavix::root::testing
