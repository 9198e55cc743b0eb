#pragma once
// The operator program's VTR controls on the VTR code of its controller (the
// core built into it, or a controller process over the link): the run bar's
// transport, shuttle and cue buttons, the VTR mode and EE/PB switches, the
// run's "Get Timecode" window, its in and out points and its one-letter
// text, the VTR setup page's values, and the poll's VTR and timecode reader
// steps.

namespace tavix::app {

void install_vtr_requests();
// Empties every member install_vtr_requests filled (tests).
void uninstall_vtr_requests();

// The VTR status switch's edit mode (`vtr_req_set_edit` on VTR 1): 0, 28 (not
// responding) or 43 (in local).
int vtr_set_edit(int flag);

}  // namespace tavix::app
