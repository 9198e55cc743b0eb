#pragma once
// The rig view panel in the "Rig Window": a row of command buttons, the
// drawing window, and the transport bar (frame slider, model transport,
// loop toggle, status text); and its "HHB Control" jog window, whose
// buttons jog the focus, zoom and roll axes while the view follows the
// live rig. Built once, then only moved on every re-layout.
//
// Window thread only.

#include <array>
#include <memory>
#include <string>

namespace tavix::shell {
class CTavixWnd;
}
namespace tavix::widgets {
class CDialogWindow;
}
namespace tavix::ui {
class Window;
}

namespace tavix::rigview {

// What the view is doing (the texts the status shows, by value).
enum RigViewMode : int {
  kModeStopped = 0,
  kModeHhb = 1,
  kModeRunForwards = 2,
  kModeRunBackwards = 3,
  kModeBrowseForwards = 4,
  kModeBrowseBackwards = 5,
  kModeGoto = 6,
};
const char* rig_view_mode_name(int mode);
// The bound value lives with the jog buttons, which set it too.
int& rig_view_mode();

// The main window's timer of the jog window.
inline constexpr int kTimerRigWindow = 21;
inline constexpr int kRigWindowTimerMs = 250;

struct RigViewControls;
struct RigJogControls;

struct RigViewPanelState {
  std::unique_ptr<RigViewControls> controls;  // the panel and its controls, once built
  bool rig_view_window_created = false;
  float rig_view_play_speed = 0;  // "Play @", frames per second
  int rig_view_loop = 0;
  int view_type = 0;              // "Through ": 0 Perspective .. 4 Side
  float slider_frame = 0;         // the frame slider's value
  widgets::CDialogWindow* rig_jog_window = nullptr;
  std::unique_ptr<RigJogControls> jog;
  int rig_view_toggle = 0;        // the hand-held box's rig view choice
  bool move_valid = false;        // the move prepared when the view came up
  bool tracking = false;          // the job in target tracking then
  RigViewPanelState();
  ~RigViewPanelState();
  RigViewPanelState& operator=(RigViewPanelState&&) noexcept;
};
RigViewPanelState& rig_view_panel_state();
// Destroys the panel and the jog window; the next build starts afresh.
void reset_rig_view_panel();

// Builds the panel in `parent` (move_only false) or moves every control
// to the new size (true).
void build_rig_graphics_window(shell::CTavixWnd& parent, int width, int height, bool move_only);
shell::CTavixWnd* rig_view_panel();
// The help text of "Help", lines separated by line feeds.
const std::string& rig_view_help_text();
void rig_view_help();

void rig_view_restart_timer();
void rig_view_stop_timer();
void rig_view_stop_timer_at_exit();
void rig_view_clear_mode();
void rig_view_show_mode();
// The run status shown in "Rig Status" while the rig view is the display:
// status 1 shows the view's own mode in black, any other its text in red.
void rig_view_show_status(int number, const std::string& text);
// Step 1 raises the hand-held box speed one step, -1 lowers it.
void rig_view_jog_speed(ui::Window* button, int step);
// The frame slider's range from the job's run start and end frames.
void rig_view_set_slider_range_from_job();
// The frame slider shows `slider_frame` again, when it exists.
void rig_view_show_slider_frame();
// Limits and derived values, then the part lists (context current).
void rig_view_rebuild();
// The hand-held box's rig view button.
void cycle_rig_view_toggle();

// The display switch's entry to the view (display 8): the flags of the
// move, the live values, the limits and positions; false when the panel
// was never built.
bool rig_view_enter_display(bool move_prepared, bool target_tracking);

// "Live": the jog window.
void show_rig_jog_window(ui::Window* button, int value);
void refresh_rig_jog_window();
void close_rig_jog_window(widgets::CDialogWindow* dialog, int value);
// The live axes the jog window offers: focus and zoom types and the roll.
std::array<int, 32> rig_jog_axes(int& count);

}  // namespace tavix::rigview
