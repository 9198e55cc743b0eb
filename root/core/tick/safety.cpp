#include "root/core/tick/safety.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/blank.h"
#include "root/core/state/controller_log.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

namespace {

std::string axis_name(const Axisdata& r) {
  std::size_t n = 0;
  while (n < r.name.size() && r.name[n] != '\0') ++n;  // the name need not be terminated
  return std::string(r.name.data(), n);
}

std::int32_t type_of(const CoreState& s, int a) { return s.axes.axis[static_cast<std::size_t>(a)].type; }

bool driven(const CoreState& s, int a) { return (s.axes.state_word[static_cast<std::size_t>(a)] & 1) != 0; }

bool skip_type(std::int32_t t) { return t == kTypeLookup || t == kTypeMimicInput || t == kTypeCamera; }

}  // namespace

int live_soft_limits(CoreState& s, LiveInputs& devices) {
  AxisTables& t = s.axes;
  const MoveRecord& m = s.rec.move;
  if (!m.i32(mvd::live_limit)) return 0;
  t.live_limit_tripped = 0;
  if (!m.i32(mvd::xyz_control_active) || !s.run.hhb_on || s.run.r_runstate != R_STOP || devices.live_override()) return 0;
  const int default_axis = s.rec.rig.i32(rgf::kDefaultLimitAxis);
  const bool defaults = s.rec.rig.i32(rgf::kDefaultLimitsOn) == 1;
  bool trip = false;
  for (int a = 0; a < t.naxes && !trip; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (!(r.type & 4)) continue;
    const float p = static_cast<float>(t.cmd(a) * static_cast<double>(r.display_scale));
    const float prev = t.live_prev_p[static_cast<std::size_t>(a)];
    t.live_prev_p[static_cast<std::size_t>(a)] = p;
    float mx = r.max_limit;
    float mn = r.min_limit;
    if (a == default_axis && defaults) {
      // The default live limits of a head's tilt-like axis, with the
      // band beyond vertical when it is already past 90.
      if (is_blank_value(mx)) mx = p > 90.0f ? 260.0f : (p < -90.0f ? -100.0f : 80.0f);
      if (is_blank_value(mn)) mn = p > 90.0f ? 100.0f : (p < -90.0f ? -260.0f : -80.0f);
    }
    if (!is_blank_value(mx) && p > mx) {
      t.limit_flags[static_cast<std::size_t>(a)] |= 1;
      if (p >= prev) trip = true;
    }
    if (!trip && !is_blank_value(mn) && p < mn) {
      t.limit_flags[static_cast<std::size_t>(a)] |= 2;
      if (p <= prev) trip = true;
    }
  }
  if (!trip) return 0;
  for (int a = 0; a < t.naxes; ++a) t.cmd(a) = t.cmd(a, 1);
  devices.zero_live_velocities();
  t.live_limit_tripped = 1;
  return 1;
}

