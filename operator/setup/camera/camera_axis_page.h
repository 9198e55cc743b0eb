#pragma once
// The "Camera as Axis Setup" page: the camera-as-an-axis record edited
// through `camaxdat_work`, with Save (config.dbf), Apply (the camera axis to
// the controller), reload and the three tuning sliders that send the gains
// at once; and its "Camera Speed Scaling Calculator".
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_camera_axis_setup();
void close_camera_axis_setup();
widgets::CDialogWindow* camera_axis_setup_window();
// The control labelled `label` on the open page, or null.
ui::Window* camera_axis_control(std::string_view label);
// The tuning slider 0 signal, 1 tacho, 2 integral gain; null when closed.
ui::Window* camera_gain_slider(int which);

void save_camera_axis_setup();
void reset_camera_axis_setup();
// A gain slider moved (scroll codes 0..4 send, others do nothing).
void send_camera_gains(int scroll_code);
// The Zero Offset field's store action.
void store_camera_zero_offset();

void show_camera_speed_calculator();
void refresh_camera_speed_calculator();
void close_camera_speed_calculator();
widgets::CDialogWindow* camera_speed_calculator_window();

}  // namespace tavix::setup
