#pragma once
// A wait on the window thread that keeps the windows answering.

namespace tavix::ui {

// Waits `ms` milliseconds while the waiting events are handled in between.
void wait_answering(int ms);

}  // namespace tavix::ui
