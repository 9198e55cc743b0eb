#include "root/core/commands/run_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/engine_error.h"
#include "common/seam.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/state/run_vars.h"
#include "root/core/state/time_base.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

void CommandState::reset() { *this = CommandState{}; }

RunCommands::RunCommands(CoreState& s, CommandState& c, CommandSeams& seams, std::function<int()> runstate)
    : s_(s), c_(c), seams_(seams), runstate_(std::move(runstate)) {}

int RunCommands::runstate() const { return runstate_ ? runstate_() : s_.run.r_runstate; }

int RunCommands::loglevel() const { return s_.rec.move.i32(mvd::log_level); }

void RunCommands::post(std::uint8_t msg, std::initializer_list<std::int32_t> args) {
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  p.post(msg, args);
}

std::int16_t RunCommands::post_axis(std::uint8_t msg, int axis) {
  if (!s_.axes.valid_axis(axis)) return E_AXIS;
  post(msg, {axis});
  return E_OK;
}

std::int16_t RunCommands::link_status() const {
  if (s_.link_state == 0) return E_OK;
  return s_.link_state == 1 ? E_BOARDDEAD : E_BOARDLINKDEAD;
}

bool RunCommands::cartesian_axis(int axis) const {
  if (!s_.axes.valid_axis(axis) || s_.rec.move.i32(mvd::xyz_control_active) <= 0) return false;
  const std::int32_t type = s_.axes.axis[static_cast<std::size_t>(axis)].type;
  return type == 4 || type == 5;
}

bool RunCommands::mimic_driven(int axis) const {
  return ismim124(static_cast<std::int16_t>(axis), MimicTableView(s_.axes.mimic_state)) != 0;
}

bool RunCommands::keep_head_axis(int axis) const {
  const Rigdata& rig = s_.rec.rig;
  return axis == rig.i32(rgf::kHeadLevelAxis) || axis == rig.i32(rgf::kLiftAxis);
}

bool RunCommands::keep_horizon_axis(int axis) const {
  const Rigdata& rig = s_.rec.rig;
  return keep_head_axis(axis) || axis == rig.i32(rgf::kPanAxis) || axis == rig.i32(rgf::kTiltAxis) ||
         axis == rig.i32(rgf::kRollAxis);
}

// ---- Posting handlers ----

std::int16_t RunCommands::engage(float tick_ms) {
  // The tick length changes only between runs, and only to a length the
  // tick loop can keep: 1 ms to 1 s.
  if (!idle()) return E_RUNSTATE;
  if (!std::isfinite(tick_ms) || tick_ms < 1.0f || tick_ms > 1000.0f) return E_EXTENT;
  TickTiming& t = s_.timing;
  t.ticks_per_second = 1000.0f / tick_ms;
  t.r_ticktime = tick_ms / 1000.0f;
  t.tick_ms = tick_ms;
  logmsg("Z: Engaging the axis boards at %4.2f Hz Tick is %4.3fms\n", static_cast<double>(t.ticks_per_second),
         static_cast<double>(tick_ms));
  post(TM_ENGAGE);
  return E_OK;
}

std::int16_t RunCommands::disengage() {
  if (!idle()) {
    logmsg("Not disengaging\n");
    return E_RUNSTATE;
  }
  post(TM_DISENGAGE);
  return E_OK;
}

// The run states of an end-stop calibration (49 to 52).
constexpr int kEndStopFirstState = 49;
constexpr int kEndStopLastState = 52;

void RunCommands::host_silent() {
  const MoveByCommand& d = c_.move_by_command;
  const auto moving = [](float v) { return v != 0.0f; };
  if (d.active != 0 || std::any_of(d.axis_velocity.begin(), d.axis_velocity.end(), moving) ||
      std::any_of(d.cart_velocity.begin(), d.cart_velocity.end(), moving)) {
    logmsg("R: Host silent: its jog demands are dropped\n");
    (void)moveaxis(0, nullptr, 0);
  }
  const int st = runstate();
  if (st == rs::R_BRWS || st == rs::R_BRGO) {
    logmsg("R: Host silent in run state %d: the browse is stopped under control\n", st);
    (void)stoprun();
  }
  // An end-stop calibration drives a lens axis at reduced current: without
  // its host it stops, and the axis gets its own record back.
  if (st >= kEndStopFirstState && st <= kEndStopLastState) {
    logmsg("R: Host silent in run state %d: the end-stop calibration is stopped\n", st);
    (void)stoprun();
  }
}

