#pragma once
// One reset for the whole controller process: the core's threads stopped,
// then every module state of the core, its boards and devices, its curve
// code and its built-in threads as a new process has them, and every seam
// empty until a composition root fills it again. The built-in core's start,
// the tests and the fuzz targets all begin here.

namespace tavix::builtin {

void reset_controller_process();

}  // namespace tavix::builtin
