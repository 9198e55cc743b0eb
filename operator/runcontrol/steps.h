#pragma once
// Stop-frame stepping along an armed run and back to one: a step request
// stops the controller, prepares a step run (kind 3) from the current frame
// and starts its go-to; back to one runs the move (or the last part run)
// backwards at its own speed to arm the next take.
//
// Window thread only; the waits for the controller pump window events.

namespace tavix::runcontrol {

// A step towards higher (0) or lower (1) frames while a run is armed.
void step_move(int direction);
// The same from the run bar's step buttons (pauses before each look).
void do_step(int direction);
inline void step_forward() { step_move(0); }

// Works out and arms one step; with go set the go-to starts when the
// controller is ready to go to. 0 when the step is prepared.
int StepPrep(int direction, int go);

// The frames a step from `current` covers: start and stop. Direction 0
// towards higher frames; moving steps cover `step_size` frames, single
// steps `step_size` x `exposure` (the rig goes there and holds).
struct StepRange {
  float start = 0;
  float stop = 0;
};
StepRange step_range(float current, int direction, int step_size, float exposure, bool moving);

// The back-to-one command.
void back_to_one();
// Sets the back-to-one speed to the move speed and says so.
void set_back_to_one_to_move_speed();

}  // namespace tavix::runcontrol
