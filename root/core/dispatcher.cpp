/*
 * Routes a numbered host request through a constant table to its handler and leaves the resulting
 * status in the link state. hostcommand looks the code up, packs the request into a CommandArgs
 * and calls the row's handler; a code without a row and a row without a handler are refused alike.
 * One row leads to command_root, which repeats the scheme with a second table, keyed by the run op
 * in the link's 16-bit parameter. Its status travels back as a return value, and hostcommand
 * stores it.
 */
#include "root/core/dispatcher.h"

#include <array>

#include "common/engine_error.h"
#include "root/core/boot_pipe.h"
#include "root/core/controller_log.h"
#include "root/core/downloads_commands.h"
#include "root/core/memory.h"
#include "root/core/plan_commands.h"
#include "root/core/system_start.h"

namespace tavix::root {

namespace {

// Adapters from the request to each built handler's own arguments.
std::int16_t h_startsystem(CommandArgs& a) { return startsystem(a.sub, a.link.param_i32); }
std::int16_t h_command_root(CommandArgs& a) { return command_root(a.link, a.link.param_i16); }
// Two command codes share bootpipe and differ just in its second argument: CMD_BOOT_PIPE passes 0
// here, CMD_BOOT_PIPE2 passes 1 through the adapter below.
std::int16_t h_bootpipe_main(CommandArgs& a) { return bootpipe(a.link, 0); }
std::int16_t h_bootpipe_aux(CommandArgs& a) { return bootpipe(a.link, 1); }
std::int16_t h_getmemoryinfo(CommandArgs& a) { return getmemoryinfo(a.link, a.sub, &a.link.param_i32); }
std::int16_t h_getmemleft(CommandArgs& a) { return getmemleft(a.link, &a.link.param_i32); }
// Ignores the request. It serves both CMD_NOP and RUNOP_POLL, so a change here alters the answer
// of both.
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
    CommandEntry{CMD_SET_AXIS_CURVES, nullptr},
    CommandEntry{CMD_SET_CART_CURVES, nullptr},
    CommandEntry{CMD_SET_NOTIONAL_CURVES, nullptr},
    CommandEntry{CMD_START_SYSTEM, h_startsystem},
    CommandEntry{CMD_PREPARE_RUN, nullptr},
    CommandEntry{CMD_COMMAND_ROOT, h_command_root},
    CommandEntry{CMD_GET_RUN_INFO, cmd_getruninfo},
    CommandEntry{CMD_GET_MOVE_TIME, nullptr},
    CommandEntry{CMD_SET_SERIAL_DEVICE, nullptr},
    CommandEntry{CMD_MOVE_AXIS, nullptr},
    CommandEntry{CMD_GET_STOP_REASON, nullptr},
    CommandEntry{CMD_GET_COMPLETION_CODE, nullptr},
    CommandEntry{CMD_OVERRIDE_LIMITS, nullptr},
    CommandEntry{CMD_GOTO_START, nullptr},
    CommandEntry{CMD_SET_CAMERA_AXIS, nullptr},
    CommandEntry{CMD_GET_RUN_STATE, nullptr},
    CommandEntry{CMD_GET_STOP_FRAME2, nullptr},
    CommandEntry{CMD_READ_POSITIONS, nullptr},
    CommandEntry{CMD_GET_HHB_INPUT, nullptr},
    CommandEntry{CMD_ZERO_STICK, nullptr},
    CommandEntry{CMD_SET_AXIS_MIMIC_STATE, nullptr},
    CommandEntry{CMD_SET_CART_MIMIC_STATE, nullptr},
    CommandEntry{CMD_GET_AXIS_POSITION, nullptr},
    CommandEntry{CMD_SET_AXIS_POSITION, nullptr},
    CommandEntry{CMD_INIT_XYZ, nullptr},
    CommandEntry{CMD_SET_TRIGGER, nullptr},
    CommandEntry{CMD_GET_TRIGGER, nullptr},
    CommandEntry{CMD_GET_INPUT_BITS, nullptr},
    CommandEntry{CMD_SHOW_DISPLAY_TEXT, nullptr},
    CommandEntry{CMD_RUN_CAMERA, nullptr},
    CommandEntry{CMD_SET_SAFETY_PARAM, cmd_setsafetyparam},
    CommandEntry{CMD_SET_OUTPUT, nullptr},
    CommandEntry{CMD_CLEAR_OUTPUT, nullptr},
    CommandEntry{CMD_SET_GOTO_TARGET, cmd_setgototarget},
    CommandEntry{CMD_GOTO_POSITIONS, cmd_gotogotopos},
    CommandEntry{CMD_GET_MIMIC_INSERT_INFO, cmd_getmimicinsertinfo},
    CommandEntry{CMD_SHOW_HHB_TEXT, nullptr},
    CommandEntry{CMD_ENGAGE, nullptr},
    CommandEntry{CMD_SET_COEFFICIENTS, cmd_setcoefficients},
    CommandEntry{CMD_GET_AXIS_STATE, nullptr},
    CommandEntry{CMD_BROWSE_GOTO, nullptr},
    CommandEntry{CMD_HOME_AXIS, nullptr},
    CommandEntry{CMD_SET_GOTO_FROM, cmd_setgotofrom},
    CommandEntry{CMD_GET_BOARD_LINK_STATS, nullptr},
    CommandEntry{CMD_SET_HHB_SPEED, nullptr},
    CommandEntry{CMD_MAP_UP_BUTTON, nullptr},
    CommandEntry{CMD_MAP_STICK, nullptr},
    CommandEntry{CMD_MAP_FUNCTION_BUTTON, nullptr},
    CommandEntry{CMD_MAP_DOWN_BUTTON, nullptr},
    CommandEntry{CMD_MAP_BUTTON_FUNCTION, nullptr},
    CommandEntry{CMD_MAP_FORCE_STICK, nullptr},
    CommandEntry{CMD_ENABLE_AXIS, nullptr},
    CommandEntry{CMD_DISABLE_AXIS, nullptr},
    CommandEntry{CMD_SET_MOVE_DATA, cmd_setmovedata},
    CommandEntry{CMD_GET_PREROLL_CURVES, nullptr},
    CommandEntry{CMD_GET_POSTROLL_CURVES, nullptr},
    CommandEntry{CMD_GET_AXIS_MIMIC_CURVES, nullptr},
    CommandEntry{CMD_GET_CART_MIMIC_CURVES, nullptr},
    CommandEntry{CMD_GET_SPARE_CURVES, nullptr},
    CommandEntry{CMD_SET_TRIGGERS, nullptr},
    CommandEntry{CMD_SET_MAP_TABLES, cmd_setmaptables},
    CommandEntry{CMD_BOOT_PIPE, h_bootpipe_main},
    CommandEntry{CMD_GET_MEMORY_INFO, h_getmemoryinfo},
    CommandEntry{CMD_GET_MEMORY_LEFT, h_getmemleft},
    CommandEntry{CMD_SET_FLAG, cmd_setrootflag},
    CommandEntry{CMD_GET_FLAG, cmd_getrootflag},
    CommandEntry{CMD_INIT_GOTO_XYZ, cmd_initgotoxyz},
    CommandEntry{CMD_SET_TEST_BIT, nullptr},
    CommandEntry{CMD_PRINT_TRIGGER, cmd_printtrigger},
    CommandEntry{CMD_GET_HHB_KEYS, nullptr},
    CommandEntry{CMD_RESET_PIPE, nullptr},
    CommandEntry{CMD_PING_BOARDS, nullptr},
    CommandEntry{CMD_SET_VYQ_BOARDS, nullptr},
    CommandEntry{CMD_GET_VERSION, nullptr},
    CommandEntry{CMD_SET_BEZIER_PATH, nullptr},
    CommandEntry{CMD_BUILD_CURVES, nullptr},
    CommandEntry{CMD_DEBUG_DUMP, nullptr},
    CommandEntry{CMD_GET_AXIS_TABLE, cmd_getaxistable},
    CommandEntry{CMD_NOP, h_nopcommand},
    CommandEntry{CMD_SET_AXIS_MIMIC_CURVES, nullptr},
    CommandEntry{CMD_SET_CART_MIMIC_CURVES, nullptr},
    CommandEntry{CMD_SET_SPARE_CURVES, nullptr},
    CommandEntry{CMD_GET_STOP_FRAME, nullptr},
    CommandEntry{CMD_GET_HHB_KEY, nullptr},
    CommandEntry{CMD_SET_ACTIVE_AXES, nullptr},
    CommandEntry{CMD_SET_DISPLAY_FIELD, nullptr},
    CommandEntry{CMD_GET_BOARD_VERSION, nullptr},
    CommandEntry{CMD_GET_CAMERA_DATA, cmd_getcameradata},
    CommandEntry{CMD_SET_CAMERA_DATA, cmd_setcameradata},
    CommandEntry{CMD_GET_MIMIC_INPUT_RANGE, cmd_getmimicinputrange},
    CommandEntry{CMD_GET_MIMIC_STATE, nullptr},
    CommandEntry{CMD_GET_CART_SETS, cmd_getcartsets},
    CommandEntry{CMD_BOOT_PIPE2, h_bootpipe_aux},
    CommandEntry{CMD_GET_AXIS_GOTO, cmd_getaxisgoto},
    CommandEntry{CMD_RESET_VYQ_LINK, nullptr},
    CommandEntry{CMD_SET_AUX_BOARDS, nullptr},
    CommandEntry{CMD_SET_VIDEO_SYNC, nullptr},
    CommandEntry{CMD_GET_RUN_COUNTER, cmd_getruncounter},
    CommandEntry{CMD_GET_ACTIVE_AXES, nullptr},
    CommandEntry{CMD_GET_AXIS_PREROLL_CURVES, nullptr},
    CommandEntry{CMD_GET_CART_PREROLL_CURVES, nullptr},
    CommandEntry{CMD_GET_ROBOT_DATA, nullptr},
    CommandEntry{CMD_SET_NETWORK_DIRECT, nullptr},
    CommandEntry{CMD_SET_HARDWARE, nullptr},
    CommandEntry{CMD_SET_MAC_ADDRESS, nullptr},
    CommandEntry{CMD_GET_AXIS_DATA, cmd_getaxisdata},
    CommandEntry{CMD_SET_RECORD_BLOCK, cmd_setrecordblock},
    CommandEntry{CMD_BOARD_COMMAND, nullptr},
    CommandEntry{CMD_NWD_USER_PACKET, nullptr},
    CommandEntry{CMD_SET_ROBOT_DEVICE, nullptr},
    CommandEntry{CMD_NWD_SOCK_OUT, nullptr},
    CommandEntry{CMD_NWD_SOCK_BROADCAST, nullptr},
    CommandEntry{CMD_NWD_RESET_NODE, nullptr},
    CommandEntry{CMD_NWD_CLOSE_SOCKETS, nullptr},
    CommandEntry{CMD_NWD_OPEN_SOCKETS, nullptr},
    CommandEntry{CMD_NWD_SOCK_IN, nullptr},
    CommandEntry{CMD_NWD_CONFIG, nullptr},
    CommandEntry{CMD_NWD_GET_STATUS, nullptr},
    CommandEntry{CMD_GENERATE_DSP_POSNS, nullptr},
    CommandEntry{CMD_ROBOT_COMMAND, nullptr},
    CommandEntry{CMD_BOARD_PACKET_K, nullptr},
    CommandEntry{CMD_NWD_SEND_RAW, nullptr},
    CommandEntry{CMD_SET_MISC_VALUE, nullptr},
    CommandEntry{CMD_BOARD_PACKET_L, nullptr},
    CommandEntry{CMD_BOARD_PACKET_M, nullptr},
});
// 158 codes from 1, less the 27 numbers above 0 that have no row.
static_assert(kCommandTable.size() == 131);

