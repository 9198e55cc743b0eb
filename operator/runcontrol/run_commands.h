#pragma once
// The operator's "run the move" road: every run command (menu, keys,
// hand-held box, tablet, rig view) calls run_move with a run kind. run_move
// prepares the move, asks about tripped axes and about overwriting learnt
// mimic data, and execute_run has the engine build the run and arms it: the
// controller then waits READY TO GOTO or READY TO SHOOT and the run monitor
// follows it from there.
//
// Window thread only.

#include <functional>
#include <string>

#include "operator/link/run_states.h"
#include "operator/runcontrol/run_kinds.h"

namespace tavix::runcontrol {

// Controller run states these commands look at.
using link::runstate::kReadyToGoto;
using link::runstate::kReadyToShoot;

// Engine flag 8: limit faults do not stop the run.
inline constexpr int kFlagIgnoreLimits = 8;

// What the run commands reach in other parts of the program. An empty
// member is a part this build does not hold: its step is logged as not
// built (or, where noted, a default of this program stands in).
struct RunCommandServices {
  // The run monitor's flags cleared and its status text shown (the monitor
  // itself and the run views are run_calls()'s).
  std::function<void()> clear_status_flags;
  std::function<void(int text)> show_status_message;
  // Stops a controller waiting READY TO GOTO / READY TO SHOOT and waits for idle.
  std::function<bool()> wait_stopped;
  // The display switch (numeric editor: 0).
  std::function<void(int display)> switch_display;
  // Part-run (small form or not), repeat-run and timecode part-run dialogs.
  std::function<void(bool small)> part_run_dialog;
  std::function<void()> repeat_run_dialog;
  std::function<void()> timecode_run_dialog;
  // The VTR: mode (0 off), current timecode, in and out points, command text.
  std::function<int()> vtr_mode;
  std::function<int()> vtr_current_timecode;  // frames; negative: the recorder did not answer
  std::function<void(int frames)> vtr_set_timecode;
  std::function<void(int frames)> vtr_set_point;
  std::function<void(const char* text)> vtr_send_text;
  // The "Get Timecode" window (kind); the window calls get_timecode_run.
  std::function<void(RunKind kind)> show_get_timecode;
};
RunCommandServices& run_command_services();
void reset_run_command_services();

// The run commands' own state.
struct RunCommandState {
  int remote_run = 0;              // the tablet or multi-camera panel started the action
  int mimic_mode = 0;              // 0 "Mimic Off", 1 "Mimic Learn", 2 "Mimic Learn+"
  int mimic_window_toggle = 0;     // "Show Mimic"/"Hide Mimic"
  bool small_part_run_dialog = false;  // misc choice "Small Part Run Dlg?"
  // VTR points, timecode as frame counts.
  int vtr_in = 0, vtr_last_in = 0, vtr_last_out = 0;
  std::string tripped_text;        // the tripped-axes question's text
  // The next execute_run reports no pre- and post-roll times (a run that
  // only checks the move, such as the spin rig's before its steps).
  bool quiet_rolls = false;
};
RunCommandState& run_command_state();
void reset_run_command_state();

// The command entry. 0 when the run was prepared (armed, or waiting on a
// question), else the preparation's status.
int run_move(RunKind kind);
// Arms the run: the engine builds it and the run monitor starts.
void execute_run(RunKind kind);
// execute_run with the kind stored by the last run_move.
void run_stored_kind();
// The mimic-learn question, then execute_run.
void ask_mimic_learn();
bool axis_tripped(int axis);
// True when an axis or a Cartesian axis learns or adds to mimic curves.
bool mimic_axes_active();
void ask_tripped_axes(RunKind kind);
// The repeat-run dialog's "Run": `repeats` 0 runs endlessly. `close_dialog`
// is called when the dialog should close (stay_on_top says which moment).
void start_repeat_run(int repeats, bool stay_on_top, const std::function<void()>& close_dialog);
// The repeat passes the next run makes (repeats - 1; -1 endless, 0 none):
// the job's words and the run monitor's count, with no pass made yet.
void set_repeat_passes(int passes);
// The move-error window's "Run It" (the kind the error analysis remembered)
// and "Step It"; close_window (may be empty) closes that window.
void on_run_it(const std::function<void()>& close_window);
void on_step_it(const std::function<void()>& close_window);
// The "Get Timecode" window's Run: VTR in and out points, then the tripped-axes question.
void get_timecode_run(RunKind kind);

// Starts the run monitor and shows both run views (through run_calls()).
void start_run_monitor();
void show_run_views();

// The pre/post-roll sentence, empty when neither exceeds `warning_secs`.
std::string roll_time_report(float pre_secs, float post_secs, float warning_secs);

}  // namespace tavix::runcontrol
