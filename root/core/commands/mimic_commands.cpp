#include "root/core/commands/mimic_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/curves/kinematics.h"
#include "root/curves/lens_model.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

namespace {

// A controlling axis that moved further than this between its last two
// readings is being turned: coupling to it now would make the axis jump.
constexpr std::int32_t kMovingCounts = 1600;
// How far an encoder pot may be from the axis and still couple at once.
constexpr std::int32_t kPotCoupleCounts = 32;
constexpr std::int16_t kPotGotoState = 7;
constexpr std::int16_t kStatusPotGoto = 59;
constexpr std::int16_t kStatusPotOutOfRange = 60;
constexpr int kRunStateMimicGoto47 = 47;
constexpr float kHalfPi = 1.5707964f;
constexpr float kFocusCap = 20.0f;

// Move record words (byte offsets) and rig words (word indexes) read here.
constexpr std::size_t kZoomControl = 192;
constexpr int kRigTrackedHeads = 9;
constexpr std::size_t kRigTrackedHeadAxis = 279;  // byte 1116
constexpr std::size_t kRigHeightAxis = 22;        // byte 88

bool in_group124(std::int16_t s) { return s == 1 || s == 2 || s == 4; }

// value / scale as whole counts; false when the scale or the quotient cannot
// give a count (no scale, no number, out of range).
bool counts_of(double value, double scale, std::int32_t& out) {
  if (!std::isfinite(scale) || scale == 0.0) return false;
  const double q = std::trunc(value / scale);
  if (!std::isfinite(q) || std::fabs(q) > 2147483647.0) return false;
  out = static_cast<std::int32_t>(q);
  return true;
}

bool outside(float p, float margin, const Axisdata& a) {
  return (!is_blank_value(a.min_limit) && p + margin < a.min_limit) ||
         (!is_blank_value(a.max_limit) && p - margin > a.max_limit);
}

}  // namespace

MimicCommands::MimicCommands(CoreState& s, RunCommands& commands, CommandSeams& seams, MimicDemands& demands,
                             XyzState& xyz, MimicSeams& mimic_seams, std::function<int()> runstate)
    : s_(s), cmds_(commands), seams_(seams), d_(demands), xyz_(xyz), mseams_(mimic_seams),
      runstate_(std::move(runstate)) {}

int MimicCommands::runstate() const { return runstate_ ? runstate_() : s_.run.r_runstate; }

void MimicCommands::post(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  if (seams_.post != nullptr) seams_.post->post(msg, args);
}

std::int16_t MimicCommands::store_state(std::int16_t index, std::int16_t state, MimicTable table) {
  std::lock_guard<TablesMutex> tick_side(s_.tables_mutex);
  return mimstate_set(index, state, table);
}

bool MimicCommands::controller_moving(int c) const {
  const std::int64_t step = static_cast<std::int64_t>(s_.axes.act(c)) - s_.axes.act(c, 1);
  return std::llabs(step) > kMovingCounts;
}

float MimicCommands::position_units(int axis) const {
  const AxisTables& t = s_.axes;
  const auto i = static_cast<std::size_t>(axis);
  const std::int32_t counts = (t.state_word[i] & 1) ? t.cmd(axis) : t.act(axis);
  return static_cast<float>(counts) * t.axis[i].internal_scale;
}

