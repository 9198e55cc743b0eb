#pragma once
// The real-time data input of the "Data Input" device slot (slot 5): an
// outside system's stream read once a tick. This build takes the XYZ stream
// (mode 1: pose records framed by the end marker, each checked by its XOR
// word) into the incoming pose, scales it into the scaled pose the
// Cartesian following reads, extrapolates one missing record when the move
// asks for it and stops a move that follows the input once the stream has
// stopped; mode 8 rescales the incoming pose; modes 4 and 5 set the axes'
// positions from axis records; mode 2 checks Kesp reads and answers each
// with a byte. Mode 3 (an image tracker's "T" records) turns the pan and
// tilt axes' live demands on and off, and drops them once the tracker has
// been silent five ticks or its slot closes; mode 6 (an axis follower's "F"
// records) gives the axes move-to targets inside their limits. Modes 7
// (TRACAB), 9 (a magnetic tracker) and 11 (NatNet) move the followed point:
// the field point the rig follows, in the rig's frame, after the field's
// rotation and corner and (TRACAB) the average, prediction and dead-band
// filters of the rig record. Mode 10 yields nothing.
//
// Threads: rtdatain runs on the tick thread; what it holds is published
// under a lock for the host link and the operator program's pages
// (rtdata_incoming).

#include <array>
#include <cstdint>
#include <mutex>

#include "common/serialdata.h"
#include "root/hardware/rtdata/rtdata_follow.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics.h"

namespace tavix::hw {

class DevicePorts;

inline constexpr int kDataInputSlot = 5;
inline constexpr std::size_t kRtInBuffer = 1024;
inline constexpr int kRtSerialChunk = 60;       // bytes a tick from a serial port
inline constexpr std::size_t kXyzRecordSize = 44;
// Move record words of the real-time scaling.
namespace rtw {
inline constexpr std::size_t kCartMode = 160;      // int32: 9 and 10 follow the input
inline constexpr std::size_t kXAdjust = 312;        // float metres; 316 Y, 320 Z
inline constexpr std::size_t kRotate = 324;         // float degrees
inline constexpr std::size_t kScale = 336;          // float
inline constexpr std::size_t kRollAngle = 360;      // float degrees
inline constexpr std::size_t kRollReflect = 364;    // int32: 0 none, 1 add the roll angle, 2 reflect
inline constexpr std::size_t kUpPoint = 368;        // int32: the scaling moves the up point too
inline constexpr std::size_t kExtrapolate = 384;    // int32: 1 extrapolates one missing record
inline constexpr std::size_t kInputAxes = 536;      // int32: axes an axis record may set
}  // namespace rtw
inline constexpr int kRtAxisValues = 16;  // values an axis record carries at most
inline constexpr int kKespRead = 60;      // a Kesp read: five words and their padding
inline constexpr int kTrackSilentTicks = 5;   // an image tracker silent this long lets go of the axes
inline constexpr int kTextIdleTicks = 50;     // ticks without a text record before it is reported
inline constexpr int kFollowHistory = 250;    // followed points kept (x, y)
inline constexpr int kFollowShort = 30;       // followed points the filters read (x, y, z)
inline constexpr float kFollowJump = 5.0f;    // metres a tracker reading may move from the last one
inline constexpr int kTracabKeepAliveTicks = 1000;
// Rig record words of the followed point (index = byte offset / 4).
namespace followrig {
inline constexpr std::size_t kCorner = 97;          // 388: x, y, z metres
inline constexpr std::size_t kFieldRotation = 263;  // 1052: degrees
inline constexpr std::size_t kFollowMode = 267;     // 1068
inline constexpr std::size_t kPlayer = 268;         // 1072: the wanted shirt number
inline constexpr std::size_t kSelected = 269;       // 1076: the selected target
inline constexpr std::size_t kFilterOn = 270;       // 1080: Average, Deadband, Prediction
inline constexpr std::size_t kFilterSize = 273;     // 1092
inline constexpr std::size_t kFilterFactor = 276;   // 1104: floats
static_assert(kCorner * 4 == 388 && kFieldRotation * 4 == 1052 && kSelected * 4 == 1076 && kFilterFactor * 4 == 1104);
}  // namespace followrig

// What the input holds: the incoming pose as received and after the
// real-time scaling, the ticks without data since the last good record, and
// the records taken since the process started.
struct RtIncoming {
  int mode = 0;
  root::CartPose incoming{};
  root::CartPose scaled{};
  std::int32_t missed = 0;
  std::uint32_t records = 0;
  std::array<float, 3> followed{};  // the followed point (metres, the rig's frame)
  float followed_fov = 0.0f;
  std::uint32_t followed_count = 0; // readings that placed it
};

class RtDataIn {
 public:
  explicit RtDataIn(DevicePorts& ports) : ports_(ports) {}

