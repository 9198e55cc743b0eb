// The command handlers with their own logic, and the value handlers.

#include <bit>
#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/le_bytes.h"
#include "common/seam.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/time_base.h"
#include "root/curves/mimic_state.h"

namespace tavix::root {

namespace {

// Run copies of the tracking values in the rig record (word indexes).
constexpr std::size_t kRunKeepHorizon = rgf::kRunCopies + 0;
// Each of these words is the run-time copy of a setting in the move record. readpos clears both
// together, since axisposat_cmd tests the rig copy for keep-head while homeaxis tests the move
// record.
constexpr std::size_t kRunKeepHead = rgf::kRunCopies + 1;
constexpr std::size_t kRunXyz = rgf::kRunCopies + 2;
constexpr std::size_t kRunAutofocus = rgf::kRunCopies + 4;
constexpr std::size_t kRunKeepHorizonSetting = rgf::kRunCopies + 5;

// What readpos answers in place of E_OK once it has found tracking on the axis: the position was
// posted for reading, but a go-to is now needed.
constexpr std::int16_t kStatusGotoNeeded = 44;

}  // namespace

// Stores the mode, then posts the ready message and, for a very short go-to, the go-to message as
// well. The mode and the browse flag are written ahead of the run state test, so they stand even
// when the call answers E_RUNSTATE.
std::int16_t RunCommands::preparerun(int mode) {
  s_.rec.move.set_i32(mvd::plan_mode, mode);
  s_.run.browse_on = static_cast<std::int16_t>(mode);
  if (!idle()) return E_RUNSTATE;
  seam::run(seams_.clear_node_checks, "CommandSeams::clear_node_checks");
  s_.eval.mimic_adjust.fill(0.0f);
  post(TM_SETREADY);
  // A planned go-to makes the ready message leave the run in R_GRDY; a very
  // short one is started at once when the move asks for it.
  const float gototime = s_.run.r_gotolen;
  // Either sign is enough: the published state already being R_GRDY, or a go-to length in ticks
  // above zero.
  const bool goto_ready = runstate() == rs::R_GRDY || s_.run.goto_ticks > 0;
  // All three conditions must hold. A go-to length of 0.2 with auto_goto set is started here;
  // exactly 0.25 is not, and the host then has to start it. The absolute value lets a negative
  // length count by its size.
  if (std::fabs(gototime) < 0.25f && goto_ready && s_.rec.move.i32(mvd::auto_goto) != 0) {
    logmsg("Z: Auto commanding a very short goto %4.3f ticks %d\n", static_cast<double>(gototime),
           static_cast<int>(s_.run.goto_ticks));
    post(TM_GOTO);
  }
  return E_OK;
}

// Posts the stop and then watches the published run state, so E_OK means that the run was seen in
// R_STOP or R_STPG, not just that the message went out.
std::int16_t RunCommands::stop_eof() {
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  post(TM_STOPEOF);
  if (!p.connected()) {
    // Nothing can stop a run here: only a run already stopped counts.
    const int st = runstate();
    return st == rs::R_STOP || st == rs::R_STPG ? E_OK : E_MISC;
  }
  // Up to 25 sleeps of 10 ms give the tick thread about a quarter of a second. Each pass sleeps
  // before it looks, and a run not seen stopped by the last pass answers E_MISC.
  for (int i = 0; i < 25; ++i) {
    if (seams_.sleep_ms) {
      const TablesUnlocked waiting(s_.tables_mutex);  // the tick stops the run meanwhile
      seams_.sleep_ms(10);
    } else {
      (void)rtsleepms(10);
    }
    const int st = runstate();
    if (st == rs::R_STOP || st == rs::R_STPG) return E_OK;
  }
  return E_MISC;
}

// What happens depends on the run state. In R_RRDY the prepared run is kept and frames becomes its
// pre-hold; in R_GOIN only the camera message is posted; in an idle state a run for the camera
// alone is built from frames and the camera speed. Any other state is refused. The browse flag and
// r_camfps are set before that choice, so a refused call has changed them too.
std::int16_t RunCommands::runcamera(int kind, std::int32_t frames) {
  RunStateVars& r = s_.run;
  PlanState& p = s_.plan;
  MoveRecord& m = s_.rec.move;
  const int state = runstate();
  std::int16_t status = E_OK;
  r.browse_on = 0;
  p.r_camfps = p.r_fps;
  if (state == rs::R_RRDY) {
    m.set_f32(mvd::r_prehold, static_cast<float>(frames));
    const std::int32_t varimode = m.i32(mvd::r_varimode);
    if (varimode != 0 && varimode != 9 && seams_.tick) {
      // The planned speed set above is replaced by the film camera's speed at the run's start
      // time. Modes 0 and 9 keep the planned speed, as does a controller without device roles.
      p.r_camfps = DeviceRoles(*seams_.tick).film_camera.varicamspeed(r.r_stime);
    }
  } else if (state == rs::R_GOIN) {
    // During a go-to only kind 1 is taken, and only while bit 0 of camaxon is set. The branch
    // returns early, so the pre-roll and the run times of the go-to in progress are not touched.
    if (kind != 1 || (p.camaxon & 1) == 0) return E_RUNSTATE;
    post(TM_CAMERAAXIS, {kind});
    logmsg("Z: Roll/Stop camera in R_GOIN state\n");
    return E_OK;
  } else if (!is_idle_state(state)) {
    logmsg("Z: Run camera command in illegal state %d\n", state);
    return E_RUNSTATE;
  } else {
    // Mode 1 is dropped to 0 before the copy, so sync_mode never becomes 1 on this path; other
    // modes pass through unchanged.
    if (r.vtr_mode == 1) r.vtr_mode = 0;
    p.sync_mode = static_cast<std::int16_t>(r.vtr_mode);
    r.r_stime = 0.0f;
    r.r_etime = 1.0f;
    m.set_f32(mvd::r_prehold, 0.0f);
    m.set_f32(mvd::r_posthold, 0.0f);
    const float tick = s_.timing.r_ticktime;
    const float fps = p.r_camfps;
    // No camera speed gives no run time (never a division by zero).
    r.r_runtime = fps != 0.0f ? std::fabs(static_cast<float>(frames) / fps) : 0.0f;
    // The length in ticks follows from the run time: 48 frames at a speed of 24 give a run time of
    // 2.0, which is then rounded to whole ticks. The sign of frames or speed does not matter
    // because of the absolute value.
    r.r_moveticks = roundtoticks(r.r_runtime, tick);
    if (loglevel() >= 4) {
      logmsg("Z: Run Cam ticks %d, time: %6.3f frames %d\n", static_cast<int>(r.r_moveticks),
             static_cast<double>(r.r_runtime), static_cast<int>(frames));
    }
    const int cam = s_.camaxis();
    if (s_.axes.valid_axis(cam) && s_.axes.axis[static_cast<std::size_t>(cam)].brake != 0 && std::fabs(fps) <= 1.0f &&
        std::abs(frames) == 1) {
      // Fast pull-down: one frame at a frame a second or slower takes half the time.
      r.r_runtime = std::fabs(static_cast<float>(frames) / fps) * 0.5f;
      r.r_moveticks = roundtoticks(r.r_runtime, tick);
    }
  }
  if (loglevel() >= 4) {
    logmsg("Z: recorder %d, camaxon %d runstate %d\n", kind, static_cast<int>(p.camaxon), state);
  }
  // Bits 0 and 1 choose the camera path, so kinds 1, 2, 3 and also 5 go this way. Kind 4 has
  // neither bit and is the recorder cue; kinds such as 0 or 8 post nothing and answer E_MISC,
  // although the run values above have already been written.
  if ((kind & 3) != 0) {
    const int cam = s_.camaxis();
    const float pre = seams_.planner ? seams_.planner->cameramove(cam) : 0.0f;
    const float tick = s_.timing.r_ticktime;
    // Whole ticks of pre-roll, cut towards zero: a pre-roll of 1.0 with a tick of 0.3 gives 3. A
    // tick time of zero or less, or a quotient that is not finite, gives 0, because converting
    // such a value to an integer is undefined.
    r.r_preticks = tick > 0.0f && std::isfinite(pre / tick) ? static_cast<std::int32_t>(std::trunc(pre / tick)) : 0;
    if (loglevel() >= 4) {
      logmsg("Z: preticks %d ext_ticks %d\n", static_cast<int>(r.r_preticks), static_cast<int>(p.r_extticks));
      logmsg("R: Runcamera type %d frames %d preticks %d\n", kind, static_cast<int>(frames),
             static_cast<int>(r.r_preticks));
    }
    post(TM_CAMERAAXIS, {kind});
  } else if (kind == 4) {
    post(TM_VTRCUE, {frames});
  } else {
    status = E_MISC;
  }
  return status;
}

// Where homeaxis refuses an axis under tracking, this switches the tracking off and goes on. Each
// kind found adds a bit to g, and k is set for the cases the planner must treat apart; both go to
// setgoto after the reset is posted. An axis in head mode 3 that is also Cartesian gives g = 256 +
// 8 = 264 and k = 1.
std::int16_t RunCommands::readpos(int axis) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis) || mimic_driven(axis)) return E_AXIS;
  MoveRecord& m = s_.rec.move;
  Rigdata& rig = s_.rec.rig;
  int g = 0;
  int k = 0;
  const std::int32_t head = m.i32(mvd::keep_head_level_active);
  if (head != 0 && keep_head_axis(axis)) {
    // Head modes 1, 2 and 3 map to bits 1, 2 and 256, and any other non-zero mode maps to 64. The
    // mode was read before the clearing below, so the choice still sees the old value.
    g |= head == 1 ? 1 : head == 2 ? 2 : head == 3 ? 256 : 64;
    if (head == 3) k = 1;
    m.set_i32(mvd::keep_head_level_active, 0);
    rig.set_i32(kRunKeepHead, 0);
  }
  if (m.i32(mvd::r_mkho) == 1 && keep_horizon_axis(axis)) {
    g |= 4;
    // With the option set, horizon tracking stays on: nothing is cleared and only k is raised. Bit
    // 4 is in g either way, so the caller still hears that a go-to is needed.
    if (rig.i32(rgf::kKeepHorizonOption) != 0) {
      k = 1;
    } else {
      const std::int32_t was = m.i32(mvd::r_mkho);
      m.set_i32(mvd::r_mkho, 0);
      m.set_i32(mvd::r_mkh, 0);
      rig.set_i32(kRunKeepHorizon, 0);
      rig.set_i32(kRunKeepHorizonSetting, 0);
      logmsg("R: Readpos on keep horizon level axis - switched off %d\n", static_cast<int>(was));
      logmsg("O: Readpos on keep horizon level axis - switched off\n");
    }
  }
  if (cartesian_axis(axis)) {
    g |= 8;
    m.set_i32(mvd::xyz_control_active, 0);
    rig.set_i32(kRunXyz, 0);
  }
  // The axis counts if it is the rig's autofocus axis or the first focus axis of the move; reading
  // any other axis leaves autofocus on.
  if (m.i32(mvd::autofocus_active) != 0 &&
      (axis == rig.i32(rgf::kAutofocusAxis) || axis == s_.rec.focus_axis[0])) {
    logmsg("Z: Readpos with autofocus OK\n");
    g |= 0x20;
    m.set_i32(mvd::autofocus_active, 0);
    rig.set_i32(kRunAutofocus, 0);
  }
  // Posted for every axis that passed the checks, with or without tracking, and after the tracking
  // words are cleared.
  post(TM_RESETAXISPOS, {axis});
  // No bits means no tracking was involved and the read is complete. Otherwise the go-to status is
  // returned even without a planner, since the flags were cleared all the same.
  if (g == 0) return E_OK;
  if (seams_.planner) (void)seams_.planner->setgoto(g, k);
  return kStatusGotoNeeded;
}