std::int16_t RunCommands::shutdown() {
  if (!idle()) {
    // The host is leaving while the rig moves: dropping the emergency stop
    // now would stop it dead mid-move. The run is stopped under control.
    logmsg("R: Shutdown in run state %d: the run is stopped under control\n", runstate());
    return stoprun();
  }
  s_.timing.estop_hold = 50;
  (void)disengage();
  return E_OK;
}

std::int16_t RunCommands::setready() {
  post(TM_SETREADY);
  return E_OK;
}

std::int16_t RunCommands::startrun() {
  if (idle()) return E_RUNSTATE;
  post(TM_STARTMOVE);
  return E_OK;
}

std::int16_t RunCommands::stoprun() {
  post(TM_STOP);
  if (seams_.tick) DeviceRoles(*seams_.tick).ext_camera.setextcamrun(0);
  return E_OK;
}

std::int16_t RunCommands::hhbon() {
  post(TM_HHBON);
  return E_OK;
}

std::int16_t RunCommands::hhboff() {
  post(TM_HHBOFF);
  return E_OK;
}

std::int16_t RunCommands::startmimicgoto() {
  post(TM_MIMICGOTO);
  return E_OK;
}

std::int16_t RunCommands::getversion() {
  post(TM_BOARDCMD15);
  return E_OK;
}

std::int16_t RunCommands::gotostart(int skip) {
  if (runstate() != rs::R_GRDY) return E_RUNSTATE;
  if (s_.plan.gotolimitflag != 0 && skip == 0) return E_GOTOSOFTLIMIT;
  post(TM_GOTO);
  return E_OK;
}

std::int16_t RunCommands::browsegoto() {
  if (runstate() != rs::R_GRDY) return E_RUNSTATE;
  post(TM_BROWSEGOTO);
  return E_OK;
}

std::int16_t RunCommands::overridelimits(int mode, int axis) {
  return post_axis(mode == 17 ? TM_LIMITSOVERRIDE : TM_LIMITSNORMAL, axis);
}

std::int16_t RunCommands::setcameraaxis(std::int16_t value) {
  s_.rec.move.set_i32(mvd::camaxon, value);
  s_.plan.camaxon = value;
  post(TM_CAMERAAXIS, {1});
  return E_OK;
}

std::int16_t RunCommands::zerostick(int stick) {
  post(TM_ZEROSTICK, {stick});
  logmsg("Z: Zero the stick %d \n", stick);
  return E_OK;
}

std::int16_t RunCommands::setoutput(int board, int port, bool on) {
  // Board 0 is the controller's own; ports are bits of a board's output word.
  if (board < 0 || board > s_.axes.nboards || port < 0 || port > 31) return E_EXTENT;
  post(on ? TM_OUTPUTSET : TM_OUTPUTCLEAR, {board, port});
  return E_OK;
}

std::int16_t RunCommands::showdisplaytext(int count, const std::uint8_t* block, std::size_t len) {
  if (count <= 0 || seams_.tick == nullptr || !DeviceRoles(*seams_.tick).display.display_configured()) return E_OK;
  // The message carries the text itself in a fixed piece, never where the
  // request buffer holds it; a longer text is cut, the piece always ends in 0.
  std::array<char, kDisplayTextBytes> text{};
  const std::size_t n = block ? std::min(len, text.size() - 1) : 0;
  if (n) std::memcpy(text.data(), block, n);
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  p.post_data(TM_DISPLAYTEXT, text.data(), kDisplayTextBytes);
  return E_OK;
}

