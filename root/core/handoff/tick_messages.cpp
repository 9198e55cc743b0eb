/*
 * Runs one posted tick message at a time on the tick thread. The number picks a case, which takes
 * its arguments from the channel in a fixed order, changes the run state and clock or calls a
 * planning, board or device operation, and then sends the replies that message owes. Board
 * operations' tick reports are gathered into the shared tick_due flag. A VTR request may stay
 * open: its number is held in deferred_message_, and answer_tick polls on later ticks until the
 * reply can go out just as an immediate one would.
 */
#include "root/core/handoff/tick_messages.h"

#include <cstring>

#include "root/core/state/controller_log.h"
#include "root/core/tick/run_state.h"
#include "root/core/handoff/tick_handoff.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

using namespace rs;  // NOLINT: the run states read best unqualified here

// The tick side uses the hand-off's rcvmain and sendmain calls, the counterparts of sendtick and
// rcvtick on the host side.
std::int32_t HandoffChannel::take_int() { return h_.rcvmain_int(); }
void HandoffChannel::take_data(void* dest, std::int16_t size) { h_.rcvmain_data(dest, size); }
void HandoffChannel::reply(std::int32_t value) { h_.sendmain_int(value); }

// One shared object, built on the first call and kept for the life of the process. Sharing it is
// harmless because the base class has no data of its own.
TickMessageOps& no_tick_message_ops() {
  static TickMessageOps none;
  return none;
}

// Returning false tells vtr_request to reply at once, so the poll is not used on this path. An
// override that returns true needs its own vtr_request_poll as well: the default poll reports an
// answer straight away and leaves status and time at zero.
bool TickMessageOps::vtr_request_begin(std::uint8_t message, std::int32_t vtr, std::int32_t value,
                                       std::int16_t& status, std::int32_t& time) {
  if (message == TM_VTRGETTIME) status = vtr_gettime(time);
  else if (message == TM_VTRINPOINT) status = vtr_inpoint(vtr, value);
  else if (message == TM_VTROUTPOINT) status = vtr_outpoint(vtr, value);
  else status = vtr_command(vtr, value);
  return false;
}

// The status goes first, and just the time request adds a second reply. The receiver has to take
// the same number of values, or the next answer would be read out of step.
void TickProcessor::vtr_answer(std::uint8_t message, std::int16_t status, std::int32_t time, TickChannel& ch) {
  ch.reply(status);
  if (message == TM_VTRGETTIME) ch.reply(time);
}

void TickProcessor::vtr_request(std::uint8_t message, std::int32_t vtr, std::int32_t value, TickChannel& ch) {
  std::int16_t status = 0;
  std::int32_t time = 0;
  if (ops_.vtr_request_begin(message, vtr, value, status, time)) {
    // The number is kept because vtr_answer needs it later to decide whether a time follows the
    // status. There is room for one request, so a second deferral before answer_tick finishes
    // would overwrite the first.
    deferred_message_ = message;
    return;
  }
  vtr_answer(message, status, time, ch);
}

void TickProcessor::answer_tick(TickChannel& ch) {
  // Zero can mark "none pending" because tickproc has no message with that number.
  if (deferred_message_ == 0) return;
  std::int16_t status = 0;
  std::int32_t time = 0;
  if (!ops_.vtr_request_poll(s_.timing.tick_ms, status, time)) return;
  // The slot is freed before the replies are sent, so answer_pending() is already false when they
  // go out.
  const std::uint8_t message = deferred_message_;
  deferred_message_ = 0;
  vtr_answer(message, status, time, ch);
}

TickProcessor::TickProcessor(CoreState& s, const RunSeams& seams, TickMessageOps& ops, BoardIo* boards)
    : s_(s), seams_(seams), ops_(ops), boards_(boards) {}

void TickProcessor::restart_clock(double t, double inc) {
  RunStateVars& r = s_.run;
  // The start time is narrowed to float here and r_rtime is then copied from the base, not from t,
  // so the two begin exactly equal.
  r.r_rtime_base = static_cast<float>(t);
  r.r_rtime = r.r_rtime_base;
  r.ncycles = 0;
  r.r_timeinc = inc;
  r.r_timeinc2 = inc;
}

