#pragma once
// The multi-camera shooting state in the operator program: its rig, mimic
// and job-store services, the run monitor's tablet requests and cycle end,
// and the hand-held box's multi-camera keys.

namespace tavix::app {

void install_multicam();
void uninstall_multicam();

}  // namespace tavix::app
