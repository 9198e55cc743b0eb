#pragma once
// "%s - Slider" of the numeric editor's axis menu: the "Move Axis with
// slider" dialog. Dragging the slider sends the context axis to the slider's
// value; nothing moves while a run is armed. Window thread only.

namespace tavix::widgets {
class CScaleSlider;
}

namespace tavix::app {

// Opens the dialog for the context axis, or brings the open one forward
// (it keeps the axis it was opened for).
void show_axis_slider();
// The open dialog's slider; null when the dialog is closed.
widgets::CScaleSlider* axis_slider();

void install_axis_slider_command();
void uninstall_axis_slider_command();

}  // namespace tavix::app
