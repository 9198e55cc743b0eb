#pragma once
// The multi-camera shooting state: which camera (remote head) and slot are
// picked, the transport (idle, record ready, play ready, playing,
// recording), the heads' axes switched between mimic states, the slot job
// files ("MultiCam%02dMov%02d.job", "MultiCam%02dPos%02d.job") and the end
// of a transport cycle when the run ends. The tablet, the hand-held box keys
// and the panel all act on the one state.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tavix::remote {

inline constexpr int kMulticamCameras = 8;
inline constexpr int kMulticamSlots = 20;
inline constexpr int kMulticamScanHeads = 12;
inline constexpr int kMulticamHeadRoles = 6;
inline constexpr int kMulticamTabletRoles = 5;
inline constexpr int kStillMoveFrames = 15000;

enum MulticamTransport : int {
  kTransportIdle = 0,
  kTransportRecordReady = 1,
  kTransportPlayReady = 2,
  kTransportPlaying = 3,
  kTransportRecording = 4,
};
enum MulticamMode : int { kPositionsMode = 1, kMovesMode = 2 };
enum MulticamButton : int { kPlayButton = 2000, kRecordButton = 2001, kStopButton = 2002 };
// Job-store operations a slot uses.
enum MulticamJobOp : int { kSlotRead = 0, kSlotStore = 1, kSlotReadCleared = 2, kSlotTest = 7 };
// The job store's answer for a file that does not exist.
inline constexpr int kSlotAbsent = 7;

struct MulticamState {
  int transport = kTransportIdle;
  int owns_run = 0;   // the run in progress is the transport's
  int run_phase = 0;  // 1 preparing (go to the start), 2 the run proper (shoot)
  int positions_mode = kPositionsMode;
  int current_camera = 0;
  std::int16_t current_slot = 1;
  std::array<int, kMulticamCameras> camera_status{};
  std::array<std::array<int, kMulticamTabletRoles>, kMulticamCameras> camera_axes{};
  // Pan, tilt and focus are shared by the tablet's and the master head's
  // roles: one storage.
  std::array<int, kMulticamTabletRoles> tablet_axes{};
  std::array<int, kMulticamHeadRoles> head_axes{};
  // Job-store codes of the last test of each slot file; presence starts
  // absent until the slots are scanned.
  std::array<std::array<int, kMulticamSlots>, kMulticamScanHeads> moves_present{};
  std::array<std::array<int, kMulticamSlots>, kMulticamScanHeads> positions_present{};
  MulticamState();
};
MulticamState& multicam_state();
void reset_multicam_state();

struct MulticamServices {
  // Mimic states: sent to the controller; the host copy; whether the axis
  // holds a learnt mimic curve; its exclusion flag (1: never touched); its
  // mimic selection.
  std::function<void(int axis, int state)> ctl_set_axis_mimic_state;
  std::function<int(int axis)> get_axis_mimic_state;
  std::function<bool(int axis)> has_learnt_curve;
  std::function<int(int axis)> mimic_exclusion;
  std::function<void(int axis, int mode)> set_mimic_selection;
  std::function<int()> axis_count;
  // The rig record: its master head and head axis table (-1 unused).
  std::function<int()> master_head;
  std::function<void(int head)> set_master_head;
  std::function<int(int role, int head)> head_axis;
  std::function<int()> load_boards;
  // The slot files' folder (ends in a separator) and the job store.
  std::function<std::string()> folder;
  std::function<int(int op, const std::string& path)> process_job;
  // Run control.
  std::function<void(int arg)> ctl_goto_start;
  std::function<void()> tio_stop;
  std::function<void(int kind)> run_move;
  std::function<void()> shoot_if_ready;
  std::function<bool()> stop_and_wait;
  std::function<void(int frames)> make_still_move;
  std::function<void(int n, int head_only)> goto_position;
  std::function<void(int head)> select_head_axes;
};
MulticamServices& multicam_services();

// "MultiCam%02dMov%02d.job" (moves mode) or "...Pos..." with camera+1, slot+1.
std::string multicam_file_name(int mode, int camera, int slot);

void set_axis_mimic_state(int axis, int state, int mode);
void multicam_select_camera(int camera);
void multicam_load_master_head();
int multicam_camera_status(int camera);
void multicam_refresh_status();
void multicam_apply_mimic(int camera);
void multicam_arm_camera(int camera);
bool multicam_none_in_state3();
// The job store on slot `slot` of `camera` (-1: the master head).
int multicam_job_store(int slot, int op, int camera);
void multicam_scan_jobs();
void multicam_transport_button(int button);
void multicam_slot_pressed(int slot);
void multicam_camera_pressed(int camera);
// The run ended (force 0) or a mimic learn was cut short (force 1).
void multicam_stop_externally(bool force);

}  // namespace tavix::remote