void jump_check(CoreState& s, ResolvedSeams& x) {
  AxisTables& t = s.axes;
  MoveRecord& m = s.rec.move;
  Rigdata& rig = s.rec.rig;
  const double tps = s.timing.ticks_per_second;
  for (int a = 0; a < t.naxes; ++a) {
    if (skip_type(type_of(s, a)) || !driven(s, a)) continue;
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    const double step = std::fabs(static_cast<double>(t.cmd(a)) - t.cmd(a, 1));
    const double limit = r.tick_step_limit;
    const bool robot = s.timing.robot_type != 0 && x.robot.isrobotaxis(a) && m.i32(mvd::robot_high_speed) == 0 &&
                       m.i32(mvd::safety_bypass) == 0;
    if (!(step > limit || (robot && 6.0 * step > limit))) continue;
    const double ds = r.display_scale;
    const std::string name = axis_name(r);
    const double prev = t.cmd(a, 1) * ds;
    const double now = t.cmd(a) * ds;
    logmsg("R: Safety: Ax %s too fast from %4.3f to %4.3f Vel %4.3f Max is %4.3f\n", name.c_str(), prev, now,
             (prev - now) * tps, static_cast<double>(r.max_velocity));
    t.cmd(a) = t.cmd(a, 1);
    if (robot) {
      t.state_word[static_cast<std::size_t>(a)] &= 1;
      logmsg("R: Robot Ax %s jump  %6.3f <- %6.3f time %6.3f r_runstate %d\n", name.c_str(), now, prev,
               s.run.r_rtime, s.run.r_runstate);
      s.run.stop_reason = 1;  // robot jump
      if (s.run.r_runstate != R_STOP && s.run.r_runstate != R_PSTR) {
        logmsg("Tick stop Robot Safety\n");
        x.planning.stopmove(1);
      }
    }
    if (m.i32(mvd::xyz_control_active)) {
      m.set_i32(mvd::xyz_control_setting, 0);
      m.set_i32(mvd::xyz_control_active, 0);
      rig.set_i32(rgf::kRunCopies + 2, 0);
      logmsg("O:");
      logmsg("W: XYZC OFF Axis %d %s, jump to %6.3f from %6.3f\n", a, name.c_str(), now, prev);
    }
    if (a == rig.i32(rgf::kHeadLevelAxis) && m.i32(mvd::keep_head_level_active)) {
      m.set_i32(mvd::keep_head_level_setting, 0);
      m.set_i32(mvd::keep_head_level_active, 0);
      rig.set_i32(rgf::kRunCopies + 1, 0);
      logmsg("W: Switched off Head Control \n");
      logmsg("Z: KPHL OFF Axis %d jump to %6.3f from %6.3f\n", a, now, prev);
      logmsg("O:");
    }
    const std::int32_t kh = m.i32(mvd::r_mkho);
    if (a == rig.i32(rgf::kRollAxis) && (kh == 1 || kh == 2)) {
      logmsg("O:");
      m.set_i32(mvd::r_mkh, 0);
      m.set_i32(mvd::r_mkho, 0);
      rig.set_i32(rgf::kRunCopies + 0, 0);
      rig.set_i32(rgf::kRunCopies + 5, 0);
      logmsg("Z: Axis %s jump to %6.3f from %6.3f time %6.3f\n", name.c_str(), now, prev, s.run.r_rtime);
      logmsg("W: Switched off Keep horizon level/relative/up runstate %d\n", s.run.r_runstate);
    }
    if (m.i32(mvd::kine_trace) == 1 || s.timing.test_ticks == 0) {
      logmsg("R: Axis %s jump to %6.3f from %6.3f time %6.3f runstate %d\n", name.c_str(), now, prev,
               s.run.r_rtime, s.run.r_runstate);
    }
  }
}

void brake_watchdog(CoreState& s) {
  AxisTables& t = s.axes;
  if (s.timing.estop_hold != 0) return;
  for (int a = 0; a < t.naxes; ++a) {
    const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
    if (!r.brake || driven(s, a) || skip_type(r.type)) continue;
    std::int16_t& count = t.brake_count[static_cast<std::size_t>(a)];
    const std::int64_t d1 = static_cast<std::int64_t>(t.act(a)) - t.act(a, 1);
    const std::int64_t d2 = static_cast<std::int64_t>(t.act(a, 1)) - t.act(a, 2);
    if (std::llabs(d1) <= 2000) {
      count = 0;
      continue;
    }
    if (count != 0 && std::llabs(d1 - d2) > 50) {
      logmsg("Z: Axis %d with brake is accelerating prepare to drop estop\n", a);
      count = static_cast<std::int16_t>(count + 10);
    }
    count = static_cast<std::int16_t>(count + 1);
    if (count > 30) {
      logmsg("Z: Axis %d is moving and it should not be. drop the estop \n", a);
      s.timing.estop_hold = 30;
      logmsg("W: The Estop has been dropped as an axis\n with a brake was moving\n");
      count = 0;
    }
  }
}

}  // namespace tavix::root
