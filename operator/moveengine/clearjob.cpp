/*
 * Empties the loaded move held in the shared move state. The mutator guard runs first, so a
 * refusal returns its status with nothing changed. The curves go first, then both point lists
 * through their own delete calls, then the bezier and velocity paths, and last the recompute flags
 * are raised.
 */
#include "operator/moveengine/clearjob.h"

#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

std::uint16_t clearjob() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  m.engstatus = 0;
  m.jobflags[kFlagHandleMode] = 0;

  MoveCurves& c = m.curves;
  for (int a = m.naxes - 1; a >= 0; --a) {
    c.fitted[a].reset();
    c.mimic[a].reset();
    if (c.mimic_smooth[a]) {
      engine_print("Z:\tDelete mimic smooth\tmove ax\t%d\n", a);
      c.mimic_smooth[a].reset();
    }
    c.mimic_second[a].reset();
    c.mimic_work[a] = 0;
    c.mimic_preroll[a].reset();
  }
  root::cseg_freeall(c.notional.data(), kNotionalCurves);
  for (int v = 0; v < kVirtualAxes; ++v) {
    c.tt_curve[v].reset();
    c.tt_times[v].clear();
    c.tt_positions[v].clear();
    c.cart_mimic[v].reset();
    c.cart_mimic_smooth[v].reset();
    c.cart_mimic_work[v] = 0;
  }
  root::cseg_freeall(c.preroll.data(), kMaxAxes);
  root::cseg_freeall(c.postroll.data(), kMaxAxes);
  root::cseg_freeall(c.gotocurve.data(), kMaxAxes);

  // The list operations cannot be refused here: the guards passed above.
  m.cwayp = m.firstwayp;
  while (m.firstwayp != nullptr) delwayp();
  // The loop ends only when the head becomes null, so it relies on each delspnt taking a point off
  // the list.
  m.cspnt = m.firstspnt;
  while (m.firstspnt != nullptr) delspnt();

  for (bezpnt** head : {&m.cambez, &m.trgbez, &m.upbez}) {
    bezfree(*head);
    *head = nullptr;
  }
  for (int i = 0; i < 3; ++i) {
    c.bez_lookup[i].reset();
    c.bez_length[i] = 0.0f;
    c.path_distance[i].clear();
  }
  // Compare the pointers before either is freed: when they are equal, freeing both would release
  // one list twice.
  if (m.trgvelpath != m.camvelpath) bezfree(m.trgvelpath);  // shared while the profile is locked
  bezfree(m.camvelpath);
  bezfree(m.horvelpath);
  m.camvelpath = m.trgvelpath = m.horvelpath = nullptr;
  // cbezp may point inside a path freed above and would dangle if kept.
  m.cbezp = nullptr;

  m.recalc.needvel = 1;
  m.recalc.needbez = 1;
  m.recalc.needmove = 1;
  m.recalc.newbez = 1;
  m.recalc.needwalk = 1;
  m.Readjob = 0;
  return set_status(0);
}

}  // namespace tavix::engine
