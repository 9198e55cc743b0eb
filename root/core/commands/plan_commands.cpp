#include "root/core/commands/plan_commands.h"

#include <algorithm>

#include "common/host_packet.h"
#include "root/core/commands/downloads.h"
#include "root/core/state/run_vars.h"

namespace tavix::root {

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

}  // namespace tavix::root
