#include "operator/rigview/rig_view_services.h"

#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics.h"

namespace tavix::rigview {

namespace {
RigViewSeams g_seams;
}  // namespace

RigViewSeams& rig_view_seams() { return g_seams; }
void reset_rig_view_seams() { g_seams = RigViewSeams{}; }

std::array<ViewCamera, 5>& view_cameras() {
  static std::array<ViewCamera, 5> cams;
  return cams;
}

int& current_camera() {
  static int c = 0;
  return c;
}

int multi_head_field_type() {
  constexpr std::size_t kFieldTypeField = 1048 / 4;
  return setup::rig_active().i32(kFieldTypeField);
}

}  // namespace tavix::rigview
