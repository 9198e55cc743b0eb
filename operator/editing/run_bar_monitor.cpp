#include "operator/editing/run_bar_monitor.h"

#include <cstdlib>

#include "operator/editing/run_bar.h"
#include "operator/editing/status_block.h"
#include "operator/link/run_display.h"

namespace tavix::editing {

void show_run_display(const link::RunDisplay& d) {
  const int which = d.buttons.shoot ? kShowShoot : d.buttons.go_to ? kShowGoto : kShowFwdRun;
  RunBar& bar = run_bar();
  if (bar.run_buttons != which) show_run_buttons(which);
  if (bar.timelapse_buttons != which) show_timelapse_buttons(which);
  if (!d.status_text.empty()) show_status_text(d.status_text);
  // The frame counters: the run's frame (the stop frame once it stopped)
  // over the browse-back button, the run's end over the browse-on button.
  StatusBlock& block = status_block();
  if (!d.frame_text.empty() && block.from_label.created() && block.from_label.text() != d.frame_text) {
    block.from_label.set_text(d.frame_text);
  }
  if (!d.end_text.empty() && block.to_label.created() && block.to_label.text() != d.end_text) {
    block.to_label.set_text(d.end_text);
  }
  if (!d.countdown.empty()) {
    const int seconds = std::atoi(d.countdown.c_str());
    int& shown = run_bar_state().settings.countdown;
    if (shown != seconds) {
      shown = seconds;
      if (bar.countdown_field.created()) bar.countdown_field.Refresh();
    }
  }
}

int follow_run_display() {
  show_run_display(link::run_display());
  return link::watch_run_display(show_run_display);
}

void stop_following_run_display(int id) { link::unwatch_run_display(id); }

}  // namespace tavix::editing
