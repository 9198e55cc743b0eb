#include "root/core/commands/downloads_commands.h"

#include <algorithm>
#include <span>

#include "common/host_packet.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "root/core/handoff/tick_post.h"
#include "root/core/tick/triggers.h"
#include "root/curves/kinematics_models.h"

namespace tavix::root {

namespace {

// The handlers over the process's core state. A system start sizes the
// axis tables; the handlers see the new counts from the first request after
// it (both run on RootMain, so no request sees half of it).
RecordHandlers& handlers() {
  take_system_start();
  static RecordHandlers h = [] {
    DownloadSeams seams;
    // Through the command handlers' tick post: a core without a tick side
    // posts nothing (and never waits on a hand-off nobody serves).
    seams.post_axis_message = [](std::uint8_t msg, int axis) -> std::int16_t {
      if (!core_state().axes.valid_axis(axis)) return 15;
      if (TickPost* p = command_seams().post) p->post(msg, {axis});
      return 0;
    };
    // A motion base's joint points are worked out as its record comes in.
    seams.rig10points = &hexapod_setup;
    seams.trigger_entries = [](int trigger, float times[4], int onoff[4]) {
      return trigger_first_entries(trigger_state(), trigger, times, onoff);
    };
    return RecordHandlers(core_state(), std::move(seams), [] { return static_cast<int>(run_vars().r_runstate.load()); });
  }();
  return h;
}

std::span<std::uint8_t> area(CommandArgs& a) { return {a.block(), kHostMaxData}; }
std::size_t block_len(const CommandArgs& a) {
  return a.size > 0 ? std::min(static_cast<std::size_t>(a.size), static_cast<std::size_t>(kHostMaxData)) : 0;
}

std::int16_t no_value(CommandArgs& a, std::int16_t status) { return reply_with(a, status, HandlerReply{}); }

}  // namespace

const DownloadSeams& installed_download_seams() { return handlers().seams(); }

void take_system_start() {
  // The count lives in the core state, so a core state reset (a new
  // process, a test) is sized again at the next start it sees.
  const SystemTables& sys = system_tables();
  CoreState& s = core_state();
  if (sys.starts != s.sized_for_start) {
    s.sized_for_start = sys.starts;
    s.start_system(sys.naxes, sys.nboards);
  }
}

std::int16_t reply_with(CommandArgs& a, std::int16_t status, const HandlerReply& r) {
  HostLinkState& link = a.link;
  link.replykind = static_cast<std::int16_t>(r.kind);
  switch (r.kind) {
    case ParamKind::Block:
      link.replyblock = nullptr;  // written in place
      link.replylen = static_cast<std::int32_t>(r.block_len);
      break;
    case ParamKind::Float: link.param_f32 = r.f32; break;
    case ParamKind::Int32: link.param_i32 = r.i32; break;
    case ParamKind::Int16: link.param_i16 = r.i16; break;
    default: link.replylen = 0; break;
  }
  return status;
}

std::int16_t cmd_setaxisdata(CommandArgs& a) { return no_value(a, handlers().setaxisdata(a.sub, a.block(), block_len(a))); }
std::int16_t cmd_setlensdata(CommandArgs& a) { return no_value(a, handlers().setlensdata(a.sub, a.block(), block_len(a))); }
std::int16_t cmd_setrigdata(CommandArgs& a) { return no_value(a, handlers().setrigdata(a.block(), block_len(a))); }
std::int16_t cmd_setcartdata(CommandArgs& a) { return no_value(a, handlers().setcartdata(a.sub, a.block(), block_len(a))); }
std::int16_t cmd_setcameradata(CommandArgs& a) { return no_value(a, handlers().setcameradata(a.block(), block_len(a))); }
std::int16_t cmd_setcoefficients(CommandArgs& a) {
  return no_value(a, handlers().setcoefficients(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_setmaptables(CommandArgs& a) { return no_value(a, handlers().setmaptables(a.block(), block_len(a))); }
std::int16_t cmd_setsafetyparam(CommandArgs& a) { return no_value(a, handlers().setsafetyparam(a.sub, a.link.param_f32)); }
std::int16_t cmd_setrecordblock(CommandArgs& a) {
  return no_value(a, handlers().setrecordblock(a.sub, a.block(), block_len(a)));
}
std::int16_t cmd_initgotoxyz(CommandArgs& a) { return no_value(a, RecordHandlers::initgotoxyz_stub()); }

#define TAVIX_BLOCK_REPLY(name, call)            \
  std::int16_t name(CommandArgs& a) {            \
    HandlerReply r;                              \
    const std::int16_t st = handlers().call;     \
    return reply_with(a, st, r);                 \
  }

TAVIX_BLOCK_REPLY(cmd_getaxisreadings, getaxisreadings(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getcartvalues, getcartvalues(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getruninfo, getruninfo(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getmimicinsertinfo, getmimicinsertinfo(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getaxistable, getaxistable(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getcameradata, getcameradata(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getmimicinputrange, getmimicinputrange(a.sub, area(a), r))
TAVIX_BLOCK_REPLY(cmd_getcartsets, getcartsets(area(a), r))
TAVIX_BLOCK_REPLY(cmd_getaxisgoto, getaxisgoto(a.sub, area(a), r))
TAVIX_BLOCK_REPLY(cmd_getruncounter, getruncounter(a.sub, r))
TAVIX_BLOCK_REPLY(cmd_getaxisdata, getaxisdata(a.sub, area(a), r))
TAVIX_BLOCK_REPLY(cmd_printtrigger, printtrigger(a.link.param_i16, r))

#undef TAVIX_BLOCK_REPLY

}  // namespace tavix::root
