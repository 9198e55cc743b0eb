#pragma once
// Whether a lens's nodal Y and Z offsets can be honoured by a rig's
// kinematics while tracking a target, for the job's head and roll modes.

#include "common/rigdata.h"

namespace tavix::root {

// True with an independent roll (roll mode not 0). Otherwise an arm rig
// (models 1 and 6) with both an outer arm and a roll axis cannot, unless its
// head mode is 1 or 4; nor can a model 8 rig whose head is angled.
bool nodal_offsets_allowed(const Rigdata& rig, int head_mode, int roll_mode);

}  // namespace tavix::root
