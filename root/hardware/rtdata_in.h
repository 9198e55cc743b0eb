#pragma once
// The real-time data input of the "Data Input" device slot (slot 5): an
// outside system's stream read once a tick. This build takes the XYZ stream
// (mode 1: pose records framed by the end marker, each checked by its XOR
// word) into the incoming pose, scales it into the scaled pose the
// Cartesian following reads, extrapolates one missing record when the move
// asks for it and stops a move that follows the input once the stream has
// stopped; mode 8 rescales the incoming pose; modes 4 and 5 set the axes'
// positions from axis records; mode 2 checks Kesp reads and answers each
// with a byte. The other input modes report themselves as not part of this
// build.
//
// Threads: rtdatain runs on the tick thread; what it holds is published
// under a lock for the host link and the operator program's pages
// (rtdata_incoming).

#include <array>
#include <cstdint>
#include <mutex>

#include "common/serialdata.h"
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

// What the input holds: the incoming pose as received and after the
// real-time scaling, the ticks without data since the last good record, and
// the records taken since the process started.
struct RtIncoming {
  int mode = 0;
  root::CartPose incoming{};
  root::CartPose scaled{};
  std::int32_t missed = 0;
  std::uint32_t records = 0;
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
  void reset();

 private:
  bool xyz(root::CoreState& s, const std::uint8_t* data, int n);
  bool axis_data(root::CoreState& s, int mode, const std::uint8_t* data, int n);
  bool kesp(root::CoreState& s, const std::uint8_t* data, int n);
  // Appends a read and finds the first marker; false while none has come.
  bool frame(root::CoreState& s, const std::uint8_t* data, int n);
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
  std::array<std::int32_t, root::kMaxAxes> offset_{};
  mutable std::mutex m_;
  RtIncoming pub_;
};

// The process's real-time input as it stands now (for the operator
// program's real-time scaling page and the host's Cartesian set-up).
RtIncoming rtdata_incoming();

}  // namespace tavix::hw