std::int16_t MimicCommands::setmimstate(int axis, std::int16_t& state) {
  const int st = runstate();
  if (!is_idle_state(st) && st != kRunStateMimicGoto47 && st != rs::R_MGTO) return E_RUNSTATE;
  AxisTables& t = s_.axes;
  if (!t.valid_axis(axis)) return E_AXIS;
  const std::int16_t request = state;
  const auto ax = static_cast<std::int16_t>(axis);
  MimicTable table(t.mimic_state);
  const Axisdata& a = t.axis[static_cast<std::size_t>(axis)];
  // Controller 0 is "auto": the axis is its own controller (as the tick
  // loop's mimic-input bookkeeping reads the same word).
  const int c = a.mimic_controller == 0 ? axis : a.mimic_controller;
  const std::int32_t m = a.mimic_type;
  const bool c_valid = t.valid_axis(c);

  if (!in_group124(request) || ismim124(ax, table) || !c_valid || m == 0) {
    if (c >= 1 && c_valid && c != axis && m != 0) {
      const Axisdata& ca = t.axis[static_cast<std::size_t>(c)];
      post(TM_OUTPUTCLEAR, {ca.board, ca.port});
    }
    const std::int16_t stored = store_state(ax, request, table);
    state = stored;
    if (stored != request) {
      logmsg("R: 2 altered setmimstate %d, %d -> %d move %d retval %d\n", axis, request, stored, st,
             static_cast<int>(E_MIMICREFUSED));
      return E_MIMICREFUSED;
    }
    return E_OK;
  }
  if (c != axis && controller_moving(c)) {
    logmsg("Z: Controller axis %d is moving - Error\n", c);
    return E_MIMICMOVING;
  }
  const Axisdata& ca = t.axis[static_cast<std::size_t>(c)];
  std::int16_t status = E_OK;
  if (request == 2 || m == 2) {
    if (c == axis) {
      logmsg("W: Illegal attempt to Velocity control or\n Mimic Add an auto controlled axis\n");
      return E_MIMICREFUSED;
    }
    if (m == 4) {
      logmsg("W: Illegal attempt to Learn Add a Encoder Pot controlled axis\n");
      return E_MIMICREFUSED;
    }
    post(TM_MIMICPOS, {axis, c, 0, 1, request});
    (void)store_state(ax, request, table);
    post(TM_OUTPUTSET, {ca.board, ca.port});
  } else if (c == axis) {
    (void)cmds_.axisposat_cmd(axis, t.act(c), 0);
    (void)store_state(ax, request, table);
  } else {
    const float margin = a.travel / 200.0f;
    const float p = static_cast<float>(t.cmd(axis)) * a.display_scale;
    if (outside(p, margin, a)) {
      logmsg("Axis %d is outside of its range of travel %4.3f\n", axis, static_cast<double>(p));
      logmsg("W: Axis %d is outside of its range of travel %4.3f\n Max %4.3f Min %4.3f", axis,
             static_cast<double>(p), static_cast<double>(a.max_limit), static_cast<double>(a.min_limit));
      return E_MIMICRANGE;
    }
    std::int32_t tc = 0;
    // The scaling divides: a record without one cannot be coupled (a speed
    // boat takes no position from its controller and needs none).
    if (m != 3 && !counts_of(t.cmd(axis), a.mimic_scaling, tc)) {
      logmsg("Z: Axis %d has no usable Mimic Scaling - not coupled\n", axis);
      return E_MIMICREFUSED;
    }
    const std::int32_t v = t.act(c);
    if (m != 4) {
      post(TM_MIMICPOS, {axis, c, tc, 1, request});
      (void)store_state(ax, request, table);
      d_.pot_goto[static_cast<std::size_t>(axis)] = 0;
    } else if (std::llabs(static_cast<std::int64_t>(tc) - v) <= kPotCoupleCounts) {
      post(TM_MIMICPOS, {axis, c, v, 1, request});
      (void)store_state(ax, request, table);
    } else {
      logmsg("Z: This axis %d needs to be moved !\n", axis);
      logmsg("Z: From %6.3f to %6.3f\n", static_cast<double>(static_cast<float>(tc) * a.display_scale),
             static_cast<double>(static_cast<float>(v) * a.display_scale));
      status = pot_goto(axis, c, v, margin);
    }
    post(TM_OUTPUTSET, {ca.board, ca.port});
    d_.reference[static_cast<std::size_t>(axis)] = a.mimic_window * tc;
  }
  const std::int16_t now = mimstate(ax, table);
  if (now != request) {
    logmsg("Z: 1 altered setmimstate( %d,  %d -> %d) %d\n", axis, request, now, status);
  }
  state = now;
  return status;
}

