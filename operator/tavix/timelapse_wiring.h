#pragma once
// The time-lapse in the operator program: its timing model and actions
// behind the run bar's time-lapse buttons and fields, the run monitor's
// clock and automatic start, and the time-lapse display.

namespace tavix::app {

void install_timelapse();
void uninstall_timelapse();

}  // namespace tavix::app
