#pragma once
// The "Axis Setup" window: one axis record edited through the working copy
// `axis_work` on the "Basic", "Control" and "Tuning" tabs, with Save (to
// axis.dbf), Apply (to the engine and the controller), reload from disk,
// Previous and Next.
//
// Window thread only.

#include <functional>
#include <string_view>

#include "common/axisdata.h"
#include "operator/setup/common/setup_page_state.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {


// The working copy of the axis page.
Axisdata& axis_work();

// Opens the window for axis n (0-based), or re-targets the open one. A
// negative n (-1..-4) opens it in lens mode for the working lens's focus,
// zoom, iris or fourth axis record, which the caller put in `axis_work`:
// Apply then copies the page into that record and sends nothing.
void show_axis_setup(int n);
bool axis_setup_in_lens_mode();
void close_axis_setup();
// The open window, or null.
widgets::CDialogWindow* axis_setup_window();

// The control of the open page that edits the field labelled `label`
// ("Axis name", "Axis Velocity" ...), or null.
ui::Window* axis_setup_control(std::string_view label);

// The page's standard actions on `axis_work`.
void save_axis();
void reset_axis();
void apply_axis();
// Copies the working copy into lens axis record -1..-4 of the working lens.
void apply_lens_axis(int which);
// Steps to the next (+1) or previous (-1) axis, wrapping with a beep.
void step_axis(int step);
// Every control of the open page shows the working copy again.
void refresh_axis_setup();

// Hides (or shows again) axis n's column of the numeric editor: the Hidden
// flag of the engine's axis table, then the headings redrawn. Nothing is
// sent to the controller; axis.dbf takes it when the axis is saved.
void hide_axis(int n);
void show_axis(int n);

// The axes the page steps through (the soft axes).
int setup_axis_count();
// The axis's entries in the axis setup, zero and home menus: "%d. %s ".
void rename_axis_menus(int n, const char* name);

}  // namespace tavix::setup