  // This tick's read and its handling (tick thread).
  void rtdatain(root::CoreState& s, const Serialdata& slot);
  // One read's bytes through the mode's handler; true when a record was taken.
  bool take(root::CoreState& s, int mode, const std::uint8_t* data, int n);
  // The real-time scaling of a pose by the move record's scaling values.
  static void rtscale(const root::CoreState& s, const root::CartPose& in, root::CartPose& out);

  // The published copy (any thread).
  RtIncoming incoming() const;
  // An axis's position is set (the position-set board command, tick
  // thread): in axis-data modes its input offset takes the jump.
  void position_set(const root::CoreState& s, int axis, std::int32_t position);
  std::int32_t input_offset(int axis) const { return offset_[static_cast<std::size_t>(axis)]; }
  // The controlled stop of a run that follows the input (the composition
  // root installs the planner's).
  void (*stop_move)() = nullptr;
  // The host's live demands and move-to targets (modes 3 and 6).
  root::MoveByCommand* moves = nullptr;
  // The TRACAB keep-alive byte on the TRACAB connection: the send's result
  // (unset: the connection is not part of this build).
  int (*tracab_keepalive)() = nullptr;
  // The slot closed or its mode is 0: what the input held is let go.
  void input_closed();
  void reset();

 private:
  bool xyz(root::CoreState& s, const std::uint8_t* data, int n);
  bool axis_data(root::CoreState& s, int mode, const std::uint8_t* data, int n);
  bool kesp(root::CoreState& s, const std::uint8_t* data, int n);
  // Appends a read and finds the first marker; false while none has come.
  bool frame(root::CoreState& s, const std::uint8_t* data, int n);
  bool text_record(root::CoreState& s, int mode, const std::uint8_t* data, int n);
  bool tracab(root::CoreState& s, const std::uint8_t* data, int n);
  bool polhemus(root::CoreState& s, const std::uint8_t* data, int n);
  bool optitrack(root::CoreState& s, const std::uint8_t* data, int n);
  // A tracker's point (metres, the field's frame) kept against jumps from
  // the last accepted one.
  std::array<float, 3> steady(std::array<float, 3> p);
  // Rotates and moves a field point into the rig's frame: the followed point.
  void place(const root::CoreState& s, float x, float y, float z);
  void filter(const root::CoreState& s);
  void followed_taken(root::CoreState& s);
  void track_demands(int pan, int tilt, float dpan, float dtilt);
  void missing(root::CoreState& s, int mode, int result);
  void publish(int mode);
  void empty() {
    fill_ = 0;
    synced_ = false;
  }

  DevicePorts& ports_;
  std::array<std::uint8_t, kRtInBuffer> buf_{};
  int fill_ = 0;
  bool synced_ = false;
  root::CartPose in_{};
  root::CartPose scaled_{};
  root::CartPose newer_{};
  root::CartPose older_{};
  std::int32_t missing_ticks_ = 0;  // since the last good record
  std::int32_t missing_count_ = 0;  // towards the next time-out second
  std::int32_t timeout_secs_ = 0;
  std::int32_t good_secs_ = 0;
  std::uint32_t records_ = 0;
  int kesp_fails_ = 0;
  // Text records (modes 3 and 6).
  std::array<char, kRtInBuffer> text_{};
  int text_fill_ = 0;
  bool start_seen_ = false;
  bool line_seen_ = false;
  int line_end_ = 0;
  int text_idle_ = 0;
  std::array<int, 2> track_axes_{-1, -1};  // pan and tilt the tracker moves
  // The followed point and its filters (modes 7, 9, 11).
  std::array<float, 3> f_{};
  std::array<float, 3> prev_f_{};
  std::array<float, 3> accepted_{};
  bool has_accepted_ = false;
  bool has_f_ = false;
  float fov_ = 0.0f;
  std::array<std::array<float, 2>, kFollowHistory> hist_{};
  std::array<std::array<float, 3>, kFollowShort> short_{};
  int hist_n_ = 0;
  std::array<float, 2> held_{};
  bool held_now_ = false;
  TracabTable tracab_{};
  int tracab_misses_ = 0;
  int not_found_ = 0;
  int keepalive_ticks_ = 0;
  std::array<std::uint8_t, 8> natnet_versions_{};
  std::uint32_t followed_count_ = 0;
  std::array<std::int32_t, root::kMaxAxes> offset_{};
  mutable std::mutex m_;
  RtIncoming pub_;
};

// The process's real-time input as it stands now (for the operator
// program's real-time scaling page and the host's Cartesian set-up).
RtIncoming rtdata_incoming();
// The input rtdata_incoming reads (none: an empty reading). The device
// ports' installer gives it the process's input.
void set_rtdata_input(const RtDataIn* input);

}  // namespace tavix::hw
