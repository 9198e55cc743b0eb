/*
 * Answers the windows' queries from the tables that the last limit check left in
 * move_state().runprep. The public readers pick a field and a flag number and hand over to three
 * helpers, for extremes, their times and the rolls, while rollextent and getfastest read the axis
 * records directly. An axis or Cartesian index goes through index_ok before it touches a table,
 * and a refused query answers 2 with *out and the value kind as they were. A successful read sets
 * both the value kind and the status, so a caller must take the kind before it makes the next
 * query.
 */
#include "operator/moveengine/limit_results.h"

#include <array>
#include <bit>
#include <cmath>

#include "common/param_kind.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr std::uint16_t kFloatKind = static_cast<std::uint16_t>(ParamKind::Float);

enum class Field { MaxPos, MinPos, MaxVel, MinVel, MaxAcc, MinAcc };

// The axis bound is the move's own axis count, while the Cartesian bound is fixed. Negative
// indexes must be refused here because the callers cast to size_t, which would turn -1 into a huge
// index. A which other than 0 or 1 is refused too.
bool index_ok(std::int16_t which, std::int16_t index) {
  if (which == 0) return index >= 0 && index < move_state().naxes;
  return which == 1 && index >= 0 && index < kCheckedCarts;
}

// Takes anything but which 0 as Cartesian and checks no bounds, so index_ok must have passed
// first.
const Extremes& extremes(std::int16_t which, std::int16_t index) {
  const RunPrep& r = move_state().runprep;
  return which == 0 ? r.axes[static_cast<std::size_t>(index)].ext : r.carts[static_cast<std::size_t>(index)];
}

float value_of(const Extremes& e, Field f) {
  switch (f) {
    case Field::MaxPos: return e.maxpos;
    case Field::MinPos: return e.minpos;
    case Field::MaxVel: return e.maxvel;
    case Field::MinVel: return e.minvel;
    case Field::MaxAcc: return e.maxacc;
    case Field::MinAcc: return e.minacc;
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return 0.0f;
}

float time_of(const Extremes& e, Field f) {
  switch (f) {
    case Field::MaxPos: return e.maxpos_t;
    case Field::MinPos: return e.minpos_t;
    case Field::MaxVel: return e.maxvel_t;
    case Field::MinVel: return e.minvel_t;
    case Field::MaxAcc: return e.maxacc_t;
    case Field::MinAcc: return e.minacc_t;
  }
  return 0.0f;
}

// Answers a fault: the value, its flag in the value kind and the high byte.
std::uint16_t answer_fault(float* out, float value, std::int16_t flag) {
  MoveState& m = move_state();
  *out = value;
  // The mask keeps the flag to one byte, so that it fits both the low bits of the value kind and
  // the high byte of the status. Flag 1 gives kind 0x81 and status 0x0100; flag 3 gives 0x83 and
  // 0x0300.
  const auto f = static_cast<std::uint16_t>(flag & 0xFF);
  m.valkind = static_cast<std::uint16_t>(kFloatKind | f);
  return set_status(static_cast<std::uint16_t>(f << 8));
}

std::uint16_t fault(std::int16_t which, std::int16_t index, float* out, Field f, int flag) {
  if (!index_ok(which, index)) return set_status(2);
  // Flags are kept for axes only, so a Cartesian extreme is answered with flag 0 and therefore
  // status 0.
  const std::int16_t fl = which == 0 ? move_state().runprep.axes[static_cast<std::size_t>(index)].flags[
                                           static_cast<std::size_t>(flag)]
                                     : 0;
  return answer_fault(out, value_of(extremes(which, index), f), fl);
}

std::uint16_t frame(std::int16_t which, std::int16_t index, float* out, Field f) {
  if (!index_ok(which, index)) return set_status(2);
  *out = time_of(extremes(which, index), f);
  // Written without flag bits, so a flag from an earlier fault query does not linger in the value
  // kind.
  move_state().valkind = kFloatKind;
  return set_status(0);
}

// One value has to stand for both ends of the roll. The lowest position is given only when the
// minimum alone is broken; with both limits broken, or neither, the highest is given. With only
// the below flag set and a lowest of -7, the answer is -7 with status 0x0200.
std::uint16_t roll_fault(std::int16_t which, std::int16_t index, float* out, bool post) {
  if (!index_ok(which, index)) return set_status(2);
  if (which != 0) return answer_fault(out, 0.0f, 0);  // Cartesian values have no rolls
  const AxisLimits& al = move_state().runprep.axes[static_cast<std::size_t>(index)];
  const std::int16_t above = al.roll_flags[post ? kPostAbove : kPreAbove];
  const std::int16_t below = al.roll_flags[post ? kPostBelow : kPreBelow];
  const float hi = post ? al.post_max : al.pre_max;
  const float lo = post ? al.post_min : al.pre_min;
  const auto flag = static_cast<std::int16_t>((above != 0 ? 1 : 0) | (below != 0 ? 2 : 0));
  // The 32-bit result goes out as it is.
  const float v = (above == 0 && below != 0) ? lo : hi;
  *out = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v));
  return answer_fault(out, *out, flag);
}

}  // namespace