void TickProcessor::setready() {
  RunStateVars& r = s_.run;
  ResolvedSeams x(seams_);
  r.stop_reason = 0;
  // The order of these tests is the priority: a pending go-to wins over an empty run, which wins
  // over a VTR cue. The empty-run test is an exact comparison, so even a tiny difference between
  // start and end counts as a run.
  if (r.goto_ticks > 0) {
    r.r_runstate = R_GRDY;
  } else if (r.r_stime == r.r_etime) {
    r.r_runstate = R_STOP;
  } else if (r.vtr_cue_req) {
    r.r_runstate = R_VGRD;
  } else {
    r.r_runstate = R_RRDY;
  }
  // The triggers are prepared for every outcome, after the state is chosen; what follows is for
  // R_RRDY alone.
  x.triggers.run_prepare();
  if (r.r_runstate != R_RRDY) return;
  x.planning.mimic_init();
  if (r.browse_on == 1) {
    s_.axes.active_eval = s_.axes.move_eval;
    // The clock is set here without restart_clock, so r_timeinc2 keeps its value. A run from 0.2
    // to 0.6 with 40 move ticks steps 0.4 / 40 = 0.01 per tick.
    r.r_rtime_base = r.r_stime;
    r.r_rtime = r.r_rtime_base;
    r.ncycles = 0;
    // A run without ticks browses nowhere rather than by a division by zero.
    r.r_timeinc = r.r_moveticks > 0 ? (static_cast<double>(r.r_etime) - r.r_stime) / r.r_moveticks : 0.0;
    r.browse_velocity = 0.0;
    r.r_runstate = R_BRWS;
  }
}

void TickProcessor::go_to(std::uint8_t message) {
  RunStateVars& r = s_.run;
  ResolvedSeams x(seams_);
  setevaluators(s_, EvalKind::Goto);
  restart_clock(0.0, s_.timing.r_ticktime);
  // Both go-to messages share the evaluators and a clock starting at zero; they differ in the
  // state alone.
  r.r_runstate = message == TM_BROWSEGOTO ? R_BRGO : R_GOIN;
  if (!r.vtr_cue_req) return;
  for (int v = 0; v < 2; ++v) {
    if (!x.vtrs.vtr_on(v)) continue;
    x.vtrs.vtr_cueup(v);
    if (v == 0) dbgmsg("Z: Preoll the VTR 1\n");
  }
}

// Does one of two jobs. In R_RUNN or R_GOIN it starts or stops the camera axis and leaves the run
// state and clock alone, ignoring the flags. In other states it begins a camera roll: bit 0 of the
// flags pre-rolls the camera axis and bit 1 runs the external camera.
void TickProcessor::cameraaxis(std::int32_t flags) {
  RunStateVars& r = s_.run;
  ResolvedSeams x(seams_);
  const int cam = s_.camaxis();
  const bool has_cam = s_.axes.valid_axis(cam);
  // Index 0 is a placeholder when there is no camera axis; each use of ci below sits behind a
  // has_cam check.
  const auto ci = static_cast<std::size_t>(has_cam ? cam : 0);
  const int st = r.r_runstate;
  if (st == R_RUNN || st == R_GOIN) {
    logmsg("Z: Start/Stop mid move, runstate %d\n", st);
    if (!has_cam) return;
    const bool camera_on = (s_.plan.camaxon & 1) != 0;
    if (st == R_RUNN) {
      if (camera_on) {
        x.planning.runcameraduringgoto(cam);
      } else {
        x.planning.stopcamera(cam);
      }
    } else if (camera_on) {
      // During a go-to the message acts as a toggle: an axis that already has a go-to curve is
      // stopped, one without is started. With camaxon bit 0 clear, nothing happens.
      if (s_.plan.gotocurve[ci]) {
        logmsg("Z: Stop camera axis %d mid goto\n", cam);
        x.planning.stopcamera(cam);
      } else {
        logmsg("Z: Start camera mid goto \n");
        x.planning.runcameraduringgoto(cam);
      }
    }
    return;
  }
  if (has_cam) {
    if (flags & 1) {
      s_.axes.active_eval[ci] = EvalKind::Preroll;
    } else {
      // Without the pre-roll flag the axis loses its move and pre curves, and its evaluator cache
      // is cleared along with them so that no cached result outlives the curves.
      s_.plan.movecurve[ci].reset();
      s_.plan.precurve[ci].reset();
      x.evals.clear_cache(cam);
    }
  }
  if (flags & 2) x.ext_camera.setextcamrun(1);
  // From ready, vtr_mode 1 leads to R_CSYN and leaves run_timescale as it was; otherwise the roll
  // starts in R_CPRE, and run_timescale is taken from r_runtime if the run was ready.
  if (st == R_RRDY && r.vtr_mode == 1) {
    r.r_runstate = R_CSYN;
  } else {
    r.r_runstate = R_CPRE;
    if (st == R_RRDY) r.run_timescale = r.r_runtime;
  }
  // The clock starts below zero so that the pre-roll ends at time 0: 25 pre-ticks of 0.02 start it
  // at -0.5.
  restart_clock(-r.r_preticks * static_cast<double>(s_.timing.r_ticktime), s_.timing.r_ticktime);
}

