/*
 * Creates waypoint, speed-point and bezier records from the move's memory source, and keeps the
 * first two kinds in doubly linked lists held in move_state(). The add and insert calls run the
 * guard, build a complete record under an owning pointer, then release it into the list and update
 * the cursor and recalculation flags. Allocation comes before linking, so a failure leaves the
 * links, cursor and count as they were. Deletion unlinks first and then takes ownership back to
 * free the record.
 */
#include "operator/moveengine/move_lists.h"

#include <algorithm>
#include <new>

#include "common/blank.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

template <class T>
AxisArray<T> alloc_axis_array(MemorySource& src, int naxes) {
  // At least one element is requested even for zero axes, so a null array means a failed
  // allocation and not a move without axes.
  const std::size_t n = static_cast<std::size_t>(std::max(naxes, 1));
  return AxisArray<T>(static_cast<T*>(src.alloc_zeroed(sizeof(T) * n)), MemoryRelease{&src});
}

void blank(float& f) { f = blank_float(); }

template <std::size_t N>
void blank_all(std::array<float, N>& a) {
  a.fill(blank_float());
}

void blank_all(float* a, int n) { std::fill(a, a + n, blank_float()); }

// The waypoint and speed-point lists are doubly linked lists with first and
// last pointers; these three keep their links consistent.
template <class Node>
void link_last(Node*& first, Node*& last, Node* n) {
  n->prev = last;
  n->next = nullptr;
  if (last != nullptr) {
    last->next = n;
  } else {
    first = n;
  }
  last = n;
}

// cur must be a linked record. last needs no update, because n always has cur after it.
template <class Node>
void link_before(Node*& first, Node* cur, Node* n) {
  n->next = cur;
  n->prev = cur->prev;
  if (cur->prev != nullptr) {
    cur->prev->next = n;
  } else {
    first = n;
  }
  cur->prev = n;
}

// Unlinks n; returns the record that becomes current: the next one, or the
// previous one when n was last.
template <class Node>
Node* unlink(Node*& first, Node*& last, Node* n) {
  // Chosen while n's own links are still readable. For the only record this is null, and first and
  // last become null too. The record is not freed here; that is left to the caller.
  Node* now_current = n == last ? n->prev : n->next;
  if (n == first) first = n->next;
  if (n == last) last = n->prev;
  if (n->prev != nullptr) n->prev->next = n->next;
  if (n->next != nullptr) n->next->prev = n->prev;
  return now_current;
}

}  // namespace

WaypPtr wayp_new() {
  MoveState& m = move_state();
  m.engstatus = 0;
  // Tested here as well as in the mutators' guard, because this function can be called directly.
  if (m.movelocked != 0) {
    set_status(57);
    return nullptr;
  }
  MemorySource& src = *m.memory;
  void* mem = src.alloc_zeroed(sizeof(wayp));
  if (mem == nullptr) {
    set_status(1);
    return nullptr;
  }
  WaypPtr w(::new (mem) wayp{}, WaypRelease{&src});
  const int n = m.naxes;
  w->pos = alloc_axis_array<float>(src, n);
  w->tension = alloc_axis_array<float>(src, n);
  w->gradient = alloc_axis_array<float>(src, n);
  w->upfair = alloc_axis_array<float>(src, n);
  w->downfair = alloc_axis_array<float>(src, n);
  w->fairflag = alloc_axis_array<std::int16_t>(src, n);
  // One test after all six requests is enough, since the owning pointers release those that
  // succeeded.
  if (!w->pos || !w->tension || !w->gradient || !w->upfair || !w->downfair || !w->fairflag) {
    set_status(1);
    return nullptr;  // w frees whatever was allocated, and the record
  }
  for (float* f : {&w->time, &w->target, &w->foc_target, &w->focal, &w->holdframes, &w->moveframes,
                   &w->fstop, &w->horizon}) {
    blank(*f);
  }
  // The fairing arrays are not blanked: they keep the zeros of the allocation until addwayp or
  // inswayp fills them.
  blank_all(w->pos.get(), n);
  blank_all(w->tension.get(), n);
  blank_all(w->gradient.get(), n);
  blank_all(w->cart);
  blank_all(w->vel);
  blank_all(w->wparam);
  blank_all(w->campnts);
  blank_all(w->trgpnts);
  blank_all(w->uppnts);
  w->fdxlen = 0.0f;
  w->fdxtype = 0;
  return w;
}

std::uint16_t addwayp() {
  // The guard precedes the status reset, so a refusal with 10 leaves the stored status alone.
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  m.engstatus = 0;
  WaypPtr owned = wayp_new();
  if (!owned) return m.engstatus;
  // From here the list is responsible for the record, and no step below can fail and leave it
  // stranded.
  wayp* w = owned.release();
  for (int a = 0; a < m.naxes; ++a) {
    w->upfair[a] = m.Fairup[a];
    w->downfair[a] = m.Fairdn[a];
    // Keeps the low 16 bits, so a flag word of 0x10007 is stored as 7.
    w->fairflag[a] = static_cast<std::int16_t>(m.Flags[a]);
  }
  for (int v = 0; v < kVirtualAxes; ++v) {
    w->vupfair[v] = m.VFairup[v];
    w->vdownfair[v] = m.VFairdn[v];
    w->vfairflag[v] = static_cast<std::int16_t>(m.VFlags[v]);
  }
  link_last(m.firstwayp, m.lastwayp, w);
  m.cwayp = w;
  ++m.nwayp;
  m.recalc.needmove = 1;
  m.recalc.needbez = 1;
  return 0;
}

