#pragma once
// The axis graphics window: a top bar with the mouse-mode box and its
// buttons, the plots (one per axis) in the inner window, and the Mouse Help
// line along the bottom; and the main display switch that shows it.

#include "operator/editing/graphs/graph_state.h"
#include "operator/shell/child_windows.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/input.h"

namespace tavix::graphs {

// Builds the window's controls and plots on `host` (or, with move_only,
// only places them again for a new size).
void create_graphics_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool move_only);
// Places the shown plots of the window, hides the others.
void layout_plots(graphical& g);
// Takes the dialog's choices as the shown flags and lays the plots out; the
// calling dialog (if any) shows its choices again.
void apply_axis_selection(widgets::CDialogWindow* dialog = nullptr);
void set_mouse_help(int mode);
void on_mouse_mode(const int* mode);
// The mode keys C, E, M, P, S and Z of the shown graph display (key-up, no Ctrl).
void graph_mode_key(const ui::KeyEvent& e);
// Back to Zoom on the axis graphs' mode box.
void select_first_mode();
// The three Mouse Help texts shown now.
const char* mouse_help_text(int button);
// The "Edit Range" field of the top bar (null before the window is built).
ui::Window* edit_range_field();
// The "Display Axes" button of the top bar (null before the window is built).
ui::Window* display_axes_button();
// The inner window's plots area (tests and the wiring reach the plots here).
shell::CTavixWnd* inner_graphics_window();

// Moves the run-position line of every plot to normalised move time n.
void graph_show_time_cursor(graphical& g, float n);

// The main display switch: shows display `type` in the main area, or the
// numeric editor when it cannot be shown now. Returns the type asked for.
int switch_display(int type);
// The display shown now (the numeric editor's view holds it).
int display_type();

}  // namespace tavix::graphs
