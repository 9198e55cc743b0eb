#pragma once
// Picking in the rig view: which scene cube, or which handle of a selected
// cube, lies under a client point, from GL's selection buffer; and the
// view presets the double clicks apply. The mouse handlers that orbit, pan
// and zoom are CDrawRig's (draw_rig_window.h).
//
// Window thread; picking with the view's context current.

#include <cstdint>

namespace tavix::rigview {

// Pick names: cube i has base i x 100, its control k the name base + 1 + k
// (0 outline, 1..8 corners, 9 label, 10..12 move arrows, 13 ring, 14 the
// body of a selected cube); the body of an unselected cube the bare base.
inline constexpr int kPickNamesPerCube = 16;
// Room for a hit of every name of the three cubes, all selected, at four
// words a hit (a smaller buffer overflows on one selected cube and picks
// nothing).
inline constexpr int kPickBufferWords = 4 * 3 * kPickNamesPerCube;

struct PickHit {
  int name = -1;    // -1: nothing hit
  float depth = 0;  // the hit's minimum depth, 0..1
};
// The nearest of `hits` records in `buffer` (words long): the smallest
// minimum depth, the first record of equal ones. A record that runs past
// the words ends the reading.
PickHit nearest_pick_hit(const std::uint32_t* buffer, int words, int hits);
// Picks at client point (x, y) in the current context: unless ctrl, every
// cube deselected first; a hit selects its cube with the picked control,
// the point and the depth. The name hit, or -1.
int rig_view_pick(int x, int y, bool ctrl);

// The presets: the left double click centres on the rig's camera, the
// right double click goes home; both by view type.
void apply_camera_preset();
void apply_home_preset();

}  // namespace tavix::rigview