// Turns a position in display units into counts and passes it to axisposat_cmd, which holds the
// keep-level checks and does the posting.
std::int16_t RunCommands::setaxisposition(int axis, float position) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  const Axisdata& a = s_.axes.axis[static_cast<std::size_t>(axis)];
  // A driven axis is refused only if its type is not 8 and its mimic_type is neither 0 nor 2;
  // driven axes outside that may still be given a position.
  if (mimic_driven(axis) && a.type != 8 && a.mimic_type != 0 && a.mimic_type != 2) {
    logmsg("Z: Attempt to posn a mim ctrld axis %d mim state %d ignored type %d\n", axis,
           static_cast<int>(s_.axes.mimic_state[static_cast<std::size_t>(axis)]), static_cast<int>(a.type));
    return E_MIMICAXIS;
  }
  // The nearest count: a scale such as 1/64,000 is not exact in a float, so
  // 3.0 units divide to a hair under 192,000 and must not truncate to 191,999.
  const double counts = std::round(static_cast<double>(position) / static_cast<double>(a.display_scale));
  // A position no count can hold (no scale, no number) moves nothing.
  if (!std::isfinite(counts) || std::fabs(counts) > 2147483647.0) return E_EXTENT;
  // The cast cannot overflow, because the test above has already turned away anything beyond
  // 2147483647 in size.
  return axisposat_cmd(axis, static_cast<std::int32_t>(counts), 1);
}

