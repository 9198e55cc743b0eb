#pragma once
// The two "Progress" windows of long operations: the general one (imports,
// exports, stored jobs, go-to moves, waits at start-up), with a "Stop" button
// that stops the rig, kept once made; and the network-board one, without a
// button, destroyed at its end.
//
// The bar counts in 16 bits: an operation of more than 32,767 steps is shown
// on a scaled bar (position = step x 32,767 / steps), so it still shows true
// progress. A caller that steps the window from a long loop on the window
// thread gets the window's events handled as it steps: once the event loop
// has not run for kPumpAfterMs since an earlier step, the step handles the
// waiting events (paints, the Stop button; input for other windows is
// dropped). A caller stepping from a timer returns to the event loop between
// steps and is never pumped.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::shell {

// Largest bar range (the bar's 16-bit count).
inline constexpr int kProgressRangeMax = 32767;
// Time without a pass of the event loop after which a step handles events.
inline constexpr int kPumpAfterMs = 50;

// The bar's range for a step count, and the position a step shows on it.
int progress_range(int steps);
int progress_position(int step, int steps);

// The general window: shown with the caption and the bar at 0 (nothing but
// the log line for steps <= 0). A second start re-ranges and re-captions it.
void progress_start(const std::string& caption, int steps);
// 1 stepped; 0 running but the window is gone; -1 no progress running.
int progress_step(int step);
// Hides the window (kept for reuse); 1 when one was running, else 0.
int progress_end();
// True while a progress runs (progress_step would not answer -1).
bool progress_running();

// The network-board window: as the general one without the button and the log line.
void net_progress_start(const std::string& caption, int steps);
int net_progress_step(int step);
// Destroys the window; its running flag stays set.
void net_progress_end();

// Child ids of both windows.
inline constexpr int kProgressCaptionId = 1;
inline constexpr int kProgressBarId = 2;
inline constexpr int kProgressStopId = 3;

struct ProgressSlot {
  widgets::CDialogWindow* window = nullptr;  // cleared when the window goes
  bool running = false;
  int steps = 0;                    // the count the caller steps through
  bool alive_pending = false;       // a marker waits for the event loop
  std::int64_t alive_posted_ms = 0;
};

struct ProgressState {
  ProgressSlot general;
  ProgressSlot network;
  int pumps = 0;         // times a step handled the waiting events
  bool pumping = false;  // inside such a pass (no nested pass)
  // Milliseconds of a steady clock (tests: virtual time).
  std::function<std::int64_t()> now_ms;
};
ProgressState& progress_state();
// Destroys both windows and clears the state.
void reset_progress_windows();

}  // namespace tavix::shell
