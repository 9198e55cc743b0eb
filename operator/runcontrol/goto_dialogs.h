#pragma once
// The "Goto Frame", "Goto Position" and "Shuttle Camera" dialogs: one window each; a second
// call brings the open one to the front with its number selected.
//
// Window thread only.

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

// The "Goto" of "Goto Position": the position in its field, without the head-only step; closes it on success.
void on_goto_position(widgets::CDialogWindow* dialog);

}  // namespace tavix::runcontrol
