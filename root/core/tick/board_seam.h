#pragma once
// Which board I/O the controller core uses: the one the program installs
// (its composition root), else the dummy pipe over no board link, so "Dummy"
// axes follow their demand and every board command reports "not done".
// Install before the tick thread starts.

#include "root/core/tick/dummy_pipe.h"

namespace tavix::root {

// The installed board I/O (never null).
BoardIo& board_io();
// Installs `io` (null: back to the default). The object must outlive the
// controller's threads.
void set_board_io(BoardIo* io);

// No board I/O installed and the dummy pipe as new (the process reset;
// only with the tick thread stopped).
void reset_board_seam();

}  // namespace tavix::root