std::int16_t RunCommands::axisposat_cmd(int axis, std::int32_t counts, std::int32_t flag) {
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  // Only head mode 1 blocks the axis here, while homeaxis refuses for every non-zero mode. Once
  // readpos has cleared this rig word, the same axis is let through.
  if (s_.rec.rig.i32(kRunKeepHead) == 1 && keep_head_axis(axis)) return E_KEEPHEAD;
  const std::int32_t horizon = s_.rec.move.i32(mvd::r_mkho);
  if (horizon == 1 && keep_horizon_axis(axis)) {
    logmsg("R: Disallowing zero on ax %d as khzl flag is %d\n", axis, static_cast<int>(horizon));
    return E_KEEPHORIZON;
  }
  post(TM_AXISPOSAT, {axis, counts, flag});
  return E_OK;
}

// Writes the demands straight into the shared structure, with no message and no run state test.
// Modes other than 0 read two little-endian floats from the block: the axis number, then the
// value.
std::int16_t RunCommands::moveaxis(int mode, const std::uint8_t* block, std::size_t len) {
  MoveByCommand& d = c_.move_by_command;
  // Clearing needs no block, so it comes before the length test. Targets return to blank rather
  // than 0, because 0 is a position an axis could be sent to.
  if (mode == 0) {
    d.axis_velocity.fill(0.0f);
    d.axis_target.fill(blank_float());
    d.cart_velocity.fill(0.0f);
    d.cart_target.fill(blank_float());
    d.active = 0;
    return E_OK;
  }
  if (block == nullptr || len < 8) return E_EXTENT;
  const float fa = std::bit_cast<float>(load_u32le(block));
  const float value = std::bit_cast<float>(load_u32le(block + 4));
  // Tested as a float, before the conversion, so that a NaN or a huge number never reaches the
  // cast. With 16 axes, 15.9 is cut to 15, -0.4 to 0, and 16.0 is refused.
  if (!std::isfinite(fa) || fa <= -1.0f || fa >= static_cast<float>(s_.axes.naxes)) return E_EXTENT;
  const auto axis = static_cast<std::size_t>(std::trunc(fa));
  // The Cartesian arrays have 24 entries whatever the number of axes, so axis 24 may be good for
  // modes 1 and 3 yet is refused for 2 and 4.
  const bool cart_ok = axis < static_cast<std::size_t>(kCartAxes);
  switch (mode) {
    case 1: d.axis_velocity[axis] = value; break;
    case 2:
      if (!cart_ok) return E_EXTENT;
      d.cart_velocity[axis] = value;
      break;
    case 3:
      d.axis_target[axis] = value;
      logmsg("R Move Ax %d to %5.4f\n", static_cast<int>(axis), static_cast<double>(value));
      break;
    case 4:
      if (!cart_ok) return E_EXTENT;
      d.cart_target[axis] = value;
      break;
    // The axis number is not used here, but it must still have passed the range test above. A NaN
    // value compares false and so switches off.
    case 5: d.active = value > 0.0f ? 1 : 0; break;
    default: logmsg("R: Moveaxis mode %d ? \n", mode); break;
  }
  return E_OK;
}

