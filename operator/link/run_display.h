#pragma once
// What the run monitor shows, kept for the windows that show it: the status
// number and its text, which run buttons are shown, the go-to seconds and
// the frame counters. The monitor writes it; the status panel, the run bar
// and the counters read it and are told of each change by a watch.
//
// Window thread only.

#include <functional>
#include <string>

namespace tavix::link {

// Which run buttons are shown (the run bar's and the second run panel's).
struct RunButtons {
  bool shoot = false;
  bool go_to = false;
  bool fwd_run = true;
  bool operator==(const RunButtons&) const = default;
};

struct RunDisplay {
  int status = -1;          // the status number shown, -1 none yet
  std::string status_text;  // the main status panel's text
  bool fast_face = false;   // the text is shown on the coloured face
  RunButtons buttons;
  std::string goto_text;     // "Goto %1.2fsec", empty when cleared
  std::string frame_text;    // the frame counter ("%4.0f")
  std::string end_text;      // the second counter: the run end
  std::string countdown;     // time-lapse countdown, seconds left
  long changes = 0;          // counts every change
};

const RunDisplay& run_display();
// Applies `change` to the display, then tells every watch.
void update_run_display(const std::function<void(RunDisplay&)>& change);
// A watch is called after every change; the id removes it again.
int watch_run_display(std::function<void(const RunDisplay&)> watch);
void unwatch_run_display(int id);
// Forgets the display and every watch.
void reset_run_display();

}  // namespace tavix::link