// The pot is away from the axis: the axis goes to where the pot says first.
std::int16_t MimicCommands::pot_goto(int axis, int c, std::int32_t v, float margin) {
  AxisTables& t = s_.axes;
  const Axisdata& a = t.axis[static_cast<std::size_t>(axis)];
  std::array<std::int32_t, kPlanAxes>& gp = s_.plan.gotoposns;
  for (int k = 0; k < t.naxes; ++k) gp[static_cast<std::size_t>(k)] = t.cmd(k);
  const double target_counts = std::trunc(static_cast<double>(v) * a.mimic_scaling);
  const bool finite = std::isfinite(target_counts) && std::fabs(target_counts) <= 2147483647.0;
  const float target = finite ? static_cast<float>(target_counts) * a.display_scale : 0.0f;
  if (finite && !outside(target, margin, a)) {
    gp[static_cast<std::size_t>(axis)] = static_cast<std::int32_t>(target_counts);
    post(TM_MIMICPOS, {axis, c, v, 1, kPotGotoState});
    (void)store_state(static_cast<std::int16_t>(axis), kPotGotoState, MimicTable(t.mimic_state));
    d_.pot_goto[static_cast<std::size_t>(axis)] = 0;
    if (is_idle_state(runstate()) && seams_.planner != nullptr) {
      if (seams_.planner->gotogotopos(0) == E_OK) (void)cmds_.startmimicgoto();
    }
    return kStatusPotGoto;
  }
  if (!finite || target < a.min_limit) {
    logmsg("Z: Mimic Pot goto posn out of range %4.3f < %4.3f\n You may need to re-zero the pot.\n",
           static_cast<double>(target), static_cast<double>(a.min_limit));
  } else {
    logmsg("Z: Mimic Pot goto posn out of range %4.3f > %4.3f\n You may need to re-zero the pot.\n",
           static_cast<double>(target), static_cast<double>(a.max_limit));
  }
  return kStatusPotOutOfRange;
}

std::int16_t MimicCommands::setcartmimstate(int cart, std::int16_t& state) {
  if (!is_idle_state(runstate())) return E_RUNSTATE;
  if (cart < 0 || cart >= kCartValues) return E_EXTENT;
  AxisTables& t = s_.axes;
  const std::int16_t request = state;
  const auto ci = static_cast<std::size_t>(cart);
  MimicTable table(t.cart_mimic_state);
  const Cartdata& rec = s_.rec.cart[ci];
  const int c = static_cast<std::int16_t>(rec.mimic_controller & 0xFFFF);
  const float scale = rec.handwheel_scaling;
  const std::int32_t window = rec.damping;
  const std::int32_t enabled = rec.mimic_type;
  const bool c_valid = t.valid_axis(c);
  const auto cx = static_cast<std::int16_t>(cart);

  if ((request != 1 && request != 2) || ismim124(cx, table) || enabled == 0 || !c_valid) {
    if (c >= 1 && c_valid) {
      const Axisdata& ca = t.axis[static_cast<std::size_t>(c)];
      post(TM_OUTPUTCLEAR, {ca.board, ca.port});
    }
    const std::int16_t stored = store_state(cx, request, table);
    state = stored;
    return stored != request ? std::int16_t{E_MIMICREFUSED} : std::int16_t{E_OK};
  }
  if (controller_moving(c)) {
    logmsg("Z: Controller axis %d is moving - Error\n", c);
    return E_MIMICMOVING;
  }
  const Axisdata& ca = t.axis[static_cast<std::size_t>(c)];
  const bool input = ca.type == kTypeMimicInput;
  // The Cartesian record's own mimic type word decides velocity control too.
  if (request == 2 || enabled == 2) {
    if (!input) logmsg("Z: Cannot pos axis %d not cntrlr for cart %d \n", c, cart);
    else (void)cmds_.axisposat_cmd(c, 0, 1);
    (void)store_state(cx, request, table);
    post(TM_OUTPUTSET, {ca.board, ca.port});
    logmsg("Z: Set axis %d to mimic learn add mode %d gp set %d %d\n", c, request, static_cast<int>(ca.board),
           static_cast<int>(ca.port));
  } else {
    if (is_blank_value(t.cart_values[ci])) {
      logmsg("R: Initxyzpos blank notcarts type %d\n", 0);
      (void)initxyz(0);
    }
    const float value = t.cart_values[ci];
    std::int32_t counts = 0;
    if (!counts_of(value, scale, counts)) {
      logmsg("Z: Cart %d has no usable scale - not coupled\n", cart);
      state = mimstate(cx, table);
      return E_MIMICREFUSED;
    }
    logmsg("Z: Cart %d is at %6.3f from %6.3f \n", cart, static_cast<double>(value),
           static_cast<double>(value / scale));
    if (!input) logmsg("Z: Cannot pos axis %d not cntrlr for cart %d \n", c, cart);
    else (void)cmds_.axisposat_cmd(c, counts, 1);
    (void)store_state(cx, request, table);
    d_.cart_reference[ci] = value / scale * static_cast<float>(window);
    post(TM_OUTPUTSET, {ca.board, ca.port});
    logmsg("Z: Set cart %d  mimlearn %d gp set %d %d\n", cart, request, static_cast<int>(ca.board),
           static_cast<int>(ca.port));
  }
  state = mimstate(cx, table);
  return E_OK;
}

