#pragma once
// What the run operation files share: the run state
// asked of the controller (-1 when the ask failed), a wait that keeps the
// window's messages, and the run monitor's start.
//
// Window thread only.

namespace tavix::link {

int ops_run_state();
void ops_wait(int ms);
void ops_start_status_timer();

}  // namespace tavix::link
