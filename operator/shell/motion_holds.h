#pragma once
// Motion that runs only while something holds it (a jog key, a browse
// button): each kind registers how to tell that it runs, whether its holder
// is still there, and how to stop it. The periodic poll and the run monitor
// check every kind on each of their ticks, so a jog or browse whose holder
// went away without its release being seen (the keyboard taken by another
// program, a button gone) is stopped there at the latest.
//
// Window thread only.

#include <functional>
#include <string>

namespace tavix::shell {

struct MotionHold {
  std::string what;                      // for the log line of a stop
  std::function<bool()> running;         // the motion runs now
  std::function<bool()> holder_present;  // what holds it is still held
  std::function<void()> stop;
};

// Adds one kind of held motion (kept until reset).
void add_motion_hold(MotionHold hold);
// Stops every running motion whose holder is gone; the number stopped.
int check_motion_holds();
// Stops every running motion, held or not (the program is closing: nothing
// it started may go on once it cannot hold it); the number stopped.
int stop_held_motions();
void reset_motion_holds();

}  // namespace tavix::shell
