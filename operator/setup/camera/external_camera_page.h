#pragma once
// The "External Camera Setup" page (`cameradata_work` with its trigger port)
// and the "Sync Test" window that shows the sync pulse the controller
// measures.
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_external_camera_setup();
widgets::CDialogWindow* external_camera_setup_window();
ui::Window* external_camera_control(std::string_view label);

void save_external_camera_setup();
void reset_external_camera_setup();
void exit_external_camera_setup();

void show_sync_test();
void zero_sync_test();
void close_sync_test();
// Timer 8: one poll of the controller's camera record, what changed redrawn.
void show_sync_status();
widgets::CDialogWindow* sync_test_window();
// The Sync Test's status text and the shown text of a statistic ("Frequency" ...).
std::string sync_status_text();
std::string sync_field_text(std::string_view label);

}  // namespace tavix::setup
