#pragma once
// The run operations as the operator program runs them: their waits keep
// the window's messages, the keys, the hand-held box and the operator stop
// reach them, and the engaged flags follow the axes the program engages.

namespace tavix {

void install_run_operations();
void uninstall_run_operations();

}  // namespace tavix
