#pragma once
// The dialog in which the operator edits one of the two custom run-control
// bars: per entry its row and whether it shows, and what the status block
// shows below the bar. One such dialog at a time. Window thread only.

#include <array>

#include "operator/editing/run_bar_table.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/radio_box.h"
#include "platform/ui/controls.h"

namespace tavix::editing {

class CustomiseBarDialog : public widgets::CDialogWindow {
 public:
  int bar = 0;
  std::array<ui::Button, 3> buttons;  // Save, Apply, Exit
  widgets::CRadioBox footage;
  ui::Label name_heading, location_heading, use_heading;
  ui::ScrollView rows;
  // Per entry 1 .. 34: its name, its row and (not for value entries) whether it shows.
  std::array<ui::Label, kBarEntries> names;
  std::array<widgets::CRadioBox, kBarEntries> locations;
  std::array<widgets::CCheckBox, kBarEntries> uses;
};

// Opens the dialog of custom bar 0 or 1 (main-window commands 10620 and
// 10621); an open one is brought to the front instead.
void show_customise_bar_dialog(int bar);
// The open dialog, or nullptr.
CustomiseBarDialog* customise_bar_dialog();

}  // namespace tavix::editing
