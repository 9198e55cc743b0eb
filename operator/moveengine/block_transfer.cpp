#include "operator/moveengine/block_transfer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/kinematics.h"

namespace tavix::engine {

namespace {

constexpr std::uint16_t kBlockKind = 0xC0;

void put_f32(std::span<std::uint8_t> out, std::size_t off, float v) {
  store_u32le(out.data() + off, std::bit_cast<std::uint32_t>(v));
}
float get_f32(std::span<const std::uint8_t> in, std::size_t off) {
  return std::bit_cast<float>(load_u32le(in.data() + off));
}
void put_i16(std::span<std::uint8_t> out, std::size_t off, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out[off] = static_cast<std::uint8_t>(u & 0xFF);
  out[off + 1] = static_cast<std::uint8_t>(u >> 8);
}
std::int16_t get_i16(std::span<const std::uint8_t> in, std::size_t off) {
  return static_cast<std::int16_t>(load_u16le(in.data() + off));
}

// One array of the move, as bytes: a float or int16 table of `count` entries.
struct ArrayRef {
  float* f = nullptr;
  std::int16_t* i = nullptr;
  std::size_t count = 0;
  std::size_t bytes() const { return count * (f != nullptr ? 4 : 2); }
};

// The waypoint array of blocks 1..8; empty without a current waypoint.
ArrayRef waypoint_array(int n) {
  MoveState& m = move_state();
  wayp* w = m.cwayp;
  if (w == nullptr) return {};
  const auto na = static_cast<std::size_t>(m.naxes);
  switch (n) {
    case 1: return {w->pos.get(), nullptr, na};
    case 2: return {w->upfair.get(), nullptr, na};
    case 3: return {w->downfair.get(), nullptr, na};
    case 4: return {nullptr, w->fairflag.get(), na};
    case 5: return {w->cart.data(), nullptr, kVirtualAxes};
    case 6: return {w->vupfair.data(), nullptr, kVirtualAxes};
    case 7: return {w->vdownfair.data(), nullptr, kVirtualAxes};
    default: return {nullptr, w->vfairflag.data(), kVirtualAxes};
  }
}

void array_out(const ArrayRef& a, std::span<std::uint8_t> out) {
  for (std::size_t k = 0; k < a.count; ++k) {
    if (a.f != nullptr) {
      put_f32(out, 4 * k, a.f[k]);
    } else {
      put_i16(out, 2 * k, a.i[k]);
    }
  }
}

void array_in(const ArrayRef& a, std::span<const std::uint8_t> in) {
  for (std::size_t k = 0; k < a.count; ++k) {
    if (a.f != nullptr) {
      a.f[k] = get_f32(in, 4 * k);
    } else {
      a.i[k] = get_i16(in, 2 * k);
    }
  }
}

void head_out(const wayp& w, std::span<std::uint8_t> out) {
  put_f32(out, 0, w.time);
  put_f32(out, 4, w.target);
  put_f32(out, 8, w.foc_target);
  put_f32(out, 12, w.horizon);
  put_f32(out, 16, w.focal);
  put_f32(out, 20, w.fstop);
  put_f32(out, 24, w.fdxlen);
  put_i16(out, 28, w.fdxtype);
  put_i16(out, 30, w.poshold);
  put_f32(out, 32, w.holdframes);
}

void head_in(wayp& w, std::span<const std::uint8_t> in) {
  w.time = get_f32(in, 0);
  w.target = get_f32(in, 4);
  w.foc_target = get_f32(in, 8);
  w.horizon = get_f32(in, 12);
  w.focal = get_f32(in, 16);
  w.fstop = get_f32(in, 20);
  w.fdxlen = get_f32(in, 24);
  w.fdxtype = get_i16(in, 28);
  w.poshold = get_i16(in, 30);
  w.holdframes = get_f32(in, 32);
}

std::uint16_t done(std::size_t bytes, std::uint16_t status) {
  job_state().transfer_bytes = static_cast<std::int32_t>(bytes);
  return set_status(status);
}

std::uint16_t illegal() {
  engine_print("Z:\tIllegal\tgetdata\tparam\n");
  return done(0, 30);
}

bool tracking_on() { return move_state().jobflags[kFlagTargetTracking] != 0; }

int rig_axis(std::size_t slot) {
  const Rigdata* rig = engine_host().rig_record();
  return rig != nullptr ? rig->i32(slot) : -1;
}

// The run's horizon at t: the horizon curve while the roll axis keeps the
// horizon value, level otherwise (through the rig's lift model), 0 when the
// roll is held some other way.
void run_horizon_at(float t) {
  JobState& j = job_state();
  MoveState& m = move_state();
  const int kh = m.jobflags[kFlagKeepHorizon];
  j.run_horizon = 0.0f;
  if (kh == 2) {
    const root::cseg* c = m.curves.notional[2].get();
    if (c != nullptr) j.run_horizon = static_cast<float>(root::cseg_eval(root::cseg_find(c, nullptr, t), t));
    return;
  }
  if (kh != 0) return;
  const Rigdata* rig = engine_host().rig_record();
  if (rig == nullptr || rig->i32(rig::kAxisPan) < 0 || rig->i32(rig::kAxisTilt) < 0 ||
      rig->i32(rig::kAxisOuterArm) < 0) {
    return;
  }
  const int lift = rig->i32(rig::kAxisLift);
  float l = (lift >= 0 && lift < kMaxAxes) ? j.run_pos[static_cast<std::size_t>(lift)] : 0.0f;
  const float arm = root::liftmodel(l, nullptr, *rig);
  float roll = 0.0f;
  const std::span<const float> pos(j.run_pos.data(), static_cast<std::size_t>(m.naxes));
  if (job_host().horizonroll(pos, arm, &roll) == 0) j.run_horizon = -roll;
}

std::uint16_t sample_block(std::span<std::uint8_t> out) {
  JobState& j = job_state();
  MoveState& m = move_state();
  SampleRequest& r = j.sample;
  if (r.count > kMaxSamples) {
    r.count = kMaxSamples;
    r.end = r.start + kMaxSamples * r.step;
  }
  const std::size_t count = static_cast<std::size_t>(std::max(r.count, 0));
  if (out.size() < 4 * count) return done(0, 2);
  m.caxis = static_cast<std::int16_t>(r.axis);
  for (std::size_t k = 0; k < count; ++k) {
    float t = r.start + static_cast<float>(k) * r.step;
    if (t > 1.0f) t = 1.0f;
    float v = 0.0f;
    if (const std::uint16_t s = job_host().position_reader(r.kind, r.axis, t, &v); s != 0) return done(0, s);
    put_f32(out, 4 * k, v);
  }
  return done(4 * count, 0);
}

std::uint16_t positions_block(std::span<std::uint8_t> out) {
  JobState& j = job_state();
  MoveState& m = move_state();
  const auto na = static_cast<std::size_t>(m.naxes);
  if (out.size() < 4 * na) return done(0, 2);
  const int roll = rig_axis(rig::kAxisRoll);
  for (int a = 0; a < m.naxes; ++a) {
    const AxisScales sc = axis_scales(a);
    float v = 0.0f;
    if ((tracking_on() && (sc.type & 0x04) != 0) || (m.jobflags[kFlagKeepHorizon] != 0 && a == roll)) {
      v = j.run_pos[static_cast<std::size_t>(a)] / sc.internal * sc.display;
    } else if (const std::uint16_t s = job_host().position_reader(0, a, j.sample_time, &v); s != 0) {
      return done(0, s);
    }
    m.caxis = static_cast<std::int16_t>(a);
    put_f32(out, 4 * static_cast<std::size_t>(a), v);
  }
  return done(4 * na, 0);
}

}  // namespace

std::uint16_t set_sample_time(float t, bool kinematics) {
  JobState& j = job_state();
  MoveState& m = move_state();
  if (t > 1.0f) t = 1.0f;
  j.sample_time = t;
  const auto na = static_cast<std::size_t>(m.naxes);
  const std::span<float> pos(j.run_pos.data(), na);
  std::uint16_t status = 0;
  if (tracking_on()) {
    status = job_host().ttruntime(t, pos, j.run_cart, 1);
  } else if (kinematics) {
    for (std::size_t a = 0; a < na && status == 0; ++a) {
      float v = 0.0f;
      status = job_host().axis_evaluator(static_cast<int>(a), t, &v);
      j.run_pos[a] = v * axis_scales(static_cast<int>(a)).internal;
    }
    if (status == 0) {
      const int roll = rig_axis(rig::kAxisRoll);
      const float roll_value = (roll >= 0 && roll < m.naxes) ? j.run_pos[static_cast<std::size_t>(roll)] : 0.0f;
      // The run has no measured focus distance of its own: the engine's
      // default target distance stands in.
      CartValues cart = j.run_cart;
      status = engine_axisxyz(pos, 2.0f, roll_value, cart);
      if (status == 0) j.run_cart = cart;
    }
  }
  run_horizon_at(t);
  return status;
}

std::uint16_t getdata(std::int16_t n, std::span<std::uint8_t> out) {
  JobState& j = job_state();
  MoveState& m = move_state();
  if (n < 0 || n > 13) return illegal();
  m.valkind = kBlockKind;
  switch (n) {
    case 0:
      if (out.size() < j.segbuf.size()) return done(0, 2);
      std::copy(j.segbuf.begin(), j.segbuf.end(), out.begin());
      return done(j.segbuf.size(), 0);
    case 9:
      if (m.cwayp == nullptr) return done(0, 0);
      if (out.size() < kWaypointHeadBytes) return done(0, 2);
      head_out(*m.cwayp, out);
      return done(kWaypointHeadBytes, 0);
    case 10:
      if (out.size() < 4 * kVirtualAxes) return done(0, 2);
      for (std::size_t k = 0; k < kVirtualAxes; ++k) {
        const float v = j.run_cart[k];
        put_f32(out, 4 * k, (k >= 6 && k <= 8 && !is_blank_value(v)) ? v * kDegPerRad : v);
      }
      return done(4 * kVirtualAxes, 0);
    case 11:
      return sample_block(out);
    case 12:
      return positions_block(out);
    case 13:
      if (out.size() < j.reserved.size()) return done(0, 2);
      std::copy(j.reserved.begin(), j.reserved.end(), out.begin());
      return done(j.reserved.size(), 0);
    default: {
      const ArrayRef a = waypoint_array(n);
      if (a.count == 0) return done(0, 0);
      if (out.size() < a.bytes()) return done(0, 2);
      array_out(a, out);
      return done(a.bytes(), 0);
    }
  }
}

std::uint16_t putdata(std::int16_t n, std::span<const std::uint8_t> in) {
  // Block 11 only asks for samples: the move stays as it is.
  if (const std::uint16_t s = n == 11 ? guard_mutator_reading() : guard_mutator(); s != 0) return s;
  JobState& j = job_state();
  MoveState& m = move_state();
  if (n < 0 || n == 13 || n > 15) return illegal();
  switch (n) {
    case 0:
      if (in.size() < j.segbuf.size()) return done(0, 2);
      std::copy_n(in.begin(), j.segbuf.size(), j.segbuf.begin());
      return done(j.segbuf.size(), 0);
    case 9:
      if (m.cwayp == nullptr) return done(0, 0);
      if (in.size() < kWaypointHeadBytes) return done(0, 2);
      head_in(*m.cwayp, in);
      m.recalc.needmove = 1;
      return done(kWaypointHeadBytes, 0);
    case 10:
    case 12: {
      if (in.size() < 4) return done(0, 2);
      const std::uint16_t s = set_sample_time(get_f32(in, 0), n == 10);
      return done(0, n == 10 ? s : 0);
    }
    case 11: {
      if (in.size() < 24) return done(0, 2);
      SampleRequest r;
      r.axis = trunc_i32(get_f32(in, 0));
      r.kind = trunc_i32(get_f32(in, 4));
      r.start = get_f32(in, 8);
      r.end = get_f32(in, 12);
      r.step = get_f32(in, 16);
      r.count = trunc_i32(get_f32(in, 20));
      j.sample = r;
      j.sample_time = r.start;
      return done(0, 0);
    }
    case 14:
    case 15:
      j.sample_time = 0.0f;
      return done(0, 0);
    default: {
      const ArrayRef a = waypoint_array(n);
      if (a.count == 0) return done(0, 0);
      if (in.size() < a.bytes()) return done(0, 2);
      array_in(a, in);
      m.recalc.needmove = 1;
      return done(a.bytes(), 0);
    }
  }
}

}  // namespace tavix::engine