void TickProcessor::mimicpos(TickChannel& ch) {
  // All five arguments are taken before the axis is checked, so a refused message leaves none
  // behind in the channel.
  const std::int32_t axis = ch.take_int();
  const std::int32_t controller = ch.take_int();
  const std::int32_t position = ch.take_int();
  const std::int32_t value = ch.take_int();
  const std::int32_t state = ch.take_int();
  if (!axis_ok(axis)) return;
  AxisTables& t = s_.axes;
  if (axis != controller && axis_ok(controller) && t.axis[static_cast<std::size_t>(axis)].type != 2) {
    const Axisdata& c = t.axis[static_cast<std::size_t>(controller)];
    // Four slots per board, with board 1 port 0 at slot 0: board 2 port 3 gives 2 * 4 + 3 - 4 = 7.
    // Board 0 can come out negative and a high board number too large, hence the range check.
    const std::int32_t slot = c.board * 4 + c.port - 4;
    if (slot >= 0 && slot < kMimicSlots) {
      // The position belongs to the controller, not to the controlled axis. With 9000 posted and a
      // slot reference of 7000, the offset kept is 2000.
      mimic_offsets_[static_cast<std::size_t>(slot)] = position - ops_.mimic_reference(slot);
      s_.timing.tick_due |= ops_.axisposat(controller, position, value);
    }
  }
  (void)mimstate_set(static_cast<std::int16_t>(axis), static_cast<std::int16_t>(state), t.mimic_state);
  // The mimic state has been stored by now even if the offset was skipped. The axis joins the
  // go-to in R_MGTO whatever its state, but in run state 47 only with mimic state 7.
  const int st = s_.run.r_runstate;
  if (st == R_MGTO || (st == 47 && state == 7)) {
    ResolvedSeams x(seams_);
    x.planning.othermimicgoto(axis, state);
  }
}

