#pragma once
// What the controller link needs from the window layer and from the parts of
// the operator program above it: message windows and questions, the speaker,
// the end of the program, and the operations that controller text lines and
// some wrappers trigger. The shell installs its implementation; until then
// every text goes to the log, every question is answered Cancel and each
// operation that is not there is logged as not built.
//
// Everything here runs on the operator program's window thread.

#include <string>

namespace tavix::link {

class LinkHost {
 public:
  virtual ~LinkHost() = default;

  // ---- Message windows. ----
  virtual void error_box(const std::string& text);
  virtual void warning_box(const std::string& text);
  virtual void inform_box(const std::string& text);
  // Takes down the error message window.
  virtual void close_error_box() {}
  // Modal box with one OK button.
  virtual void message_box(const std::string& caption, const std::string& text);
  // Modal OK/Cancel question; true for OK.
  virtual bool ask_ok_cancel(const std::string& text);
  // Modal Yes/No question; true for Yes.
  virtual bool ask_yes_no(const std::string& text);

  // ---- The speaker and the end of the program. ----
  virtual void beep(int hz, int ms);
  // Ends the program with the exit code (never returns in the program).
  virtual void exit_program(int code);

  // ---- Operations of run control and the editing windows. ----
  // Re-reads the control-mode flags and switches the toggles that changed.
  virtual void refresh_control_modes();
  // The default camera turnover (the run operations' own unless replaced).
  virtual void camera_turnover();
  // Steps the move forward.
  virtual void step_forward();
  // The operator stop.
  virtual void operator_stop();
  // The go-to limits window, after a go-to beyond the soft limits.
  virtual void goto_limits_window();
  // ---- The general progress window of the shell. ----
  // Shows it with the caption and a bar of `steps` steps (nothing for <= 0).
  virtual void progress_start(const std::string& caption, int steps);
  // Moves the bar: 1 stepped, 0 the window has gone, -1 none runs (or the
  // operator pressed its Stop).
  virtual int progress_step(int step);
  // Takes it down; 1 when one ran.
  virtual int progress_end();
  // The progress window with its title and length in seconds: one step per
  // controller tick (the length rounded to whole ticks).
  virtual void progress_window(const std::string& title, float seconds);
  // Restarts the run monitor's timer.
  virtual void restart_run_monitor();
};

// Controller ticks a second: the steps of a progress window over a time.
inline constexpr float kProgressTicksPerSecond = 50.0f;
// Steps of a progress bar over `seconds`, one a tick, rounded to whole ticks;
// 0 for a time that is not a positive number, and a huge one capped.
int progress_steps(float seconds, float ticks_per_second);
// The progress window of a go-to that takes `goto_secs`: " Moving to Position "
// over its length when it takes more than 4 s, else " No " with no length,
// which shows nothing. Every go-to's progress window follows this rule.
struct GotoProgress {
  const char* title;
  float seconds;
};
GotoProgress goto_progress(float goto_secs);
// Opens that window through the link host, one step per tick.
void goto_progress_window(float goto_secs);

// The installed host (never null).
LinkHost& link_host();
// Installs a host (nullptr: the default one); the caller keeps ownership.
// Returns the previous one.
LinkHost* set_link_host(LinkHost* host);

}  // namespace tavix::link
