#pragma once
// The "Algorithmic Setup" page: the lookup table of the axis in the axis
// page's working copy, up to 20 pairs of a controlling-axis position and
// this axis's position there. The page edits its own copies of the two
// columns; Apply checks and accepts them into the working copy. It shows the
// controlling axis's live position, stores live positions into cells,
// inserts and deletes rows (Shift + Insert / Delete of the editing block),
// and drives both axes to an applied row.
//
// Window thread only.

#include <array>

#include "common/axisdata.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix::setup {

inline constexpr int kLookupRows = static_cast<int>(Axisdata::kLookupCount);

struct LookupPageValues {
  std::array<float, Axisdata::kLookupCount> controller{};  // the page's "Controller" column
  std::array<float, Axisdata::kLookupCount> axis{};        // the page's "Position" column
  float controller_position = 0;                           // "Posns "
};
LookupPageValues& lookup_page_values();

void show_algorithmic_setup();
void exit_algorithmic_setup(widgets::CDialogWindow* dialog, int value);
void close_algorithmic_setup();
widgets::CDialogWindow* algorithmic_setup_window();
// The "Goto %d" button of row n (from 0): both axes to the applied row n.
void goto_lookup_row(ui::Window* button, int row);
// A key released in a cell of `row`: Shift + Insert opens an empty row
// there, Shift + Delete removes the row; only the editing block's keys.
void edit_lookup_rows(int key, bool shift, unsigned scan_flags, int row);
// One tick of the "Posns " refresh (main-window timer 23).
void refresh_lookup_position();

// Controls of the open page: a cell (column 0 "Controller", 1 "Position"),
// a row's "Goto %d" button, a heading, "Posns " and the controlling-axis
// control; null while the page is closed.
widgets::CNumericEdit* lookup_cell(int column, int row);
ui::Window* lookup_goto_button(int row);
ui::Window* lookup_heading(int column);
ui::Window* lookup_position_field();
ui::Window* lookup_control_axis_control();

}  // namespace tavix::setup
