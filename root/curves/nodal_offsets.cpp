/*
 * Weighs the rig's model, axes and head angle against the two modes; roll mode comes first, so it
 * overrides both refusals below.
 */
#include "root/curves/nodal_offsets.h"

namespace tavix::root {

bool nodal_offsets_allowed(const Rigdata& rig, int head_mode, int roll_mode) {
  if (roll_mode != 0) return true;
  const int model = rig.model();
  if ((model == 1 || model == 6) && rig.i32(rig::kAxisOuterArm) != -1 && rig.i32(rig::kAxisRoll) != -1 &&
      head_mode != 1 && head_mode != 4) {
    return false;
  }
  if (model == 8 && rig.f32(rig::kHeadAngle) != 0.0f) return false;
  return true;
}

}  // namespace tavix::root
