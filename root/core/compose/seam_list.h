#pragma once
// The controller core's seams as the composition left them: its command,
// device, mimic and download seams and the interfaces of the tick.

#include "common/seam.h"

namespace tavix::root {

void list_core_seams(seam::SeamList& out);

}  // namespace tavix::root
