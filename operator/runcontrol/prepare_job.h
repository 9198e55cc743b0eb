#pragma once
// The check and preparation of the move before anything moves the rig along
// it: `prepjob` checks the move and the job settings against the rig and the
// camera, warns about doubtful settings, refuses impossible ones, works out
// the stretch and speed of the coming run, hands them to the move engine and
// has it recompute the curves. Every motion command, and every editor or
// exporter that needs fresh curves, calls it and acts on its status.
//
// The job record's run fields (run range, direction, current frame, lengths)
// and the move record change only when the whole preparation succeeds.
// Window thread only.

#include <cstdint>
#include <functional>

#include "common/rigdata.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/run_kinds.h"

namespace tavix::runcontrol {

// Where the preparation reaches windows and services built elsewhere. An
// empty member does nothing (or answers the stated default).
struct PrepHooks {
  std::function<void()> update_frame_sliders;
  std::function<void(int mode)> display_lines;       // numeric editor redraw
  std::function<void()> layout_main_window;
  std::function<void(int on)> set_high_speed;        // the robot high-speed toggle
  std::function<void()> refresh_camera_speed;        // the camera speed field
  std::function<void()> show_back_to_one_speed;
  std::function<void()> check_trigger_durations;     // external camera pulse check
  std::function<void(int code)> show_status_message; // run status text (20 calculating)
  // VTR requests on a channel; each answers a status (ignored here).
  std::function<int(int channel, int frames)> vtr_set_timecode;
  std::function<int(int channel, int frames)> vtr_set_point;
  std::function<int(int channel, const char* text)> vtr_send_text;
  // The move's sound file: load it (true when loaded), then its start time.
  std::function<bool()> load_sound;
  std::function<void(float seconds)> set_sound_start;
  // Kinematics: whether nodal offsets work with the rig's head and roll modes
  // (empty: they do).
  std::function<bool(const Rigdata& rig, int head_mode, int roll_mode)> nodal_offsets_allowed;
  // The current lens's coefficient k (1 nodal Y, 2 nodal Z, 6); empty: 0.
  std::function<float(int k)> lens_coefficient;
  // The engine's arm length of kind k (6: snorkel fitted when non-zero).
  std::function<EngineStatus(int kind, float* out)> arm_length;
  // Per-axis enabled flags and mimic states (empty: as the link keeps them).
  std::function<bool(int axis)> axis_enabled;
  std::function<int(int axis)> axis_mimic;
  // The user holds the privileged right (lets the safety bypass stand).
  std::function<bool()> privileged_user;
  // Text on the hand-held box (empty: sent to the controller).
  std::function<void(const char* text)> show_hhb_text;
  // The camera axis record's automatic-capping word.
  std::function<int()> auto_capping;
};

struct PrepState {
  std::uint16_t last_engine_status = 0;
  int robot_high_speed = 0;
  int safety_bypass = 0;                // "Safety On" 0, "Safety Bypassed" 1
  float last_duration = -1.0f;          // the last sent to the engine
  float last_start = -1.0f;
  float last_end = -1.0f;
  float last_camera_speed = 0.0f;
  float film_left = 400.0f;             // feet left in the magazine
  float spool_left = 400.0f;            // feet left for running in reverse
  int camera_axis = -1;                 // -1: the one after the soft axes when internal
  int focus_axis = -1;                  // -1: the current lens's
  int active_axes_mode = 1;
  int camera_bits = 0;                  // of the last preparation
  bool back_to_one_last_part = false;   // misc "Back->1 last part?  " Yes
  int stereo_camera_mover = 0;          // 0 rig, 1 axis, 2 slider moves the camera
  int vtr_mode = 0;                     // 0 off, 1 record, 2 play
  PrepHooks hooks;
};

PrepState& prep_state();
void reset_prep_state();

// The whole check and preparation. 0: the engine holds a prepared move for
// this kind; any other status has been reported (except 58) and is kept in
// last_engine_status.
std::uint16_t prepjob(RunKind kind);

// Logs and shows the text of a failed status; 58 is silent.
void report_run_error(int code);

// With "Warn differences": lists the held waypoints whose values differ from
// the waypoint before them; with a copying mode: copies each held waypoint's
// predecessor onto it.
void held_position_pass();
// Re-times the waypoints from their hold and move frames.
void hold_frame_retime();

}  // namespace tavix::runcontrol