std::int16_t RunCommands::homeaxis(int axis) {
  if (!idle()) return E_RUNSTATE;
  if (!s_.axes.valid_axis(axis)) return E_AXIS;
  const MoveRecord& m = s_.rec.move;
  if (m.i32(mvd::keep_head_level_active) != 0 && keep_head_axis(axis)) {
    logmsg("Z: Homeaxis disallowed on KPHL axis\n");
    logmsg("W: Homeaxis disallowed on Keep Head Level/Ninety axis\n");
    return E_KEEPHEAD;
  }
  if (m.i32(mvd::r_mkho) == 1 && keep_horizon_axis(axis)) {
    logmsg("Z: Homeaxis disallowed on KHZL axis\n");
    logmsg("W: Homeaxis disallowed on Keep Horizon Level axis\n");
    return E_KEEPHORIZON;
  }
  if (cartesian_axis(axis)) {
    logmsg("Z: Home axis disallowed on Cartesian axis\n");
    return E_CARTESIAN;
  }
  // The camera axis may be homed even while mimic-driven; other driven axes may not.
  if (mimic_driven(axis) && axis != s_.camaxis()) return E_MIMICAXIS;
  return post_axis(TM_ZEROAXIS, axis);
}

std::int16_t RunCommands::settrigger(int kind, int value) {
  if (kind >= 0 && kind < kTriggerInputs) {
    // The bit number is kept as a mask: 3 becomes 8. A value outside 0 to 4 stores -1, which turns
    // the input off.
    c_.trigger_mask[static_cast<std::size_t>(kind)] = value >= 0 && value <= 4 ? std::int32_t{1} << value : -1;
    return E_OK;
  }
  if (kind >= 15 && kind <= 17) {
    // Kinds 15 to 17 are the edges of inputs 0 to 2. The value is held one lower than sent, and
    // gettrigger adds the one back, so 2 is stored as 1 and read as 2.
    c_.trigger_edge[static_cast<std::size_t>(kind - 15)] = value - 1;
    return E_OK;
  }
  if (kind > 17) {
    logmsg("Z: Error invalid trigger edge type %d \n", kind - 15);
  } else {
    logmsg("Z: Error invalid trigger type %d \n", kind);
  }
  // The line is the only answer to a kind outside the tables: the host's
  // trigger set-up goes on with the kinds it knows.
  return E_OK;
}

