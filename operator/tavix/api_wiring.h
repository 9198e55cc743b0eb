#pragma once
// The command API's commands in the operator program: the services of
// majors 1..8 (run control, go-tos, status, job editing, parameters, jogs,
// the job store, axes), the spin rig's kinematics, the jog dead-man timer
// and a closed connection's stop.

namespace tavix::app {

void install_api();
// After each packet the poll carried out: the quit command closes the
// program once its reply is out.
void after_api_packet();
void uninstall_api();

}  // namespace tavix::app
