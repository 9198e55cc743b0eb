#pragma once
// The command API's handlers of majors 1..8: run control, go-to targets and
// go-tos, status, job editing, parameters, jogs, the job store and axis
// selection. Each handler checks its arguments and the run state, then calls
// the same service the operator's own control calls, so that a client and
// the operator get the same behaviour. Everything outside reaches them
// through `ApiServices`; an empty member is reported as not part of this
// build and its command answers 9 (not supported).
//
// Jogs: a non-zero jog arms the 500 ms dead-man timer; the timer's end, a
// zero jog and the close of the connection that started a jog all stop the
// axes.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>

#include "common/axisdata.h"
#include "common/nwd_record.h"
#include "operator/remote/api_packet.h"

namespace tavix::remote {

inline constexpr int kApiJogDeadManMs = 500;
inline constexpr int kApiCartValues = 16;
inline constexpr int kApiSpinValues = 5;
using ApiCart = std::array<float, kApiCartValues>;

// The settings major 5 reads and writes by minor.
enum ApiSetting : int {
  kSetCameraSpeed = 0,
  kSetExposure = 1,
  kSetStereo = 2,
  kSetTrackingMode = 3,
  kSetTimelapseSecs = 4,
  kSetFramesPerTake = 5,
  kSetFramesPerStep = 6,
  kSetStepScale = 7,
  kSetStepRepeat = 8,
  kSetStepKind = 9,
  kSetCurrentFrame = 11,
  kSetMoveStart = 12,
  kSetMoveEnd = 13,
  kSetRunStart = 14,
  kSetRunEnd = 15,
  kSetMoveStartTimecode = 16,
  kSetTimecodeMode = 17,
  kSetTimecodeRate = 18,
  kSetMasterHead = 19,
};

struct ApiAxisScale {
  float display_scale = 1.0f;
  float internal_scale = 1.0f;
};

struct ApiServices {
  // ---- The rig and the job. ----
  std::function<int()> run_state;  // -1 when it cannot be read
  std::function<int()> axis_count;
  std::function<int()> job_status;
  std::function<int()> last_engine_status;

  // ---- Major 1: run control. ----
  std::function<void()> operator_stop;  // tio_stop
  std::function<void()> shoot;
  std::function<void()> run_forward;
  std::function<void()> run_backward;
  std::function<void()> run_part;
  std::function<void()> run_goto;
  std::function<void()> browse_goto;
  std::function<void(int direction)> do_step;  // 0 forward, 1 backward
  std::function<void()> camera_turnover;
  std::function<bool()> recording;  // the job's recording flag
  std::function<void(bool on)> set_recording;
  std::function<void()> back_to_one;
  // Closes the program through its orderly shutdown once this reply is out.
  std::function<void()> close_program;
  std::function<void(int bit, int on)> set_test_bit;

  // ---- Major 2: go-to targets and go-tos. ----
  std::function<void(float frame)> goto_frame;
  std::function<void(float line)> goto_position;
  std::function<int(int axis, float target)> set_goto_target;  // the engine's go-to target
  std::function<int(int mode)> goto_positions;                 // plans the go-to; 0 planned
  std::function<float(int kind, int* status)> goto_time;       // seconds
  // A go-to is under way: the run views, the job's status 1 and run status
  // 4, the run monitor's timer.
  std::function<void()> goto_started;
  std::function<int()> tracking_mode;  // 0 off, 1 on, 2 pan/tilt
  std::function<ApiAxisScale(int axis)> axis_scale;
  std::function<float(int axis)> position;              // display units, may be blank
  std::function<std::optional<int>(int axis)> active;   // the axis' active flag (kind 1)
  std::function<int(const ApiCart& cart, std::span<float> axes)> invkine;  // internal units
  std::function<bool()> spin_rig_on;                    // the `SpinRig` setting

  // ---- Major 3: status. ----
  std::function<bool()> target_tracking_on;  // the `TargetTracking` setting
  std::function<bool(ApiCart& cart)> cart_values;
  std::function<float()> current_frame;
  std::function<float()> move_position;  // the last status poll's time into the move
  std::function<int()> cart_live_kind;
  // The network-direct record when `NetworkDirect` is on.
  std::function<std::optional<nwd::Record>()> nwd_record;

  // ---- Major 4: job editing. ----
  std::function<void()> delete_job;
  std::function<int(int waypoint)> select_waypoint;
  std::function<void()> add_line;
  std::function<void()> insert_line;

  // ---- Major 5: settings. ----
  std::function<float(ApiSetting s)> read_setting;
  std::function<int(ApiSetting s, float value)> write_setting;  // 0, or a result code
  std::function<std::array<float, 3>()> read_stereo;
  std::function<void(const std::array<float, 3>& v)> write_stereo;
  std::function<int(int axis, Axisdata& record)> download_axis;      // 0 read
  std::function<int(int axis, const Axisdata& record)> store_axis;   // 0 stored

  // ---- Major 6: jogs. ----
  std::function<int(int mode, int axis, float value)> move_axis_mode;
  std::function<void(int ms)> arm_jog_timer;
  std::function<void()> kill_jog_timer;
  std::function<void(float speed)> set_hhb_speed;  // sends and shows it
  std::function<void(int button)> hhb_button;      // 11 faster, 12 slower
  std::function<float()> hhb_speed;
  std::function<int()> browse_axis;                // -1 none

  // ---- Major 7: the job store. ----
  std::function<int(int index)> load_job;  // "%d.job" in the job folder

  // ---- Major 8: axes. ----
  std::function<int(int axis)> axis_state;
  std::function<void(int axis)> read_positions;
  std::function<int(int axis, bool on)> enable_axis;   // 0 done
  std::function<void(int axis, bool on)> mark_enabled;  // the editor's per-axis flag
  std::function<void()> show_axis_headings;
  std::function<void(bool on)> enable_all_axes;
  std::function<int(int axis, float value)> set_axis_position;
  std::function<void(int first, int count)> home_axes;
};
ApiServices& api_services();
void reset_api_services();

// What the API keeps between packets.
struct ApiState {
  std::array<float, 32> axis_targets{};  // display units, blank when unset
  ApiCart cart{};
  std::array<float, kApiSpinValues> spin{};
  int selected_axis = -1;
  Axisdata axis_copy{};
  // Connections whose jog may still run.
  std::set<std::int32_t> jogging;
};
ApiState& api_state();
void reset_api_state();

// Fills rows 1..8 of the command table.
void install_api_handlers();

std::int16_t api_run_control(stApiPacket& p);
std::int16_t api_set_data(stApiPacket& p);
std::int16_t api_get_status(stApiPacket& p);
std::int16_t api_job_edit(stApiPacket& p);
std::int16_t api_parameter(stApiPacket& p);
std::int16_t api_axis_parameter(stApiPacket& p);
std::int16_t api_jog(stApiPacket& p);
std::int16_t api_job_store(stApiPacket& p);
std::int16_t api_axis_select(stApiPacket& p);

// The dead-man timer's end: stops the jog and kills the timer.
void api_jog_timeout();
// A connection closed: its jogs stop at once.
void api_connection_closed(std::int32_t connection);

}  // namespace tavix::remote
