#pragma once
// What follows a run that learnt mimic moves: the waypoints take the
// positions the learnt axes ran through, a run stopped midway may have its
// learnt move cut at the stop (or kept whole), and a pre-roll learnt with
// the move may be put in front of it. The run monitor calls these at the
// end of a run. Window thread only.

namespace tavix::link {

// Whether an axis or a Cartesian value is under mimic control (learning).
bool mimic_axes_active();

// Stores in every waypoint the run positions of the axes under mimic
// control (state 1); `at_stop` also reads the stop frame and gives the
// current waypoint the positions at the stop. False when no axis was under
// mimic control (nothing changed).
bool update_mimic_waypoints(bool at_stop);

// The answers of the questions that follow a mimic learn.
void insert_mimic_preroll();
void truncate_mimic_move();
void keep_mimic_move();

// The end of a run with a pre-roll learnt: " Mimic Learn Preroll. ..."
// asked, Yes inserts it; a move the tablet remote ran is kept.
void ask_mimic_preroll();
// A learn stopped while shooting: true when the truncate question applied
// (asked and answered, or truncated at once under the tablet remote).
bool ask_mimic_truncate();

}  // namespace tavix::link
