#pragma once
// The pan-and-tile shoot controller: a pan/tilt head visits the tiles of a
// grid one after the other, row by row, and at each tile either only stands
// (Step, Goto) or shoots the current move (Shoot). A state machine stepped
// by a tick every 80 ms on the window thread turns the tool's commands into
// go-tos, runs and steps of the controller. State table: drovane_states.md.
//
// Safety: a command is refused before anything moves when its tile counts
// are outside 2..30 or a position it needs cannot be read; a go-to that does
// not arrive within 400 ticks (32 s) stops the rig; a tripped pan or tilt
// axis stops the sequence. A tick that comes while one of its message boxes
// is open does nothing.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavix::tools {

// What one command shoots: the scan start, the tile counts and the steps
// between tiles, as the tool's parameters give them.
struct DrovaneRun {
  float start_pan = 0.0f, start_tilt = 0.0f;
  std::uint32_t pan_tiles = 0, tilt_tiles = 0;
  double total_area_pan = 0.0, total_area_tilt = 0.0;
  bool pan_backwards = false, tilt_backwards = false;  // Origin beyond End
};

// What the controller reaches outside itself (filled by the composition
// root; the tool window's members by the window).
struct DrovaneServices {
  // The controller and run control.
  std::function<int()> run_state;   // the controller's run state; -1 unreadable
  std::function<int()> job_status;  // 0 when no run sequence is armed
  std::function<int(int role)> role_axis;  // rig roles 6 pan, 7 tilt; -1 none
  std::function<int()> camera_axis;        // -1 none
  std::function<int()> axis_count;
  std::function<int(int axis)> axis_enabled;  // the entry of the enabled table
  std::function<bool(int axis, float* position)> read_position;  // false: not read
  std::function<bool(int axis, int* state)> read_axis_state;
  // A go-to of every axis to `targets` (blank: stays), armed and started; 0 done.
  std::function<int(const std::vector<float>& targets)> goto_targets;
  std::function<int()> run_goto;  // the go command again
  std::function<int()> tio_stop;
  std::function<int(int on, int arg)> camera_enable;
  std::function<void(int frames)> camera_turnover;
  std::function<int()> take_frames;  // the main window's Take count
  std::function<bool()> error_raised;
  std::function<void()> clear_error_raised;
  // The shot at a tile: the editor's auto-save (read, set), a second
  // waypoint line added when the move has fewer than two, the pan and tilt
  // positions stored into the first shown line, the move run forward, a
  // forward step.
  std::function<bool()> auto_save;
  std::function<void(bool on)> set_auto_save;
  std::function<void(float pan, float tilt)> store_tile_position;
  std::function<int(int kind)> run_move;
  std::function<int(int direction)> do_step;
  // A modal "Error" box.
  std::function<void(const std::string& text)> error_message;
  // The tool window: its parameters, the tile's state, its idle look, the
  // live positions and the marker.
  std::function<DrovaneRun()> run_parameters;
  std::function<void(int pan_index, int tilt_index, int state)> show_tile_state;
  std::function<void()> on_idle;
  std::function<void(float pan, float tilt)> show_live;
  std::function<void()> redraw_marker;
  // The log line of a state change (log_info when empty).
  std::function<void(const std::string& line)> log_line;
};

class CDrovaneControl {
 public:
  static constexpr int kTimerId = 445;
  static constexpr int kTickMs = 80;
  static constexpr int kMoveTimeoutTicks = 400;  // 32 s at 80 ms
  static constexpr float kUnreadPosition = -9999.0f;
  static constexpr int kPanRole = 6, kTiltRole = 7;

  explicit CDrovaneControl(DrovaneServices services);

  // Starts the tick the first time (the caller's timer runs OnTimer); later
  // calls answer true at once.
  bool Attach(const std::function<bool()>& start_timer);
  void Detach(const std::function<void()>& stop_timer);
  bool timer_started() const { return timer_started_; }

  // The commands; each does nothing unless the state is 1 (Idle).
  void Shoot(bool from_start);
  void StepTile();
  void GotoTile(int column, int row);
  void GotoStart();
  void Take();
  void Stop();
  void ReadLivePosition(float* pan, float* tilt);

  // One 80 ms tick.
  void OnTimer(int id);

  static const char* StateName(int state);

  // Read by the tool window (and tests).
  int state = 1;
  int goto_retries = 0;
  bool saved_auto_save = false;
  float tile_pan = 0.0f, tile_tilt = 0.0f;
  float camera_pos = 0.0f;
  std::int32_t pan_index = -1, tilt_index = 0;
  std::uint32_t pan_tiles = 0, tilt_tiles = 0;
  float start_pan = 0.0f, start_tilt = 0.0f;
  float live_pan = 0.0f, live_tilt = 0.0f;
  bool live = false;
  bool move_only = false;
  int move_timeout = 0;
  int marker_countdown = 0;
  int last_run_state = 9999;

 private:
  void Step();
  bool NextTile();
  void TilePosition();
  bool StartTile();
  float ReadAxisPosition(int axis);
  bool CheckEnabled(bool camera, bool pan_tilt);
  bool CheckTripped();
  bool LoadRun();
  void Refuse(const std::string& text);
  void Box(const std::string& text);
  void Action(int run_state);
  int ReadRunState();
  // Notes that the controller was seen going to the current tile.
  void NoteGoing(int run_state);
  void Log(const std::string& line);

  DrovaneServices sv_;
  DrovaneRun run_;
  bool timer_started_ = false;
  bool in_tick_ = false;
  bool in_box_ = false;
  bool goto_seen_going_ = false;
  int last_logged_ = -1;
};

// The program's one controller (null until the tool is made).
CDrovaneControl* drovane_control();
void set_drovane_control(CDrovaneControl* control);

}  // namespace tavix::tools
