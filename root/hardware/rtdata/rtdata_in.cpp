/*
 * Once a tick, rtdatain reads a chunk of bytes from the data input slot, passes it to the handler
 * for the slot's mode and publishes a copy of the result for other threads. The framed modes
 * gather bytes in buf_ until two end markers enclose a record, then turn it into a pose or into
 * axis positions. A pose is kept as received in in_ and after rtscale in scaled_. Ticks that yield
 * no record go to missing, which may extrapolate the pose or stop a move that follows the input.
 * The working fields are used without a lock, so only pub_, guarded by m_, may be read from
 * outside the tick thread.
 */
#include "root/hardware/rtdata/rtdata_in.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/seam.h"
#include "root/core/commands/device_commands.h"
#include "root/core/process/serial_threads.h"
#include "root/core/state/controller_log.h"
#include "root/curves/kinematics_xform.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

namespace {

constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;

// The end marker; its first byte may be 0x00 or 0x10.
bool marker_at(const std::uint8_t* p) { return (p[0] & 0xEF) == 0x00 && p[1] == 0x00 && p[2] == 0x80 && p[3] == 0x7F; }

float f32_at(const std::uint8_t* p) { return std::bit_cast<float>(load_u32le(p)); }

// Thins out the repeating log lines and paces good_secs_: a condition that holds on each tick is
// acted on only when test_ticks is zero.
bool first_tick_of_second(const root::CoreState& s) { return s.timing.test_ticks == 0; }

// Derives pan and tilt, in radians, from the direction of the target (elements 3 to 5) as seen
// from the camera (0 to 2). A camera at the origin and a target at (1, 1, 0) give a pan of about
// 0.785 and a tilt of 0. If the two points coincide, atan2 of zeros gives 0 for both.
void aim(root::CartPose& p) {
  const double dx = p[3] - p[0];
  const double dy = p[4] - p[1];
  const double dz = p[5] - p[2];
  p[root::pose::kPan] = static_cast<float>(std::atan2(dy, dx));
  p[root::pose::kTilt] = static_cast<float>(std::atan2(dz, std::sqrt(dx * dx + dy * dy)));
}

}  // namespace

// Clears the working state but keeps the port reference and the installed hooks. The lock covers
// pub_ alone, so this must not run while a tick is in rtdatain.
void RtDataIn::reset() {
  empty();
  buf_ = {};
  in_ = scaled_ = newer_ = older_ = {};
  missing_ticks_ = missing_count_ = timeout_secs_ = good_secs_ = 0;
  records_ = 0;
  kesp_fails_ = 0;
  offset_ = {};
  text_ = {};
  text_fill_ = 0;
  start_seen_ = line_seen_ = false;
  line_end_ = text_idle_ = 0;
  track_axes_ = {-1, -1};
  f_ = prev_f_ = accepted_ = {};
  has_accepted_ = has_f_ = false;
  fov_ = 0.0f;
  hist_ = {};
  short_ = {};
  hist_n_ = 0;
  held_ = {};
  held_now_ = false;
  tracab_ = TracabTable{};
  tracab_misses_ = not_found_ = keepalive_ticks_ = 0;
  natnet_versions_ = {};
  followed_count_ = 0;
  std::lock_guard<std::mutex> lock(m_);
  pub_ = RtIncoming{};
}

// Returns by value under the lock, so the caller's pose, counters and followed point all come from
// the same publish.
RtIncoming RtDataIn::incoming() const {
  std::lock_guard<std::mutex> lock(m_);
  return pub_;
}

void RtDataIn::publish(int mode) {
  std::lock_guard<std::mutex> lock(m_);
  pub_.mode = mode;
  pub_.incoming = in_;
  pub_.scaled = scaled_;
  pub_.missed = missing_ticks_;
  pub_.records = records_;
  pub_.followed = f_;
  pub_.followed_fov = fov_;
  pub_.followed_count = followed_count_;
}

