#pragma once
// The "Camera Format Setup" page: medium, type, format and unit lists, the
// six dimensions (editable for the custom format) and the drawing.
//
// Window thread only.

#include <string_view>

#include "operator/setup/camera/aperture_view.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_camera_format_setup();
widgets::CDialogWindow* camera_format_setup_window();
// "Medium:  ", "Type:  ", "Format:  ", "Units:  ", or "Dimension 0" .. "Dimension 5".
ui::Window* camera_format_control(std::string_view label);
CAperture* camera_format_drawing();

}  // namespace tavix::setup
