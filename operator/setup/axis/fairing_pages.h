#pragma once
// The fairing pages: "Fairings Setup" (each axis's up and down fairing, their
// curve types and the curve-reversal flag, as the per-axis defaults or as one
// waypoint's values), "Cartesian Fairings Setup" (the same per cart) and
// "Exponentials Setup" (each axis's start and end exponential). They edit the
// settings' fairing tables in place, send them to the engine on Apply and
// write their config.dbf section on Save.
//
// Window thread only.

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

struct FairingPageState {
  int fairing_mode = 1;                // 1 the defaults, 0 one waypoint's values
  int fairing_waypoint = 1;            // from 1
  int cartesian_fairing_waypoint = 1;  // from 1
};
FairingPageState& fairing_page_state();

// The per-axis rows of the Fairings and Exponentials pages, for `count` soft
// axes (start-up), and their release (shutdown): every row's windows go
// before its controls.
void create_fairing_widgets(int count);
void free_fairing_widgets();
int fairing_widget_rows();

// Opened by the main menu: default_mode 1 the defaults, 0 a waypoint's.
void show_fairings_setup(int default_mode);
void show_cartesian_fairings_setup(int default_mode);
void show_exponentials_setup();

void save_fairings();
void save_cartesian_fairings();
void save_exponentials();
void apply_fairings();
void apply_cartesian_fairings();
void apply_exponentials();
void fairing_waypoint_changed(float value);
void cartesian_fairing_waypoint_changed(float value);

// Apply-to-all members 1..12: copies the all-axes (all-carts) entry of a
// column into every row of that column.
void set_all_fairing_column(int member);

void close_fairing_pages();
widgets::CDialogWindow* fairings_window();
widgets::CDialogWindow* cartesian_fairings_window();
widgets::CDialogWindow* exponentials_window();

// Controls of an open page, for the pages' users and tests: the field of
// `row` (-1 the all-axes row) in `column` (fairings: 0 up, 1 up type, 2 down,
// 3 down type, 4 flags; exponentials 0 up, 1 down), a column's "Apply"
// button, the waypoint field and the "Fairings as" choice. Null when absent.
enum class FairingPage { Axes, Cartesian, Exponentials };
ui::Window* fairing_field(FairingPage page, int row, int column);
ui::Window* fairing_column_button(FairingPage page, int column);
ui::Window* fairing_waypoint_field(FairingPage page);
ui::Window* fairings_as_choice(FairingPage page);

}  // namespace tavix::setup
