#pragma once
// The operator program's seams as its composition left them, with the
// built-in controller core's: each services member filled or empty.

#include "common/seam.h"

namespace tavix::app {

void list_operator_seams(seam::SeamList& out);

}  // namespace tavix::app
