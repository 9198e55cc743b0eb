#pragma once
// The "Browse Edit" window: it starts a browse from the point of the move
// nearest the rig and follows the browse position, so the operator can edit
// the move near the waypoint the rig is at.
//
// Window thread only.

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

struct BrowseEditState {
  float edit_start_frame = 0;     // the current frame when the window opened
  float near_waypoint = 0;        // "Editing near Waypoint "
  float other_value = 0;          // "Other Value "
  float current_frame = 0;        // "Current Frame "
  float last_shown = -1.0e9f;     // the frame the field shows
  int axis_choice[3] = {-2, -2, -2};  // per selector: -2 unset, -1 none, else a soft axis
};
BrowseEditState& browse_edit_state();
void reset_browse_edit_state();

// The refresh period of the window, milliseconds.
inline constexpr int kBrowseEditPeriodMs = 250;

// Picks the axes, prepares the move and browses from the point of the move
// nearest the rig.
void start_browse_edit();
void show_browse_edit();
// One refresh: the browse position while the controller browses, else the
// frame the window opened at, shown when it changed.
void browse_edit_tick();
void close_browse_edit(widgets::CDialogWindow* window);
widgets::CDialogWindow* browse_edit_window();

}  // namespace tavix::runcontrol