// The order of the steps matters: scale, rotate about z, shift, then the optional map. With scale
// 2, a rotation of 90 degrees and an X adjust of 1, a camera at (1, 0, 0) goes to (2, 0, 0), then
// (0, 2, 0), then (1, 2, 0). The adjustment is therefore neither scaled nor rotated.
void RtDataIn::rtscale(const root::CoreState& s, const root::CartPose& in, root::CartPose& out) {
  const auto& m = s.rec.move;
  const float scale = m.f32(rtw::kScale);
  const double r = static_cast<double>(m.f32(rtw::kRotate)) * kRadiansPerDegree;
  const int mode = m.i32(rtw::kRollReflect);
  const bool horizon3 = s.rec.rig.i32(rig::kHorizonMode) == 3;
  const bool up_too = m.i32(rtw::kUpPoint) != 0 || horizon3;
  out = in;
  const std::size_t points[] = {root::pose::kCamera, root::pose::kTarget, root::pose::kUp};
  auto each_point = [&](bool with_up, auto f) {
    for (std::size_t k : points) {
      if (k == root::pose::kUp && !with_up) continue;
      f(k);
    }
  };
  // Pan and tilt need no update here, as a positive scale common to camera and target leaves the
  // direction between them unchanged.
  if (scale != 1.0f) {
    each_point(up_too, [&](std::size_t k) {
      for (std::size_t i = 0; i < 3; ++i) out[k + i] *= scale;
    });
  }
  // Pan turns by the same angle as the points, so it still agrees with them; tilt and roll are
  // unaffected by a turn about z. Both old coordinates are read before either is overwritten.
  if (r != 0.0) {
    out[root::pose::kPan] = static_cast<float>(out[root::pose::kPan] + r);
    each_point(up_too, [&](std::size_t k) {
      const double x = out[k];
      const double y = out[k + 1];
      out[k] = static_cast<float>(x * std::cos(r) - y * std::sin(r));
      out[k + 1] = static_cast<float>(y * std::cos(r) + x * std::sin(r));
    });
  }
  // The byte offset steps by four through the X, Y and Z adjust words. Camera and target move
  // together, so the aim holds.
  each_point(up_too, [&](std::size_t k) {
    for (std::size_t i = 0; i < 3; ++i) out[k + i] += m.f32(rtw::kXAdjust + 4 * i);
  });
  // Any non-zero mode applies the map, but only 1 and 2 also change the roll. Here the up point
  // moves only in horizon mode 3; kUpPoint alone does not include it.
  if (mode != 0) {
    // The first map table: sixteen floats of a transform, column by column.
    root::Xform x;
    for (std::size_t i = 0; i < 16; ++i) x.m[i] = f32_at(s.rec.map[0].data() + 4 * i);
    each_point(horizon3, [&](std::size_t k) {
      const root::Vec3 v = x.apply(root::Vec3{out[k], out[k + 1], out[k + 2]});
      out[k] = static_cast<float>(v.x);
      out[k + 1] = static_cast<float>(v.y);
      out[k + 2] = static_cast<float>(v.z);
    });
    if (mode == 1) out[root::pose::kRoll] += static_cast<float>(m.f32(rtw::kRollAngle) * kRadiansPerDegree);
    else if (mode == 2) out[root::pose::kRoll] = -out[root::pose::kRoll];
    // The map can turn or mirror the view, so pan and tilt are taken afresh from the mapped
    // points, replacing the pan rotated above.
    aim(out);
  }
}

