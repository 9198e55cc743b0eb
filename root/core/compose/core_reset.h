#pragma once
// The controller core as a new process has it: every module state of
// root/core cleared and every seam emptied (the composition root installs
// them again). Only with the core's threads stopped. The whole controller
// process (the core, its boards, curves and threads) is reset by
// builtin::reset_controller_process(), which calls this.

namespace tavix::root {

void reset_core();

}  // namespace tavix::root
