#pragma once
// The whole-move transform of a tracking move: the engine's XYZ adjustment
// (scaling set 4: offsets X, Y, Z and the azimuth, scale settings 7..9)
// under job flag 19, switched on for the targets editor or reset to no
// change.

namespace tavix::graphs {

// The XYZ adjustment of the engine: scaling set 4, entries 0..2 offsets,
// 3 the azimuth, 7..9 the scale settings; job flag 19 switches it.
inline constexpr int kAdjustSet = 4;
inline constexpr int kFlagAdjust = 19;

inline constexpr int kTransformReset = -1;

// `state` kTransformReset: offsets and azimuth back to 0, the move
// recalculated as it was before any transform. Any other state switches the
// transform on: job flag 19 becomes 1 (another scaling gives way, with a
// notice), offsets and azimuth start at 0 and a zero scale gets 1, 1, 2.
// Either way the engine's flag is set off and on so it applies at once, the
// side menu's scaling toggle follows and the move is recalculated.
void transform_switch(int state);

// The transform left: job flag 19 off in the engine and the program, the
// side menu's toggle off.
void transform_off();

}  // namespace tavix::graphs
