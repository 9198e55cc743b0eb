#pragma once
// Two operations on the axis page's working copy: loading another axis's
// settings into it ("Copy Axis"), and accepting an edited lookup table,
// which also rebuilds the axis's lookup curve. The curve belongs here, beside
// the working copy; the record's curve field is never a pointer on this side
// (0 on disk and on the wire: the controller builds its own curve).
//
// Window thread only.

#include "common/axisdata.h"
#include "operator/widgets/dialog_window.h"
#include "root/curves/cseg.h"

namespace tavix::setup {

// How many leading points both columns hold (at most `count`), checked for
// strict monotony: each column rising or falling throughout, no two equal
// neighbours. -1 when a column fails; with `report` the failure is shown in an
// error window.
int check_lens_table(const float* inputs, const float* outputs, int count, bool report);

// The lookup curve built from the working copy's accepted table (empty until
// a table is accepted).
const root::CsegChain& axis_lookup_curve();
void reset_axis_lookup_curve();

// Checks the lookup page's two columns (20 each, blank where unused) and, when
// they are valid, copies them into the working copy's table and rebuilds its
// curve from the leading pairs. False (with the error windows) leaves both
// the record and the curve as they were.
bool accept_lookup_table(const float* controller, const float* axis);

// Reads axis `source` of axis.dbf into `work` keeping `work`'s number, board,
// port and control mode. On a failed read `work` is unchanged and false.
bool copy_axis_settings(Axisdata& work, int source);

// The "Copy Axis" window over the axis page, and its Copy action.
void show_copy_axis(widgets::CDialogWindow* parent);
void copy_axis_from(widgets::CDialogWindow* dialog, int* source);
widgets::CDialogWindow* copy_axis_window();
void close_copy_axis();
// The copy source the window's list or field is bound to (0-based), and
// that control of the open window (null while it is closed).
int& copy_axis_source();
ui::Window* copy_axis_source_control();

}  // namespace tavix::setup
