#pragma once
// The "Real Time Scale Setup" page: the rig follows a stream of camera
// positions that arrives from outside (its link is set on the external
// devices page). The page sets the scale, rotation and X, Y, Z adjustments
// (scaling set 4), the roll or reflection of the stream about a stored
// camera position (set 5), starts and stops following (engine flag 21),
// and four times a second previews what the controller does with the
// incoming positions.
//
// Window thread only.

#include <array>
#include <functional>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::setup {

// Columns of the three display rows: "X Cam", "Y Cam", "Z Cam", "Pan",
// "Tilt", "Roll", "Zoom".
inline constexpr int kRtColumns = 7;
using RtRow = std::array<float, kRtColumns>;

// Engine flag 21 values: off, follow the incoming data, go straight to the
// data and then follow.
inline constexpr int kRtOff = 0;
inline constexpr int kRtFollow = 9;
inline constexpr int kRtInitAndGo = 10;

struct RealTimeScaleState {
  int rt_mode = 0;       // 0 " No", 1 "Roll", 2 "Reflect"
  int rt_lock_vert = 0;  // "Lock Vert (Z)?"
  int rt_follow = 0;     // the flag 21 value last set
  int rt_kind = 0;       // the XYZ control in force: 0 off or 9
  int rt_status = -1;    // the status line last shown (-1: set on the next refresh)
  // Incoming, scaled and adjusted, rolled or inverted.
  std::array<RtRow, 3> rows{};
};
RealTimeScaleState& realtime_scale_state();
void reset_realtime_scale_state();

// What the page reaches outside this library; the composition root fills it.
struct RealTimeScaleHooks {
  // The main window's XYZ-control toggle back to its first state and the
  // axis headings redrawn.
  std::function<void()> xyz_control_off;
};
RealTimeScaleHooks& realtime_scale_hooks();

void show_real_time_scale_setup();
widgets::CDialogWindow* real_time_scale_window();
void close_real_time_scale_setup();

// Sends the real-time settings (sets 4 and 5, the move record and the
// transform tables); while following, following pauses for the upload.
int rt_upload();
// Timer 17: run state, status line, the adjustments in force while
// following, and the three display rows.
void rt_refresh();
// The status line's text of a status 0..5.
const char* rt_status_text(int status);
// The status of a run state, flag 21 value, go-to and move time; -1 keeps
// the last one.
int rt_status_of(int run_state, int flag21, float goto_secs, float move_secs);

// The two preview rows from the incoming row, the host's scaling sets 4 and
// 5, the mode and the roll transform the controller applies (16 floats,
// row by row).
void rt_preview(const RtRow& incoming, const std::array<float, 16>& roll_transform, std::array<RtRow, 3>& rows);
// The nine incoming values (camera X, Y, Z, target X, Y, Z, pan, tilt,
// roll) scaled, with `rotate` rotated, and adjusted.
std::array<float, 9> rt_transform_incoming(const std::array<float, 9>& incoming, bool rotate);

void rt_off();
void rt_trans_to_camera();
void rt_rotate_to_camera();
void rt_store_roll_position();
void rt_slave_to_data();
void rt_init_and_go();
void rt_execute_goto();
void rt_mode_changed();
void rt_help();

}  // namespace tavix::setup