void TickProcessor::tickproc(std::uint8_t message, TickChannel& ch) {
  RunStateVars& r = s_.run;
  TickTiming& t = s_.timing;
  ResolvedSeams x(seams_);
  // A board operation's report that a tick fell due is kept, never lost.
  auto due = [&t](int report) { t.tick_due |= report; };
  // Messages naming an axis skip the board work for an axis the table does
  // not hold (the posting handlers refuse those already).
  auto axis_op = [&](int (TickMessageOps::*op)(int)) {
    // The argument is taken before the check, so a refused axis still uses up its value. The call
    // through a member pointer dispatches virtually and reaches the override in ops_.
    const std::int32_t axis = ch.take_int();
    if (axis_ok(axis)) due((ops_.*op)(axis));
  };
  // The cast makes 128 to 255 negative (200 becomes -56), so those numbers match no case and end
  // in the bad-message log.
  switch (static_cast<std::int8_t>(message)) {
    case TM_DISENGAGE:
      // Cleared before sendtrig, which is handed the state and must see the controller as
      // disengaged.
      t.engaged = 0;
      if (boards_ != nullptr) (void)boards_->sendtrig(s_);
      return;
    case TM_ENABLEAXIS: axis_op(&TickMessageOps::enableaxis_bd); return;
    case TM_DISABLEAXIS: axis_op(&TickMessageOps::disableaxis_bd); return;
    case TM_SENDCOEFFS: axis_op(&TickMessageOps::sendcoeffs_bd); return;
    case TM_SETREADY: setready(); return;
    case TM_GOTO:
    case TM_BROWSEGOTO: go_to(message); return;
    case TM_STARTMOVE: x.planning.startmove(); return;
    case TM_STOP: x.planning.stopmove(t.engaged); return;
    case TM_BOOT: {
      const std::int32_t code = ch.take_int();
      ch.reply(ops_.bootcards(code));
      return;
    }
    case TM_HHBON:
      r.hhb_on = 1;
      r.stick_zero = {10, 10};
      return;
    case TM_HHBOFF:
      r.hhb_on = 0;
      // The stop is computed while r_runstate still holds the old state; R_STPG is set afterwards.
      x.planning.compute_stop(0, 0);
      r.r_runstate = R_STPG;
      return;
    case TM_GETAXISSTATE: {
      const std::int32_t axis = ch.take_int();
      std::int32_t word = 0;
      if (axis_ok(axis)) due(ops_.getaxisstate_bd(axis, word));
      // One reply goes out in every case, since the host waits for it. A refused axis leaves the
      // word at 0, and kNoStateReply is turned into 0 because -1 has all its bits set and would
      // read as every switch being on.
      ch.reply(word == kNoStateReply ? 0 : word);
      return;
    }
    case TM_LIMITSOVERRIDE: axis_op(&TickMessageOps::limitsoverride_bd); return;
    case TM_LIMITSNORMAL: axis_op(&TickMessageOps::limitsnormal_bd); return;
    case TM_ZEROAXIS: {
      const std::int32_t axis = ch.take_int();
      // Cleared before the axis check, so a refused axis does not leave the result of an earlier
      // zeroing in place.
      r.zero_result = 0;
      if (axis_ok(axis)) due(x.planning.zeroaxes(axis));
      return;
    }
    case TM_CAMERAAXIS: cameraaxis(ch.take_int()); return;
    case TM_OUTPUTSET:
    case TM_OUTPUTCLEAR: {
      const std::int32_t board = ch.take_int();
      const std::int32_t port = ch.take_int();
      due(message == TM_OUTPUTSET ? ops_.outputset_bd(board, port) : ops_.outputclear_bd(board, port));
      return;
    }
    case TM_RESETAXISPOS: axis_op(&TickMessageOps::resetaxispos); return;
    case TM_AXISPOSAT: {
      const std::int32_t axis = ch.take_int();
      const std::int32_t position = ch.take_int();
      const std::int32_t value = ch.take_int();
      if (axis_ok(axis)) due(ops_.axisposat(axis, position, value));
      return;
    }
    case TM_BOARDCMD0C: due(ops_.boardcmd0c()); return;
    case TM_BOARDQUERY0D: {
      std::int32_t word = 0;
      due(ops_.boardquery0d(word));
      ch.reply(word);
      return;
    }
    case TM_MIMICPOS: mimicpos(ch); return;
    case TM_STOPEOF:
      if (r.r_runstate == R_RUNN) {
        r.r_runstate = R_CFRM;
      } else {
        x.planning.stopmove(t.engaged);
      }
      return;
    case TM_SYNCON: due(ops_.syncon_bd()); return;
    case TM_SYNCOFF: due(ops_.syncoff_bd()); return;
    case TM_TRIGGERSET: dbgmsg("Z:Triggerset called from vorntick\n"); return;
    case TM_ZEROSTICK: ops_.stickzero(ch.take_int()); return;
    case TM_GETSTICK: ch.reply(ops_.stickvalue(ch.take_int())); return;
    case TM_LINKSTATS: due(ops_.linkstats_bd(0)); return;
    case TM_BOARDCMD15: due(ops_.boardcmd15()); return;
    case TM_VTRCUE:
      restart_clock(-r.r_preticks * static_cast<double>(t.r_ticktime), t.r_ticktime);
      r.r_runstate = R_VCUE;
      r.run_timescale = r.r_runtime;
      ops_.vtr_setoutfromin(ch.take_int());
      return;
    case TM_VTRREVIEW:
      restart_clock(-r.r_preticks * static_cast<double>(t.r_ticktime), t.r_ticktime);
      r.r_runstate = R_VREV;
      r.vtr_review = 1;
      return;
    case TM_VTRGETTIME: vtr_request(message, 0, 0, ch); return;
    case TM_VTRINPOINT:
    case TM_VTROUTPOINT:
    case TM_VTRCOMMAND: {
      // The value comes first, then the VTR. The answer may come on a later
      // tick (answer_tick), once the recorder has replied.
      const std::int32_t value = ch.take_int();
      const std::int32_t vtr = ch.take_int();
      vtr_request(message, vtr, value, ch);
      return;
    }
    case TM_SENDCOEFFS2: axis_op(&TickMessageOps::sendcoeffs2_bd); return;
    case TM_DISPLAYTEXT: {
      char text[kDisplayTextBytes] = {};
      ch.take_data(text, kDisplayTextBytes);
      // The piece received may fill the whole buffer without a terminator, so the last byte is
      // given up for one.
      text[kDisplayTextBytes - 1] = '\0';
      x.display.display_text(text);
      return;
    }
    case TM_SERIALINIT: ops_.serial_init(ch.take_int()); return;
    case TM_MIMICGOTO:
      setevaluators(s_, EvalKind::Goto);
      restart_clock(0.0, t.r_ticktime);
      // The evaluators and clock are already reset by now, even when there are no go-to ticks and
      // the state falls to R_STOP.
      r.r_runstate = r.goto_ticks != 0 ? R_MGTO : R_STOP;
      return;
    case TM_NOP56: return;
    case TM_CURRLIMIT1: axis_op(&TickMessageOps::currlimit1_bd); return;
    case TM_CURRLIMIT2: axis_op(&TickMessageOps::currlimit2_bd); return;
    case TM_ENGAGE: t.engaged = 1; return;
    case TM_VYQBOARDS: {
      // Unsigned, so the top byte shifts down without sign bits. 0x04030201 is passed on as 1, 2,
      // 3, 4, lowest byte first.
      const auto mask = static_cast<std::uint32_t>(ch.take_int());
      ch.reply(ops_.vyqboards_bd(static_cast<int>(mask & 0xFF), static_cast<int>((mask >> 8) & 0xFF),
                                 static_cast<int>((mask >> 16) & 0xFF), static_cast<int>(mask >> 24)));
      return;
    }
    case TM_DISPLAYFIELD: {
      const std::int32_t field = ch.take_int();
      const std::int32_t v1 = ch.take_int();
      const std::int32_t v2 = ch.take_int();
      ops_.display_field(static_cast<std::int16_t>(field), static_cast<std::int16_t>(v1), v2);
      return;
    }
    case TM_BOARDVERSION:
      due(ops_.boardversion_bd(ch.take_int()));
      ch.reply(0);
      return;
    case TM_AXISACTIVE: {
      // Posted as (axis, flag); the board command takes them in that order,
      // so the packet goes to the axis's own board and port.
      const std::int32_t axis = ch.take_int();
      const std::int32_t flag = ch.take_int();
      due(ops_.setaxisactive_bd(axis, flag));
      return;
    }
    case TM_SENDAXISPARAMS: axis_op(&TickMessageOps::sendaxisparams); return;
    case TM_VYQLINKRESET: due(ops_.resetvyqlink_bd(ch.take_int())); return;
    case TM_AUXBOARDS: {
      const auto mask = static_cast<std::uint32_t>(ch.take_int());
      // The low byte alone is remembered, while the board call gets the lowest two: 0x0305 stores
      // 5 and passes 5 and 3.
      aux_board_mask_ = static_cast<std::int16_t>(mask & 0xFF);
      due(ops_.auxboards_bd(static_cast<int>(mask & 0xFF), static_cast<int>((mask >> 8) & 0xFF)));
      return;
    }
    case TM_RESETPIPE: due(ops_.resetpipe_bd(ch.take_int())); return;
    case TM_LINKSTATSBOARD: due(ops_.linkstats_bd(ch.take_int())); return;
    case TM_BOARDCMD: {
      const std::int32_t board = ch.take_int();
      const std::int32_t value = ch.take_int();
      (void)ops_.boardcmd_ab(board, value);
      return;
    }
    case TM_NWDUSERPACKET:
      (void)ops_.usersendpacket(ch.take_int());
      ch.reply(0);
      return;
    case TM_BOARDPACKETK: due(ops_.bdpacketk_bd(ch.take_int())); return;
    case TM_BOARDPACKETL: due(ops_.bdpacketl_bd(ch.take_int())); return;
    case TM_BOARDPACKETM: due(ops_.bdpacketm_bd(ch.take_int())); return;
    default:
      // No message by this number (the kinematics readouts 37 and 50 are not
      // built: nothing posts them).
      logmsg("Tick Proc got bad msg %d - last %d %d\n", static_cast<int>(message), static_cast<int>(last_request_code),
             static_cast<int>(t.last_msg));
      return;
  }
}

}  // namespace tavix::root