std::uint16_t inswayp() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  m.engstatus = 0;
  WaypPtr owned = wayp_new();
  if (!owned) return m.engstatus;
  wayp* w = owned.release();
  wayp* cur = m.cwayp;
  // Without a current waypoint there is nothing to copy, and the new record keeps zero fairings,
  // not the axis defaults that addwayp uses.
  if (cur != nullptr) {
    for (int a = 0; a < m.naxes; ++a) {
      w->upfair[a] = cur->upfair[a];
      w->downfair[a] = cur->downfair[a];
      w->fairflag[a] = cur->fairflag[a];
    }
    w->vupfair = cur->vupfair;
    w->vdownfair = cur->vdownfair;
    w->vfairflag = cur->vfairflag;
    link_before(m.firstwayp, cur, w);
  } else {
    // No current waypoint: "before nothing" is the end (or the only one).
    link_last(m.firstwayp, m.lastwayp, w);
  }
  m.cwayp = w;
  ++m.nwayp;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t delwayp() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  wayp* w = m.cwayp;
  if (w == nullptr) return set_status(2);
  wayp* now_current = unlink(m.firstwayp, m.lastwayp, w);
  // The target must be read before the record is freed below. Only a waypoint with a target set
  // asks for new paths; a blank one leaves them alone.
  if (!is_blank_value(w->target)) {
    m.recalc.newbez = 1;
    m.recalc.needbez = 1;
    m.recalc.needvel = 1;
  }
  // Hands the raw pointer back to an owner that frees it. It must follow unlink, or its neighbours
  // would point at freed memory.
  adopt_wayp(w).reset();
  m.cwayp = now_current;
  --m.nwayp;
  m.recalc.needmove = 1;
  return set_status(0);
}

SpntPtr speedpnt_new() {
  MoveState& m = move_state();
  m.engstatus = 0;
  MemorySource& src = *m.memory;
  auto* p = static_cast<speedpnt*>(src.alloc_zeroed(sizeof(speedpnt)));
  if (p == nullptr) {
    set_status(1);
    return nullptr;
  }
  // The zeroed block serves directly as the record, so the links start out null and only the blank
  // fields need setting.
  SpntPtr owned(p, SpntRelease{&src});
  owned->rampend = blank_float();
  owned->speed = blank_float();
  return owned;
}

std::uint16_t addspnt() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  SpntPtr owned = speedpnt_new();
  if (!owned) return m.engstatus;
  speedpnt* p = owned.release();
  link_last(m.firstspnt, m.lastspnt, p);
  // True only when the list was empty; later points keep a blank speed.
  if (p == m.firstspnt) p->speed = m.camspeed[0];
  m.cspnt = p;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t insspnt() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  if (m.cspnt == nullptr) return addspnt();  // before nothing: the end, or the only point
  SpntPtr owned = speedpnt_new();
  if (!owned) return m.engstatus;
  speedpnt* p = owned.release();
  link_before(m.firstspnt, m.cspnt, p);
  // A point inserted ahead of the old first takes the move's speed, while the old first keeps its
  // own.
  if (p == m.firstspnt) p->speed = m.camspeed[0];
  m.cspnt = p;
  m.recalc.needmove = 1;
  return 0;
}

std::uint16_t delspnt() {
  if (std::uint16_t s = guard_mutator(); s != 0) return s;
  MoveState& m = move_state();
  speedpnt* p = m.cspnt;
  if (p == nullptr) return set_status(2);
  m.engstatus = 0;
  speedpnt* now_current = unlink(m.firstspnt, m.lastspnt, p);
  adopt_spnt(p).reset();
  m.cspnt = now_current;
  m.recalc.needmove = 1;
  return 0;
}

// Unlike speedpnt_new, this does not reset engstatus, so an earlier status survives a successful
// call.
BezPtr bezpnt_new() {
  MoveState& m = move_state();
  MemorySource& src = *m.memory;
  auto* p = static_cast<bezpnt*>(src.alloc_zeroed(sizeof(bezpnt)));
  if (p == nullptr) {
    set_status(1);
    return nullptr;
  }
  BezPtr owned(p, BezRelease{&src});
  owned->mag = 0.3f;
  return owned;
}

BezPtr bezpnt_newvel() {
  BezPtr p = bezpnt_new();
  // A failed allocation passes through as null, with status 1 already stored.
  if (p) p->kind = 2;
  return p;
}

}  // namespace tavix::engine
