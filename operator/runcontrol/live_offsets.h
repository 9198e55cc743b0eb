#pragma once
// "Make This" and "Make This 3D": the ticked axes (or Cartesian values) are
// offset through the whole move so that where the rig stands now becomes the
// move's position at the current frame. The operator ticks them in the axis
// or cart selection list; its "Select" applies the offsets. Every change is
// recorded for undo first; a refusal leaves the move as it was.
//
// Window thread only.

#include <cstdint>
#include <span>

namespace tavix::runcontrol {

inline constexpr int kUndoMakeThis2D = 43, kUndoMakeThis3D = 44;

// Whether the move can be offset now (it prepares without fault); shows
// "Invalid move to adjust, correct and try again" when not.
bool offsets_can_start();

// The text shown with the selection list; `learning` is true when the mimic
// is on and some axis (cart) learns or adds.
const char* axis_offset_prompt(bool learning);
const char* cart_offset_prompt(bool learning);
// Whether some soft axis (of the 24 carts) is in mimic state 1 or 2.
bool some_axis_learning();
bool some_cart_learning();

// Applies the offsets to the ticked axes (`selected[a]` non-zero); 0, or the
// status that stopped it.
std::uint16_t apply_axis_offsets(std::span<const int> selected);
// The same for the ticked Cartesian values 0..15, then the axes are solved
// again from them and the move recomputed.
std::uint16_t apply_cart_offsets(std::span<const int> selected);

}  // namespace tavix::runcontrol
