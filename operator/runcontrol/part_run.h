#pragma once
// The part run: only a frame range of the move is run, chosen in the "Part
// Run" dialog, which keeps the last ten ranges run as a history.
//
// Window thread only.

#include <string>
#include <vector>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

inline constexpr int kPartRunHistory = 10;

struct PartRunEntry {
  int from = 0;
  int to = 0;
  std::string text;  // "From %d to %d"
};

struct PartRunState {
  float part_from = 0.0f;  // "From Frame"
  float part_to = 0.0f;    // "To Frame"
  int stay_on_top = 0;     // the dialog stays open after a run
  std::vector<PartRunEntry> history;  // most recent first, at most ten
};
PartRunState& part_run_state();
void reset_part_run_state();

// The range run becomes the history's first entry: an entry of the same
// range moves up, else the oldest of a full history is dropped.
void remember_part_run(float from, float to);

// "Part Run": the range (kept inside the move) is prepared and run; the run
// monitor follows it. 0 when the run is armed, else the failing status
// (the run error analysis has explained it).
int part_run();
// The range the job's run start and end hold is prepared and run as a part
// run (the mimic-learn warning first); the run monitor follows it. 0 when
// armed, else the failing status (explained by the run error analysis).
int run_part_range();
// "<->": the from and to frames change places.
void swap_part_run_range();
// A history entry (0 = the most recent) becomes the range.
void select_part_run_history(int index);

// Opens the "Part Run" dialog (the compact form when `small`), or brings
// the open one to the front.
void show_part_run_dialog(bool small);
widgets::CDialogWindow* part_run_dialog();

}  // namespace tavix::runcontrol
