#pragma once
// What follows a stop, decided by the run monitor from the job's run
// sequence: finish, take frames at a step position, wait a step delay or a
// time-lapse interval, close and open the capping shutter, run the next
// repeat pass, or continue after an operator stop. Each runs inside one
// monitor tick; the deadlines are ticks of the controller's counter (50 a
// second, wrapping at 1,000,000), so delays follow the controller's clock.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <optional>

namespace tavix::link {

// Display state 1 (the controller stopped); may change the display state.
void on_stopped(int& display);
// Display state 4 (ready to shoot) when no remote or automatic shoot is due;
// shows 55 while the stereo unit still moves to its eye.
void on_ready_to_shoot(int& display);
// Display states 21 (time-lapse delay), 24 (step delay) and 39 (capping).
void on_timelapse_delay();
void on_step_delay();
void on_capping();
// End of a shot run with repeat passes set: the next pass or the last.
void repeat_pass();
// End of a run the operator stopped while shooting: continue or ask.
void stop_while_shooting();
// The step prepared once the controller came out of its run state.
void prepare_next_step();

// Moves the step position on by a step.
void advance_step();
// The next position of a step sequence, a time-lapse frame or the end.
void continue_step_sequence();
// One frame of an exposure bracket: its stop, the shutter angle and camera
// speed that give it, and whether the shutter axis must be at that angle.
struct BracketFrame {
  float stop = 0;
  float shutter = 0;
  float speed = 0;
  bool shutter_move = false;
};
// The bracket table of the bracketing settings: frame `index` of a bracket
// (the used stops under, then over, then the base frame); nullopt when the
// table has no such frame (the frame is then at the base speed).
struct BracketTable {
  std::function<std::optional<BracketFrame>(int index)> frame;
};
BracketTable& bracket_table();

// Exposure bracketing at one position (kind 1 film camera, 2 external):
// one bracket per call; 1 once every bracket is done (the index back at 0).
int take_bracket_frame(int kind, int& index, int count);

}  // namespace tavix::link
