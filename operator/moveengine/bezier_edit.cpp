#include "operator/moveengine/bezier_edit.h"

#include <cmath>

#include "common/blank.h"
#include "common/engine_error.h"
#include "operator/moveengine/bezier_paths.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr int kFlagProfileCurve = 22;

// x for 0, 3, 9; y for 1, 4, 10; z for 2, 5, 11; -1 otherwise.
int coordinate(int c) {
  switch (c) {
    case 0: case 3: case 9: return 0;
    case 1: case 4: case 10: return 1;
    case 2: case 5: case 11: return 2;
    default: return -1;
  }
}

void mark_edit() {
  MoveState& m = move_state();
  if (m.bezkind == 0) {
    m.recalc.needwalk = 1;
    m.recalc.needload = 1;
    m.recalc.needlimchk = 1;
  } else if (m.bezkind == 2) {
    m.recalc.needload = 1;
    m.recalc.needlimchk = 1;
  }
}

float new_mag() {
  const MoveState& m = move_state();
  return m.bezkind == 2 && m.jobflags[kFlagProfileCurve] == 1 ? 0.05f : 0.3f;
}

void recompute(bezpnt* p) {
  if (p != nullptr) calccpnt(p);
}

}  // namespace

std::uint16_t selbezpath(std::int16_t kind, std::int16_t n) {
  MoveState& m = move_state();
  m.engstatus = 0;
  m.cfbezp = nullptr;
  m.cbezp = nullptr;
  bezpnt** paths3d[3] = {&m.cambez, &m.trgbez, &m.upbez};
  bezpnt** vel[3] = {&m.camvelpath, &m.trgvelpath, &m.horvelpath};
  if (kind == 0 && n >= 0 && n < 3) {
    m.cfbezp = paths3d[n];
    m.bezkind = 0;
  } else if (kind == 2 && n >= 0 && n < 3) {
    m.cfbezp = vel[n];
    m.bezkind = 2;
  } else {
    if (kind == 0) {
      engine_print("Z:\tError selecting\tbezier invalid 3D path %d\n", n);
    } else if (kind == 1) {
      engine_print("Z: Error selecting bezier\tinvalid\ttype 2DPATH\t%d\n", n);
    } else if (kind == 2) {
      engine_print("Z: Error selecting bezier\tinvalid\tVEL3D path %d\n", n);
    } else {
      engine_print("Z: Error selecting bezier\tinvalid\ttype %d\n", kind);
    }
    engine_print("Z:\tError selecting\tbezier path\t%d type\t%d \n", n, kind);
    return set_status(E_EXTENT);
  }
  m.cbezp = *m.cfbezp;
  return 0;
}

std::uint16_t bezp_first() {
  MoveState& m = move_state();
  if (m.cfbezp == nullptr || *m.cfbezp == nullptr) return set_status(E_EXTENT);
  m.cbezp = *m.cfbezp;
  return set_status(0);
}

std::uint16_t bezp_next() {
  MoveState& m = move_state();
  if (m.cbezp == nullptr || m.cbezp->next == nullptr) return set_status(E_EXTENT);
  m.cbezp = m.cbezp->next;
  return set_status(0);
}

std::uint16_t bezp_prev() {
  MoveState& m = move_state();
  if (m.cbezp == nullptr || m.cbezp->prev == nullptr) return set_status(E_EXTENT);
  m.cbezp = m.cbezp->prev;
  return set_status(0);
}

std::uint16_t bezp_get(std::int16_t n) {
  std::uint16_t s = bezp_first();
  for (int k = 0; k < n && s == 0; ++k) s = bezp_next();
  return set_status(s);
}

std::uint16_t selcpntr(std::int16_t c) {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(E_LOCKED);
  if (c >= 0 && c <= 2) {
    m.cpntr = c;
    return set_status(0);
  }
  if (c == 9) {
    if (m.cfbezp == nullptr || *m.cfbezp == nullptr) {
      engine_print("Z:\tcfbezp is NULL\n");
    } else if ((*m.cfbezp)->kind == 0) {
      (void)calcangles(*m.cfbezp);
    } else {
      engine_print("Z:\tcfbezp point to\ttype %d\t\n", (*m.cfbezp)->kind);
    }
    return set_status(0);
  }
  engine_print("Z:\tinvalid\tc-point\tspecified %d \n", c);
  return set_status(E_EXTENT);
}

