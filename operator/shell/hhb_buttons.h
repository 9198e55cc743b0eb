#pragma once
// Hand-held box buttons: each button number the poll reads from the
// controller becomes an operator action (stop, run, go-to, speed steps, key
// frames, stored positions, heads, multi-camera slots, axis jogs, test bits).
// Jogs started by a button stop on that button's release.
//
// Runs on the operator program's window thread.

#include <array>
#include <functional>
#include <string>

namespace tavix::ui {
class Window;
}

namespace tavix::shell {

inline constexpr std::array<float, 9> hhb_speed_steps{0.004f, 0.04f, 0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 1.0f};
inline constexpr int kHhbSpeedStepAtLoad = 5;
inline constexpr int kHeadSelectMs = 3000;
inline constexpr int kHeadAxisFlags = 32;

struct HhbState {
  int hhb_speed_step = kHhbSpeedStepAtLoad;
  float hhb_speed = 0;  // the factor last sent
  bool hhb_estop_flag = false;
  bool hhb_toggle = false;
  bool stop_from_hhb = false;  // the last operator stop came from the box
  bool setup_page_holds_buttons = false;  // the box setup page has taken the buttons
  // Six tables of one axis per head (0..7), -1 for none.
  std::array<std::array<int, 8>, 6> head_axis_table{};
  int selected_head = 0;
  std::array<int, kHeadAxisFlags> head_axis_flags{};
  HhbState();
};
HhbState& hhb_state();
void reset_hhb_state();

// The modules the buttons reach. An empty function is a module this program
// build does not hold: the button logs it and does nothing.
struct HhbServices {
  // Presses the numeric editor's run-bar button of that label ("GOTO", "SHOOT", ...).
  std::function<void(const std::string& label)> press_run_bar;
  std::function<void()> store_keyframe;
  std::function<void()> show_run_views;
  std::function<void(int direction)> run_move;
  std::function<void()> add_line;
  std::function<void(int set)> store_positions_set;
  std::function<void(int list)> goto_listed_positions;
  std::function<void(int slot)> multicam_store_slot;
  std::function<void(int slot)> multicam_recall_slot;
  std::function<void()> multicam_play_button;
  std::function<void()> multicam_record_button;
  std::function<void()> multicam_mode_button;
  std::function<void()> clear_multicam_step;
  std::function<void(int head)> multicam_panel_select_head;
  std::function<void(int reference)> goto_scaling_position;
  std::function<void(int reference)> store_scaling_position;
  std::function<void()> cycle_rig_view_toggle;
  std::function<void()> toggle_high_speed;
  std::function<void(int direction)> browse_jog;
  // The selected head and head-axis flags go to the rig record and the controller.
  std::function<void(int head, const std::array<int, kHeadAxisFlags>& flags)> send_head_selection;
  // The main window: its timers and the status pane of the box speed.
  std::function<ui::Window*()> main_window;
  std::function<void(const std::string& text)> show_status_hhb_speed;
};
HhbServices& hhb_services();
void reset_hhb_services();

// Acts on one hand-held box button; always ends by refreshing the speed pane.
void hhb_button(int button, bool pressed);
// Buttons that move something while held: they need their release.
bool hhb_button_needs_release(int button);
// "ESTOP", "HHB Speed: %2d%c" or "HHB Speed: CREEP".
std::string hhb_speed_text();
void show_hhb_speed();
// Moves the box speed index by `delta` within the table, sends the speed
// and shows it.
void step_hhb_speed(int delta);
// Jogs axis 0..7 while its button is held.
void jog_axis_button(int axis, bool forward, bool pressed);
void select_hhb_head(bool pressed, int head);
void select_head_axes(int head);

}  // namespace tavix::shell
