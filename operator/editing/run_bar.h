#pragma once
// The run-control bar: the two rows of run buttons and run settings at the
// top of the numeric editor's status block. The current layout table says
// which entries show and where; with VTRs configured a VTR transport panel
// takes the place of the camera and speed controls, at the bar's left edge
// with the rest of the bar right of it (run_bar_vtr_layout.h). Controls are
// created on the first build and only moved and re-shown afterwards. Window
// thread only.

#include <array>
#include <memory>
#include <string>

#include "operator/widgets/hold_button.h"
#include "operator/editing/run_bar_table.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/toggle_button.h"
#include "platform/ui/controls.h"

namespace tavix::shell {
class CTavixWnd;
}

namespace tavix::editing {

// The values the bar's fields and toggles are bound to.
struct RunBarSettings {
  float move_speed = 25.0f;        // "Move Speed", frames per second
  float camera_speed_pct = 100.0f;  // "Camera Speed %"
  float exposure = 0.02f;          // seconds
  float shutter_angle = 180.0f;    // degrees
  bool uses_shutter = false;       // the camera's "Uses Shutter" setting
  bool variable_camera_speed = false;
  float timelapse_secs = 1.0f;
  int countdown = 0;
  int start_time = 0, end_time = 0, duration = 0;  // time-lapse times, frames
  int move_percent = 0;       // Move FPS (0) / Move % (1); also what the sync display shows
  int robot_fast = 0;
  int camera_record = 0;      // Cam Dummy (0) / Cam Record (1)
  int speed_or_exposure = 0;  // camera speed (0) or exposure (1) in entry 18
  int stereo_eye = 0;
  int camera_speed_editable = 0;
  int single_take_count = 1;
  float back_to_one_speed = 0;
  // VTR transport.
  int vtr_mode = 0;      // off, record, play
  int ee_pb = 0;
  int shuttle_mode = 0;  // shuttle (0) or jog (1)
  int vtr_timecode = 0;
  int vtr_in_point = 0, vtr_out_point = 0;
  float shuttle_position = 0;
};

// Which of the buttons that share a cell the run monitor shows.
enum RunButtons : int { kShowFwdRun = 0, kShowShoot = 1, kShowGoto = 2 };

// The VTR shuttle: a drag shuttles; letting go, a click or a key on the
// track, or the focus going elsewhere recentres it and stops the tape.
class ShuttleSlider : public ui::Slider {
 protected:
  void on_slide(int position) override;
  void on_focus(bool gained) override;
};

// Every control of the bar; one per program, made on the first build.
struct RunBar {
  bool built = false;
  bool vtr_panel = false;  // the VTR panel took the camera section's place
  int layout = kBarDefault;
  int columns = 0;
  std::array<ui::Rect, kBarEntries> cells{};
  // Where and how large the last build placed it.
  shell::CTavixWnd* block = nullptr;
  int total_width = 0, column_width = 0, upper_top = 0, lower_top = 0;

  widgets::CPushButton fwd_run, shoot, go_to;
  widgets::CPushButton run_move, tl_goto, take_step;
  widgets::CPushButton back_run, fwd_step, back_step;
  widgets::CPushButton sync_status;
  ui::Label timelapse_label, start_label, duration_label, end_label, countdown_label;
  widgets::CNumericEdit timelapse_field, countdown_field;
  widgets::CTimecodeBut start_field, duration_field, end_field;
  // Camera section.
  widgets::CToggleButton robot_toggle, camera_toggle, move_fps_toggle, speed_exposure_toggle;
  widgets::CPushButton back_to_one, cam_fps, slate, turnover, take;
  widgets::CNumericEdit move_speed_field, percent_field, camera_speed_field, camera_speed_field2, exposure_field;
  ui::Label ramp_label;
  // VTR panel.
  widgets::CToggleButton vtr_mode_toggle, ee_pb_toggle, shuttle_toggle;
  widgets::CTimecodeBut vtr_timecode;
  widgets::CPushButton vtr_in, vtr_out, vtr_play, vtr_review, vtr_x, vtr_back_to_one;
  widgets::HoldButton shuttle_back, shuttle_fwd;
  ShuttleSlider shuttle_slider;
  // Last section.
  widgets::CToggleButton stereo_toggle;
  widgets::CPushButton timelapse_switch, browse, stop, test;

  int run_buttons = kShowFwdRun;        // set by the run monitor
  int timelapse_buttons = kShowFwdRun;  // Run Move / Take a Step / Goto likewise

  widgets::NumericDesc timelapse_desc, countdown_desc, move_speed_desc, percent_desc, camera_speed_desc,
      exposure_desc, start_desc, end_desc, duration_desc, vtr_timecode_desc;
  widgets::ToggleDesc robot_desc, camera_desc, move_fps_desc, speed_exposure_desc, stereo_desc, vtr_mode_desc,
      ee_pb_desc, shuttle_desc;
};

struct RunBarState {
  RunBarSettings settings;
  std::unique_ptr<RunBar> bar;
};
RunBarState& run_bar_state();
// Destroys the bar's controls and forgets its settings (tests, shutdown).
void reset_run_bar_state();
RunBar& run_bar();

// The current layout (the main menu's choice), kept in the menu state.
int& current_bar_layout();

// Builds (first call) or moves the bar inside the status block.
void build_run_control_bar(shell::CTavixWnd& block, int total_width, int column_width, int upper_top, int lower_top);
// Re-places and re-shows every control from the current table.
void refresh_run_bar_visibility();

// The run monitor's view of the bar: which button of the shared cells shows,
// and the ramp text.
void show_run_buttons(int which);
// Presses the bar's button of that label ("SHOOT", "GOTO", "FWD STP", ...),
// shown or not; false when the bar has none.
bool press_run_bar_button(const std::string& label);
void show_timelapse_buttons(int which);
void show_ramp_text(const std::string& text);

// Camera speed and exposure.
void set_camera_fps(float speed);
// The camera speed fields show `speed` (nothing is sent).
void show_camera_speed(float speed);
void update_exposure_from_camera_fps();
void switch_speed_exposure_field(int state);

// Layout changes (each ends with a re-layout of the main window).
void select_bar_layout(int layout);
void on_switch_timelapse_layout();
void on_apply_custom_bar(int bar);

// VTR transport actions.
void vtr_button_command(int code);
void vtr_shuttle_button(int code);
void vtr_shuttle_slider(float position, int code);
void vtr_cue_point(int which);
void vtr_review();

}  // namespace tavix::editing