std::uint16_t getbezp(std::int16_t c, float* out) {
  MoveState& m = move_state();
  const int i = coordinate(c);
  if (m.cbezp == nullptr || i < 0 || m.cpntr < 0 || m.cpntr > 2) return set_status(E_EXTENT);
  *out = m.cbezp->cp[static_cast<std::size_t>(m.cpntr)][static_cast<std::size_t>(i)];
  m.valkind = 0x80;
  return set_status(0);
}

std::uint16_t getbezpval(std::int16_t n, float* out) {
  float v = 0.0f;
  const std::uint16_t s = getbezp(n, &v);
  if (s == 0 && out != nullptr) *out = v;
  return s;
}

std::uint16_t Setbezpnt(std::int16_t c, float v) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  m.valkind = 0;
  m.engstatus = 0;
  bezpnt* p = m.cbezp;
  if (p == nullptr) {
    engine_print("Z:\tNo select curent bezier\tpoint ERROR\n");
    return set_status(E_EXTENT);
  }
  const int i = coordinate(c & 0xF);
  const bool whole_path = (c & 0x10) != 0;
  if (i < 0 || m.cpntr < 0 || m.cpntr > 2) {
    engine_print("Z: Setbezpnt\terror index\t%d reset %d\n", c & 0xF, c & 0x10);
    m.engstatus = E_EXTENT;
  } else {
    p->cp[static_cast<std::size_t>(m.cpntr)][static_cast<std::size_t>(i)] = v;
    if (p->parent != nullptr && (m.cpntr == 0 || m.cpntr == 2)) {
      p->parent[m.cpntr == 0 ? i : i + 3] = v;
    } else if (m.cpntr != 1) {
      engine_print("Z:\tcbezp->parent is NULL or cpntr is %d \n", m.cpntr);
    }
  }
  if (m.cpntr == 1 && whole_path && m.cfbezp != nullptr) calccpnts(*m.cfbezp);
  mark_edit();
  return m.engstatus;
}

std::uint16_t setviewangle(std::int16_t view, float radians) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  if (view < 1 || view > 3) {
    engine_print("Z:\tError, invalid view\tto set angle %d\n", view - 1);
    return set_status(E_MISC);
  }
  if (m.cbezp == nullptr) return set_status(E_EXTENT);
  m.cbezp->angle[static_cast<std::size_t>(view - 1)] = radians;
  mark_edit();
  return set_status(0);
}

std::uint16_t getviewangle(std::int16_t view, float* out) {
  MoveState& m = move_state();
  if (view < 1 || view > 3) {
    engine_print("Z:\tError, invalid view\tto get angle %d\n", view - 1);
    return set_status(E_MISC);
  }
  if (m.cbezp == nullptr) return set_status(E_EXTENT);
  *out = m.cbezp->angle[static_cast<std::size_t>(view - 1)];
  m.valkind = 0x80;
  return set_status(0);
}

std::uint16_t setbezmag(float v) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  if (m.cbezp == nullptr) return set_status(E_EXTENT);
  m.cbezp->mag = v;
  recompute(m.cbezp);
  mark_edit();
  return set_status(0);
}

std::uint16_t getbezmag(float* out) {
  MoveState& m = move_state();
  if (m.cbezp == nullptr) return set_status(E_EXTENT);
  *out = m.cbezp->mag;
  m.valkind = 0x80;
  return set_status(0);
}

std::uint16_t markbezp() {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(E_LOCKED);
  if (m.cbezp == nullptr) {
    engine_print("Z:\tNull current bezp point\t!\n");
    return set_status(E_EXTENT);
  }
  mark_edit();
  if (m.bezkind == 0) {
    m.recalc.needbez = 1;
    m.recalc.newbez = 1;
  }
  return set_status(0);
}

