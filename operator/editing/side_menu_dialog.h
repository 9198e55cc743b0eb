#pragma once
// "Customise Side Menu Controls": per side-menu entry its name, where its
// controls live and whether they show. Save writes the layout settings
// file, Apply re-lays out the main window. One such dialog at a time.
// Window thread only.

#include <array>

#include "operator/editing/side_menu_table.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"

namespace tavix::editing {

class CustomiseSideMenuDialog : public widgets::CDialogWindow {
 public:
  std::array<ui::Button, 3> buttons;  // Save, Apply, Exit
  ui::Label name_heading, location_heading, show_heading;
  ui::ScrollView rows;
  std::array<ui::Label, kSideEntries> names, locations;
  std::array<widgets::CCheckBox, kSideEntries> shows;
};

// Opens the dialog (the "Editing Menu" button's right click, main-window
// command 10700); an open one is brought to the front instead.
void show_customise_side_menu_dialog();
// The open dialog, or nullptr.
CustomiseSideMenuDialog* customise_side_menu_dialog();

// The dialog's buttons: Save writes the layout settings file, Apply
// re-lays out the main window so the flags take effect.
bool save_side_menu();
void apply_side_menu();

}  // namespace tavix::editing