// On true, buf_ begins with a marker. Once synced, this only appends, so a handler must either
// leave a marker at offset 0 or call empty, which makes the next read search again. With 1000
// bytes held, a read of 60 would pass 1024, so the old bytes are dropped and the 60 are kept.
bool RtDataIn::frame(root::CoreState& s, const std::uint8_t* data, int n) {
  if (fill_ + n > static_cast<int>(kRtInBuffer)) empty();  // a full buffer starts again
  const int take = std::min(n, static_cast<int>(kRtInBuffer) - fill_);
  std::memcpy(buf_.data() + fill_, data, static_cast<std::size_t>(take));
  fill_ += take;
  if (!synced_) {
    for (int k = 0; k + 4 <= fill_; ++k) {
      if (!marker_at(buf_.data() + k)) continue;
      std::memmove(buf_.data(), buf_.data() + k, static_cast<std::size_t>(fill_ - k));
      fill_ -= k;
      synced_ = true;
      break;
    }
    if (!synced_) {
      if (first_tick_of_second(s)) {
        root::logmsg("Z: No second Nan! gotnan %d  ndx %d  bytes %d -Data", 0, fill_, n);
        root::logmsg("Buff1  %2x %2x %2x %2x  %2x %2x %2x %2x \n", buf_[0], buf_[1], buf_[2], buf_[3], buf_[4], buf_[5],
                     buf_[6], buf_[7]);
      }
      if (fill_ > 3) {  // keep the bytes that may begin a marker
        std::memmove(buf_.data(), buf_.data() + fill_ - 3, 3);
        fill_ = 3;
      }
      return false;
    }
  }
  return true;
}

// A record is 44 bytes: the marker, nine data words and their XOR word. It is taken only once the
// next marker has come too, at 48 bytes. With reads of 60 bytes, the first leaves 16 over, the
// second 32, and the third brings 92, which gives two records and leaves 4.
bool RtDataIn::xyz(root::CoreState& s, const std::uint8_t* data, int n) {
  if (!frame(s, data, n)) return false;
  bool took = false;
  // One record a read: the marker before it at 0, the next one closing it.
  while (fill_ >= static_cast<int>(kXyzRecordSize) + 4) {
    // Starts past the opening marker, which would otherwise match itself.
    int k = 4;
    while (k + 4 <= fill_ && !marker_at(buf_.data() + k)) ++k;
    if (k + 4 > fill_) {
      root::logmsg("Z: RT Input data error, expected sync bytes 0x01 0x00 0x80 0x7f did not get them");
      empty();
      return took;
    }
    const std::uint8_t* r = buf_.data();
    std::uint32_t x = 0;
    for (int w = 1; w <= 9; ++w) x ^= load_u32le(r + 4 * w);
    // A record of the wrong length or with a bad XOR is skipped, leaving in_, scaled_ and the
    // missing counters as they were. If no good record comes in the same read, the tick counts as
    // missing.
    if (k != static_cast<int>(kXyzRecordSize) || x != load_u32le(r + 40)) {
      root::logmsg("Z: Checksum failure");
    } else {
      // Camera and target come from the stream, while pan and tilt are computed from them. The
      // ninth data word counts towards the XOR but is not stored.
      for (std::size_t i = 0; i < 6; ++i) in_[i] = f32_at(r + 4 + 4 * i);
      aim(in_);
      in_[root::pose::kRoll] = f32_at(r + 28);
      in_[12] = f32_at(r + 32);
      rtscale(s, in_, scaled_);
      missing_ticks_ = 0;
      missing_count_ = 0;
      ++records_;
      took = true;
      if (first_tick_of_second(s)) {
        ++good_secs_;
        if (good_secs_ < 60) root::logmsg("R: Been getting good RT data for %d seconds\n", good_secs_);
        else root::logmsg("Been getting good RT data for %d min %d secs\n", good_secs_ / 60, good_secs_ % 60);
      }
    }
    // The record's closing marker opens the next one.
    std::memmove(buf_.data(), buf_.data() + k, static_cast<std::size_t>(fill_ - k));
    fill_ -= k;
  }
  if (fill_ > 2 * static_cast<int>(kXyzRecordSize)) {
    root::logmsg("Z: RTIn Buffer overrun? ndx %d  gotbytes %d  j %d \n", fill_, n, 0);
    empty();
  }
  return took;
}

