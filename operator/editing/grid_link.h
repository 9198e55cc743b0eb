#pragma once
// Fills the numeric grid's seam (widgets/numeric_grid_link.h) with the move
// engine and the editor: what the cells read and store, the line commands
// and the column arithmetic their keys call, and the editor's redraws.

namespace tavix::editing {

void install_grid_link();

}  // namespace tavix::editing