std::uint16_t maxtravfault(std::int16_t w, std::int16_t i, float* out) { return fault(w, i, out, Field::MaxPos, kFlagAboveMax); }
std::uint16_t maxtravframe(std::int16_t w, std::int16_t i, float* out) { return frame(w, i, out, Field::MaxPos); }
std::uint16_t mintravfault(std::int16_t w, std::int16_t i, float* out) { return fault(w, i, out, Field::MinPos, kFlagBelowMin); }
std::uint16_t mintravframe(std::int16_t w, std::int16_t i, float* out) { return frame(w, i, out, Field::MinPos); }
std::uint16_t overspeedfault(std::int16_t w, std::int16_t i, float* out) {
  return fault(w, i, out, Field::MaxVel, kFlagOverSpeed);
}
// The Cartesian case is answered before the index is looked at, so even an index out of range
// gives 7 there, not 2.
std::uint16_t overspeedframe(std::int16_t w, std::int16_t i, float* out) {
  return w == 1 ? set_status(7) : frame(w, i, out, Field::MaxVel);
}
std::uint16_t revspeedfault(std::int16_t w, std::int16_t i, float* out) {
  return fault(w, i, out, Field::MinVel, kFlagReverseSpeed);
}
std::uint16_t revspeedframe(std::int16_t w, std::int16_t i, float* out) {
  return w == 1 ? set_status(7) : frame(w, i, out, Field::MinVel);
}
std::uint16_t overaccelfault(std::int16_t w, std::int16_t i, float* out) {
  return fault(w, i, out, Field::MaxAcc, kFlagOverAccel);
}
std::uint16_t overaccelframe(std::int16_t w, std::int16_t i, float* out) { return frame(w, i, out, Field::MaxAcc); }
std::uint16_t overdecelfault(std::int16_t w, std::int16_t i, float* out) {
  return fault(w, i, out, Field::MinAcc, kFlagOverDecel);
}
std::uint16_t overdecelframe(std::int16_t w, std::int16_t i, float* out) { return frame(w, i, out, Field::MinAcc); }
std::uint16_t limitfaulta(std::int16_t w, std::int16_t i, float* out) { return roll_fault(w, i, out, false); }
std::uint16_t limitfaultb(std::int16_t w, std::int16_t i, float* out) { return roll_fault(w, i, out, true); }

std::uint16_t rollextent(std::int16_t index, std::int16_t kind, float* out) {
  if (!index_ok(0, index) || kind < kPrerollLowest || kind > kPostrollHighest) return set_status(2);
  const AxisLimits& al = move_state().runprep.axes[static_cast<std::size_t>(index)];
  // The order must match kPrerollLowest to kPostrollHighest, since kind is used as the subscript.
  const std::array<float, 4> v{al.pre_min, al.pre_max, al.post_min, al.post_max};
  *out = v[static_cast<std::size_t>(kind)];
  move_state().valkind = kFloatKind;
  return set_status(0);
}

// *io is both question and answer, so the axis number must be set again before each call;
// otherwise the last ratio would be read as an axis.
std::uint16_t getfastest(float* io) {
  MoveState& m = move_state();
  const RunPrep& r = m.runprep;
  const float n = *io;
  float v = r.max_ratio;
  // The range is tested on the float before the cast, so a negative, oversized or NaN number never
  // becomes a subscript and keeps the whole move's ratio. A fraction is cut off: 2.7 reads axis 2.
  if (n >= 0.0f && n < static_cast<float>(m.naxes)) v = r.axes[static_cast<std::size_t>(n)].ratio;
  // Entry naxes of the table is the whole move's, as are numbers outside it.
  *io = v * 1.01f;
  m.valkind = kFloatKind;
  // The status concerns the whole check, not the axis asked for, and the ratio is written even
  // when it is 18.
  return set_status(r.limit_flagged != 0 ? 18 : 0);
}

}  // namespace tavix::engine
