#pragma once
// The real-time data output: every tick the rig's state goes out on the
// "Data Output" device slot (slot 4) to an outside system, in the record
// format the slot's mode picks: Cartesian pose records, axis records, text
// lines or the 29-byte studio-tracking (D1) message. Over the slot's serial
// port (link kind 0, through the serial writer) or as one UDP datagram to
// the slot's address (link kind 1).
//
// Threads: the tick thread only (the tick's real-time data step).

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/serialdata.h"
#include "root/core/state/run_vars_core.h"
#include "root/core/state/run_state_seams.h"
#include "root/curves/kinematics.h"
#include "root/hardware/rtdata/rtdata_in.h"

namespace tavix::hw {

class DevicePorts;
class VideoSync;

inline constexpr int kDataOutputSlot = 4;
inline constexpr int kRtHistoryRows = 5;
inline constexpr int kRtHistoryValues = 24;
inline constexpr int kRtHistoryMoved = 16;  // values a row takes each tick
inline constexpr std::size_t kPoseRecordSize = 44;
inline constexpr std::size_t kD1Size = 29;
// The longest record: an axis record of every axis.
inline constexpr std::size_t kRtRecordMax = 4 * root::kMaxAxes + 8;
static_assert(kRtRecordMax >= kPoseRecordSize && kRtRecordMax >= kD1Size, "every record fits the buffer");
// Move record words the output reads.
inline constexpr std::size_t kOutputAxisCount = 532;  // int32: axes in an axis record
inline constexpr std::size_t kZoomModeWord = 192;     // int32: 0 off, 3 field of view
inline constexpr std::size_t kLiftAngleWord = 276;    // int32: the lift axis as its arm angle
inline constexpr std::size_t kXyzOutputWord = 424;    // int32: the pulse output keeps roll, focus and zoom

// The four bytes that close every binary pose and axis record (the blank
// pattern 0x7F800010, little-endian).
inline constexpr std::array<std::uint8_t, 4> kRtEndMarker{0x10, 0x00, 0x80, 0x7F};

enum class RtOutMode : int {
  Xyz50 = 1, XyzSync = 2, Axis50 = 3, AxisSync = 4, Ascii = 5, Kesp = 6,
  MotionBuilder = 7, Tracker = 8, Encoder = 9, AxesPlus = 10, FreeD = 11,
};

class RtDataOut {
 public:
  explicit RtDataOut(DevicePorts& ports) : ports_(ports) {}

  // This tick's records, built and sent by the slot's mode and link kind;
  // `sync` gives the pulses of the pulse modes (none: no pulse).
  void rtdataout(root::CoreState& s, const Serialdata& slot, const VideoSync* sync);

  // The output values of the tick for `mode` (the pose of the Cartesian
  // modes, the axis values of the others).
  void take_values(root::CoreState& s, int mode);
  // The record of this tick into `out`; its length (0: nothing to send).
  int build(root::CoreState& s, int mode, std::uint8_t* out);

  // Three-byte fields of the D1 message, least significant byte first: the
  // value (rounded to single precision) truncated to a whole number. Each
  // returns the byte after the field.
  static std::uint8_t* put24(float scaled, std::uint8_t* out);
  static std::uint8_t* put24_pos(float metres, std::uint8_t* out) { return put24(metres * 256000.0f, out); }
  static std::uint8_t* put24_angle(float radians, std::uint8_t* out) { return put24(radians * 8388608.0f, out); }
  // An axis's position (user units) between its two soft limits, scaled to
  // 2,560,000; nothing is written unless both limits are set and differ.
  static std::uint8_t* put24_limits(float user_value, const Axisdata& axis, std::uint8_t* out);

  // The pulse modes' history: rows move down, row 0 takes this tick's 16
  // output values (with the XYZ-output word, entries 6, 7 and 8 take the
  // record's roll, focus value and the zoom axis's position).
  void rthistory_push(const root::CoreState& s, int mode);
  // The interpolated values at x (0: this tick, -1: the tick before).
  void rthistory_interp(const root::CoreState& s, double x);

  const root::CartPose& pose() const { return pose_; }
  const std::array<float, root::kMaxAxes>& axis_values() const { return axisval_; }
  float history(int row, int i) const { return hist_[static_cast<std::size_t>(row)][static_cast<std::size_t>(i)]; }
  // Milliseconds the last send took.
  double last_send_ms() const { return send_ms_; }
  void reset();

 private:
  // Counts of an axis as the output takes them: the demand of an axis that
  // is driven or in mode 3, else its measured position.
  static std::int32_t counts(const root::CoreState& s, int a);
  int pose_record(root::CoreState& s, int mode, std::uint8_t* out);
  // The pose record's roll for a pose, and its word 32 of modes 1 and 2.
  float record_roll(root::CoreState& s, const root::CartPose& p);
  float focus_value(const root::CoreState& s) const;
  float zoom_position(const root::CoreState& s) const;
  int axis_record(root::CoreState& s, int mode, std::uint8_t* out);
  int d1_message(root::CoreState& s, std::uint8_t* out);
  std::uint32_t frame_word(const root::CoreState& s) const;
  void send(const Serialdata& slot, const std::uint8_t* data, int n);

  DevicePorts& ports_;
  std::array<float, root::kMaxAxes> work_{};     // user units
  std::array<float, root::kMaxAxes> axisval_{};  // the axis modes' values
  root::CartPose pose_{};
  float distance_ = 2.0f;  // the focus distance the pose was made with
  // Values interpolated from the history (the pulse modes): the output
  // values, or with the XYZ-output word camera, target, roll, focus value
  // and zoom position.
  std::array<float, kRtHistoryValues> interp_{};
  std::array<std::array<float, kRtHistoryValues>, kRtHistoryRows> hist_{};
  std::array<std::uint8_t, kD1Size> d1_{};
  float horizon_memory_ = 0.0f;  // the output's own horizon-roll state
  double send_ms_ = 0.0;
};

}  // namespace tavix::hw

namespace tavix::hw {

// The tick's real-time data step as the device role the core calls: the
// input runs while the "Data Input" slot is open with a mode, then the
// output when the "Data Output" slot has a mode and a rig record has come.
// Tick thread.
class RtDataDevices final : public root::RunDevices {
 public:
  RtDataDevices(root::CoreState& s, DevicePorts& ports, const VideoSync& sync)
      : in(ports), out(ports), s_(s), ports_(ports), sync_(sync) {}
  void rtdata() override;
  RtDataIn in;
  RtDataOut out;
  void reset() {
    in.reset();
    out.reset();
  }

 private:
  root::CoreState& s_;
  DevicePorts& ports_;
  const VideoSync& sync_;
};

}  // namespace tavix::hw