std::int16_t RunCommands::gettrigger(int kind, HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  reply.i16 = -1;
  if (kind >= 0 && kind < kTriggerInputs) {
    const std::int32_t mask = c_.trigger_mask[static_cast<std::size_t>(kind)];
    // This test must come before the bit search: -1 has every bit set and would otherwise be
    // reported as bit 0 instead of none.
    if (mask > 0) {
      for (int bit = 0; bit <= 4; ++bit) {
        if (mask & (1 << bit)) {
          reply.i16 = static_cast<std::int16_t>(bit);
          break;
        }
      }
    }
    return E_OK;
  }
  if (kind >= 15 && kind <= 17) {
    reply.i16 = static_cast<std::int16_t>(c_.trigger_edge[static_cast<std::size_t>(kind - 15)] + 1);
    return E_OK;
  }
  if (kind > 17) {
    logmsg("Z: Error invalid trigger edge type %d \n", kind - 15);
  } else {
    logmsg("Z: Error invalid trigger type %d \n", kind);
  }
  return E_OK;
}

std::int16_t RunCommands::setactiveaxes(int count, const std::uint8_t* block, std::size_t len) {
  if (!idle()) {
    logmsg("Z: Illegal runstate %d for setting axis active\n", runstate());
    return E_RUNSTATE;
  }
  // The host sends the last axis index, not a count: 3 means four axes and needs a block of at
  // least 8 bytes.
  const int n = count + 1;
  if (n > s_.axes.naxes || n > kPlanAxes || block == nullptr || len < static_cast<std::size_t>(n) * 2) {
    return E_EXTENT;
  }
  for (int a = 0; a < n; ++a) {
    const auto v = static_cast<std::int16_t>(load_u16le(block + 2 * a));
    std::int16_t& held = s_.plan.axhold[static_cast<std::size_t>(a)];
    // Only a changed word is posted, and the flag is inverted: 1 posts 0, anything else posts 1.
    // The comparison has to come before held is overwritten on the next line.
    if (v != held) post(TM_AXISACTIVE, {a, v != 1 ? 1 : 0});
    held = v;
  }
  return E_OK;
}

// ---- Value handlers ----

std::int16_t RunCommands::getmovetime(HandlerReply& reply) {
  reply.kind = ParamKind::Float;
  reply.f32 = static_cast<float>(s_.run.r_rtime);
  return E_OK;
}

std::int16_t RunCommands::getrunstate(HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  reply.i16 = static_cast<std::int16_t>(runstate());
  return E_OK;
}