std::int16_t RunCommands::setdisplayfield(int field, std::int32_t value) {
  post(TM_DISPLAYFIELD, {field, value >> 16, value & 0xFFFF});
  return E_OK;
}

std::int16_t RunCommands::enableaxis(int axis) {
  if (!idle()) {
    logmsg("Trying to enable axis %d is runstate %u\n", axis, static_cast<unsigned>(runstate()));
    return E_RUNSTATE;
  }
  if (const std::int16_t link = link_status(); link != E_OK) return link;
  if (!s_.axes.valid_axis(axis)) return E_AXIS;
  if (cartesian_axis(axis)) {
    logmsg("Z: Enable axis disallowed on Cartesian axis\n");
    return E_CARTESIAN;
  }
  return post_axis(TM_ENABLEAXIS, axis);
}

std::int16_t RunCommands::disableaxis(int axis) {
  if (!idle()) return E_RUNSTATE;
  if (const std::int16_t link = link_status(); link != E_OK) return link;
  return post_axis(TM_DISABLEAXIS, axis);
}

std::int16_t RunCommands::setauxboards(std::int32_t mask) {
  post(TM_AUXBOARDS, {mask});
  if (mask != 0) logmsg("R: Setting the aux boards to %4x\n", static_cast<unsigned>(mask));
  return E_OK;
}

std::int16_t RunCommands::setvyqboards(std::int32_t mask) {
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  if (!p.connected()) return E_MISC;
  const std::int32_t answer = p.ask(TM_VYQBOARDS, {mask});
  const int link_type = seam::ask(seams_.board_link_type, "CommandSeams::board_link_type", 0);
  if (link_type == 3 || answer == 32) return E_OK;
  return answer == 16 ? 66 : 67;
}

std::int16_t RunCommands::resetvyqlink(int value) {
  post(TM_VYQLINKRESET, {value});
  post(TM_VYQLINKRESET, {5});
  return E_OK;
}

std::int16_t RunCommands::bdpacket(std::uint8_t msg, int value) {
  if (!s_.axes.valid_axis(value)) return E_AXIS;
  post(msg, {value});
  return E_OK;
}

std::int16_t RunCommands::setvideosync(int mode) {
  if (!idle()) return E_RUNSTATE;
  conprint("I: Set sync %d", mode);
  if (mode == 3) {
    post(TM_SYNCON);
    if (s_.run.vtr_mode != 3) logmsg("Z: Turned video lock syncing on\n");
  } else if (s_.run.vtr_mode == 3) {
    post(TM_SYNCOFF);
    logmsg("Z: Turned video Lock syncing off\n");
  }
  // The mode is the run's video-sync mode from now on (1 synced to the
  // video rate, 2 VTR edit, 3 sync tape).
  s_.run.vtr_mode = mode;
  return E_OK;
}

std::int16_t RunCommands::settestbit(int on, int bit) {
  const std::int32_t b = std::int32_t{1} << (bit & 31);
  if (on == 1) {
    c_.trigger_test_mask |= b;
  } else {
    c_.trigger_test_mask &= ~b;
  }
  return E_OK;
}

std::int16_t RunCommands::setmiscvalue(int selector, float value) {
  if (selector == 0) {
    s_.rec.move.set_f32(mvd::gotofac, value);
  } else {
    logmsg("R: Unknown set misc value %d\n", selector);
  }
  return E_OK;
}

std::int16_t RunCommands::bootrequest(std::int32_t code) {
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  if (!p.connected()) return E_UNIMPLEMENTED;
  return static_cast<std::int16_t>(p.ask(TM_BOOT, {code}));
}

// ---- The process's handlers ----

CommandState& command_state() {
  static CommandState c;
  return c;
}

CommandSeams& command_seams() {
  static CommandSeams seams;
  return seams;
}

RunCommands& run_commands() {
  static RunCommands h(core_state(), command_state(), command_seams(),
                       [] { return static_cast<int>(run_vars().r_runstate.load()); });
  return h;
}

}  // namespace tavix::root
