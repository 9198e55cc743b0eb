/*
 * Turns a host command number into a handler call and its result into the reply status. A request
 * enters at hostcommand, which finds the table row, lets an installed handler replace the row's
 * own, calls it and stores the status in the link cells. The run command goes one step further:
 * its adapter calls command_root, which looks the sub-command up in a second table and returns the
 * status by the same path. Both tables are constant; the installed handlers are process-wide state
 * and stay until they are removed.
 */
#include "root/core/commands/dispatcher.h"

#include <array>
#include <atomic>

#include "common/engine_error.h"
#include "common/vtr_request.h"
#include "root/core/commands/boot_pipe.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/state/memory.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/commands/run_commands_rows.h"
#include "root/core/commands/system_start.h"
#include "root/core/tick/triggers.h"

namespace tavix::root {

namespace {

// Adapters from the request to each built handler's own arguments.
std::int16_t h_startsystem(CommandArgs& a) { return startsystem(a.sub, a.link.param_i32); }
// The sub-command number travels in the 16-bit parameter cell, not in the small argument.
std::int16_t h_command_root(CommandArgs& a) { return command_root(a.link, a.link.param_i16); }
// The main and auxiliary boot commands share one function; the second argument, 0 or 1, tells it
// which pipe is meant.
std::int16_t h_bootpipe_main(CommandArgs& a) { return bootpipe(a.link, 0); }
std::int16_t h_bootpipe_aux(CommandArgs& a) { return bootpipe(a.link, 1); }
// The small argument selects which figure is wanted, and the answer is written to the link's
// 32-bit parameter cell, where the reply can pick it up.
std::int16_t h_getmemoryinfo(CommandArgs& a) { return getmemoryinfo(a.link, a.sub, &a.link.param_i32); }
std::int16_t h_getmemleft(CommandArgs& a) { return getmemleft(a.link, &a.link.param_i32); }
std::int16_t h_nopcommand(CommandArgs&) { return nopcommand(); }

// Every command with a handler named, in number order. A null handler is one
// not built yet: the command is answered with 7 until its handler joins here.
constexpr auto kCommandTable = std::to_array<CommandEntry>({
    CommandEntry{CMD_GET_AXIS_READINGS, cmd_getaxisreadings},
    CommandEntry{CMD_GET_CART_VALUES, cmd_getcartvalues},
    CommandEntry{CMD_SET_AXIS_DATA, cmd_setaxisdata},
    CommandEntry{CMD_SET_LENS_DATA, cmd_setlensdata},
    CommandEntry{CMD_SET_RIG_DATA, cmd_setrigdata},
    CommandEntry{CMD_SET_CART_DATA, cmd_setcartdata},
    CommandEntry{CMD_SET_AXIS_CURVES, cmd_extractaxiscurve},
    CommandEntry{CMD_SET_CART_CURVES, cmd_extractcartcurve},
    CommandEntry{CMD_SET_NOTIONAL_CURVES, cmd_extractnotionalcurve},
    CommandEntry{CMD_START_SYSTEM, h_startsystem},
    CommandEntry{CMD_PREPARE_RUN, cmd_preparerun},
    CommandEntry{CMD_COMMAND_ROOT, h_command_root},
    CommandEntry{CMD_GET_RUN_INFO, cmd_getruninfo},
    CommandEntry{CMD_GET_MOVE_TIME, cmd_getmovetime},
    CommandEntry{CMD_SET_SERIAL_DEVICE, cmd_setserialdevice},
    CommandEntry{CMD_MOVE_AXIS, cmd_moveaxis},
    CommandEntry{CMD_GET_STOP_REASON, cmd_getstopreason},
    CommandEntry{CMD_GET_COMPLETION_CODE, cmd_getcompletioncode},
    CommandEntry{CMD_OVERRIDE_LIMITS, cmd_overridelimits},
    CommandEntry{CMD_GOTO_START, cmd_gotostart},
    CommandEntry{CMD_SET_CAMERA_AXIS, cmd_setcameraaxis},
    CommandEntry{CMD_GET_RUN_STATE, cmd_getrunstate},
    CommandEntry{CMD_GET_STOP_FRAME2, cmd_getstopframe},
    CommandEntry{CMD_READ_POSITIONS, cmd_readpos},
    CommandEntry{CMD_GET_HHB_INPUT, cmd_gethhbinput},
    CommandEntry{CMD_ZERO_STICK, cmd_zerostick},
    CommandEntry{CMD_SET_AXIS_MIMIC_STATE, cmd_setmimstate},
    CommandEntry{CMD_SET_CART_MIMIC_STATE, cmd_setcartmimstate},
    CommandEntry{CMD_GET_AXIS_POSITION, cmd_getaxisposition},
    CommandEntry{CMD_SET_AXIS_POSITION, cmd_setaxisposition},
    CommandEntry{CMD_INIT_XYZ, cmd_initxyz},
    CommandEntry{CMD_SET_TRIGGER, cmd_settrigger},
    CommandEntry{CMD_GET_TRIGGER, cmd_gettrigger},
    CommandEntry{CMD_GET_INPUT_BITS, cmd_getinputbits},
    CommandEntry{CMD_SHOW_DISPLAY_TEXT, cmd_showdisplaytext},
    CommandEntry{CMD_RUN_CAMERA, cmd_runcamera},
    CommandEntry{CMD_SET_SAFETY_PARAM, cmd_setsafetyparam},
    CommandEntry{CMD_SET_OUTPUT, cmd_setoutput},
    CommandEntry{CMD_CLEAR_OUTPUT, cmd_clearoutput},
    CommandEntry{CMD_SET_GOTO_TARGET, cmd_setgototarget},
    CommandEntry{CMD_GOTO_POSITIONS, cmd_gotogotopos},
    CommandEntry{CMD_GET_MIMIC_INSERT_INFO, cmd_getmimicinsertinfo},
    CommandEntry{CMD_SHOW_HHB_TEXT, nullptr},
    CommandEntry{CMD_ENGAGE, cmd_engage},
    CommandEntry{CMD_SET_COEFFICIENTS, cmd_setcoefficients},
    CommandEntry{CMD_GET_AXIS_STATE, cmd_getaxisstate},
    CommandEntry{CMD_BROWSE_GOTO, cmd_browsegoto},
    CommandEntry{CMD_HOME_AXIS, cmd_homeaxis},
    CommandEntry{CMD_SET_GOTO_FROM, cmd_setgotofrom},
    CommandEntry{CMD_GET_BOARD_LINK_STATS, cmd_getboardlinkstats},
    CommandEntry{CMD_SET_HHB_SPEED, nullptr},
    CommandEntry{CMD_MAP_UP_BUTTON, nullptr},
    CommandEntry{CMD_MAP_STICK, nullptr},
    CommandEntry{CMD_MAP_FUNCTION_BUTTON, nullptr},
    CommandEntry{CMD_MAP_DOWN_BUTTON, nullptr},
    CommandEntry{CMD_MAP_BUTTON_FUNCTION, nullptr},
    CommandEntry{CMD_MAP_FORCE_STICK, nullptr},
    CommandEntry{CMD_ENABLE_AXIS, cmd_enableaxis},
    CommandEntry{CMD_DISABLE_AXIS, cmd_disableaxis},
    CommandEntry{CMD_SET_MOVE_DATA, cmd_setmovedata},
    CommandEntry{CMD_GET_PREROLL_CURVES, cmd_getprerollcurves},
    CommandEntry{CMD_GET_POSTROLL_CURVES, cmd_getpostrollcurves},
    CommandEntry{CMD_GET_AXIS_MIMIC_CURVES, cmd_getaxismimiccurves},
    CommandEntry{CMD_GET_CART_MIMIC_CURVES, cmd_getcartmimiccurves},
    CommandEntry{CMD_GET_SPARE_CURVES, cmd_getsparecurves},
    CommandEntry{CMD_SET_TRIGGERS, cmd_settriggers},
    CommandEntry{CMD_SET_MAP_TABLES, cmd_setmaptables},
    CommandEntry{CMD_BOOT_PIPE, h_bootpipe_main},
    CommandEntry{CMD_GET_MEMORY_INFO, h_getmemoryinfo},
    CommandEntry{CMD_GET_MEMORY_LEFT, h_getmemleft},
    CommandEntry{CMD_SET_FLAG, cmd_setrootflag},
    CommandEntry{CMD_GET_FLAG, cmd_getrootflag},
    CommandEntry{CMD_INIT_GOTO_XYZ, cmd_initgotoxyz},
    CommandEntry{CMD_SET_TEST_BIT, cmd_settestbit},
    CommandEntry{CMD_PRINT_TRIGGER, cmd_printtrigger},
    CommandEntry{CMD_GET_HHB_KEYS, nullptr},
    CommandEntry{CMD_RESET_PIPE, nullptr},
    CommandEntry{CMD_PING_BOARDS, nullptr},
    CommandEntry{CMD_SET_VYQ_BOARDS, cmd_setvyqboards},
    CommandEntry{CMD_GET_VERSION, runop_getversion},
    CommandEntry{CMD_SET_BEZIER_PATH, cmd_setbezierpath},
    CommandEntry{CMD_BUILD_CURVES, cmd_buildcurvebez},
    CommandEntry{CMD_DEBUG_DUMP, cmd_debugdump},
    CommandEntry{CMD_GET_AXIS_TABLE, cmd_getaxistable},
    CommandEntry{CMD_NOP, h_nopcommand},
    CommandEntry{CMD_SET_AXIS_MIMIC_CURVES, cmd_extractaxismimic},
    CommandEntry{CMD_SET_CART_MIMIC_CURVES, cmd_extractcartmimic},
    CommandEntry{CMD_SET_SPARE_CURVES, cmd_setsparecurves},
    CommandEntry{CMD_GET_STOP_FRAME, cmd_getstopframe},
    CommandEntry{CMD_GET_HHB_KEY, nullptr},
    CommandEntry{CMD_SET_ACTIVE_AXES, cmd_setactiveaxes},
    CommandEntry{CMD_SET_DISPLAY_FIELD, cmd_setdisplayfield},
    CommandEntry{CMD_GET_BOARD_VERSION, cmd_getboardversion},
    CommandEntry{CMD_GET_CAMERA_DATA, cmd_getcameradata},
    CommandEntry{CMD_SET_CAMERA_DATA, cmd_setcameradata},
    CommandEntry{CMD_GET_MIMIC_INPUT_RANGE, cmd_getmimicinputrange},
    CommandEntry{CMD_GET_MIMIC_STATE, cmd_getmimstate},
    CommandEntry{CMD_GET_CART_SETS, cmd_getcartsets},
    CommandEntry{CMD_BOOT_PIPE2, h_bootpipe_aux},
    CommandEntry{CMD_GET_AXIS_GOTO, cmd_getaxisgoto},
    CommandEntry{CMD_RESET_VYQ_LINK, cmd_resetvyqlink},
    CommandEntry{CMD_SET_AUX_BOARDS, cmd_setauxboards},
    CommandEntry{CMD_SET_VIDEO_SYNC, cmd_setvideosync},
    CommandEntry{CMD_GET_RUN_COUNTER, cmd_getruncounter},
    CommandEntry{CMD_GET_ACTIVE_AXES, cmd_getactiveaxes},
    CommandEntry{CMD_GET_AXIS_PREROLL_CURVES, cmd_getaxisprerollcurves},
    CommandEntry{CMD_GET_CART_PREROLL_CURVES, cmd_getcartprerollcurves},
    CommandEntry{CMD_GET_ROBOT_DATA, cmd_getrobotdata},
    CommandEntry{CMD_VTR_REQUEST, nullptr},
    CommandEntry{CMD_SET_NETWORK_DIRECT, cmd_setnetworkdirect},
    CommandEntry{CMD_SET_HARDWARE, nullptr},
    CommandEntry{CMD_SET_MAC_ADDRESS, nullptr},
    CommandEntry{CMD_GET_AXIS_DATA, cmd_getaxisdata},
    CommandEntry{CMD_SET_RECORD_BLOCK, cmd_setrecordblock},
    CommandEntry{CMD_BOARD_COMMAND, cmd_boardcommand},
    CommandEntry{CMD_NWD_USER_PACKET, nullptr},
    CommandEntry{CMD_SET_ROBOT_DEVICE, cmd_setrobotdevice},
    CommandEntry{CMD_NWD_SOCK_OUT, nullptr},
    CommandEntry{CMD_NWD_SOCK_BROADCAST, nullptr},
    CommandEntry{CMD_NWD_RESET_NODE, nullptr},
    CommandEntry{CMD_NWD_CLOSE_SOCKETS, nullptr},
    CommandEntry{CMD_NWD_OPEN_SOCKETS, nullptr},
    CommandEntry{CMD_NWD_SOCK_IN, nullptr},
    CommandEntry{CMD_NWD_CONFIG, nullptr},
    CommandEntry{CMD_NWD_GET_STATUS, nullptr},
    CommandEntry{CMD_GENERATE_DSP_POSNS, nullptr},
    CommandEntry{CMD_ROBOT_COMMAND, cmd_robotcommand},
    CommandEntry{CMD_BOARD_PACKET_K, cmd_bdpacketk},
    CommandEntry{CMD_NWD_SEND_RAW, nullptr},
    CommandEntry{CMD_SET_MISC_VALUE, cmd_setmiscvalue},
    CommandEntry{CMD_BOARD_PACKET_L, cmd_bdpacketl},
    CommandEntry{CMD_BOARD_PACKET_M, cmd_bdpacketm},
});
// 158 codes from 1, less the 26 numbers above 0 that have no row.
static_assert(kCommandTable.size() == 132);

// The last field is true for the two rows whose returned status the host does not get to see. Poll
// shares the no-operation adapter, and the version row shares its handler with CMD_GET_VERSION;
// the version log line in hostcommand depends on the command number, so it is not printed there
// for the sub-command.
constexpr auto kRunOpTable = std::to_array<RunOpEntry>({
    RunOpEntry{RUNOP_DISENGAGE, runop_disengage, false},
    RunOpEntry{RUNOP_SET_READY, runop_setready, true},
    RunOpEntry{RUNOP_EXECUTE, runop_startrun, false},
    RunOpEntry{RUNOP_STOP, runop_stoprun, false},
    RunOpEntry{RUNOP_POLL, h_nopcommand, false},
    RunOpEntry{RUNOP_HHB_ON, runop_hhbon, false},
    RunOpEntry{RUNOP_HHB_OFF, runop_hhboff, false},
    RunOpEntry{RUNOP_STOP_EOF, runop_stop_eof, false},
    RunOpEntry{RUNOP_GET_VERSION, runop_getversion, false},
    RunOpEntry{RUNOP_MIMIC_GOTO, runop_startmimicgoto, true},
    RunOpEntry{RUNOP_SHUTDOWN, runop_shutdown, false},
    RunOpEntry{RUNOP_DEBUG_CURVES, runop_stub, false},
    RunOpEntry{RUNOP_71, runop_stub, false},
});
// Adding or removing a row stops the build until this count is changed too.
static_assert(kRunOpTable.size() == 13);

// The controller's version number, shown divided by 1000.
constexpr std::int32_t kVersion = 5411;

// Indexed directly by command code. As a row's code is a uint8_t, 256 entries cover every value it
// can hold and the lookup needs no range check. The entries start out null, which means the
// table's handler applies. Each entry is atomic by itself, but nothing ties several entries
// together.
std::array<std::atomic<CommandHandler>, 256> g_installed{};

// Overwrites replystatus without looking at it, unlike the normal path, which keeps a status that
// is already there.
void not_supported(HostLinkState& st, int command) {
  logmsg("Z: Command %d not supported\n", command);
  st.replystatus = E_UNIMPLEMENTED;
}

}  // namespace

// The code is compared as an int, so a value outside a byte does not wrap onto a row: 257 does not
// find code 1. The pointer refers to the constant table and stays valid for the life of the
// process.
const CommandEntry* find_command(int code) {
  for (const CommandEntry& e : kCommandTable) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

int command_rows() { return static_cast<int>(kCommandTable.size()); }

// Takes an int as well, so a negative sub-command such as -1 simply finds nothing.
const RunOpEntry* find_runop(int runop) {
  for (const RunOpEntry& e : kRunOpTable) {
    if (e.runop == runop) return &e;
  }
  return nullptr;
}

// A code outside 0 to 255 is ignored without a message. Installing for a code that has no table
// row is stored but has no effect, because hostcommand consults this array only after it has found
// a row: code 43 still answers 7.
void set_command_handler(int code, CommandHandler handler) {
  if (code >= 0 && code < static_cast<int>(g_installed.size())) g_installed[static_cast<std::size_t>(code)].store(handler);
}

// Clears the entries one after another, so a request running at the same time could still meet a
// handler that is about to go.
void clear_command_handlers() {
  for (auto& h : g_installed) h.store(nullptr);
}

// The caller must have cleared the reply cells for this request. A non-zero replystatus left from
// an earlier one would be taken for a status raised by this handler and would hide its result.
void hostcommand(HostLinkState& st, int command, int subarg, int kind, int size) {
  const CommandEntry* row = find_command(command);
  // Holds the replacement row for the length of this call, since the table itself is constant. The
  // pointer e refers either to the table or to this local.
  CommandEntry installed{};
  const CommandEntry* e = row;
  if (row != nullptr) {
    // The handler is loaded once, and the same value is both tested and called. A second load
    // could return null if the entry were cleared in between.
    if (const CommandHandler h = g_installed[static_cast<std::size_t>(row->code)].load()) {
      installed = CommandEntry{row->code, h};
      e = &installed;
    }
  }
  // Covers a number without a row as well as a row with neither a built nor an installed handler;
  // the host gets the same answer for both.
  if (e == nullptr || e->handler == nullptr) {
    not_supported(st, command);
    return;
  }
  CommandArgs args{command, subarg, kind, size, st};
  switch (command) {
    case CMD_SET_COEFFICIENTS:
      // The coefficient download answers 0 whatever its handler says.
      logmsg("R: Send Coeffs?\n");
      (void)e->handler(args);
      // Leaving here skips the status store below, so the returned value is dropped, and so are
      // the log lines that follow. Only a status the handler itself writes into the link would
      // reach the reply.
      return;
    case CMD_GET_STOP_FRAME2:
      // The twin of CMD_GET_STOP_FRAME takes the parameter kind as its flag.
      args.sub = kind;
      // Only the handler's copy changes; subarg keeps the value the host sent.
      break;
    default:
      break;
  }
  // A status raised inside the handler (the inverse kinematics without a
  // model answers 22) is the reply's: the handler's own result does not
  // overwrite it.
  const std::int16_t status = e->handler(args);
  // For example, a raised 22 with a returned 5 replies 22, while nothing raised and a returned 5
  // replies 5.
  if (st.replystatus == 0) st.replystatus = status;
  if (command == CMD_SET_TEST_BIT) {
    // Printed after the call, so the parameter shown is whatever the handler left in the cell.
    logmsg("R: Trig Test %d %ld\n", subarg, static_cast<long>(st.param_i16));
  } else if (command == CMD_GET_VERSION) {
    // 5411 divided by 1000.0 prints as 5.411; the floating divisor keeps the fraction.
    logmsg("Z: Version %4.3f Build 27 January 2016\n", kVersion / 1000.0);
  } else if (command == CMD_NWD_USER_PACKET) {
    // The user packet also goes out raw to the nodes the argument selects.
    if (const CommandEntry* raw = find_command(CMD_NWD_SOCK_OUT); raw && raw->handler) {
      CommandArgs raw_args{CMD_NWD_SOCK_OUT, subarg, kind, size, st};
      st.replystatus = raw->handler(raw_args);
    }
  }
}

// Returns the status rather than storing it; hostcommand does that, under the same rule as for
// other commands.
std::int16_t command_root(HostLinkState& st, std::int16_t runop) {
  // Cleared before the lookup, so an illegal sub-command sends no value back. A handler that has
  // something to return sets the kind again afterwards.
  st.replykind = 0;
  const RunOpEntry* e = find_runop(runop);
  if (e == nullptr) {
    // An unknown number gets its own status and log line, which sets it apart from a known
    // sub-command without a handler, answered with 7 below.
    logmsg("Z: Illegal command_root packet %d\n", static_cast<int>(runop));
    return E_ILLEGALRUNOP;
  }
  if (e->handler == nullptr) return E_UNIMPLEMENTED;
  // The handler sees a request rebuilt with fixed values: small argument 0, kind 0x40 and size 2,
  // which describe the 16-bit parameter. Anything else it needs has to come from the link.
  CommandArgs args{CMD_COMMAND_ROOT, 0, 0x40, 2, st};
  const std::int16_t status = e->handler(args);
  // Only the returned value is dropped. If the handler wrote a status such as 22 into the link,
  // hostcommand finds it non-zero and still sends it, even for a row with this flag set.
  return e->drops_result ? std::int16_t{0} : status;
}

// Touches no state, so the host can send it at any time just to get a reply.
std::int16_t nopcommand() { return 0; }

}  // namespace tavix::root