// Records vary in length, so the distance between two markers tells how many values there are. One
// read may complete several records; the last one's positions stand.
bool RtDataIn::axis_data(root::CoreState& s, int mode, const std::uint8_t* data, int n) {
  if (!frame(s, data, n)) return false;
  // Marker, up to 16 values, one word, marker.
  constexpr int kLongest = 4 + 4 * kRtAxisValues + 4;
  bool took = false;
  for (;;) {
    int k = 4;
    while (k + 4 <= fill_ && k <= kLongest && !marker_at(buf_.data() + k)) ++k;
    // Tested before the length limit, so that an unfinished record waits for the next read instead
    // of being reported as an error.
    if (k + 4 > fill_) break;  // the record has not all come
    if (k > kLongest) {
      root::logmsg("Z: RT Input data error, expected sync bytes 0x01 0x00 0x80 0x7f did not get them");
      empty();
      return took;
    }
    // Takes off the marker and the final word. Markers 20 bytes apart give (20 - 4) / 4 - 1 = 3
    // values; adjacent markers would give -1, which is raised to 0.
    const int values = std::clamp((k - 4) / 4 - 1, 0, kRtAxisValues);
    root::AxisTables& t = s.axes;
    const int axes = std::min({values, s.rec.move.i32(rtw::kInputAxes), t.naxes, root::kMaxAxes});
    for (int a = 0; a < axes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      double v = f32_at(buf_.data() + 4 + 4 * a);
      // Mode 5 values are already counts. In mode 4 a value of 12.5 with a display scale of 0.5
      // becomes 25 counts, and an offset of 5 then makes it 20. A zero scale leaves the value
      // undivided.
      if (mode == 4 && t.axis[i].display_scale != 0.0f) v /= t.axis[i].display_scale;  // display units to counts
      v -= offset_[i];
      // The axis keeps its previous positions; the rest of the record is still used.
      if (!std::isfinite(v)) continue;
      // Clamped first because converting a double outside the int32 range is undefined behaviour.
      const auto counts = static_cast<std::int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
      t.cmd(a) = counts;
      t.act(a) = counts;
    }
    missing_ticks_ = 0;
    missing_count_ = 0;
    ++records_;
    took = true;
    std::memmove(buf_.data(), buf_.data() + k, static_cast<std::size_t>(fill_ - k));
    fill_ -= k;
  }
  if (took && first_tick_of_second(s)) {
    ++good_secs_;
    if (good_secs_ < 60) root::logmsg("R: Been getting good Axis/Encoder data for %d seconds\n", good_secs_);
    else root::logmsg("Been getting good Axis/Encoder data for %d min %d secs\n", good_secs_ / 60, good_secs_ % 60);
  }
  if (fill_ > 48) {
    root::logmsg("Buffer overrun? ndx %d  gotbytes %d  j %d ", fill_, n, 0);
    empty();
  }
  return took;
}

// Only the first 20 of the 60 bytes are used: four floats and their XOR word. A read of another
// size gets no answer and counts as missing. A full read with a bad XOR still returns true, so it
// is judged by kesp_fails_ and does not go through missing.
bool RtDataIn::kesp(root::CoreState& s, const std::uint8_t* data, int n) {
  if (n != kKespRead) return false;
  std::uint32_t x = 0;
  for (int w = 0; w < 4; ++w) x ^= load_u32le(data + 4 * w);
  const std::uint32_t sent = load_u32le(data + 16);
  if (x == sent) {
    if (first_tick_of_second(s)) {
      root::logmsg("Z: Posns are %6.3f %6.3f %6.3f %6.3f \n", static_cast<double>(f32_at(data)),
                   static_cast<double>(f32_at(data + 4)), static_cast<double>(f32_at(data + 8)),
                   static_cast<double>(f32_at(data + 12)));
    }
    kesp_fails_ = 0;
  } else {
    root::logmsg("Z: Check fail %d is not %d \n", static_cast<int>(x), static_cast<int>(sent));
    ports_.port_flush(kDataInputSlot);
    ++kesp_fails_;
  }
  // The answer: carry on (0x00), or stop (0xFF) while post-rolling or
  // after more than four bad reads.
  std::uint8_t reply = s.run.r_runstate == root::rs::R_PSTR ? 0xFF : 0x00;
  if (kesp_fails_ == 1) root::logmsg("Z: Failed comms keep axes moving!\n");
  // A good read clears the count, so only failures in a row add up. The first four are still
  // answered with 0x00; the fifth and each one after it send 0xFF and ask for the stop.
  if (kesp_fails_ > 4) {
    reply = 0xFF;
    root::logmsg("Z: Bad comms > 4 stop %d \r", kesp_fails_);
    if (stop_move != nullptr) stop_move();
  }
  // The answer goes out through the serial writer, as every device write.
  if (root::serial_writer_ready()) {
    std::uint8_t header[4] = {};
    store_u16le(header, static_cast<std::uint16_t>(kDataInputSlot));
    store_u16le(header + 2, 1);
    (void)root::serial_write(header, 1, &reply);
  } else {
    (void)ports_.port_write_now(kDataInputSlot, &reply, 1);
  }
  if (x == sent) {
    missing_ticks_ = 0;
    missing_count_ = 0;
  }
  return true;
}