std::int16_t MimicCommands::initxyz(int mode) {
  AxisTables& t = s_.axes;
  CoreRecords& rec = s_.rec;
  const MoveRecord& m = rec.move;
  Rigdata& rig = rec.rig;
  LensModel& lens = rec.lens[0];
  const bool rig9 = rig.model() == kRigTrackedHeads;
  xyz_.over90 = false;

  float f = 2.0f;
  float d = 2.0f;
  const int focus = rec.focus_axis[0];
  if (m.i32(mvd::computer_focus) != 0 && t.valid_axis(focus)) {
    f = fp2md(position_units(focus), lens.data);
    d = md2td(f, lens.data, rig);
  }
  if (rig9) {
    for (int slot = 0; slot < kLensSlots; ++slot) {
      const int fa = rec.focus_axis[static_cast<std::size_t>(slot)];
      if (t.valid_axis(fa)) {
        xyz_.focus_kept[static_cast<std::size_t>(slot)] =
            static_cast<float>(t.cmd(fa)) * t.axis[static_cast<std::size_t>(fa)].internal_scale;
      }
    }
  }
  const std::int32_t zoom_control = m.i32(kZoomControl);
  const int zoom = rec.zoom_axis[0];
  if (zoom_control != 0 && t.valid_axis(zoom)) {
    const float z = static_cast<float>(t.cmd(zoom)) * t.axis[static_cast<std::size_t>(zoom)].internal_scale;
    switch (zoom_control) {
      case 3: xyz_.field_value = zpos2fov(z, lens, 0.0f); break;
      case 4: {
        const float fl = zpos2fl(z, lens, 0.0f);
        xyz_.field_value = fieldsize(z, d, lens, 0.0f);
        logmsg("Z: At tdist %6.3f, fld size of %4.3f foclen %4.3f\n", static_cast<double>(d),
               static_cast<double>(xyz_.field_value), static_cast<double>(fl));
        break;
      }
      default: xyz_.field_value = zpos2fl(z, lens, 0.0f); break;
    }
    f = std::min(f, kFocusCap);
  }
  xyz_.focus_distance = f;
  xyz_.target_distance = d;

  // The tick reads the Cartesian values and runs the rig's kinematics on the
  // same rig record (the idle readout writes both): the pose is set up
  // between ticks, under the lock the tick holds while it works one.
  std::unique_lock<TablesMutex> tick_side(s_.tables_mutex);
  std::array<float, kMaxAxes> work{};
  for (int a = 0; a < t.naxes; ++a) work[static_cast<std::size_t>(a)] = position_units(a);
  const int head = rig.i32(rgf::kHeadLevelAxis);
  if (t.valid_axis(head) && work[static_cast<std::size_t>(head)] > kHalfPi) xyz_.over90 = true;

  const float horizon_in = m.i32(mvd::r_mkho) == 2 ? xyz_.horizon : 0.0f;
  CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  const int kine = fwdkine(std::span<const float>(work.data(), static_cast<std::size_t>(t.naxes)), f, horizon_in,
                           pose, rig, lens.data);
  // Without the rig's kinematics there is no Cartesian state to set up: the
  // values stay as they were and the caller hears why.
  if (kine != 0) return static_cast<std::int16_t>(kine);
  std::copy_n(pose.begin(), 12, t.cart_values.begin());
  xyz_.horizon = t.cart_values[8];
  tick_side.unlock();

  std::int16_t status = E_OK;
  if (mode == 9 || mode == 10) {
    RealTimeInput in;
    if (!mseams_.realtime_input || !mseams_.realtime_input(in)) {
      status = E_UNIMPLEMENTED;
    } else if (in.missed > 2) {
      t.cart_values = in.converted;
      logmsg("Z: Not getting RT Data %d\n", static_cast<int>(in.missed));
      logmsg("W: Not getting RT Data %d count\n", static_cast<int>(in.missed));
      status = E_MISC;
    } else {
      const float old_x = t.cart_values[0];
      std::copy_n(in.converted.begin(), 16, t.cart_values.begin());
      if (m.i32(mvd::r_mkho) == 2 && t.cart_values[8] != xyz_.horizon) {
        rec.move.set_i32(mvd::r_mkho, 0);
      }
      logmsg("R: INCOMING my XT %4.3f Incoming %4.3f\n", static_cast<double>(old_x),
             static_cast<double>(t.cart_values[0]));
    }
  }
  if (mode == 3 && rig9) {
    const int tracked = rig.i32(kRigTrackedHeadAxis);
    if (t.valid_axis(tracked)) {
      (void)cmds_.axisposat_cmd(tracked, 0, 0);
      t.cart_values[3] = static_cast<float>(cseg_eval(s_.eval.curves.cart[3].get(), 0.0));
      t.cart_values[4] = static_cast<float>(cseg_eval(s_.eval.curves.cart[4].get(), 0.0));
      const int height = rig.i32(kRigHeightAxis);
      t.cart_values[5] = t.valid_axis(height) ? work[static_cast<std::size_t>(height)] : 0.0f;
    }
  }
  xyz_.ref_pan = t.cart_values[6];
  xyz_.ref_tilt = t.cart_values[7];
  return status;
}

