#pragma once
// The numeric move editor in the operator program: the main window's
// default display, drawn from the move engine, with its cells' seam, its
// job label and its redraw after a job read filled.

#include "common/axisdata.h"
#include "common/rigdata.h"
#include "operator/shell/mainframe.h"

namespace tavix::app {

void install_numeric_editor(shell::MainWindowServices& services);
// Axis `axis`'s setup record in the engine's form (its type as the engine's
// bit code), or null past the configured axes: what the move engine reads
// to turn positions between display and internal units.
const Axisdata* engine_axis_record(int axis);
// The job's rig record, which the move engine reads and keeps its
// large-angle references in; null while the job has none.
Rigdata* engine_rig_record();

// Before the main window goes: the editor's windows and seams.
void uninstall_numeric_editor();

}  // namespace tavix::app
