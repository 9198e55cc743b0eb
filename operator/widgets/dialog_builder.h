#pragma once
// Helpers every page builder uses to make its controls once and lay them out
// on the row grid. A control that exists already is only moved (re-layout).

#include <span>
#include <string_view>

#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {

// A push button that sends `command` to the dialog, with the dialog font and
// a tool tip; shown.
void create_button(ui::Button& button, CDialogWindow& dialog, const ui::Rect& rect, std::string_view label,
                   int command, std::string_view tip);

// A static text with the next control id of the dialog (only when it is new),
// the dialog font and `align` (ui::TextAlign flags); shown.
void create_label(ui::Label& label, CDialogWindow& dialog, const ui::Rect& rect, std::string_view text,
                  unsigned align);

// The width a push button needs to show `label` whole in the dialog font.
int button_width_for(std::string_view label);

struct ButtonSpec {
  std::string_view label;
  int command;
  std::string_view tip;
};

// One row of buttons at `top`, one row high, each `width` wide (wider when a
// label needs it, as far as its column allows), centred in equal columns
// across the dialog's `total` width.
void create_button_row(std::span<ui::Button> buttons, std::span<const ButtonSpec> specs, CDialogWindow& dialog,
                       int total, int width, int top);

// The standard closing row: "Help", "Exit", "Apply", "Save".
inline constexpr ButtonSpec kHelpButton{"Help", kCmdHelp, "Help on this page"};
inline constexpr ButtonSpec kExitButton{"Exit", kCmdExit, "Cancel the Dialog"};
inline constexpr ButtonSpec kApplyButton{"Apply", kCmdApply, "Apply the changes"};
inline constexpr ButtonSpec kSaveButton{"Save", kCmdSave, "Save the settings"};

}  // namespace tavix::widgets
