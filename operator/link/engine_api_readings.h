#pragma once
// What the engine API keeps besides the engine: the status poll's last
// readings, which the poll copies in after each pass, and the window-side
// services the composition root fills (unset members do nothing).
//
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "common/seam.h"

namespace tavix::link {

struct EngineReadings {
  std::array<float, 32> position{};    // every axis, display units
  std::array<float, 24> cart{};        // the Cartesian values
  std::array<float, 32> notional{};    // the notional values, read as 24 onwards
  std::array<float, 32> goto_table{};  // the per-axis go-to positions
  double precalc_secs = 0.0;           // the last precalc's duration, for the status display
  // The rig's arm reach last logged: the targets views ask for it on every
  // paint, so the line goes out only when it changes.
  float arm_length_said = -1.0f;
};
EngineReadings& engine_readings();

struct EngineApiServices {
  // The numeric editor: its lines redrawn, and the variable-speed mode (job
  // flag 6) published; `speed_mode_off` resets its value and shows its plain edit.
  std::function<void()> refresh_editor;
  std::function<void(int flag6)> publish_speed_mode;
  std::function<void()> speed_mode_off;
  // The job type (0 plain) and the main display's view.
  std::function<int()> job_type;
  std::function<void(int type)> set_job_type;
  std::function<void(int view)> switch_view;
  // Stops the rig and waits for it (the rig stops before a control mode ends).
  std::function<void()> stop_move_and_wait;
  // The status line: a status number's text, and the run state's own
  // (around a long calculation).
  std::function<void(int number)> show_status;
  std::function<void()> show_run_status;
  // A robot's high speed off before a browse.
  std::function<void()> robot_high_speed_off;
};
EngineApiServices& engine_api_services();

// Calls a service, or reports it once when it is not installed.
template <class F, class... A>
void call_service(const std::function<F>& f, const char* what, A&&... a) {
  seam::run(f, std::string("Engine API: ") + what, std::forward<A>(a)...);
}

// Clean readings, job-flag working set and trigger selection (services kept).
void reset_engine_api_state();

}  // namespace tavix::link