// Shifts the offset so that the next record lands on the newly set position. If the axis stands at
// 1000 with offset 0 and is set to 200, the offset becomes 800, and an incoming 1000 then reads as
// 200. This relies on act(axis, 1) still giving the old position; otherwise the jump would be
// zero. In other modes, or with axhold at 1, the offset is cleared.
void RtDataIn::position_set(const root::CoreState& s, int axis, std::int32_t position) {
  if (axis < 0 || axis >= root::kMaxAxes || !s.axes.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  const int mode = root::device_state().slots[static_cast<std::size_t>(kDataInputSlot)].mode;
  if ((mode == 4 || mode == 5) && s.plan.axhold[i] != 1) {
    offset_[i] += s.axes.act(axis, 1) - position;
  } else {
    offset_[i] = 0;
  }
}

bool RtDataIn::take(root::CoreState& s, int mode, const std::uint8_t* data, int n) {
  if (mode == 1) return xyz(s, data, n);
  if (mode == 4 || mode == 5) return axis_data(s, mode, data, n);
  if (mode == 2) return kesp(s, data, n);
  if (mode == 3 || mode == 6) return text_record(s, mode, data, n);
  if (mode == 7) return tracab(s, data, n);
  if (mode == 9) return polhemus(s, data, n);
  if (mode == 11) return optitrack(s, data, n);
  return false;  // mode 10 and any other: nothing is read from them
}

// Also reached when bytes came but completed no record. Every 100 such ticks in a row count as one
// second in the time-out log.
void RtDataIn::missing(root::CoreState& s, int mode, int result) {
  ++missing_ticks_;
  good_secs_ = 0;
  if (result > 0 && first_tick_of_second(s)) root::logmsg("Z: Got too few bytes %d \n", result);
  if (++missing_count_ >= 100) {
    missing_count_ = 0;
    ++timeout_secs_;
    if (timeout_secs_ < 60) root::logmsg("Z: Timed out getting %d bytes for %d seconds\n", 60, timeout_secs_);
    else root::logmsg("Z: Timed out getting %d bytes for %d min %d secs\n", 60, timeout_secs_ / 60, timeout_secs_ % 60);
  }
  // Only the first missed tick is bridged, and the early return keeps it from stopping the move.
  // On a second miss, scaled_ keeps the extrapolated pose and the stop check below applies.
  if (mode == 1 && missing_ticks_ == 1 && s.rec.move.i32(rtw::kExtrapolate) == 1) {
    // One missing record: the pose goes on as the last two went.
    root::CartPose next{};
    // Repeats the last step: 1.0 followed by 1.2 gives 1.4.
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = 2.0f * newer_[i] - older_[i];
    root::logmsg("Last XV was %6.4f, prev %6.4f so new is %6.4f\n", static_cast<double>(newer_[0]),
                 static_cast<double>(older_[0]), static_cast<double>(next[0]));
    scaled_ = next;
    return;
  }
  const std::int32_t cart = s.rec.move.i32(rtw::kCartMode);
  const int st = s.run.r_runstate;
  // A move that follows the input stops under control once the input stops.
  const bool moving = st == root::rs::R_RUNN || st == root::rs::R_PRER || st == root::rs::R_CPRE || st == root::rs::R_GOIN;
  if ((cart == 9 || cart == 10) && moving && stop_move != nullptr) stop_move();
}

void RtDataIn::rtdatain(root::CoreState& s, const Serialdata& slot) {
  const int mode = slot.mode;
  // Must come before the read, which may overwrite scaled_, and in this order, or both would hold
  // the same pose and extrapolation would see no motion.
  older_ = newer_;
  newer_ = scaled_;
  std::array<std::uint8_t, kRtInBuffer> chunk{};
  int got = 0;
  // A link other than 0 or 1 leaves got at 0, which is handled as a tick without data.
  if (slot.link == 0) got = ports_.port_read(kDataInputSlot, chunk.data(), kRtSerialChunk);
  else if (slot.link == 1) got = ports_.socket_receive(kDataInputSlot, chunk.data(), static_cast<int>(chunk.size()));
  if (got < 0 && mode != 7 && mode != 8 && mode != 11 && first_tick_of_second(s)) {
    root::logmsg("R: Did not receive any rt data - timeout\n");
  }
  // The counter advances only in mode 7. It is compared before being incremented, so from 0 the
  // send comes on the 1002nd tick.
  if (mode == 7 && keepalive_ticks_++ > kTracabKeepAliveTicks) {
    // The TRACAB server keeps sending while it hears from us.
    keepalive_ticks_ = 0;
    if (tracab_keepalive == nullptr) {
      seam::not_built("The TRACAB connection");
    } else {
      const int sent = tracab_keepalive();
      if (sent == 1) root::logmsg("R: Sent Tracab TCP packet: %d\n", sent);
      else root::logmsg("R: Send Tracab TCP failed: %d\n", sent);
    }
  }
  // Scaling in_ again each tick lets changed move record values take effect on a pose that stands
  // still. Returning here also bypasses missing, so silence cannot stop a move in this mode.
  if (mode == 8) {
    rtscale(s, in_, scaled_);
    publish(mode);
    return;
  }
  const bool took = got > 0 && mode != 10 && take(s, mode, chunk.data(), got);
  if (!took && got <= 0 && mode == 7) {
    // A frame or two missing: the point coasts on half its last step.
    if (tracab_misses_ < 2 && has_f_) {
      // Saved before the step, as it becomes the previous point. From 10.0 and 10.4 the first miss
      // gives 10.6 and the second 10.7; after that the point stays put.
      const std::array<float, 3> was = f_;
      for (std::size_t i = 0; i < 3; ++i) {
        if (!is_blank_value(prev_f_[i])) f_[i] += (f_[i] - prev_f_[i]) / 2.0f;
      }
      prev_f_ = was;
    }
    ++tracab_misses_;
  }
  if (!took) missing(s, mode, got);
  // An image tracker silent for a while lets go of the axes it moved.
  if (mode != 3 || missing_ticks_ >= kTrackSilentTicks) input_closed();
  // Comes last so that the copy includes this tick's miss count and any extrapolated or coasted
  // values.
  publish(mode);
}

namespace {
std::atomic<const RtDataIn*> g_rtdata_input{nullptr};
}  // namespace

// The pointer is not owned: the input must outlive its use by rtdata_incoming on any thread.
void set_rtdata_input(const RtDataIn* input) { g_rtdata_input.store(input); }

RtIncoming rtdata_incoming() {
  // Loaded once, so the null test and the call see the same pointer even if another thread
  // replaces it in between.
  const RtDataIn* input = g_rtdata_input.load();
  return input != nullptr ? input->incoming() : RtIncoming{};
}

}  // namespace tavix::hw
