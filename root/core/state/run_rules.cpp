#include "root/core/state/run_rules.h"

namespace tavix::root {

bool is_curve_type(std::int32_t type) {
  if (type & 1) return true;
  switch (type) {
    case 2: case 4: case 8: case 32: case 64: case 128: case 512: case 4096: case 8192: return true;
    default: return false;
  }
}

void setevaluators(CoreState& s, EvalKind kind) {
  for (int a = 0; a < s.axes.naxes; ++a) {
    if (is_curve_type(s.axes.axis[static_cast<std::size_t>(a)].type)) {
      s.axes.active_eval[static_cast<std::size_t>(a)] = kind;
    }
  }
}

void activate_root_flags(CoreState& s) {
  MoveRecord& m = s.rec.move;
  for (std::size_t i = 0; i < 6; ++i) m.set_i32(mvd::root_flag_actives + 4 * i, m.i32(mvd::root_flag_settings + 4 * i));
  Rigdata& rig = s.rec.rig;
  rig.set_i32(rgf::kRunCopies + 0, m.i32(mvd::r_mkho));
  rig.set_i32(rgf::kRunCopies + 1, m.i32(mvd::keep_head_level_active));
  rig.set_i32(rgf::kRunCopies + 2, m.i32(mvd::xyz_control_active));
  rig.set_i32(rgf::kRunCopies + 3, m.i32(mvd::algo_control_active));
  rig.set_i32(rgf::kRunCopies + 4, m.i32(mvd::autofocus_active));
  rig.set_i32(rgf::kRunCopies + 5, m.i32(mvd::r_mkh));
}

}  // namespace tavix::root
