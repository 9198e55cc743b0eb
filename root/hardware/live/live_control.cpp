#include "root/hardware/live/live_control.h"
#include "root/hardware/live/live_recording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/rigdata.h"
#include "root/curves/kinematics_xform.h"

#include "common/axis_types.h"
#include "common/blank.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"
#include "root/core/state/downloads_records.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/core/commands/device_commands.h"
#include "root/hardware/live/spacemouse.h"

namespace tavix::hw {

using namespace root::rs;  // NOLINT: the run states read best unqualified here

namespace {

// Move record words live control reads.
constexpr std::size_t kCartMode = mvd::xyz_control_active;  // the Cartesian control mode
constexpr std::size_t kGripMode = mvd::hhb_grip_mode;
constexpr std::size_t kLargeJoysticks = mvd::large_joysticks;
constexpr std::size_t kBrowseAxis = mvd::browse_axis;
constexpr std::size_t kMoveToReached = 16;  // counts
// The move record's follower settings (int32 words).
constexpr std::size_t kOuterArmFollow = 152;
constexpr std::size_t kHorizonFollow = 156;
constexpr int kSeveralHeads = 9;  // the rig model of several heads
constexpr std::size_t kTransformMode = 256;  // the move record's transform mode
constexpr std::size_t kZoomLiveMode = 172;   // the move record's zoom live mode
constexpr std::size_t kCartLimits = mvd::live_limit;  // 0 off; else the target-tracking guards run
constexpr std::size_t kXyzDebug = 384;                // the move record's debug logging word
constexpr std::int32_t kMimicEncoderVel = 2;           // the axis's mimic type: its controller's speed
constexpr std::int32_t kMimicSpeedBoat = 3;            // the axis's mimic type: its controller as a throttle
constexpr double kBigLimit = 1e6;

std::int32_t clamp_counts(double v) {
  if (!(v > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

bool usable_scale(float s) { return std::isfinite(s) && s != 0.0f; }

}  // namespace

float capped_speed(float v) { return v > 0.92f ? 0.99f : v; }

double trapezoid(double x, double a, double b, double c, double d) {
  if (x <= a || x > d) return 0.0;
  if (x < b) return (x - a) / (b - a);
  if (x <= c) return 1.0;
  return (d - x) / (d - c);
}

double jerkstep(double dt, double J, double Amax, double Vmax, double v, double a, double t) {
  const double b = a * a / (2.0 * J);
  if (t != 0.0 && t > v) {
    a = (b > std::fabs(t - v) && a > 0.0) ? a - J * dt : a + J * dt;
    a = std::min(a, Amax);
    if (t > 0.0 && a < 0.0 && std::fabs(a * dt) > std::fabs(v)) v = 0.0;
    else v += a * dt;
    return std::min({v, Vmax, t});
  }
  if (t != 0.0 && t < v) {
    a = (b > std::fabs(v - t) && a < 0.0) ? a + J * dt : a - J * dt;
    a = std::max(a, -Amax);
    if (t < 0.0 && a > 0.0 && a * dt > std::fabs(v)) v = 0.0;
    else v += a * dt;
    return std::max({v, -Vmax, t});
  }
  if (t == 0.0 && v > 0.0) {
    a = (b > v && a < 0.0) ? a + J * dt : a - J * dt;
    a = std::max(a, -Amax);
    return std::max(v + a * dt, 0.0);
  }
  if (t == 0.0 && v < 0.0) {
    a = (-b < v && a > 0.0) ? a - J * dt : a + J * dt;
    a = std::min(a, Amax);
    return std::min(v + a * dt, 0.0);
  }
  return v;  // at the target already
}

double softlimit(const LiveLimits& l, double n, double p, double c, float minlim, float maxlim, double Amax) {
  const double dt = l.dt;
  const double sn = n * n / (2.0 * Amax);
  const double sc = c * c / (2.0 * Amax);
  if (!l.override_on && n > 0.0 && !is_blank_value(maxlim) && maxlim < p + 2.0 * n * dt + sn) {
    // Not yet in reach at the present speed: no faster toward the limit. An
    // axis still turning away from it comes to rest here instead.
    if (!(maxlim < p + 2.0 * c * dt + sc)) return c < 0.0 ? std::min(n, 0.0) : c;
    if (p < maxlim) return c + std::clamp((c * c / 2.0) / (p - maxlim), -Amax, Amax) * dt;
    if (p > maxlim) return std::max(c - Amax * dt, 0.0);
    return 0.0;
  }
  if (!l.override_on && n < 0.0 && !is_blank_value(minlim) && minlim > p + 2.0 * n * dt - sn) {
    if (!(minlim > p + 2.0 * c * dt - sc)) return c > 0.0 ? std::max(n, 0.0) : c;
    if (p > minlim) return c + std::clamp((c * c / 2.0) / (p - minlim), -Amax, Amax) * dt;
    if (p < minlim) return std::min(c + Amax * dt, 0.0);
    return 0.0;
  }
  return n;
}

bool LiveControl::first_tick_of_second() const {
  const int per_second = std::max(1, static_cast<int>(s_.timing.ticks_per_second));
  return s_.timing.total_ticks % per_second == 0;
}

float LiveControl::speed() {
  const float v = box_.speed();
  const float c = capped_speed(v);
  if (c != v) box_.store_speed(c);
  return c;
}

void LiveControl::host_watch() {
  const std::int64_t silent = silence_override_ >= 0 ? silence_override_ : root::host_silent_ms();
  // Boards that stopped answering hear no demand: whatever the host holds
  // is dropped every tick while the link's fault stands, so its axes brake
  // to rest on ticks that keep their time.
  const bool link_down = s_.link_fault != 0;
  if (silent < kHostSilenceMs && !link_down) {
    host_dropped_ = false;
    link_dropped_ = false;
    return;
  }
  if (link_down) {
    bool held = moves_.active != 0;
    for (float v : moves_.axis_velocity) held = held || v != 0.0f;
    for (float v : moves_.cart_velocity) held = held || v != 0.0f;
    moves_.axis_velocity.fill(0.0f);
    moves_.axis_target.fill(blank_float());
    moves_.cart_velocity.fill(0.0f);
    moves_.cart_target.fill(blank_float());
    moves_.active = 0;
    if (held && !link_dropped_) root::logmsg("R: Board link fault: jog demands are dropped\n");
    link_dropped_ = true;
    return;
  }
  if (host_dropped_) return;
  host_dropped_ = true;
  // The host that held these is gone: nothing it asked for may keep an axis moving.
  bool held = moves_.active != 0;
  for (float v : moves_.axis_velocity) held = held || v != 0.0f;
  for (float v : moves_.cart_velocity) held = held || v != 0.0f;
  moves_.axis_velocity.fill(0.0f);
  moves_.axis_target.fill(blank_float());
  moves_.cart_velocity.fill(0.0f);
  moves_.cart_target.fill(blank_float());
  moves_.active = 0;
  if (held) root::logmsg("R: Host silent: its jog demands are dropped\n");
}

void LiveControl::live_inputs() {
  host_watch();
  livetick();
  if (s_.rec.move.i32(168) != 0 && box_on()) trackfocuslive();
  else tf_valid_ = false;  // started afresh from where the axes stand
  if (s_.run.carts_live && s_.rec.move.i32(mvd::target_tracking) != 0) cartlive();
  if (inner_) inner_->live_inputs();
}

void LiveControl::record_live_moves() {
  if (recorder_) {
    recorder_->recordaxes();
    if (s_.rec.move.i32(mvd::target_tracking) != 0) recorder_->recordcarts();
  }
  if (inner_) inner_->record_live_moves();
}

void LiveControl::stop_live_recording(bool carts) {
  if (recorder_) {
    (void)recorder_->mimlearn_stopaxes();
    if (carts) (void)recorder_->mimlearn_stopcarts();
  }
  if (inner_) inner_->stop_live_recording(carts);
}

void LiveControl::hhb_buttons_step() {
  root::RunStateVars& r = s_.run;
  BoardHardware& b = box_.boards();
  // Box on zeroes the sticks from their next readings.
  if (r.stick_zero[0] > 0) {
    b.stick_zero_count = r.stick_zero[0];
    r.stick_zero[0] = 0;
  }
  if (r.stick_zero[1] > 0) {
    b.grip_zero_count = r.stick_zero[1];
    r.stick_zero[1] = 0;
  }
  box_.tick(s_);
  if (inner_) inner_->hhb_buttons_step();
}

void LiveControl::zero_live_velocities() {
  livevel_.fill(0.0f);
  liveacc_.fill(0.0f);
  livefrac_.fill(0.0);
  if (inner_) inner_->zero_live_velocities();
}

void LiveControl::livetick() {
  root::AxisTables& t = s_.axes;
  const root::MoveRecord& m = s_.rec.move;
  if (m.i32(kLargeJoysticks) != 0) joyrange_ = 127.0f - joydeadband_;
  limitoverride_ = moves_.active != 0 || box_.overridekey();
  const int cart_mode = m.i32(kCartMode);
  const int n = std::min(t.naxes, root::kMaxAxes);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    limitstate_[k] = 0;
    const bool no_target = is_blank_value(moves_.axis_target[k]);
    double demand = 0.0;
    bool fromcontroller = false;
    if (no_target) {
      demand = hhbdemand(i);
      const std::int32_t mimic_type = t.axis[k].mimic_type;
      if (demand == 0.0 && mimic_type == kMimicSpeedBoat) {
        demand = boatdemand(i);
        fromcontroller = demand != 0.0;
      }
      if (demand == 0.0 && mimic_type == kMimicEncoderVel) {
        demand = encveldemand(i);
        fromcontroller = demand != 0.0;
      }
    }
    std::int16_t slot = static_cast<std::int16_t>(i);
    if (no_target && cart_mode != 0 && root::axis2cart(slot, s_.rec.rig, cart_mode)) {
      // The axis's stick drives a Cartesian value; the axis itself moves
      // through the kinematics. (An axis walking to a move-to target keeps
      // the live velocity its walk builds, as under no Cartesian control.)
      livevel_[k] = 0.0f;
      liveacc_[k] = 0.0f;
      livefrac_[k] = 0.0;
      if (box_on() && slot >= 0 && slot < static_cast<std::int16_t>(kCartSlots)) {
        const auto sk = static_cast<std::size_t>(slot);
        const float mouse = spacemouse_value(slot);
        if (mouse != 0.0f) demand = mouse;
        cartdemand_[sk] = static_cast<float>(demand * s_.rec.cart[sk].hhb_velocity * speed());
      }
      continue;
    }
    // On its curve since the last pass: nothing integrates this axis's live
    // velocity, so none may build (it would carry the axis off its curve
    // the moment the run hands it back).
    if (!integrated_[k].exchange(false, std::memory_order_relaxed)) {
      livevel_[k] = 0.0f;
      liveacc_[k] = 0.0f;
      livefrac_[k] = 0.0;
      continue;
    }
    if (no_target) liveaxis(i, demand, fromcontroller, t.cmd(i));
  }
  if (cart_mode == 0 || !box_on()) {
    // Off: nothing carries on when control comes back (values driven live
    // in a tracking run brake on their own: their demands read 0).
    if (!s_.run.carts_live) cart_stop();
    return;
  }
  if (cart_mode != 9) {
    for (std::size_t k = 0; k < 9; ++k) {
      if (cartdemand_[k] == 0.0f) cartdemand_[k] = moves_.cart_velocity[k] * s_.rec.cart[k].hhb_velocity * speed();
    }
  }
  cartjoy();
  // This tick's demands are spent: the next tick reads its own.
  cartdemand_.fill(0.0f);
}

float LiveControl::spacemouse_value(int slot) const {
  if (root::device_state().slots[static_cast<std::size_t>(kSpaceMouseSlot)].mode == 0) return 0.0f;
  const SpaceMouseValues v = spacemouse().values();
  switch (slot) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    case 6: return v.p;
    case 7: return v.t;
    case 8: return v.r;
    default: return 0.0f;
  }
}

float LiveControl::hhbdemand(int axis) {
  if (!box_on() || axis < 0 || axis >= root::kMaxAxes) return 0.0f;
  const auto k = static_cast<std::size_t>(axis);
  const HhbTables& tab = box_.tables();
  BoardHardware& b = box_.boards();
  const root::MoveRecord& m = s_.rec.move;
  const std::uint8_t gentry = tab.grip[k];
  const int gch = gentry & 0x7F;
  if (m.i32(kGripMode) != 0 && gentry != kNoKey && gch < kGripChannelsWithData) {
    const auto hi = static_cast<std::size_t>(2 * gch);
    const double raw = b.grip[hi] * 255.0 + b.grip[hi + 1];
    const double zero = b.grip_zero[hi] * 255.0 + b.grip_zero[hi + 1];
    double r = raw;
    if (b.grip[hi] <= 1 || b.grip_zero[hi] <= 1) {
      r = zero;
      if (first_tick_of_second()) {
        root::logmsg("Z: Faulty Grip stick ax %d reading %4.3f Zero %4.3f stick id %d\n", axis, raw, zero, gch);
      }
    }
    double x = r - zero;
    if (gentry & 0x80) x = -x;
    const double band = s_.axes.axis[k].gripstick_deadband * 10.0;
    double d = 0.0;
    if (x > band) d = (x - band) / 32767.0;
    else if (x < -band) d = (x + band) / 32767.0;
    return static_cast<float>(std::clamp(3.0 * d, -1.0, 1.0));
  }
  double d = 0.0;
  const std::uint8_t jentry = tab.joystick[k];
  if (jentry != kNoKey && (jentry & 0x7F) < 8) {
    const auto ch = static_cast<std::size_t>(jentry & 0x7F);
    const double z = b.analog_zero[ch];
    double r = b.hhb_analog[ch];
    const bool large = m.i32(kLargeJoysticks) != 0;
    if (r == 0.0 || (large && (r < 50.0 || r > 200.0))) {
      r = z;
      if (!joywarned_) {
        joywarned_ = true;
        root::logmsg("W: Possibly faulty joystick number %d \n", axis);
      }
    }
    double x = r - z;
    if (jentry & 0x80) x = -x;
    const double lim = joyrange_ + joydeadband_;
    x = std::clamp(x, -lim, lim);
    if (x > joydeadband_) d = (x - joydeadband_) / joyrange_;
    else if (x < -joydeadband_) d = (x + joydeadband_) / joyrange_;
  }
  if (d == 0.0) {
    // Keys, for an axis with or without a joystick.
    const KeyBank& kb = tab.bank[box_.altbank() ? 1 : 0];
    const bool up = key_pressed(b.hhb_keys, kb.up[k]);
    const bool down = key_pressed(b.hhb_keys, kb.down[k]);
    if (up && !down) d = 1.0;
    else if (down && !up) d = -1.0;
  }
  if (d == 0.0) d = moves_.axis_velocity[k];
  return static_cast<float>(d);
}

double LiveControl::boatdemand(int axis) {
  const root::AxisTables& t = s_.axes;
  const Axisdata& r = t.axis[static_cast<std::size_t>(axis)];
  const int k = r.mimic_controller;
  if (k < 0 || !t.valid_axis(k)) return 0.0;
  double p = t.cmd(k) * static_cast<double>(r.mimic_scaling);
  if (s_.rec.move.i32(kXyzDebug) != 0 && first_tick_of_second()) {
    root::logmsg("Z: Axis %d ctrlr pos %d \n", axis, t.cmd(k));
  }
  const double b = r.mimic_deadband * 64.0;
  if (p > b) p -= b;
  else if (p < -b) p += b;
  else p = 0.0;
  const double l = std::clamp(p / 64000.0, -1.0, 1.0);
  const double v = s_.rec.move.i32(kCartMode) != 0 ? r.hhb_velocity : r.max_velocity;
  if (!(v != 0.0) || !std::isfinite(v)) return 0.0;
  const double d = r.hhb_velocity * l / v;
  return std::isfinite(d) ? d : 0.0;
}

double LiveControl::encveldemand(int axis) {
  const root::AxisTables& t = s_.axes;
  const Axisdata& r = t.axis[static_cast<std::size_t>(axis)];
  const int k = r.mimic_controller;
  const double dt = s_.timing.r_ticktime;
  if (k < 0 || !t.valid_axis(k) || !(dt > 0.0)) return 0.0;
  const double V = std::fabs(s_.rec.move.i32(kCartMode) != 0 ? r.hhb_velocity : r.max_velocity);
  if (!(V > 0.0) || !std::isfinite(V)) return 0.0;
  const double moved = static_cast<double>(t.cmd(k)) - static_cast<double>(t.cmd(k, 1));
  const double v = std::clamp(moved * r.mimic_scaling * r.display_scale / dt, -V, V);
  return std::isfinite(v) ? v / V : 0.0;
}

// A master axis jogged live while Cartesian control guards its limits: as a
// target-tracking axis runs into the slowing zone before one of its limits,
// the master's demand is scaled down (to nothing at the limit), and the
// tracking axis is marked as slowing.
double LiveControl::master_guard(int axis, double demand) {
  const root::AxisTables& t = s_.axes;
  const Axisdata& own = t.axis[static_cast<std::size_t>(axis)];
  const root::MoveRecord& m = s_.rec.move;
  const double dt = s_.timing.r_ticktime;
  if (m.i32(kCartLimits) == 0 || m.i32(kCartMode) == 0 || !box_on() || (own.type & 0x7) != kTypeMaster ||
      !(dt > 0.0)) {
    return demand;
  }
  const Rigdata& rig = s_.rec.rig;
  const int rotate = rig.i32(rig::kAxisRotate);
  const bool master_track = rig.i32(rig::kMasterTrackExtend) == 1;
  double f = 1.0;
  for (int a = 0; a < std::min(t.naxes, root::kMaxAxes); ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (!(r.type & kTypeTargetTracking)) continue;
    const double p = t.cmd(a) * static_cast<double>(r.display_scale);
    const double v = p - t.cmd(a, 1) * static_cast<double>(r.display_scale);
    float mx = r.max_limit, mn = r.min_limit;
    if (a == rotate && master_track) {
      if (is_blank_value(mx)) mx = p > 90.0 ? 260.0f : (p < -90.0 ? -100.0f : 80.0f);
      if (is_blank_value(mn)) mn = p > 90.0 ? 100.0f : (p < -90.0 ? -260.0f : -80.0f);
    }
    if (v > 0.0 && !is_blank_value(mx)) {
      const double w = mx - v / dt;
      if (p > w) {
        limitstate_[static_cast<std::size_t>(a)] |= 2u;
        f = std::min(f, trapezoid(p, -kBigLimit, -kBigLimit, w, mx));
      }
    } else if (v < 0.0 && !is_blank_value(mn)) {
      const double w = mn - v / dt;
      if (p < w) {
        limitstate_[static_cast<std::size_t>(a)] |= 2u;
        f = std::min(f, trapezoid(p, mn, w, kBigLimit, kBigLimit));
      }
    }
  }
  return demand * f;
}

void LiveControl::liveaxis(int axis, double demand, bool fromcontroller, std::int32_t pos_counts) {
  const auto k = static_cast<std::size_t>(axis);
  const Axisdata& r = s_.axes.axis[k];
  const double dt = s_.timing.r_ticktime;
  const float sc = r.display_scale;
  if (!usable_scale(sc) || !(dt > 0.0)) {
    livevel_[k] = 0.0f;
    liveacc_[k] = 0.0f;
    return;
  }
  const double s = sc;
  if (!fo_.second) demand = master_guard(axis, demand);
  const root::MoveRecord& m = s_.rec.move;
  const double vfield = fromcontroller ? r.max_velocity : r.hhb_velocity;
  double vmax = vfield;
  const double amax = fromcontroller ? r.max_acceleration : r.hhb_acceleration;
  const double jerk = r.hhb_jerk;
  const float sp = fo_.speed_one ? 1.0f : speed();
  if (!fromcontroller) {
    vmax *= sp;
    const float f = m.f32(mvd::hhbfac);
    if (f != 0.0f && std::isfinite(f)) vmax *= f;
  }
  const double cur = livevel_[k] * s;
  const double curacc = liveacc_[k] * s;
  const double pos = pos_counts * s;
  const bool grip = m.i32(kGripMode) != 0 && box_.tables().grip[k] != kNoKey &&
                    (box_.tables().grip[k] & 0x7F) < kGripChannelsWithData;
  double target = demand * vmax;
  // The followers' step: the grip only chooses the acceleration-limited
  // step, whose acceleration eases off near the target velocity.
  double step_acc = amax;
  if (fo_.second) {
    if (std::fabs(target - cur) <= amax / 4.0) {
      const int cm = m.i32(kCartMode);
      if (cm == 2) step_acc = std::min(std::max(std::fabs(cur), 0.05 * amax), amax);
      else if (cm == 1) step_acc = std::min(std::max(std::fabs(cur), 0.5 * amax), amax);
      else step_acc = 0.0;
    }
  }
  if (grip && !fo_.second) {
    const double ga = r.gripstick_acceleration;
    double a = std::clamp(demand * r.gripstick_gain * ga, -std::fabs(ga), std::fabs(ga));
    if (cur > 0.0) {
      a -= cur * r.gripstick_fluid_friction + r.gripstick_moving_friction;
      if (cur + a * dt < 0.0) a = -cur / dt;
    } else if (cur < 0.0) {
      a -= cur * r.gripstick_fluid_friction - r.gripstick_moving_friction;
      if (cur + a * dt > 0.0) a = -cur / dt;
    } else if (std::fabs(a) < r.gripstick_static_friction) {
      a = 0.0;
    }
    target = cur + a * dt;
  }
  double n = 0.0;
  if (!grip && jerk > 1e-20) {
    n = jerkstep(dt, jerk, amax, vmax, cur, curacc, target);
  } else if (target != 0.0 && cur < target) {
    n = std::min({cur + step_acc * dt, vmax, target});
  } else if (target != 0.0 && cur > target) {
    n = std::max({cur - step_acc * dt, -vmax, target});
  } else if (target == 0.0 && cur > 0.0) {
    n = std::max(cur - step_acc * dt, 0.0);
  } else if (target == 0.0 && cur < 0.0) {
    n = std::min(cur + step_acc * dt, 0.0);
  } else {
    n = cur;
  }
  if (n != 0.0 && amax > 0.0) {
    const float mn = fo_.active ? fo_.min : r.min_limit;
    const float mx = fo_.active ? fo_.max : r.max_limit;
    n = softlimit(LiveLimits{dt, limitoverride_}, n, pos, cur, mn, mx, amax);
  }
  n = std::clamp(n, -std::fabs(vfield), std::fabs(vfield));
  if (!std::isfinite(n)) n = 0.0;
  const double nv = n / s;
  liveacc_[k] = static_cast<float>((nv - livevel_[k]) / dt);
  livevel_[k] = static_cast<float>(nv);
}

void LiveControl::followpos(int axis, double target) {
  const auto k = static_cast<std::size_t>(axis);
  const Axisdata& r = s_.axes.axis[k];
  const double dt = s_.timing.r_ticktime;
  if (!usable_scale(r.display_scale) || !(dt > 0.0)) return;
  const std::int32_t prev = s_.axes.cmd(axis, 1);
  // Speed 1 and, when the target lies inside them, both soft limits pinned on
  // it: the soft-limit braking stops the axis exactly there. Held here, never
  // written into the axis record the host link shares.
  fo_ = FollowOverrides{};
  fo_.active = true;
  fo_.speed_one = true;
  fo_.second = second_step_;
  fo_.min = r.min_limit;
  fo_.max = r.max_limit;
  const bool above_min = is_blank_value(r.min_limit) || target > r.min_limit;
  const bool below_max = is_blank_value(r.max_limit) || target < r.max_limit;
  if (above_min && below_max) fo_.min = fo_.max = static_cast<float>(target);
  const double demand = std::clamp((target - prev * static_cast<double>(r.display_scale)) / dt / 2.0, -1.0, 1.0);
  liveaxis(axis, demand, false, prev);
  fo_ = FollowOverrides{};
}

void LiveControl::followpos2(int axis, double target) {
  second_step_ = true;
  followpos(axis, target);
  second_step_ = false;
}

std::int32_t LiveControl::liveinc(int axis) {
  const auto k = static_cast<std::size_t>(axis);
  integrated_[k].store(true, std::memory_order_relaxed);
  // The tick's travel is taken to its nearest count and what that leaves
  // goes into the next tick's, so the axis stays within half a count of its
  // speed's integral (a speed under a count a tick still moves it). An axis
  // at rest keeps no part of a count.
  if (livevel_[k] == 0.0f) {
    livefrac_[k] = 0.0;
    return 0;
  }
  const double travel = static_cast<double>(livevel_[k]) * static_cast<double>(s_.timing.r_ticktime) + livefrac_[k];
  const double whole = std::round(travel);
  livefrac_[k] = std::isfinite(whole) && std::fabs(whole) < 2147483647.0 ? travel - whole : 0.0;
  return clamp_counts(whole);
}

std::int32_t LiveControl::hhbrunpos(int a) {
  const root::AxisTables& t = s_.axes;
  const std::int32_t prev = t.cmd(a, 1);
  if (!box_on()) return prev;
  const auto k = static_cast<std::size_t>(a);
  const float target = moves_.axis_target[k];
  if (s_.rec.move.i32(kCartMode) != 0) {
    if (s_.rec.rig.i32(rig::kModel) == kSeveralHeads || t.axis[k].type == kTypeMinAux) {
      if (const std::optional<std::int32_t> v = several_heads_runpos(a, prev)) return *v;
    }
    if (is_blank_value(target) && (t.axis[k].type & kTypeTargetTracking)) {
      // The kinematics place the axis (until they have solved, it holds).
      kin_last_use_ = s_.timing.total_ticks;
      const std::optional<float> units = kinematics_output(a);
      const float is = t.axis[k].internal_scale;
      if (!units || !usable_scale(is)) return prev;
      // Rounded, not truncated: a value a float's width below a whole count
      // would otherwise step a standing axis.
      return clamp_counts(std::round(static_cast<double>(*units) / is));
    }
  }
  if (is_blank_value(target)) return clamp_counts(static_cast<double>(prev) + liveinc(a));
  const float sc = t.axis[k].display_scale;
  if (!usable_scale(sc)) return prev;
  // Under Cartesian control the Cartesian values are taken afresh from where
  // the axes stand while one walks to its target, so once it is there the
  // kinematics keep it there.
  if (s_.rec.move.i32(kCartMode) != 0) reseed_pending_ = true;
  if (std::fabs(prev - target / static_cast<double>(sc)) < kMoveToReached && t.cmd(a, 1) == t.cmd(a, 2)) {
    // At rest by the target: the axis takes the target's nearest count (the
    // braking's last ticks may leave it a count or two short).
    moves_.axis_target[k] = blank_float();
    livefrac_[k] = 0.0;
    return clamp_counts(std::round(static_cast<double>(target) / static_cast<double>(sc)));
  }
  if (a == 0 && first_tick_of_second()) {
    root::logmsg("Ax 0 moving to %4.3f cvel %4.3f \n", static_cast<double>(target),
                 static_cast<double>(livevel_[k] * sc));
  }
  followpos(a, target);
  return clamp_counts(static_cast<double>(prev) + liveinc(a));
}

std::optional<std::int32_t> LiveControl::several_heads_runpos(int a, std::int32_t prev) {
  const root::AxisTables& t = s_.axes;
  const auto k = static_cast<std::size_t>(a);
  const Axisdata& r = t.axis[k];
  const Rigdata& rig = s_.rec.rig;
  const int cm = s_.rec.move.i32(kCartMode);
  const float ds = r.display_scale, is = r.internal_scale;
  if (!usable_scale(ds) || !usable_scale(is)) return prev;
  if (rig.i32(rig::kModel) != kSeveralHeads) {
    // An auxiliary axis named as the rig's camera X, Y or Z mirrors the
    // camera point in transform mode 6.
    if (s_.rec.move.i32(kTransformMode) != 6 || !is_blank_value(moves_.axis_target[k])) return std::nullopt;
    for (std::size_t c = 0; c < 3; ++c) {
      if (rig.i32(rig::kAxisAuxXV + c) != a) continue;
      const float v = t.cart_values[c];
      if (is_blank_value(v) || !std::isfinite(v)) return prev;
      return clamp_counts(std::round(v / static_cast<double>(is)));
    }
    return std::nullopt;
  }
  kin_last_use_ = s_.timing.total_ticks;
  const bool tracked = (r.type & 4) != 0 && (r.type & 1) == 0;
  const int master = rig.i32(rig::kMasterHead);
  // The per-head tables go role by role (all pans, then all tilts, ...),
  // eight heads each.
  auto head_axis = [&](int role) {
    if (master < 0 || master >= 8) return -1;
    return static_cast<int>(static_cast<std::int16_t>(rig.i32(rig::kMultiHeadFirst + 8 * static_cast<std::size_t>(role) +
                                                              static_cast<std::size_t>(master)) & 0xFFFF));
  };
  const std::optional<float> kin = kinematics_output(a);
  if (tracked && (cm == 2 || cm == 3 || (cm == 1 && a != head_axis(0) && a != head_axis(1)))) {
    if (!kin) return prev;  // until the kinematics have solved, it holds
    const double u = *kin / static_cast<double>(is) * ds;
    if (a == 0 && cm != 1) {
      const double v = prev * static_cast<double>(ds);
      if (std::fabs(u - v) > r.hhb_velocity * 4.0 * s_.timing.r_ticktime) {
        root::logmsg("HHBRunpos Ax %d jump from %6.4f to %6.4f speed %6.4f\n", a, v, u,
                     static_cast<double>(livevel_[k] * ds));
      }
    }
    // Rounded, as the single head's: a value a float's width below a whole
    // count would otherwise step a standing axis.
    if (cm == 3) return clamp_counts(std::round(u / ds));
    moves_.axis_target[k] = static_cast<float>(u);
    followpos2(a, u);
    return clamp_counts(static_cast<double>(prev) + liveinc(a));
  }
  if ((r.type & kTypeZoom) && cm == 3 && s_.rec.move.i32(kZoomLiveMode) == 2 && master >= 0 && master < 8 &&
      a == static_cast<std::int16_t>(rig.i32(root::rgf::kZoomTable + static_cast<std::size_t>(master)) & 0xFFFF)) {
    // The master head's zoom is moved by its jog and sets the live field
    // size from where it stands, at the master's distance; the other heads'
    // zooms then frame it. (Held here and walked by its own field a tick
    // behind, it crept at a fraction of its jog's speed.)
    const std::int32_t step = liveinc(a);
    const float d = kin_valid_ ? kin_heads_[static_cast<std::size_t>(master)] : blank_float();
    if (step != 0 && !is_blank_value(d) && std::isfinite(d)) {
      // The lens takes zoom positions in internal units.
      const float gate = s_.plan.aperture_width > 0.0f ? s_.plan.aperture_width : 0.0254f;
      const float fs = root::fieldsize(static_cast<float>((static_cast<double>(prev) + step) * is), d,
                                       s_.rec.lens[static_cast<std::size_t>(master)], gate);
      if (std::isfinite(fs)) s_.axes.cart_values[12] = fs;
    }
    return clamp_counts(static_cast<double>(prev) + step);
  }
  double result = prev;
  const int h = r.control_index;
  if (r.type == kTypeFocus && r.control_mode == 2 && h >= 0 && h < 8 && kin_valid_ &&
      !is_blank_value(kin_heads_[static_cast<std::size_t>(h)])) {
    // Its head's focus follows the head's target distance.
    const float fp = root::td2fp(kin_heads_[static_cast<std::size_t>(h)], s_.rec.lens[static_cast<std::size_t>(h)].data);
    if (!std::isfinite(fp)) return prev;
    const double target = fp / static_cast<double>(is) * ds;
    moves_.axis_target[k] = static_cast<float>(target);
    followpos2(a, target);
    result = static_cast<double>(prev) + liveinc(a);
  } else if ((r.type & kTypeZoom) && r.control_mode == 1) {
    return prev;
  } else {
    result = static_cast<double>(prev) + liveinc(a);
  }
  const double d = result * ds;
  if (!is_blank_value(r.min_limit) && d < r.min_limit) return clamp_counts(std::trunc(r.min_limit / static_cast<double>(ds)));
  if (!is_blank_value(r.max_limit) && d > r.max_limit) return clamp_counts(std::trunc(r.max_limit / static_cast<double>(ds)));
  return clamp_counts(result);
}

namespace {

// An axis's demand this tick (its previous one while not yet evaluated), internal units.
float units_now(const root::AxisTables& t, int a) {
  if (!t.valid_axis(a)) return 0.0f;
  return static_cast<float>(t.cmd(a) * static_cast<double>(t.axis[static_cast<std::size_t>(a)].internal_scale));
}

std::optional<std::int32_t> to_counts(double units, float internal_scale) {
  if (!std::isfinite(units) || !std::isfinite(internal_scale) || internal_scale == 0.0f) return std::nullopt;
  return clamp_counts(std::trunc(units / internal_scale));
}

}  // namespace

std::optional<std::int32_t> LiveControl::horizonfollow(int a) {
  const root::AxisTables& t = s_.axes;
  const Rigdata& rig = s_.rec.rig;
  const int mode = s_.rec.move.i32(kHorizonFollow);
  const auto k = static_cast<std::size_t>(a);
  const float is = t.axis[k].internal_scale;
  if (mode == 3 && rig.i32(rig::kCameraMount) == 0) {
    // The roll follows the up point: the kinematics place it (until they
    // have solved, it holds; without Cartesian control it is hand-held).
    if (rig.i32(root::rgf::kRunCopies + 2) == 0) return std::nullopt;
    const std::optional<float> units = kinematics_output(a);
    if (!units) return t.cmd(a, 1);
    if (!usable_scale(is) || !std::isfinite(*units)) return t.cmd(a, 1);
    return clamp_counts(std::round(static_cast<double>(*units) / is));
  }
  if ((mode != 1 && mode != 2) || rig.i32(rig::kCameraMount) != 0) return std::nullopt;
  if (mode == 1) roll_offset_ = 0.0;
  else if (box_on()) roll_offset_ += liveinc(a) * static_cast<double>(is);
  const int model = rig.i32(rig::kModel);
  double units = roll_offset_;
  if (model == 1 || model == 6 || model == 8 || model == 11) {
    float lift = units_now(t, rig.i32(rig::kAxisLift));
    const float arm = t.valid_axis(rig.i32(rig::kAxisLift)) ? root::liftmodel(lift, nullptr, rig) : 0.0f;
    const int oa = rig.i32(rig::kAxisOuterArm);
    const float outer =
        root::outer_arm_as_forward(rig, t.valid_axis(oa), t.valid_axis(oa) ? units_now(t, oa) : 0.0f, arm);
    units = root::horizonroll(units_now(t, rig.i32(rig::kAxisPan)), units_now(t, rig.i32(rig::kAxisTilt)), units_now(t, a),
                              arm, outer, static_cast<float>(roll_offset_), &horizon_memory_, rig, s_.rec.lens[0].data);
  }
  return to_counts(units, is);
}

std::optional<std::int32_t> LiveControl::outerarmfollow(int a) {
  const root::AxisTables& t = s_.axes;
  const Rigdata& rig = s_.rec.rig;
  const int lift_axis = rig.i32(rig::kAxisLift);
  if (!t.valid_axis(lift_axis)) return std::nullopt;
  float lift = units_now(t, lift_axis);
  const double alpha = root::liftmodel(lift, nullptr, rig);
  const float is = t.axis[static_cast<std::size_t>(a)].internal_scale;
  double v = 0.0;
  switch (rig.i32(rig::kOuterArmMode)) {
    case 1: v = -alpha; break;
    case 2: v = std::numbers::pi / 2.0 - alpha; break;
    case 4: v = std::numbers::pi - alpha; break;
    case 3:
      if (box_on()) outer_offset_ += liveinc(a) * static_cast<double>(is);
      v = outer_offset_ - alpha;
      break;
    default: return std::nullopt;
  }
  return to_counts(v, is);
}

bool LiveControl::mimic_controlled(int axis, double /*t*/, std::int32_t& counts) {
  if (axis < 0 || axis >= std::min(s_.axes.naxes, root::kMaxAxes)) return false;
  const auto k = static_cast<std::size_t>(axis);
  const std::int32_t type = s_.axes.axis[k].type;
  if (type == kTypeLive) {
    counts = hhbrunpos(axis);
    return true;
  }
  const Rigdata& rig = s_.rec.rig;
  std::optional<std::int32_t> followed;
  if (axis == rig.i32(rig::kAxisRoll) && s_.rec.move.i32(kHorizonFollow) != 0) followed = horizonfollow(axis);
  else if (axis == rig.i32(rig::kAxisOuterArm) && s_.rec.move.i32(kOuterArmFollow) != 0) followed = outerarmfollow(axis);
  if (!followed && box_on() && s_.rec.move.i32(168) != 0 &&
      (axis == rig.i32(rig::kAxisTrack) || axis == s_.rec.focus_axis[0])) {
    followed = trackfocusfollow(axis);
  }
  if (!followed && box_on() && (type & kTypeZoom) && s_.rec.move.i32(172) != 0) followed = zoomfollow(axis);
  if (followed) {
    counts = *followed;
    return true;
  }
  const int st = s_.run.r_runstate;
  const std::int16_t ms = s_.axes.mimic_state[k];
  if (box_on() && (st == R_STOP || st == R_CRUN || st == R_IDLE || ms == 1 || ms == 2 || ms == 4)) {
    counts = hhbrunpos(axis);
    return true;
  }
  return false;
}

double LiveControl::browserate(double step, double position) {
  const double dt = s_.timing.r_ticktime;
  const float sp = speed();
  const double vb = std::fabs(s_.run.r_timeinc) / dt * sp;
  root::MoveRecord& m = s_.rec.move;
  int ba = m.i32(kBrowseAxis);
  if (ba < 0 || ba >= s_.axes.naxes) {
    ba = 0;
    m.set_i32(kBrowseAxis, 0);
  }
  const double d = hhbdemand(ba);
  double n = 0.0;
  if (dt > 0.0 && vb > 0.0 && sp > 0.0) {
    const double A = 3.0 * vb / std::sqrt(static_cast<double>(sp));
    const double J = 10.0 * A;
    n = jerkstep(dt, J, A, vb, step / dt, (step - browseprev_) / dt, d * vb);
    const double f = n * dt;
    const double g = position;
    if (g + 2.0 * f + n * n / (2.0 * A) > 1.0 && n > 0.0) {
      if (g < 1.0) n += dt * (n * n / 2.0) / (g - 1.0);
      else if (g > 1.0) n = std::max(n - A * dt, 0.0);
      else n = 0.0;
    } else if (g + 2.0 * f - n * n / (2.0 * A) < 0.0 && n < 0.0) {
      if (g > 0.0) n += dt * (n * n / 2.0) / g;
      else if (g < 0.0) n = std::min(n + A * dt, 0.0);
      else n = 0.0;
    }
    if (!std::isfinite(n)) n = 0.0;
  }
  browseprev_ = step;
  return n * dt;
}

}  // namespace tavix::hw
