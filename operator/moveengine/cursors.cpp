/*
 * Moves the current waypoint, speed point and axis held in the move state, which other engine
 * calls then act on. Both point lists share the same three templates, while the axis cursor is a
 * plain index with its own bounds. Each selection call records its result through set_status, 0
 * for a move and 2 for no such item; the two target-tracking tests return a truth value and leave
 * the status alone.
 */
#include "operator/moveengine/cursors.h"

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

// The shared walk of both point lists.
template <class T>
std::uint16_t first(T* head, T*& cursor) {
  // An empty list leaves the cursor as it was.
  if (head == nullptr) return set_status(2);
  cursor = head;
  return set_status(0);
}

template <class T>
std::uint16_t step(T*& cursor, bool forward) {
  if (cursor == nullptr) return set_status(2);
  T* to = forward ? cursor->next : cursor->prev;
  if (to == nullptr) return set_status(2);
  cursor = to;
  return set_status(0);
}

// Walks from the head and does not go back on failure: asking for n = 5 among three points returns
// 2 with the cursor on the last one. A negative n skips the loop and selects the first point.
template <class T>
std::uint16_t nth(T* head, T*& cursor, std::int16_t n) {
  std::uint16_t s = first(head, cursor);
  for (int i = 0; i < n && s == 0; ++i) s = step(cursor, true);
  return set_status(s);
}

}  // namespace

std::uint16_t wayp_first() {
  MoveState& m = move_state();
  return first(m.firstwayp, m.cwayp);
}
std::uint16_t wayp_next() { return step(move_state().cwayp, true); }
std::uint16_t wayp_prev() { return step(move_state().cwayp, false); }
std::uint16_t wayp_get(std::int16_t n) {
  MoveState& m = move_state();
  return nth(m.firstwayp, m.cwayp, n);
}

// Unlike nth, this puts the old cursor back on failure. With four waypoints and targets on 0 and
// 2, n = 1 lands on 2; n = 2 steps on to 3, which is blank and last, so the result is 2.
std::uint16_t wayp_get_tt(std::int16_t n) {
  MoveState& m = move_state();
  wayp* const before = m.cwayp;
  // Moves the cursor onto the next waypoint with a target, if there is one.
  auto skip_untargeted = [&m] {
    while (is_blank_value(m.cwayp->target) && m.cwayp->next != nullptr) m.cwayp = m.cwayp->next;
  };
  std::uint16_t s = wayp_first();
  if (s == 0) skip_untargeted();
  for (int i = 0; i < n && s == 0; ++i) {
    s = wayp_next();
    if (s == 0) skip_untargeted();
  }
  // The skip stops on the last waypoint even if its target is blank, so the landing place has to
  // be tested again.
  if (s == 0 && is_blank_value(m.cwayp->target)) s = 2;  // fewer than n + 1 targeted waypoints
  if (s != 0) m.cwayp = before;
  return set_status(s);
}

int isttpoint(const wayp* w) {
  const MoveState& m = move_state();
  if (w == nullptr) w = m.cwayp;
  if (w == nullptr) return 0;
  const int mode = m.jobflags[kFlagTargetTracking];
  if ((mode == 1 || mode == 3) && is_blank_value(w->target)) return 0;
  const int tt_axis = m.first_tt_axis;
  // The range test must precede the pos lookup below, since an index outside the axes stands for
  // having no tracking axis.
  if (tt_axis < 0 || tt_axis >= m.naxes) return 0;
  if (mode == 2 && is_blank_value(w->pos[tt_axis])) return 0;
  return w->skip == 0 ? 1 : 0;
}

int ttpoint_cur() { return isttpoint(nullptr); }

std::uint16_t spnt_first() {
  MoveState& m = move_state();
  return first(m.firstspnt, m.cspnt);
}
std::uint16_t spnt_next() { return step(move_state().cspnt, true); }
std::uint16_t spnt_prev() { return step(move_state().cspnt, false); }
std::uint16_t spnt_get(std::int16_t n) {
  MoveState& m = move_state();
  return nth(m.firstspnt, m.cspnt, n);
}

std::uint16_t axis_first() {
  move_state().caxis = 0;
  return set_status(0);
}

std::uint16_t axis_get(std::int16_t n) {
  MoveState& m = move_state();
  // The upper limit is the larger of the two counts: with 6 axes and 24 virtual ones, 0 to 23 are
  // accepted.
  if (n >= 0 && (n < m.naxes || n < kVirtualAxes)) {
    m.caxis = n;
    return set_status(0);
  }
  if (n > m.naxes) {
    engine_print("Z:\tZ_EOD I>N on get ax\t%d %d %d \n", n, m.naxes, kVirtualAxes);
  } else {
    engine_print("Z:\tZ_EOD on get ax\t%d %d %d \n", n, m.naxes, kVirtualAxes);
  }
  return set_status(2);
}

std::uint16_t axis_next() {
  MoveState& m = move_state();
  // Stepping is bounded by the real axes only, so from virtual axis 23 of a six-axis move this
  // returns 2.
  if (m.caxis >= m.naxes - 1) return set_status(2);
  ++m.caxis;
  return set_status(0);
}

std::uint16_t axis_prev() {
  MoveState& m = move_state();
  if (m.caxis <= 0) return set_status(2);
  --m.caxis;
  return set_status(0);
}

}  // namespace tavix::engine
