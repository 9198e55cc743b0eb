#pragma once
// The run variants' dialogs beside "Part Run": "Repeat Run" (the move run
// several times, back and forth or always forwards), "Timecode Part Run"
// (the range typed as timecodes) and "Update Triggers" (a one-frame event
// at the part-run start added to an output trigger).
//
// Window thread only.

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

// What "Repeat Run" holds between openings.
struct RepeatRunState {
  int repeats = 1;        // "Repeats": 0 runs without end
  int repeat_mode = 0;    // "Repeat ": 0 "Prompt", 1 "Automatic"
  int stay_on_top = 1;    // "Stay on top?"
};
RepeatRunState& repeat_run_state();

// What "Timecode Part Run" holds: the range as timecode frame counts (0:
// not given).
struct TimecodeRunState {
  int tc_from = 0;
  int tc_to = 0;
  int tc_move_start = 0;  // the timecode of the move's first frame (frames at the timecode rate)
};
TimecodeRunState& timecode_run_state();
void reset_run_dialog_states();

void show_repeat_run_dialog();
widgets::CDialogWindow* repeat_run_dialog();
// "Run": the repeat run starts (0 when armed).
void run_repeats();

void show_timecode_part_run_dialog();
widgets::CDialogWindow* timecode_part_run_dialog();
// "Part Run" of the timecode dialog: 0 when the run is armed.
int timecode_part_run();

void show_update_triggers_dialog();
widgets::CDialogWindow* update_triggers_dialog();
// "Add" of trigger n (1..10; 0 counts as 1): a one-frame event at the
// part-run start, the later events moved up a slot. False when nothing
// changed.
bool add_trigger_event(int n);

}  // namespace tavix::runcontrol
