#pragma once
// The multi-camera shooting state in the operator program: its rig, mimic
// and job-store services, the run monitor's tablet requests and cycle end,
// the hand-held box's multi-camera keys and the "Multicam Control" panel.

namespace tavix::app {

void install_multicam();
// Menu command 953, the panel.
void install_multicam_commands();
void uninstall_multicam();

}  // namespace tavix::app
