#pragma once
// The run-control bar and the status block follow the run monitor: the
// shared cells (FWD RUN / SHOOT / GOTO and the second panel's Run Move /
// Take a Step / Goto), the time-lapse countdown and the status text show
// what the monitor's display holds. Window thread only.

namespace tavix::link {
struct RunDisplay;
}

namespace tavix::editing {

// Shows one state of the monitor's display on the bar and the block.
void show_run_display(const link::RunDisplay& d);
// Watches the monitor's display from now on (and shows it at once); the
// id ends the watch.
int follow_run_display();
void stop_following_run_display(int id);

}  // namespace tavix::editing
