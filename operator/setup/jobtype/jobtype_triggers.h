#pragma once
// The trigger pages: "Output Triggers Setup" (one output trigger record at
// a time), "Trigger Test" (each output fired by hand while its button is
// held) and "Input Triggers Setup" (the input bits and edges and the
// timecode that starts the move).
//
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/config_records.h"
#include "operator/setup/jobtype/trigger_actions.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kTriggerRows = 15;

// What the trigger pages' Save and Apply do (the store and the sending to
// the controller). The output page hands over `trigger_work()` and its
// trigger number; the input page its record `input_work()`.
struct TriggerPageActions {
  std::function<void(int n)> save_output;
  std::function<void(int n)> apply_output;
  std::function<void()> save_inputs;
  // Sends the input settings; true when the page may close.
  std::function<bool()> apply_inputs;
};
// While the input page is open the main window's timer 9 runs every 250 ms;
// its tick (the shell's input_triggers_check_tick) shows the input bits
// through `show_input_states`.
TriggerPageActions& trigger_page_actions();

// The output page's working record and its trigger number.
TrigRecord& trigger_work();
int trigger_work_number();
// The input page's working record (bits shown from 1).
Inpdata& input_work();
float& preroll_frames();

void show_output_triggers_setup(int n);
void show_trigger_test();
void show_input_triggers_setup();
// Next and Previous of the output page (unapplied edits dropped).
void show_next_output_trigger();
void show_previous_output_trigger();

// The sums of the trigger point: move frames turned into timecode frames,
// the preroll's timecode frames taken off (added on a backward run).
struct TriggerTimecodeInput {
  float camera_fps = 25;       // move frames per second (never 0 here)
  float move_start_frame = 0;
  float run_start = 0;
  float run_end = 0;
  float goto_secs = 0;         // the go-to (preroll) time of the run
  int move_start_tc = 0;       // timecode frames matching the move's start
  float timecode_base = 25;
  float timecode_speed = 25;
};
struct TriggerTimecode {
  int start = 0;          // the timecode of the run's start frame
  float preroll_tc = 0;   // the preroll in timecode frames
  int offset = 0;         // timecode frames before the start (signed)
  int trigger_point = 0;
};
TriggerTimecode trigger_timecode(const TriggerTimecodeInput& in);

// The trigger point from the move start timecode, the part run's start and
// the go-to time; shows the sums in an information window.
void compute_trigger_timecode(int unused = 0);
// The input page's state texts from the controller's input bits (timer 9).
void show_input_states(int bits);
// Input `input`'s state text on the input page: "Closed" red with white
// text, "Open" grey.
void show_input_state(int input, bool closed);
// The input page's preroll field: empty while the move must be worked out
// again (`needmove`), else the planned go-to's frames at move speed.
void show_preroll(bool needmove);
// The output page (when open) shows `record` as trigger `n`.
void show_output_trigger_record(const TrigRecord& record, int n);

// Shift + Insert (`insert`) or Shift + Delete on row `row` of the On and Off
// cells: the rows below move down (the last is lost) or up (the last blank).
void edit_trigger_rows(bool insert, int row);
// An operator entry ("*", "+", "-", "/" and the operand) in the On (or Off)
// cell of `row`: every set frame from that row through row 13 changes.
void fill_on_frames(float operand, int row, int op);
void fill_off_frames(float operand, int row, int op);

widgets::CDialogWindow* output_triggers_window();
widgets::CDialogWindow* trigger_test_window();
widgets::CDialogWindow* input_triggers_window();
// Controls by label; the cells as "On 0" .. "Off 14" .. "Stay 14", the test
// buttons as "Test 0" .. "Test 10".
ui::Window* trigger_control(std::string_view label);
std::string trigger_heading();
std::string input_state_text(int input);

void close_trigger_pages();

}  // namespace tavix::setup
