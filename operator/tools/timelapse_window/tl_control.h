#pragma once
// The time-lapse panel: a tab control with the pages "Setup", "Timing" and
// "Run" through which the operator sets up and runs a time-lapse or an
// interleave. It sits in the Timelapse Window, or compact (no explanatory
// texts, no frame slider) in the lower part of the numeric move editor.
// Its controls are made once and moved on later builds.
//
// Window thread only.

#include <functional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace tavix::link {
struct RunButtons;
}
namespace tavix::shell {
class CTavixWnd;
}

namespace tavix::tools {

// What the panel reaches outside itself.
struct TlControlServices {
  std::function<void()> set_default_camera;   // "Set Default"
  std::function<void()> open_camera_setup;    // "Camera Setup"
  std::function<void()> run_goto;             // "Goto": the run's go-to to the start
  std::function<void(float frame)> slider_moved;  // the frame slider dragged
  std::function<void(shell::CTavixWnd* panel, ui::Point at)> context_menu;  // right click: the editor's menu
  std::function<int()> default_frame_inc;     // the slider's range before the first update
  std::function<bool()> show_key_frames;      // the editor's frame slider shows its key-frame marks
};
TlControlServices& tl_control_services();
void reset_tl_control_services();

// Where the panel's rows and columns go in a w x h rectangle.
struct TlControlLayout {
  ui::Rect page;    // a page inside the tab control
  int row = 0;      // rows of a page apart
  int field = 0;    // a field's width
  int button = 0;   // a button's width
};
TlControlLayout tl_control_layout(int width, int height, int row_height, bool compact);

// Makes the panel in the rectangle of `parent`, or moves an existing one
// there (and to that parent) with `move_only`.
void build_timelapse_control(ui::Window& parent, int left, int top, int right, int bottom, bool move_only,
                             bool compact);
// The panel's window; null before the first build.
ui::Window* tl_control_window();
// Shows one of Run Move, Goto and Take a Step for the run buttons.
void tl_control_show_run_buttons(const link::RunButtons& buttons);
// Presses a button of the panel as a click would; false when it has none
// by that caption shown.
bool tl_control_press(const std::string& caption);
// A control by its caption or label ("Run Move", "Move Frames:" ...).
ui::Window* tl_control_find(const std::string& caption);
// The fields show the values again.
void tl_control_refresh();
// The frame slider over the move's frames, at the current frame, with the
// move's key-frame marks when the editor shows them.
void tl_control_update_slider();
// The Timing page's text under its fields: what a change of one field
// alters, by Calculate Frames.
const char* coupling_text(bool calculate_frames);
void show_coupling_text();
void destroy_timelapse_control();

}  // namespace tavix::tools
