#pragma once
// Leaving live control before a motion command, and the report of a checked
// move ("Check Move"): whether the move could run faster and how.

#include <functional>
#include <string>

namespace tavix::runcontrol {

// Where leaving live control reaches the editor and the rig. Empty members
// do nothing.
struct LiveControlHooks {
  std::function<void()> cart_control_toggles_off;  // both Cartesian control toggles to state 0
  std::function<void()> zoom_link_toggle_off;      // the zoom link toggle to state 0
  // Normal stop, then waits for the rig to become idle; true when it did.
  std::function<bool()> stop_move_and_wait;
  std::function<void()> reset_last_shown;          // per-axis last-shown values to -1000000
  std::function<void()> clear_rig_view_run;        // the 3D rig view's run flag
};
LiveControlHooks& live_control_hooks();

// Takes the rig out of live Cartesian control and the linked-zoom modes.
void stop_live_control();

// The text of a checked move: "Move checked out OK", and when the move is
// slower than it could be (factor < 1) how fast or in how few frames it
// could run.
std::string check_move_report(float factor, float move_length, float move_speed);
// Reads the whole move's factor from the engine and shows the report in the
// information window and on the hand-held box.
void show_check_move_report();

}  // namespace tavix::runcontrol
