#pragma once
// The "Digicam Settings" page: the still camera's exposure settings, the
// download folder and image description, downloads and triggers by hand,
// live view, and the focus range a shoot steps through (start and end
// locked, number of images).
//
// Window thread only. Every request reconnects to the camera program at
// the configured address; a page build stops asking after the first failed
// exchange, so a silent camera program costs one time-out.

#include <string>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kDigicamProperties = 9;

// The focus range; the shoot's status tick reads it too.
struct DigicamFocus {
  int start_locked = 0;
  int end_locked = 0;
  int position = 0;  // steps moved since the start was locked
  int end = 0;       // the locked end, in steps from the start
  int image_count = 0;
};
DigicamFocus& digicam_focus();
void reset_digicam_page();

void show_digicam_settings();
widgets::CDialogWindow* digicam_window();

void digicam_step_focus(int steps);
void digicam_focus_buttons();
void digicam_lock_start(int state);
void digicam_lock_end(int state);

// The page's controls for tests: property list n, the folder and
// description fields, a button by its text ("<<", "All Images", ...), the
// lock toggles (0 start, 1 end) and the position text.
ui::Window* digicam_property_list(int n);
ui::Window* digicam_text_field(bool description);
ui::Window* digicam_button(const std::string& text);
ui::Window* digicam_lock(int which);
std::string digicam_position_text();
// The tab strip, to turn pages as the operator does.
ui::Window* digicam_tabs();

}  // namespace tavix::setup
