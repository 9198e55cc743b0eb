#pragma once
// The "Goto Frame", "Goto Position" and "Shuttle Camera" dialogs: one window each; a second
// call brings the open one to the front with its number selected.
//
// Window thread only.

#include <span>

#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_desc.h"

namespace tavix::ui {
class Window;
}
namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

void show_goto_frame();
void show_goto_position();
void show_shuttle_camera();
// The open dialogs (null when closed).
widgets::CDialogWindow* goto_frame_dialog();
widgets::CDialogWindow* goto_position_dialog();
widgets::CDialogWindow* shuttle_camera_dialog();
// The number field of an open go-to dialog.
ui::Window* goto_dialog_field(widgets::CDialogWindow* dialog);

// A dialog of one number field over a row of buttons, made in front with
// the number ready to be typed over; null when it could not be made.
struct NumberDialog {
  const char* title = "";
  const char* caption = "";
  const char* field_label = "";
  widgets::BoundNumber value;
  int digits = 6;
  int decimals = 0;
  const char* field_tip = nullptr;  // null: no tip
  bool negative = false;
};
widgets::CDialogWindow* open_number_dialog(const NumberDialog& spec, std::span<const widgets::ButtonSpec> buttons,
                                           widgets::CDialogWindow** owner);

// The "Goto" of "Goto Position": the position in its field, without the head-only step; closes it on success.
void on_goto_position(widgets::CDialogWindow* dialog);

}  // namespace tavix::runcontrol
