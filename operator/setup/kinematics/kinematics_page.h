#pragma once
// The "Kinematics Setup" page: one row per parameter of the selected model,
// edited in `rig_setup`. Save writes KINE.DBF (privileged users only), Apply
// validates and puts the record in force, the reload button reads KINE.DBF
// back. Opening always starts from the record in force.
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_kinematics_setup();
void close_kinematics_setup();
widgets::CDialogWindow* kinematics_setup_window();
// The field or choice list of the row labelled `label` on the open page, or null.
ui::Window* kinematics_setup_control(std::string_view label);

void save_kinematics();
void reset_kinematics_from_disk();
void apply_kinematics_setup();

// The option names of a mode parameter's choice list (null when the label
// is no mode parameter), for class `cls`.
struct ModeChoice {
  const char* const* names = nullptr;
  int count = 0;
  const char* tip = nullptr;
};
ModeChoice kinematics_mode_choice(std::string_view label, int cls);

}  // namespace tavix::setup