// The run ops command_root accepts. The last field, drops_result, makes a handler's status come
// back as 0. A null handler is answered with E_UNIMPLEMENTED before that flag is looked at, so the
// flag never turns a missing handler into a success.
constexpr auto kRunOpTable = std::to_array<RunOpEntry>({
    RunOpEntry{RUNOP_DISENGAGE, nullptr, false},
    RunOpEntry{RUNOP_SET_READY, nullptr, true},
    RunOpEntry{RUNOP_EXECUTE, nullptr, false},
    RunOpEntry{RUNOP_STOP, nullptr, false},
    RunOpEntry{RUNOP_POLL, h_nopcommand, false},
    RunOpEntry{RUNOP_HHB_ON, nullptr, false},
    RunOpEntry{RUNOP_HHB_OFF, nullptr, false},
    RunOpEntry{RUNOP_STOP_EOF, nullptr, false},
    RunOpEntry{RUNOP_GET_VERSION, nullptr, false},
    RunOpEntry{RUNOP_MIMIC_GOTO, nullptr, true},
    RunOpEntry{RUNOP_SHUTDOWN, nullptr, false},
    RunOpEntry{RUNOP_DEBUG_CURVES, nullptr, false},
    RunOpEntry{RUNOP_71, nullptr, false},
});
// Pins the row count at compile time: a row added to or lost from the table stops the build until
// this number is changed too.
static_assert(kRunOpTable.size() == 13);

