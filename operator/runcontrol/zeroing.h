#pragma once
// Zeroing and homing of axes from the operator program. Homing hands an axis
// to the controller, which drives it to its reference and reports a
// completion code; a 400 ms main-window timer follows the controller's run
// state and moves on to the next axis when homing several. Direct zeroing
// declares where an axis stands to be its zero position (or a typed value).
//
// Window thread only.

#include <array>
#include <functional>
#include <string>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

inline constexpr int kAllAxes = -1;       // every axis
inline constexpr int kSelectedAxes = -2;  // the axes of the selection list
inline constexpr int kZeroStepMs = 400;
inline constexpr int kStatusResetMs = 400;
inline constexpr int kUnoverrideMs = 3000;
inline constexpr int kHomeAxes = 32;

// Where zeroing reaches the screen and the main window. Empty members do
// nothing.
struct ZeroingHooks {
  std::function<int()> display_type;                // the main display kind
  std::function<void(int kind)> switch_display;
  std::function<bool(int axis)> axis_selected;      // the selection list's flag
  std::function<void(const std::string& text)> show_status_text;  // the status block's
  std::function<void(int closed)> set_cap_toggle;   // 0 "Cap Open", 1 "Cap Closed"
  std::function<float()> frames_used;               // the camera's film counter
  std::function<void(int axis)> reset_last_shown;   // the axis's readout redraws
  std::function<void()> clear_frame_heading;        // "Frame" heading face colour 0
  // Main-window timers by id: armed (period in ms) and killed.
  std::function<void(int id, int ms)> set_timer;
  std::function<void(int id)> kill_timer;
};
ZeroingHooks& zeroing_hooks();
void reset_zeroing_hooks();

// The homing cursor and results.
struct ZeroingState {
  std::array<int, kHomeAxes> home_select{};
  std::array<int, kHomeAxes> home_result{};
  int zero_axis = -1;
  int zero_sequence = -1;   // -1: one axis; else the index reached homing all
  bool axis_done = false;
  int zero_status_shown = 1;
  int saved_mimic_state = 0;
  bool mimic_saved = false;
  float zero_at_value = 0.0f;
  int unread_polls = 0;     // polls in a row that could not read the run state
  bool homing = false;      // a homing sequence is in progress
};
ZeroingState& zeroing_state();
void reset_zeroing_state();

// Homing: axis, kAllAxes or kSelectedAxes.
void home_axis(int axis);
// Homing of axes first .. first + count - 1 (those that exist), one after
// the other, as the selection list's homing does for its ticked axes.
void home_axes(int first, int count);
// Starts homing one axis, or (kAllAxes) the first enabled axis.
void home_start(int axis);
// One tick of TIMER_ZERO_STEP.
void zero_step();
// Direct zeroing: axis, kAllAxes or kSelectedAxes.
void zero_axis_direct(int axis);
// "Zero %s At" of an axis, and its Zero action.
void show_zero_at_dialog(int axis);
void zero_axis_at(widgets::CDialogWindow* dialog, int axis);
widgets::CDialogWindow* zero_at_dialog();
// "%s %s": the axis's name and the text of a completion code, or of a run state.
void show_zero_result(int code);
void show_zero_status(int state);
// The completion text of a code (empty for codes without one).
std::string zero_result_text(int code);

}  // namespace tavix::runcontrol
