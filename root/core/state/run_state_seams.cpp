#include "root/core/state/run_state_seams.h"

namespace tavix::root {
namespace {

// A role's own object, else the all-in-one devices, else one that answers
// "nothing there" (one per role, never destroyed: the tick may use it late).
template <class Role>
Role& role(Role* own, RunDevices* all) {
  static Role* const none = new Role;
  if (own != nullptr) return *own;
  if (all != nullptr) return *all;
  return *none;
}

}  // namespace

DeviceRoles::DeviceRoles(const RunSeams& s)
    : live(role(s.live, s.devices)),
      film_camera(role(s.film_camera, s.devices)),
      ext_camera(role(s.ext_camera, s.devices)),
      timecode(role(s.timecode, s.devices)),
      robot(role(s.robot, s.devices)),
      display(role(s.display, s.devices)),
      vtrs(role(s.vtrs, s.devices)) {}

}  // namespace tavix::root