// The controller's version number, shown divided by 1000.
constexpr std::int32_t kVersion = 5411;

// Shared refusal for an unknown code and for a row with a null handler. It sets replystatus alone;
// the link's other fields keep what they held before.
void not_supported(HostLinkState& st, int command) {
  logmsg("Z: Command %d not supported\n", command);
  st.replystatus = E_UNIMPLEMENTED;
}

}  // namespace

// Returns the first match, so a code entered twice would be served by its earlier row; the scan
// does not rely on the number order. The pointer refers to the constant table and stays valid for
// the whole program. Null means no row at all, while a row not built yet comes back non-null with
// a null handler, so callers must test both.
const CommandEntry* find_command(int code) {
  for (const CommandEntry& e : kCommandTable) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

int command_rows() { return static_cast<int>(kCommandTable.size()); }

const RunOpEntry* find_runop(int runop) {
  for (const RunOpEntry& e : kRunOpTable) {
    if (e.runop == runop) return &e;
  }
  return nullptr;
}

// Nothing is returned; the answer is left in st. For example, CMD_COMMAND_ROOT with RUNOP_POLL in
// param_i16 goes through h_command_root and command_root to h_nopcommand, whose 0 comes back up
// and is stored in replystatus, with replykind set to 0 on the way.
void hostcommand(HostLinkState& st, int command, int subarg, int kind, int size) {
  const CommandEntry* e = find_command(command);
  // The row pointer must be tested first, since the second test reads through it. Leaving here
  // keeps the special steps further down to commands that have a handler.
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
      // Returning here skips the common store below, so replystatus keeps the value it had on
      // entry unless the handler itself writes it.
      return;
    case CMD_GET_STOP_FRAME2:
      // The twin of CMD_GET_STOP_FRAME takes the parameter kind as its flag.
      args.sub = kind;
      break;
    default:
      break;
  }
  // Stored after the handler returns, so the return value wins over any replystatus the handler
  // wrote into st itself.
  st.replystatus = e->handler(args);
  if (command == CMD_SET_TEST_BIT) {
    logmsg("R: Trig Test %d %ld\n", subarg, static_cast<long>(st.param_i16));
  } else if (command == CMD_GET_VERSION) {
    // Dividing by 1000.0 keeps the fraction and gives %4.3f the double it needs: 5411 prints as
    // 5.411.
    logmsg("Z: Version %4.3f Build 27 January 2016\n", kVersion / 1000.0);
  } else if (command == CMD_NWD_USER_PACKET) {
    // The user packet also goes out raw to the nodes the argument selects.
    if (const CommandEntry* raw = find_command(CMD_NWD_SOCK_OUT); raw && raw->handler) {
      // A second argument block carries the other command's code with the same sub-argument, kind
      // and size. The host then gets the raw send's status; without a raw handler the first status
      // stands.
      CommandArgs raw_args{CMD_NWD_SOCK_OUT, subarg, kind, size, st};
      st.replystatus = raw->handler(raw_args);
    }
  }
}

// Runs one run op and returns its status. An op with no row is logged and answered with
// E_ILLEGALRUNOP, while a known op without a handler gets E_UNIMPLEMENTED and no log line, so the
// two cases can be told apart.
std::int16_t command_root(HostLinkState& st, std::int16_t runop) {
  // Cleared before the lookup so that the refusals below carry a replykind of 0 too.
  st.replykind = 0;
  const RunOpEntry* e = find_runop(runop);
  if (e == nullptr) {
    logmsg("Z: Illegal command_root packet %d\n", static_cast<int>(runop));
    return E_ILLEGALRUNOP;
  }
  if (e->handler == nullptr) return E_UNIMPLEMENTED;
  // The handler gets a fixed sub-argument, kind and size, since command_root is not given those of
  // the host's request. What the op needs from the host it must read from the link.
  CommandArgs args{CMD_COMMAND_ROOT, 0, 0x40, 2, st};
  const std::int16_t status = e->handler(args);
  return e->drops_result ? std::int16_t{0} : status;
}

std::int16_t nopcommand() { return 0; }

}  // namespace tavix::root
