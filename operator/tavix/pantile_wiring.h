#pragma once
// The pan-and-tile tool in the operator program: with "Drovane" on, the one
// job data (gates from "GateDefs.ini", the last job from "LastJob.Dvj") and
// the one shoot controller with its 80 ms tick on a hidden child of the main
// window, made at start-up; the last job saved at shutdown.

#include "operator/shell/mainframe.h"
#include "operator/tools/pantile/drovane_control.h"
#include "operator/tools/pantile/drovane_data.h"

namespace tavix::app {

// The controller's services as the program fills them (the tool window's
// members stay empty until that window is part of the program).
tools::DrovaneServices& drovane_services();

void install_pan_and_tile(shell::MainWindowServices& services);
// "&Pan and Tile..." in the main commands (after the menu's commands are
// installed, which starts the map afresh).
void install_pan_and_tile_command();
// "&Pan and Tile...": the tool window shown, on top.
void pan_tile_show_dialog();
void uninstall_pan_and_tile();

// The parameters a command shoots, from the job data: the scan start, the
// tile counts and the area.
tools::DrovaneRun drovane_run_from_data(const tools::CDrovaneData& data);

}  // namespace tavix::app
