/*
 * Chooses the value and colour family a readout shows in place of the axis' own. map_readout first
 * takes the Cartesian source that suits the display, then lets a lens link override that choice,
 * except on a Cartesian row. When it returns false, `out` has not been written, so the caller's
 * value stands.
 */
#include "operator/shell/readouts.h"

#include <algorithm>

namespace tavix::shell {

namespace {

bool cartesian_display(int display) { return display == 0 || display == 10 || display == 11 || display == 13; }

// An index outside the span, negative ones included, gives 0, so an empty or short list is never
// read past its end.
float value_at(std::span<const float> values, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)] : 0.0f;
}

// A focus, zoom or iris axis linked to its lens control (link kind 2, or
// another non-zero kind) shows that control's notional value.
bool linked_axis(const Axisdata& r, std::span<const float> notional, ReadoutValue& out) {
  if (r.control_mode == 0) return false;
  const bool kind2 = r.control_mode == 2;
  switch (r.type) {
    case kFocusAxisType:
      out = {value_at(notional, 10 + r.control_index), kind2 ? &kReadoutBrown : &kReadoutOlive};
      return true;
    case kZoomAxisType:
      // The clamp holds the zoom index to 18 through 25: control index 9 becomes 7 and reads
      // notional value 25.
      out = {value_at(notional, 18 + std::clamp<int>(r.control_index, 0, 7)), kind2 ? &kReadoutBlue : &kReadoutGreen};
      return true;
    case kIrisAxisType:
      out = {value_at(notional, 4), &kReadoutRed};
      return true;
    default:
      return false;
  }
}

}  // namespace

bool map_readout(int axis, const ReadoutSources& in, ReadoutValue& out) {
  bool mapped = false;
  bool cart_row = false;
  if (cartesian_display(in.display)) {
    // The lookup may replace the index, so it works on a copy of `axis`.
    std::int16_t index = static_cast<std::int16_t>(axis);
    if (in.cart_mode != 0 && in.cart_index && in.cart_index(index, in.cart_mode)) {
      out = {index == kRollCartValue ? in.own : value_at(in.cart, index), &kReadoutRed};
      mapped = true;
    }
  } else if (in.display == kCartesianRowsDisplay && axis >= 0 && axis < kCartesianReadoutRows) {
    const bool controlled = in.cart_mode != 0 && is_cart_axis_controlled(axis, in.cart_mode);
    out = {value_at(in.cart, axis), controlled ? &kReadoutRed : nullptr};
    mapped = true;
    cart_row = true;
  }
  if (!cart_row && in.record != nullptr) {
    ReadoutValue linked;
    if (linked_axis(*in.record, in.notional, linked)) {
      out = linked;
      mapped = true;
    }
  }
  return mapped;
}

}  // namespace tavix::shell
