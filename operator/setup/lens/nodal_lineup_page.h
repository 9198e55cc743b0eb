#pragma once
// The nodal line-up: the X or Z nodal offset of the working lens measured by
// lining objects up on the camera's cross hairs before and after a pan (X)
// or a roll (Z) in Locked View Cartesian control. "Line Up" takes the
// Cartesian values at the start, "Adjust" at the end and works out the
// candidate offset, "Test" and "Apply" put it to use. Opened from the lens
// page's nodal fields ("Find X Nodal", "Find Y Nodal", "Find Z Nodal").
//
// Window thread only.

#include <array>
#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

// The nine Cartesian values a line-up keeps: 0-2 camera X, Y, Z (metres),
// 6 pan, 8 roll, in degrees as the poll gives them.
using NodalSet = std::array<float, 9>;

// What Adjust works out from the start and end sets for axis 0 (X) or 2 (Z)
// in cart control mode `cart_mode`: the offset error, or the refusal's text.
struct NodalError {
  const char* refusal = nullptr;  // null: `error` holds the answer
  float movement = 0;             // metres the camera moved in the plane
  float error = 0;                // metres to add to the offset
};
NodalError nodal_error(int axis, const NodalSet& start, const NodalSet& end, int cart_mode);

// The lens page's right-button commands: the candidates start from the
// lens's offsets and the page opens for axis 0 (X), 1 (Y) or 2 (Z).
void find_nodal(int axis);
void show_nodal_lineup(int axis);
// 0 Apply, 1 Line Up, 2 Adjust, 3 Test; others do nothing.
void nodal_action(int action);
void help_nodal(int axis);
void close_nodal_lineup();

widgets::CDialogWindow* nodal_lineup_window();
// The candidate X (axis 0) or Z (axis 2) offset shown on the page.
float& nodal_candidate(int axis);
int nodal_lineup_axis();

}  // namespace tavix::setup
