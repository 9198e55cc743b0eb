/*
 * Connects the host's command table to the run handlers: each row unpacks its arguments from
 * CommandArgs, calls one RunCommands method and passes the status to reply_with. Status rows send
 * an empty reply, while value rows pass a HandlerReply that the method has filled. Block commands
 * read their input from the request's data area, and block answers are written into that same
 * area. The rows reach the handlers through h(), which first takes over the last system start; the
 * boot request at the end goes round it.
 */
#include "root/core/commands/run_commands_rows.h"

#include <algorithm>
#include <span>

#include "common/host_packet.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/run_commands.h"

namespace tavix::root {

namespace {

// The handlers, over the axis tables of the last system start.
RunCommands& h() {
  // Done on every request and before the handler is reached, since the handlers' index checks
  // depend on the axis tables.
  take_system_start();
  return run_commands();
}
// Spans the full data area, not just the bytes received, so a handler has room for a reply longer
// than its request.
std::span<std::uint8_t> area(CommandArgs& a) { return {a.block(), kHostMaxData}; }
// A zero or negative size counts as an empty block; cast directly, -1 would become a huge length
// and defeat the handlers' length tests. Larger sizes are cut to kHostMaxData.
std::size_t block_len(const CommandArgs& a) {
  return a.size > 0 ? std::min(static_cast<std::size_t>(a.size), static_cast<std::size_t>(kHostMaxData)) : 0;
}
std::int16_t status(CommandArgs& a, std::int16_t st) { return reply_with(a, st, HandlerReply{}); }

}  // namespace

// The call text is pasted after the handler object, so a row names a method and writes its
// arguments in terms of a.
#define TAVIX_STATUS_ROW(name, call) \
  std::int16_t name(CommandArgs& a) { return status(a, h().call); }
// Rows must pass the reply under the name r. The call has its own statement so that r is filled
// before reply_with reads it.
#define TAVIX_VALUE_ROW(name, call)         \
  std::int16_t name(CommandArgs& a) {       \
    HandlerReply r;                         \
    const std::int16_t st = h().call;       \
    return reply_with(a, st, r);            \
  }

// The first argument mostly comes from a.sub and the second from the link parameter. The row picks
// the view of that parameter (float, 16-bit or 32-bit), which must match what the host sent for
// that command.
TAVIX_STATUS_ROW(cmd_engage, engage(a.link.param_f32))
TAVIX_STATUS_ROW(cmd_preparerun, preparerun(a.sub))
TAVIX_STATUS_ROW(cmd_moveaxis, moveaxis(a.sub, a.block(), block_len(a)))
TAVIX_STATUS_ROW(cmd_overridelimits, overridelimits(a.sub, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_gotostart, gotostart(a.sub))
TAVIX_STATUS_ROW(cmd_setcameraaxis, setcameraaxis(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_readpos, readpos(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_zerostick, zerostick(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_setaxisposition, setaxisposition(a.sub, a.link.param_f32))
TAVIX_STATUS_ROW(cmd_settrigger, settrigger(a.sub, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_showdisplaytext, showdisplaytext(a.sub, a.block(), block_len(a)))
TAVIX_STATUS_ROW(cmd_runcamera, runcamera(a.sub, a.link.param_i32))
TAVIX_STATUS_ROW(cmd_setoutput, setoutput(a.sub, a.link.param_i16, true))
TAVIX_STATUS_ROW(cmd_clearoutput, setoutput(a.sub, a.link.param_i16, false))
TAVIX_STATUS_ROW(cmd_browsegoto, browsegoto())
TAVIX_STATUS_ROW(cmd_homeaxis, homeaxis(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_enableaxis, enableaxis(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_disableaxis, disableaxis(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_settestbit, settestbit(a.sub, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_setvyqboards, setvyqboards(a.link.param_i32))
TAVIX_STATUS_ROW(cmd_setactiveaxes, setactiveaxes(a.sub, a.block(), block_len(a)))
TAVIX_STATUS_ROW(cmd_setdisplayfield, setdisplayfield(a.sub, a.link.param_i32))
TAVIX_STATUS_ROW(cmd_resetvyqlink, resetvyqlink(a.sub))
TAVIX_STATUS_ROW(cmd_setauxboards, setauxboards(a.link.param_i32))
TAVIX_STATUS_ROW(cmd_setvideosync, setvideosync(a.link.param_i16))
TAVIX_STATUS_ROW(cmd_bdpacketk, bdpacket(TM_BOARDPACKETK, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_bdpacketl, bdpacket(TM_BOARDPACKETL, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_bdpacketm, bdpacket(TM_BOARDPACKETM, a.link.param_i16))
TAVIX_STATUS_ROW(cmd_setmiscvalue, setmiscvalue(a.sub, a.link.param_f32))

TAVIX_VALUE_ROW(cmd_getmovetime, getmovetime(r))
TAVIX_VALUE_ROW(cmd_getstopreason, getstopreason(r))
TAVIX_VALUE_ROW(cmd_getcompletioncode, getcompletioncode(a.link.param_i16, r))
TAVIX_VALUE_ROW(cmd_getrunstate, getrunstate(r))
TAVIX_VALUE_ROW(cmd_getstopframe, getstopframe(a.sub, r))
TAVIX_VALUE_ROW(cmd_gethhbinput, gethhbinput(a.sub, a.link.param_i16, r))
TAVIX_VALUE_ROW(cmd_getaxisposition, getaxisposition(a.sub, a.link.param_i16, r))
TAVIX_VALUE_ROW(cmd_gettrigger, gettrigger(a.sub, r))
TAVIX_VALUE_ROW(cmd_getinputbits, getinputbits(r))
TAVIX_VALUE_ROW(cmd_getaxisstate, getaxisstate(a.sub, a.link.param_i16, r))
TAVIX_VALUE_ROW(cmd_getboardlinkstats, getboardlinkstats(area(a), r))
TAVIX_VALUE_ROW(cmd_getboardversion, getboardversion(a.sub, a.link.param_i32, r))
TAVIX_VALUE_ROW(cmd_getmimstate, getmimstate(a.sub, a.link.param_i16, r))
TAVIX_VALUE_ROW(cmd_getactiveaxes, getactiveaxes(area(a), r))
TAVIX_VALUE_ROW(cmd_getrobotdata, getrobotdata(a.sub, area(a), r))

TAVIX_STATUS_ROW(runop_disengage, disengage())
TAVIX_STATUS_ROW(runop_setready, setready())
TAVIX_STATUS_ROW(runop_startrun, startrun())
TAVIX_STATUS_ROW(runop_stoprun, stoprun())
TAVIX_STATUS_ROW(runop_hhbon, hhbon())
TAVIX_STATUS_ROW(runop_hhboff, hhboff())
TAVIX_STATUS_ROW(runop_stop_eof, stop_eof())
TAVIX_STATUS_ROW(runop_getversion, getversion())
TAVIX_STATUS_ROW(runop_startmimicgoto, startmimicgoto())
TAVIX_STATUS_ROW(runop_shutdown, shutdown())

#undef TAVIX_STATUS_ROW
#undef TAVIX_VALUE_ROW

std::int16_t runop_stub(CommandArgs& a) { return status(a, 0); }

// Calls the handlers directly, without taking over a system start first, and returns the status to
// its caller instead of building a host reply.
std::int16_t core_bootrequest(int code) { return run_commands().bootrequest(code); }

}  // namespace tavix::root