std::int16_t RunCommands::getstopreason(HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  reply.i16 = static_cast<std::int16_t>(s_.run.stop_reason & 0xFFFF);
  return E_OK;
}

// A parameter of -1 resets the stored result and answers -1; any other value reads the low 16 bits
// and leaves the result in place.
std::int16_t RunCommands::getcompletioncode(std::int16_t param, HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  if (param == -1) {
    s_.run.zero_result = 0;
    reply.i16 = -1;
  } else {
    reply.i16 = static_cast<std::int16_t>(s_.run.zero_result & 0xFFFF);
  }
  return E_OK;
}

std::int16_t RunCommands::getstopframe(int flag, HandlerReply& reply) {
  reply.kind = ParamKind::Float;
  if (flag != 0) {
    reply.f32 = s_.plan.stopframe;  // kept by stop planning
  } else {
    if (!seams_.frame_counter) return E_UNIMPLEMENTED;
    // The counter's bits are carried unchanged in the float field, not converted, so the receiver
    // must read those four bytes as an integer.
    reply.f32 = std::bit_cast<float>(seams_.frame_counter());
  }
  return E_OK;
}

std::int16_t RunCommands::getinputbits(HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  reply.i16 = c_.trigger_input_bits;
  return E_OK;
}

std::int16_t RunCommands::gethhbinput(int flag, int input, HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  if (flag != 0) {
    if (!seams_.hhb_raw) return E_UNIMPLEMENTED;
    reply.i16 = static_cast<std::int16_t>(seams_.hhb_raw(input));
    return E_OK;
  }
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  if (!p.connected()) return E_MISC;
  reply.i16 = static_cast<std::int16_t>(p.ask(TM_GETSTICK, {input}));
  return E_OK;
}

// Kind 1 gives the actual position in display units, 2 the actual position in raw counts, and
// others the commanded position in display units. With a scale of 0.01, 250 counts read as 2.5 for
// kind 1 and 250 for kind 2.
std::int16_t RunCommands::getaxisposition(int kind, int axis, HandlerReply& reply) {
  if (!s_.axes.valid_axis(axis)) return E_EXTENT;
  const float ds = s_.axes.axis[static_cast<std::size_t>(axis)].display_scale;
  reply.kind = ParamKind::Float;
  switch (kind) {
    case 1: reply.f32 = static_cast<float>(s_.axes.act(axis)) * ds; break;
    case 2: reply.f32 = static_cast<float>(s_.axes.act(axis)); break;
    default: reply.f32 = static_cast<float>(s_.axes.cmd(axis)) * ds; break;
  }
  // A link fault changes only the status; the reply has already been filled from the positions
  // held here.
  return s_.link_state != 0 ? E_BOARDDEAD : E_OK;
}

std::int16_t RunCommands::getaxisstate(int fresh, int axis, HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  if (!s_.axes.valid_axis(axis)) return E_AXIS;
  // A fresh state is asked of the tick thread and so needs a healthy link and a connected tick
  // side. Otherwise the word is put together below from what the controller already holds.
  if (fresh != 0) {
    if (const std::int16_t link = link_status(); link != E_OK) return link;
    TickPost& p = seams_.post ? *seams_.post : no_post_;
    if (!p.connected()) return E_MISC;
    reply.i16 = static_cast<std::int16_t>(p.ask(TM_GETAXISSTATE, {axis}));
    return E_OK;
  }
  const auto i = static_cast<std::size_t>(axis);
  std::int32_t word = s_.axes.state_word[i] == 0 ? 1 : 0;
  if (seams_.axis_fault) word |= seams_.axis_fault(axis);
  const int node = seam::ask(seams_.node_state, "CommandSeams::node_state", 255, axis);
  // A node's state byte takes over bits 8 to 15, replacing fault bits there: word 0x0301 with node
  // state 5 becomes 0x0501. 255 means no node, and the word stays whole.
  if (node != 255) word = (word & 0xFF) | ((node & 0xFF) << 8);
  reply.i16 = static_cast<std::int16_t>(word);
  return E_OK;
}

