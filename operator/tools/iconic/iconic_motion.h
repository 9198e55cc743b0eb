#pragma once
// The icon window's motion: browsing along the move, going to its first,
// previous, next or last waypoint, the transport strip's buttons, and the
// timeline of the move's waypoints.
//
// Browsing is the program's one held browse (the run bar's browse
// buttons'): it stops when its holder lets go, and nothing is sent to the
// controller when the rig would not come to idle or the move could not be
// prepared.
//
// Window thread only.

#include <vector>

namespace tavix::iconic {

// Browses along the move: 1 forwards, 2 backwards, 0 stop.
void iconic_browse(int direction);
// The hand-held box's browse keys (its codes: 1 backwards, 2 forwards, 0
// let go): the same browse, held while the box's key is.
void iconic_browse_from_box(int box_code);

// Go-to kinds.
inline constexpr int kGotoFirst = 0;
inline constexpr int kGotoPrevious = 1;
inline constexpr int kGotoNext = 2;
inline constexpr int kGotoLast = 3;
// The frame a go-to of `kind` aims at from `current`, given the waypoints'
// times in order (at least one).
float goto_waypoint_target(const std::vector<float>& times, float current, int kind);
// Goes to a waypoint; the current frame moves only when the go-to starts.
void iconic_goto_waypoint(int kind);

// The transport strip's buttons 1..8: start, browse back, previous, stop,
// run, next, browse forward, end.
void transport_press(int button);
void transport_release(int button);
// What the run button does in a run state: 0 shoot, 1 go to, 2 prepare a
// forward run and then go to.
int run_button_action(int run_state);

// The timeline of the move: the waypoints' frames and the range shown.
struct TimelineModel {
  std::vector<int> key_frames;
  float move_start = 0, move_end = 0, move_length = 0;
  int range_low = 0, range_high = 0;
  int frame_rate = 0;
};
TimelineModel timeline_model(const std::vector<float>& times, float run_start, float frame_rate);
// The move's waypoint times, in order.
std::vector<float> waypoint_times();
// Rebuilds the model from the move and writes the job's move start, end and
// length.
TimelineModel update_timeline();

}  // namespace tavix::iconic
