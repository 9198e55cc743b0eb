#pragma once
// The "Focus Calibration", "Zoom Calibration" and "Iris Calibration" pages of
// the working lens, opened from the lens page: measured points entered, Calc
// and Apply on them (the calibration maths), for the lens page's head.
//
// Window thread only.

#include <string_view>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

void show_focus_calibration();
void show_zoom_calibration();
void show_iris_calibration();
void close_lens_calibration_pages();

enum class CalibrationPage { Focus, Zoom, Iris };
widgets::CDialogWindow* calibration_window(CalibrationPage page);
// The control labelled `label` ("Focus Position 1", "Zoom Position 3",
// "Field Distance" ...), or null.
ui::Window* calibration_control(CalibrationPage page, std::string_view label);

// The focus page's results, kept until Apply.
struct FocusPageResults {
  float scaling = 0;
  float lens_factor = 0;
  float infinity_offset = 0;
  float table_offset = 0;
};
FocusPageResults& focus_page_results();

// The focus page's live values of the head's focus axis: its last polled
// position ("Curr Disp.") and that in internal units ("Curr Int.").
struct FocusLiveValues {
  float internal = 0;
  float display = 0;
};
FocusLiveValues& focus_live_values();
// Main-window timer 19 while the focus page is open.
void update_focus_live_values();

}  // namespace tavix::setup
