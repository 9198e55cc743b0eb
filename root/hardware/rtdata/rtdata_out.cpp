/*
 * Reads the axis counts each tick, converts them into a pose or a list of axis values, packs these
 * into the record of the slot's mode and sends it. take_values has to run before build, because it
 * fills work_ and then either pose_ or axisval_, which the binary records and the tracker line are
 * made from. The pulse modes push those values into hist_ and interpolate one record into interp_
 * for each sync pulse; the other modes send the current values at once. horizon_memory_, hist_ and
 * the D1 buffer carry over between ticks until reset clears them.
 */
#include "root/hardware/rtdata/rtdata_out.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "root/core/commands/device_commands.h"
#include "root/core/process/serial_threads.h"
#include "root/core/state/controller_log.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/devices/video_sync.h"

namespace tavix::hw {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Guards the role numbers used as indexes into work_ and axisval_. A role the rig lacks, such as
// -1, must fail here before it is cast to an unsigned index.
bool has_axis(const root::CoreState& s, std::int32_t a) { return s.axes.valid_axis(a) && a < root::kMaxAxes; }

// A float as a whole number the way a cast would, never out of range.
std::int32_t whole(float v) {
  // NaN and both infinities become 0; they do not saturate like large finite values.
  if (!std::isfinite(v)) return 0;
  // 2147483520 is the largest float below 2^31, so from here up the result is held at the int32
  // maximum.
  if (v >= 2147483520.0f) return 2147483647;
  if (v <= -2147483648.0f) return static_cast<std::int32_t>(-2147483647 - 1);
  return static_cast<std::int32_t>(v);
}

// True for the modes whose take_values pass updates pose_; in the others it updates axisval_. Mode
// 2 is also a pulse mode, so its history rows hold poses.
bool cartesian_mode(int mode) { return mode == 1 || mode == 2 || mode == 6 || mode == 7 || mode == 11; }
bool pulse_mode(int mode) { return mode == 2 || mode == 4; }

// XORs little-endian 32-bit words, so a receiver can recompute the check from the bytes as sent.
// Zero words give 0.
std::uint32_t xor_words(const std::uint8_t* p, int words) {
  std::uint32_t x = 0;
  for (int i = 0; i < words; ++i) x ^= load_u32le(p + 4 * i);
  return x;
}

void put_f32(std::uint8_t* p, float v) { store_u32le(p, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

// With the history zeroed, the pulse modes blend in zeros until later ticks have filled rows 1 and
// 2.
void RtDataOut::reset() {
  work_ = {};
  axisval_ = {};
  pose_ = {};
  distance_ = 2.0f;
  interp_ = {};
  hist_ = {};
  d1_ = {};
  horizon_memory_ = 0.0f;
  send_ms_ = 0.0;
}

// Only the low 24 bits go out, so a negative value appears in two's complement: -1 becomes FF FF
// FF.
std::uint8_t* RtDataOut::put24(float scaled, std::uint8_t* out) {
  const auto v = static_cast<std::uint32_t>(whole(scaled));
  out[0] = static_cast<std::uint8_t>(v & 0xFF);
  out[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  out[2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
  return out + 3;
}

std::uint8_t* RtDataOut::put24_limits(float user_value, const Axisdata& axis, std::uint8_t* out) {
  const float lo = axis.min_limit;
  const float hi = axis.max_limit;
  // This also keeps the two divisions below from having a zero divisor.
  if (is_blank_value(lo) || is_blank_value(hi) || !std::isfinite(lo) || !std::isfinite(hi) || hi == lo ||
      axis.internal_scale == 0.0f) {
    return out + 3;  // no range to scale into: the bytes keep what they held
  }
  // User units go back to counts and then to display units, the units of the limits. With scales 1
  // and 0.25 and limits 0 to 2097152, 131072 becomes 32768, a 64th of the range, and is sent as
  // 40000. A position outside the limits is not clamped.
  const float display = user_value / axis.internal_scale * axis.display_scale;
  return put24((display - lo) / (hi - lo) * 2560000.0f, out);
}

std::int32_t RtDataOut::counts(const root::CoreState& s, int a) {
  const auto i = static_cast<std::size_t>(a);
  const bool driven = (s.axes.state_word[i] & 1) != 0 || s.axes.mimic_state[i] == 3;
  return driven ? s.axes.cmd(a) : s.axes.act(a);
}

void RtDataOut::take_values(root::CoreState& s, int mode) {
  const root::AxisTables& t = s.axes;
  const int naxes = std::min(t.naxes, root::kMaxAxes);
  for (int a = 0; a < root::kMaxAxes; ++a) {
    // work_ is filled in every mode, since the lens and roll calculations read it later. Entries
    // past the rig's axis count are zeroed so no old position remains.
    work_[static_cast<std::size_t>(a)] =
        a < naxes ? static_cast<float>(counts(s, a)) * t.axis[static_cast<std::size_t>(a)].internal_scale : 0.0f;
  }
  Lensdata& lens = s.rec.lens[0].data;
  const std::int32_t focus = s.rec.focus_axis[0];
  const std::int32_t zoom = s.rec.zoom_axis[0];
  if (cartesian_mode(mode)) {
    // The distance is set before the pose because the forward kinematics take it as input. Without
    // a focus axis it is 2.
    distance_ = has_axis(s, focus) ? root::fp2md(work_[static_cast<std::size_t>(focus)], lens) : 2.0f;
    // A rig without a model keeps the last pose (and is not logged every tick).
    if (s.rec.rig.model() != root::kNoKinematicModel) {
      root::CartPose p{};
      // The result goes into a local first, so a failed solve leaves the last good pose_ in place.
      if (root::fwdkine(std::span<const float>(work_.data(), static_cast<std::size_t>(naxes)), distance_, 0.0f, p,
                        s.rec.rig, lens) == 0) {
        pose_ = p;
      }
    }
    return;
  }
  // The count comes from the move record, so it is clamped before it bounds anything. It may still
  // exceed the rig's axes: with 8 asked for and 6 present, the last two values are 0.
  const int n = std::clamp(s.rec.move.i32(kOutputAxisCount), 0, root::kMaxAxes);
  const std::int32_t zoom_mode = s.rec.move.i32(kZoomModeWord);
  const std::int32_t lift = s.rec.rig.i32(rig::kAxisLift);
  for (int a = 0; a < root::kMaxAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (a >= n || a >= naxes) {
      axisval_[i] = 0.0f;
      continue;
    }
    const std::int32_t c = counts(s, a);
    float v = mode == static_cast<int>(RtOutMode::Encoder) ? static_cast<float>(c)
                                                            : static_cast<float>(c) * t.axis[i].display_scale;
    // The lens conversions start from work_ in user units, not from v. Zoom mode 3 yields degrees
    // of field of view, any other non-zero mode a focal length in millimetres. An axis that is
    // both zoom and lift takes this branch only.
    if (a == zoom && zoom_mode != 0) {
      const float gate = s.plan.aperture_width;
      v = zoom_mode == 3 ? static_cast<float>(root::zpos2fov(work_[i], s.rec.lens[0], gate) * kDegreesPerRadian)
                         : root::zpos2fl(work_[i], s.rec.lens[0], gate) * 1000.0f;
    } else if (a == lift && s.rec.move.i32(kLiftAngleWord) != 0) {
      float pos = v / 100.0f;
      v = static_cast<float>(root::liftmodel(pos, nullptr, s.rec.rig) * kDegreesPerRadian);
    }
    axisval_[i] = v;
  }
}

// Picks the roll by the rig's roll mode: 1 gives 0, 2 gives the plan's notroll, and anything else
// the roll axis or, lacking one, the roll of the pose passed in. Mode 0 computes a horizon roll
// instead, if the model is 1, 6 or 8 and the pan, tilt, lift and roll axes all exist.
float RtDataOut::record_roll(root::CoreState& s, const root::CartPose& p) {
  const Rigdata& rig = s.rec.rig;
  const std::int32_t pan = rig.i32(rig::kAxisPan);
  const std::int32_t tilt = rig.i32(rig::kAxisTilt);
  const std::int32_t lift = rig.i32(rig::kAxisLift);
  const std::int32_t roll = rig.i32(rig::kAxisRoll);
  const std::int32_t outer = rig.i32(rig::kAxisOuterArm);
  const auto at = [&](std::int32_t a) { return work_[static_cast<std::size_t>(a)]; };
  const float start = has_axis(s, roll) ? at(roll) : p[root::pose::kRoll];
  const std::int32_t mode = rig.i32(rig::kRollMode);
  const std::int32_t model = rig.model();
  if (mode == 0 && (model == 1 || model == 6 || model == 8) && has_axis(s, pan) && has_axis(s, tilt) &&
      has_axis(s, lift) && has_axis(s, roll)) {
    float lift_pos = at(lift);
    const float a = root::liftmodel(lift_pos, nullptr, rig);
    // The outer arm is optional: without it a position of 0 is passed along with the flag that
    // says it is absent.
    const float e = root::outer_arm_as_forward(rig, has_axis(s, outer), has_axis(s, outer) ? at(outer) : 0.0f, a);
    // horizon_memory_ is handed over by address as state between calls, so the result can depend
    // on earlier calls as well as on the current axes.
    return -root::horizonroll(at(pan), at(tilt), at(roll), a, e, -at(roll), &horizon_memory_, rig, s.rec.lens[0].data);
  }
  if (mode == 1) return 0.0f;
  if (mode == 2) return s.plan.notroll;
  return start;
}

// With a focus axis at 3.0 and an infinity offset of 0.25 the result is 3250. Without one,
// distance_ is returned unscaled, so the default reads 2.
float RtDataOut::focus_value(const root::CoreState& s) const {
  const std::int32_t focus = s.rec.focus_axis[0];
  if (!has_axis(s, focus)) return distance_;
  return (work_[static_cast<std::size_t>(focus)] + s.rec.lens[0].data.infinity_offset) * 1000.0f;
}

float RtDataOut::zoom_position(const root::CoreState& s) const {
  const std::int32_t zoom = s.rec.zoom_axis[0];
  return has_axis(s, zoom) ? work_[static_cast<std::size_t>(zoom)] : 0.0f;
}

// Packs the frame into the high 16 bits, the run state into bits 8 to 15 and a running flag into
// bit 0. With 100 move frames, r_rtime 0.5 and start frame 10 the frame is 60. Outside R_RUNN and
// R_BRWS it is 0, and only its low 16 bits fit.
std::uint32_t RtDataOut::frame_word(const root::CoreState& s) const {
  const int st = s.run.r_runstate;
  std::int32_t frame = 0;
  if (st == root::rs::R_RUNN || st == root::rs::R_BRWS) {
    frame = whole(static_cast<float>(static_cast<double>(s.rec.move.f32(mvd::r_moveframes)) * s.run.r_rtime)) +
            s.rec.move.i32(mvd::r_startframe);
  }
  return (static_cast<std::uint32_t>(frame) << 16) | ((static_cast<std::uint32_t>(st) & 0xFFu) << 8) |
         (st == root::rs::R_RUNN ? 1u : 0u);
}

void RtDataOut::rthistory_push(const root::CoreState& s, int mode) {
  // Rows are copied from the bottom up; the other direction would overwrite a row before it had
  // moved. Entries 16 and up are never written, so they stay 0.
  for (int r = kRtHistoryRows - 1; r > 0; --r) {
    std::copy_n(hist_[static_cast<std::size_t>(r - 1)].begin(), kRtHistoryMoved, hist_[static_cast<std::size_t>(r)].begin());
  }
  std::array<float, kRtHistoryValues>& row = hist_[0];
  for (int i = 0; i < kRtHistoryMoved; ++i) {
    row[static_cast<std::size_t>(i)] = cartesian_mode(mode) ? pose_[static_cast<std::size_t>(i)] : axisval_[static_cast<std::size_t>(i)];
  }
  if (s.rec.move.i32(kXyzOutputWord) != 0) {
    root::CoreState& w = const_cast<root::CoreState&>(s);
    // These entries overwrite what the loop above stored there. Keeping roll, focus and zoom in
    // the row lets them be interpolated to the same instant as the pose.
    row[6] = record_roll(w, pose_);
    row[7] = focus_value(s);
    row[8] = zoom_position(s);
  }
}

// x = 1 gives row 0, 0 gives row 1 and -1 gives row 2, linear in between. For rows holding 320,
// 120 and 20, x = 0.5 gives 220 and x = -0.5 gives 70. x is not clamped, so below -1 the line
// through rows 1 and 2 is extended.
void RtDataOut::rthistory_interp(const root::CoreState& s, double x) {
  const int count = s.rec.move.i32(kXyzOutputWord) != 0 ? 9 : kRtHistoryValues;
  const auto& r0 = hist_[0];
  const auto& r1 = hist_[1];
  const auto& r2 = hist_[2];
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    interp_[k] = x >= 0.0 ? static_cast<float>(r1[k] + x * (r0[k] - r1[k]))
                          : static_cast<float>(r2[k] + (x + 1.0) * (r1[k] - r2[k]));
  }
}

int RtDataOut::pose_record(root::CoreState& s, int mode, std::uint8_t* out) {
  root::CartPose p = pose_;
  float roll = 0.0f;
  float focus = 0.0f;
  float zoom_pos = zoom_position(s);
  const bool xyz = s.rec.move.i32(kXyzOutputWord) != 0;
  // Here the whole record comes from interp_, and record_roll is not called again, since
  // rthistory_push already ran it for this tick.
  if (pulse_mode(mode) && xyz) {
    std::copy_n(interp_.begin(), 6, p.begin());
    roll = interp_[6];
    focus = interp_[7];
    zoom_pos = interp_[8];
  } else {
    // The whole pose is replaced, not just the six values sent, because record_roll may read the
    // roll entry of p.
    if (pulse_mode(mode)) std::copy_n(interp_.begin(), p.size(), p.begin());
    roll = record_roll(s, p);
    focus = focus_value(s);
  }
  float focal = s.rec.lens[0].data.focal_length * 1000.0f;
  // A zoom axis counts only when the zoom mode is on; otherwise the lens's fixed focal length is
  // sent, 0.05 as 50.
  if (has_axis(s, s.rec.zoom_axis[0]) && s.rec.move.i32(kZoomModeWord) != 0) {
    focal = root::zpos2fl(zoom_pos, s.rec.lens[0], s.plan.aperture_width) * 1000.0f;
  }
  std::memset(out, 0, kPoseRecordSize);
  for (int i = 0; i < 6; ++i) put_f32(out + 4 * i, p[static_cast<std::size_t>(i)]);
  put_f32(out + 24, roll);
  put_f32(out + 28, focal);
  if (mode == static_cast<int>(RtOutMode::MotionBuilder)) store_u32le(out + 32, frame_word(s));
  else put_f32(out + 32, focus);
  // The check covers the nine words before it, so it must be computed after the last of them is
  // stored.
  store_u32le(out + 36, xor_words(out, 9));
  std::memcpy(out + 40, kRtEndMarker.data(), kRtEndMarker.size());
  return static_cast<int>(kPoseRecordSize);
}

int RtDataOut::axis_record(root::CoreState& s, int mode, std::uint8_t* out) {
  const int n = std::clamp(s.rec.move.i32(kOutputAxisCount), 0, root::kMaxAxes);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    float v = axisval_[i];
    // The history is narrower than the axis table, so axes beyond its columns are sent as 0.
    if (pulse_mode(mode)) v = a < kRtHistoryValues ? interp_[i] : 0.0f;
    put_f32(out + 4 * a, v);
  }
  // The frame word replaces the last axis value rather than adding a word: with 3 axes it sits at
  // byte 8 of a 20-byte record. It goes in before the XOR so that the check includes it.
  if (mode == static_cast<int>(RtOutMode::AxesPlus) && n > 0) store_u32le(out + 4 * (n - 1), frame_word(s));
  store_u32le(out + 4 * n, xor_words(out, n));
  std::memcpy(out + 4 * n + 4, kRtEndMarker.data(), kRtEndMarker.size());
  // A count of 0 still gives an 8-byte record: a zero check word and the end marker.
  return 4 * n + 8;
}

// Writes into d1_ rather than straight into out, because a lens field that is skipped this tick
// must repeat its earlier bytes. Pan and the second camera coordinate are sent with their sign
// reversed.
int RtDataOut::d1_message(root::CoreState& s, std::uint8_t* out) {
  std::uint8_t* d = d1_.data();
  d[0] = 0xD1;
  d[1] = 0xFF;
  (void)put24_angle(-pose_[root::pose::kPan], d + 2);
  (void)put24_angle(pose_[root::pose::kTilt], d + 5);
  (void)put24_angle(pose_[root::pose::kRoll], d + 8);
  (void)put24_pos(-pose_[root::pose::kCamera + 1], d + 11);
  (void)put24_pos(pose_[root::pose::kCamera], d + 14);
  (void)put24_pos(pose_[root::pose::kCamera + 2], d + 17);
  // A lens axis the rig lacks leaves its bytes as they were.
  const std::int32_t zoom = s.rec.zoom_axis[0];
  const std::int32_t focus = s.rec.focus_axis[0];
  if (has_axis(s, zoom)) (void)put24_limits(work_[static_cast<std::size_t>(zoom)], s.axes.axis[static_cast<std::size_t>(zoom)], d + 20);
  if (has_axis(s, focus)) {
    (void)put24_limits(work_[static_cast<std::size_t>(focus)], s.axes.axis[static_cast<std::size_t>(focus)], d + 23);
  }
  d[26] = 0;
  d[27] = 0;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 28; ++i) sum += d[i];
  // Makes all 29 bytes sum to 64 modulo 256. If only the two header bytes were non-zero, the sum
  // would be 464 and this byte 112, for a total of 576. The unsigned subtraction may wrap, which
  // the mask allows for.
  d[28] = static_cast<std::uint8_t>((64u - sum) & 0xFFu);
  std::memcpy(out, d1_.data(), d1_.size());
  return static_cast<int>(kD1Size);
}

// Expects take_values to have run for the same mode, and out to have room for kRtRecordMax bytes.
int RtDataOut::build(root::CoreState& s, int mode, std::uint8_t* out) {
  const Rigdata& rig = s.rec.rig;
  switch (static_cast<RtOutMode>(mode)) {
    case RtOutMode::Xyz50:
    case RtOutMode::XyzSync:
    case RtOutMode::MotionBuilder:
      return pose_record(s, mode, out);
    case RtOutMode::Axis50:
    case RtOutMode::AxisSync:
    case RtOutMode::Encoder:
    case RtOutMode::AxesPlus:
      return axis_record(s, mode, out);
    case RtOutMode::Ascii:
    case RtOutMode::Kesp: {
      // A role the rig lacks reads 0.
      auto deg = [&](std::size_t field) {
        // The text line reads measured counts directly, so even a driven axis reports where it is
        // and not its demand.
        const std::int32_t a = rig.i32(field);
        if (!has_axis(s, a)) return 0.0;
        return static_cast<double>(s.axes.act(a)) * s.axes.axis[static_cast<std::size_t>(a)].internal_scale *
               kDegreesPerRadian;
      };
      const int len = std::snprintf(reinterpret_cast<char*>(out), kRtRecordMax, "R%d:%4.3f %4.3f %4.3f \r",
                                    s.timing.test_ticks, deg(rig::kAxisPan), deg(rig::kAxisTilt), deg(rig::kAxisRoll));
      // The extra byte sends the terminating zero as part of the record. snprintf returns the
      // length it wanted, so the result is capped at the buffer size.
      return len > 0 ? std::min(len + 1, static_cast<int>(kRtRecordMax)) : 0;
    }
    case RtOutMode::Tracker: {
      const std::int32_t pan = rig.i32(rig::kAxisPan);
      const std::int32_t tilt = rig.i32(rig::kAxisTilt);
      // Both axes index axisval_ below, so a missing one yields length 0 and send drops the
      // record.
      if (!has_axis(s, pan) || !has_axis(s, tilt)) return 0;
      const int len = std::snprintf(reinterpret_cast<char*>(out), kRtRecordMax, "T:%4.3f %4.3f \r\n",
                                    static_cast<double>(axisval_[static_cast<std::size_t>(pan)]),
                                    static_cast<double>(axisval_[static_cast<std::size_t>(tilt)]));
      return len > 0 ? std::min(len + 1, static_cast<int>(kRtRecordMax)) : 0;
    }
    case RtOutMode::FreeD:
      return d1_message(s, out);
  }
  return 0;
}

void RtDataOut::send(const Serialdata& slot, const std::uint8_t* data, int n) {
  if (n <= 0) return;
  if (slot.link == 0) {
    if (root::serial_writer_ready()) {
      // The serial writer takes a 4-byte header, slot number then length, each 16 bits
      // little-endian. When the writer is not ready, the bytes go straight to the port without it.
      std::uint8_t header[4] = {};
      store_u16le(header, static_cast<std::uint16_t>(kDataOutputSlot));
      store_u16le(header + 2, static_cast<std::uint16_t>(n));
      (void)root::serial_write(header, n, data);
    } else {
      (void)ports_.port_write_now(kDataOutputSlot, data, n);
    }
  } else if (slot.link == 1) {
    (void)ports_.send_udp(kDataOutputSlot, data, n);
  }
}

void RtDataOut::rtdataout(root::CoreState& s, const Serialdata& slot, const VideoSync* sync) {
  const int mode = slot.mode;
  if (mode < 1 || mode > 11) return;
  const auto begun = std::chrono::steady_clock::now();
  take_values(s, mode);
  std::array<std::uint8_t, kRtRecordMax> rec{};
  if (pulse_mode(mode)) {
    // Pushed on every tick, even one without a pulse, so that neighbouring rows stay one tick
    // apart.
    rthistory_push(s, mode);
    const int pulses = sync != nullptr ? std::max(0, sync->tick_pulses()) : 0;
    const double rate = sync != nullptr ? sync->frequency() : 0.0;
    const double since = sync != nullptr ? sync->since_pulse_us() : 0.0;
    const double dt = s.timing.r_ticktime;
    // Several pulses can fall in one tick; counting down sends the oldest first.
    for (int k = pulses - 1; k >= 0; --k) {
      const double back = rate > 0.0 ? k / rate : 0.0;
      // Converts the pulse's age to ticks, negative for the past. With a 0.02 s tick, 100 pulses a
      // second and the last pulse 5000 microseconds ago, k = 0 gives -0.25 and k = 1 gives -0.75.
      // A zero rate or tick time avoids the division and uses 0.
      const double x = dt > 0.0 ? (-since / 1000000.0 - back) / dt : 0.0;
      rthistory_interp(s, x);
      rec.fill(0);
      send(slot, rec.data(), build(s, mode, rec.data()));
    }
  } else {
    send(slot, rec.data(), build(s, mode, rec.data()));
  }
  // The time covers taking the values and building as well as sending.
  send_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
  if (s.timing.test_ticks == 0 && send_ms_ > 1.0) {
    root::logmsg("R: Win Taking too long on output data %d ms\n", static_cast<int>(send_ms_));
  }
}

void RtDataDevices::rtdata() {
  const Serialdata& input = root::device_state().slots[static_cast<std::size_t>(kDataInputSlot)];
  // The input runs first, so whatever it changes in s_ is already there for this tick's output.
  // input_closed is called on every tick the slot is unusable, not just when it closes.
  if (input.mode != 0 && ports_.is_open(kDataInputSlot)) in.rtdatain(s_, input);
  else in.input_closed();
  const Serialdata& slot = root::device_state().slots[static_cast<std::size_t>(kDataOutputSlot)];
  if (slot.mode == 0 || s_.rec.rig_received == 0) return;
  out.rtdataout(s_, slot, &sync_);
}

}  // namespace tavix::hw
