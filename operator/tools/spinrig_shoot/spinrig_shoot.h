#pragma once
// The spin rig's stepped shoot: the move built from the position list (one
// waypoint a position, one frame apart), the start (tripped axes, the
// limits check, the duration estimate, the step to the start position), and
// the run row's Start, Pause, Stop and single steps. Once Start is pressed
// at the start position the run monitor goes on from position to position
// by itself (`RunJob::autostep`), taking the picture at each through
// spinrig_take_still.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace tavix::tools {

// The shoot's working state.
struct SpinRigShoot {
  float duration_secs = 0.0f;
  std::int32_t duration_frames = 0;
  // The picture at one position: the still camera's focus-stacking state
  // (0 back to the start of the range, 1 focus step, 2 trigger, 3 settle
  // before the trigger, 4 settle after, 5 done), the focus image index, the
  // travel moved since the start, and the settle deadline (steady clock, ms).
  int take_state = 0;
  int focus_index = 0;
  int focus_moved = 0;
  std::int64_t settle_until_ms = 0;
  bool taking = false;
  std::string tripped_text;  // the tripped-axes question's text
};
SpinRigShoot& spinrig_shoot();
void reset_spinrig_shoot();

// Builds the angle lists and the position list and replaces the move by it.
// 0 when built; else the kinematics' or the engine's status (its text shown).
int spinrig_build_move();
// The time the shoot takes from frame `start` to the end, seconds.
float spinrig_estimate_duration(int start);
// Builds and checks the move, shows the duration and steps to the start
// position.
void spinrig_start_shoot();
// Asks about tripped axes, then spinrig_start_shoot.
void spinrig_check_tripped();
// The run row's buttons.
void spinrig_on_start();
void spinrig_on_pause();
void spinrig_on_stop();
void spinrig_on_step(int direction);  // 0 forwards, 1 backwards

// The still camera's focus range for focus stacking: the number of images
// and the travel (focus steps) from the first to the last.
struct SpinRigFocusRange {
  int images = 0;
  int travel = 0;
};
// The picture at the position the rig stands at, advanced once a tick
// (the run monitor's take): 1 taken or none to take, 0 still taking, -1
// failed. `focus` is read when focus stacking is on.
int spinrig_take_still(const std::function<SpinRigFocusRange()>& focus);

}  // namespace tavix::tools
