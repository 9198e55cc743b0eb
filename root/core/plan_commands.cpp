/*
 * Connects host commands and the run loop to a single shared planner. Each command handler passes
 * its arguments to that planner and shapes the reply, either a bare status or a status with data.
 * The planner is built on the first call of core_planner from whatever planning_seams holds then,
 * so the seams must be filled before any command arrives. The PlannerRunPlanning methods work on
 * the run state and curves directly, around or beside the planner's own calls.
 */
#include "root/core/plan_commands.h"

#include <algorithm>

#include "common/host_packet.h"
#include "root/core/downloads.h"
#include "root/core/run_vars.h"

namespace tavix::root {

PlanningSeams& planning_seams() {
  static PlanningSeams seams;
  return seams;
}

Planner& core_planner() {
  static AxisEvaluators no_evaluators;
  static Planner& planner = []() -> Planner& {
    // This runs once, so seams changed later are not picked up. The run state is different: the
    // lambda loads it afresh at each call.
    static Planner p(core_state(), planning_seams().run.evals ? *planning_seams().run.evals : no_evaluators,
                     planning_seams().services ? *planning_seams().services : default_plan_services(),
                     [] { return static_cast<int>(run_vars().r_runstate.load()); });
    p.set_devices(planning_seams().run.devices);
    return p;
  }();
  return planner;
}

namespace {

std::int16_t status_only(CommandArgs& a, std::int16_t status) {
  a.link.replykind = static_cast<std::int16_t>(ParamKind::None);
  a.link.replylen = 0;
  return status;
}

}  // namespace

std::int16_t cmd_setmovedata(CommandArgs& a) {
  // The reply is the stored record, written over the request's block.
  const std::size_t len = a.size > 0 ? static_cast<std::size_t>(a.size) : 0;
  const std::int16_t st = core_planner().setmovedata(a.block(), std::min(len, static_cast<std::size_t>(kHostMaxData)));
  // Status 10 sends no record; any other status, zero or not, is answered with the stored record.
  if (st == 10) return status_only(a, st);
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Block);
  a.link.replyblock = nullptr;
  a.link.replylen = static_cast<std::int32_t>(MoveRecord::kSize);
  return st;
}

std::int16_t cmd_setrootflag(CommandArgs& a) {
  return status_only(a, core_planner().setrootflag(static_cast<std::uint16_t>(a.link.param_i16)));
}

std::int16_t cmd_getrootflag(CommandArgs& a) {
  std::int16_t value = 0;
  const std::int16_t st = core_planner().getrootflag(a.sub, value);
  // On failure param_i16 is left as the request had it and the reply kind says there is no value.
  if (st != 0) return status_only(a, st);
  a.link.replykind = static_cast<std::int16_t>(ParamKind::Int16);
  a.link.param_i16 = value;
  return st;
}

std::int16_t cmd_setgototarget(CommandArgs& a) {
  return status_only(a, core_planner().setgototarget(a.sub, a.link.param_f32));
}

std::int16_t cmd_setgotofrom(CommandArgs& a) {
  return status_only(a, core_planner().setgotofrom(a.sub, a.link.param_f32));
}

std::int16_t cmd_gotogotopos(CommandArgs& a) { return status_only(a, core_planner().gotogotopos(a.sub)); }

void PlannerRunPlanning::stopmove(int arg) {
  // Read before the stop, because stopmove can change the run state; -1 means no zeroing was
  // post-rolling.
  const int zero_axis = s_.run.r_runstate == rs::R_PSTR ? s_.run.zero_axis : -1;
  (void)planner().stopmove(arg);
  // A stop that ended a zeroing's post-roll at once ends the zeroing as the
  // post-roll's end would have: normal limits back on the board, result 3.
  if (zero_axis >= 0 && s_.run.r_runstate == rs::R_STOP) {
    s_.timing.tick_due |= limits_normal(zero_axis);
    s_.run.zero_axis = -1;
    // A result already set is kept.
    if (s_.run.zero_result == 0) s_.run.zero_result = 3;
  }
}

void PlannerRunPlanning::retarget_goto(int axis, double r_rtime, float r_gotolen, std::int32_t target) {
  if (!s_.axes.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  PlanState& p = s_.plan;
  const float now = static_cast<float>(r_rtime);
  const float from = static_cast<float>(s_.axes.cmd(axis));
  // Plans only the time left: at 2 s into a 5 s go-to the curve lasts 3 s, and the shift below
  // moves it to run from 2 to 5.
  CsegChain rest = makegoto(from, static_cast<float>(target), r_gotolen - now, 0.5f, 0.5f);
  // The new curve runs on the go-to clock from now on.
  for (cseg* c = rest.get(); c != nullptr; c = c->next) {
    c->start += now;
    c->end += now;
  }
  p.gotocurve[i] = std::move(rest);
  // The cached pointer may refer to a segment of the chain just replaced, so it has to be dropped
  // with it.
  p.goto_cache[i] = nullptr;
}

}  // namespace tavix::root
