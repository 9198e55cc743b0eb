#pragma once
// The host's VTR requests (CMD_VTR_REQUEST) on this process's VTRs: the
// in and out points, review, current time and raw commands go to the tick
// thread as their tick messages, as the operator program's built-in core
// hands them on; parameters, speed and cue act on the VTR code at once (it
// keeps a command and its reply together). Host-link thread.

namespace tavix::hw {

class VtrControl;

// Installs the handler on `vtr` (null removes it); at set-up.
void install_vtr_commands(VtrControl* vtr);

}  // namespace tavix::hw
