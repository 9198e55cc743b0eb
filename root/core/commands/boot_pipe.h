#pragma once
// Booting the axis boards through the board pipes (commands 76 and 109): each
// packet carries one chunk of a boot file; an empty packet ends the boot.

#include <cstdint>

#include "root/core/state/host_cells.h"

namespace tavix::root {

// The tick thread's boot of the cards with the current packet's data; answers
// a status. Installed by the code that owns the boot request; until then a
// boot packet is answered with 7.
using BootRequest = std::int16_t (*)(int code);
void set_bootrequest(BootRequest fn);

// auxiliary 0: the main pipe (codes 1, end 7); 1: the auxiliary pipe (34, end 35).
std::int16_t bootpipe(HostLinkState& st, int auxiliary);

}  // namespace tavix::root