std::uint16_t resetbezp() {
  MoveState& m = move_state();
  if (m.movelocked != 0) return set_status(E_LOCKED);
  bezpnt* p = m.cbezp;
  if (p == nullptr) {
    engine_print("Z:\tNull current bezp point\t!\n");
    return set_status(E_EXTENT);
  }
  p->mag = new_mag();
  const bool end_point = p->prev == nullptr || p->next == nullptr;
  if (m.bezkind == 2 && end_point && m.jobflags[kFlagCurveType] != 0) {
    p->angle = {0.0f, 0.0f, 0.0f};
    if (m.jobflags[kFlagProfileCurve] == 0) {
      recompute(p);
      p->angle[0] = -std::atan2(p->cp[2][1] - p->cp[1][1], p->cp[2][0] - p->cp[1][0]);
    }
  } else {
    // A blank in-handle x lets the handles be computed afresh.
    p->cp[0][0] = blank_float();
    p->angle = {0.0f, 0.0f, 0.0f};
  }
  recompute(p);
  mark_edit();
  return set_status(0);
}

std::uint16_t insbezp(std::int16_t kind) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  bezpnt* at = m.cbezp;
  if (at == nullptr || at->prev == nullptr) return set_status(E_EXTENT);
  BezPtr fresh = bezpnt_new();
  if (!fresh) return set_status(E_NOMEMORY);
  bezpnt* p = fresh.release();
  p->kind = kind;
  p->mag = new_mag();
  p->prev = at->prev;
  p->next = at;
  at->prev->next = p;
  at->prev = p;
  m.cbezp = p;
  recompute(p->prev);
  recompute(p);
  recompute(p->next);
  mark_edit();
  return set_status(0);
}

std::uint16_t delbezp() {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  bezpnt* p = m.cbezp;
  if (p == nullptr || p->prev == nullptr || p->next == nullptr) return set_status(E_EXTENT);
  bezpnt* next = p->next;
  p->prev->next = next;
  next->prev = p->prev;
  p->prev = p->next = nullptr;
  (void)adopt_bezpnt(p);  // freed here
  m.cbezp = next;
  recompute(next);
  recompute(next->prev);
  mark_edit();
  return set_status(0);
}

std::uint16_t addbezp(std::int16_t kind) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  if (m.cbezp == nullptr && m.cfbezp == nullptr) return set_status(E_EXTENT);
  BezPtr fresh = bezpnt_new();
  if (!fresh) return set_status(E_NOMEMORY);
  bezpnt* p = fresh.release();
  p->kind = kind;
  p->pathlen = 1.0f;
  if (m.cbezp != nullptr) {
    p->prev = m.cbezp;
    p->next = m.cbezp->next;
    if (p->next != nullptr) p->next->prev = p;
    m.cbezp->next = p;
  } else {
    p->next = *m.cfbezp;
    if (p->next != nullptr) p->next->prev = p;
    *m.cfbezp = p;
  }
  m.cbezp = p;
  m.recalc.newbez = 0;
  m.Readjob = 1;
  return set_status(0);
}

std::uint16_t velcopy() {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  if (m.trgvelpath == m.camvelpath) return set_status(E_MISC);  // profiles locked
  // The copy is made whole first: the old target path goes only then.
  bezpnt* head = nullptr;
  bezpnt* last = nullptr;
  for (const bezpnt* src = m.camvelpath; src != nullptr; src = src->next) {
    BezPtr fresh = bezpnt_new();
    if (!fresh) {
      bezfree(head);
      return set_status(E_NOMEMORY);
    }
    bezpnt* p = fresh.release();
    p->kind = src->kind;
    p->pathlen = 1.0f;
    p->cp = src->cp;
    p->angle = src->angle;
    p->mag = src->mag;
    p->prev = last;
    if (last != nullptr) last->next = p; else head = p;
    last = p;
  }
  bezfree(m.trgvelpath);
  m.trgvelpath = head;
  m.cfbezp = &m.trgvelpath;
  m.bezkind = 2;
  m.cbezp = last;
  m.recalc.newbez = 0;
  m.Readjob = 0;
  mark_edit();  // a new target profile for the controller
  return set_status(0);
}

}  // namespace tavix::engine