MimicDemands& mimic_demands() {
  static MimicDemands d;
  return d;
}
XyzState& xyz_state() {
  static XyzState x;
  return x;
}
MimicSeams& mimic_seams() {
  static MimicSeams m;
  return m;
}

MimicCommands& mimic_commands() {
  static MimicCommands h(core_state(), run_commands(), command_seams(), mimic_demands(), xyz_state(), mimic_seams(),
                         [] { return static_cast<int>(run_vars().r_runstate.load()); });
  return h;
}

std::int16_t cmd_setmimstate(CommandArgs& a) {
  take_system_start();
  std::int16_t state = a.link.param_i16;
  HandlerReply r;
  const std::int16_t st = mimic_commands().setmimstate(a.sub, state);
  r.kind = ParamKind::Int16;
  r.i16 = state;
  return reply_with(a, st, r);
}

std::int16_t cmd_setcartmimstate(CommandArgs& a) {
  take_system_start();
  std::int16_t state = a.link.param_i16;
  HandlerReply r;
  const std::int16_t st = mimic_commands().setcartmimstate(a.sub, state);
  r.kind = ParamKind::Int16;
  r.i16 = state;
  return reply_with(a, st, r);
}

std::int16_t cmd_initxyz(CommandArgs& a) {
  take_system_start();
  return reply_with(a, mimic_commands().initxyz(a.sub), HandlerReply{});
}

}  // namespace tavix::root