std::int16_t RunCommands::getboardversion(int board, std::int32_t date_flag, HandlerReply& reply) {
  reply.kind = ParamKind::Int32;
  if (board < 0 || board > s_.axes.nboards || board > kMaxBoards) return E_EXTENT;
  if (board == 0) {
    // The version fills the high half, the same place where a board's identity word carries it:
    // 5411 gives 0x15231012.
    reply.i32 = date_flag != 0 ? kControllerBuildDate : ((kControllerVersion << 16) + 4112) | 2;
    c_.last_identity = reply.i32;
    return E_OK;
  }
  if (date_flag != 0) {
    reply.i32 = c_.last_identity;
    return E_OK;
  }
  TickPost& p = seams_.post ? *seams_.post : no_post_;
  if (!p.connected()) return E_MISC;
  (void)p.ask(TM_BOARDVERSION, {board - 1});
  // Read only after the tick thread has answered the query above, so the exchange has had its
  // chance to refresh the word. Boards count from 1 here and from 0 there.
  const std::int32_t word = seam::ask(seams_.board_identity, "CommandSeams::board_identity", 0, board - 1);
  c_.last_identity = word;
  const auto b = static_cast<std::size_t>(board);
  c_.board_word[b] = word & 0x10;
  c_.board_version[b] = static_cast<float>(word >> 16) / 100.0f;
  // Bit 4 selects how much of the low half is kept. A low half of 0x1234 has it set and gives
  // 0x1230; 0x1224 does not and gives 0x0220.
  c_.board_mask[b] = (word & 0x10) ? (word & 0xFFF0) : (word & 0x0FE0);
  reply.i32 = word;
  return E_OK;
}

std::int16_t RunCommands::getactiveaxes(std::span<std::uint8_t> area, HandlerReply& reply) {
  const auto n = static_cast<std::size_t>(std::min(s_.axes.naxes, kPlanAxes));
  // Stops at the last whole word that fits, so a short area is never overrun. The layout is the
  // one setactiveaxes reads.
  for (std::size_t a = 0; a < n && 2 * a + 2 <= area.size(); ++a) {
    store_u16le(area.data() + 2 * a, static_cast<std::uint16_t>(s_.plan.axhold[a]));
  }
  reply.kind = ParamKind::Block;
  reply.block_len = std::min(2 * n, area.size());
  return E_OK;
}

std::int16_t RunCommands::getboardlinkstats(std::span<std::uint8_t> area, HandlerReply& reply) {
  constexpr std::size_t kBytes = 288;
  if (!seams_.link_stats || area.size() < kBytes) return E_UNIMPLEMENTED;
  std::array<std::int16_t, 80> stats{};
  if (!seams_.link_stats(stats)) return E_UNIMPLEMENTED;
  // Cleared only once the statistics have arrived. The 80 values fill the first 160 bytes, and the
  // remaining 128 go out as zeros.
  std::memset(area.data(), 0, kBytes);
  for (std::size_t k = 0; k < stats.size(); ++k) store_u16le(area.data() + 2 * k, static_cast<std::uint16_t>(stats[k]));
  reply.kind = ParamKind::Block;
  reply.block_len = kBytes;
  // The reply is already built at this point, so whatever these messages bring in can show only in
  // a later call.
  for (int b = 0; b < s_.axes.nboards; ++b) post(TM_LINKSTATSBOARD, {b});
  return E_OK;
}

std::int16_t RunCommands::getrobotdata(int code, std::span<std::uint8_t> area, HandlerReply& reply) {
  if (!seams_.robot_data || area.size() < 160) return E_UNIMPLEMENTED;
  // Bytes the device leaves unwritten go out as zeros instead of what the area held before.
  std::memset(area.data(), 0, 160);
  const std::int16_t status = seams_.robot_data(code, area.first<160>());
  reply.kind = ParamKind::Block;
  reply.block_len = 160;
  return status;
}

std::int16_t RunCommands::getmimstate(int cart, int index, HandlerReply& reply) {
  reply.kind = ParamKind::Int16;
  if (cart != 0) {
    if (index < 0 || index >= kCartAxes) return E_EXTENT;
    reply.i16 = s_.axes.cart_mimic_state[static_cast<std::size_t>(index)];
    return E_OK;
  }
  if (!s_.axes.valid_axis(index)) return E_EXTENT;
  reply.i16 = s_.axes.mimic_state[static_cast<std::size_t>(index)];
  return E_OK;
}

}  // namespace tavix::root
