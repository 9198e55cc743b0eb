#pragma once

namespace tavix::root {

// Fills the controller core's planning, run and command seams with the
// process's own pieces: planning with the curve evaluators' camera speed and
// caches, the go-to's evaluator in front of the position evaluators of every
// other kind, the tick messages of the go-to and of the command handlers
// handed to the tick thread, and the boot request. The board and device
// layers are the program's own choice and are installed by the caller.
// Call before the host link serves its first request.
void install_core_seams();
// Empties the seams and drops the pieces install_core_seams() made, so the
// next install makes them fresh (the process reset).
void reset_core_seams();

}  // namespace tavix::root
