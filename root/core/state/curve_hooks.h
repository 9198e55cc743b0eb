#pragma once
// The curve code inside the controller takes its memory from the
// controller's pool (counted, as the memory queries report it) and writes its
// lines into the controller's log. Set once by each program that runs the
// core: Keldrun's start and the built-in core's start.

namespace tavix::root {

void install_core_curve_hooks();

}  // namespace tavix::root
