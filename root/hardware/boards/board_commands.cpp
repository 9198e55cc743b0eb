// The single board commands: one packet out, one reply back, "done" when the
// reply code is 0. Values of the axis record go out truncated toward zero.

#include <algorithm>
#include <cmath>

#include "root/core/state/controller_log.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/core/handoff/tick_messages.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

namespace {
// NaN and infinities give 0, values beyond the 32-bit range stick at its ends, and the rest lose
// their fraction (2.9 gives 2, -2.9 gives -2). Casting an out-of-range float directly would be
// undefined behaviour.
std::int32_t trunc_i32(float v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  if (t > 2147483647.0) return 2147483647;
  if (t < -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(t);
}
}  // namespace

// Addresses a packet to the axis's board and port. With aux_base_too, an axis on the auxiliary
// pipe has aux_base added: board 2 with a base of 10 becomes 12.
BoardPacket BoardHardware::axis_packet(const Axisdata& a, std::uint8_t code, bool aux_base_too) const {
  int board = a.board;
  if (aux_base_too && a.pipe == root::kPipeAux) board += aux_base;
  BoardPacket p;
  p.set_header(code, board, a.port);
  return p;
}

// Sends p and receives into the same packet, so callers read the reply's data from p afterwards.
// The result is 1 for reply code 0; answered tells a missing reply apart from a reply with another
// code.
int BoardHardware::command(root::CoreState& s, BoardPacket& p, bool* answered) {
  // Held from send to receive, so no other exchange under this lock can come between a packet and
  // its reply.
  BoardLinkLock lock(link_.mutex());
  (void)link_.ChanOut(kTopipe, p);
  // The port shares the field that port_or_link reads below; left in place, port 2 could pass for
  // a link state when no reply overwrites it.
  p.set_link(0);
  // A command waits the link's own time-out for its reply, however late a
  // loaded host reads it. Once engaged (on the tick's thread), a board that
  // has fallen silent (a command gone unanswered for that whole wait, or the
  // link's fault raised by missed ticks) is waited for one tick period at
  // most: it must not stop the tick, and with it every stop it owes. The
  // first reply that comes back gives the full wait again.
  const bool silent = s.timing.engaged != 0 && (command_missed_ || s.link_fault != 0);
  const bool got = silent ? link_.ChanIn(kFrompipe, p, link_.clock().now() + board_tick_period(s))
                          : link_.ChanIn(kFrompipe, p);
  // Only a full wait can raise the miss mark, while any reply clears it. A short wait that runs
  // out leaves the mark as it was.
  if (!silent || got) command_missed_ = !got;
  if (answered != nullptr) *answered = got;
  ++link_.exchanges;
  s.link_state = p.port_or_link();
  return p.code() == 0 ? 1 : 0;
}

// Marks the axis enabled in the tables whether or not a board confirms it; the result tells only
// whether a main-pipe board did. Other pipes get no packet and the result 0.
int BoardHardware::enableaxis_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const auto i = static_cast<std::size_t>(axis);
  const Axisdata& a = s.axes.axis[i];
  BoardPacket p = axis_packet(a, BC_ENABLE, false);
  int result = 0;
  if (a.pipe == root::kPipeMain) {
    result = command(s, p);
  } else {
    ++link_.exchanges;
    s.link_state = 0;
  }
  if (robot_axis_switch) (void)robot_axis_switch(s, 1, axis);
  s.axes.state_word[i] |= 1;
  // While this count runs, sendtick leaves the state word alone, so a board still reporting the
  // axis as off does not clear the bit just set.
  countdown_[i] = kEnableHoldTicks;
  return result;
}

// The enabled bit falls even when the command fails; sendtick then sends the last known position
// as the demand, so the axis is told to hold still.
int BoardHardware::disableaxis_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const auto i = static_cast<std::size_t>(axis);
  const Axisdata& a = s.axes.axis[i];
  BoardPacket p = axis_packet(a, BC_DISABLE, false);
  int result = 0;
  if (a.pipe == root::kPipeMain) result = command(s, p);
  else s.link_state = 0;
  if (robot_axis_switch) (void)robot_axis_switch(s, 0, axis);
  s.axes.state_word[i] &= ~1;
  // Ending the hold lets the next tick take the board's own report at once.
  countdown_[i] = 0;
  return result;
}

int BoardHardware::sendcoeffs_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  const std::int32_t P = trunc_i32(a.coeffdata[0]);
  const std::int32_t D = trunc_i32(a.coeffdata[1]);
  const std::int32_t I = trunc_i32(a.coeffdata[2]);
  // Slot 3 stands in, with its own gain and limit, when none of the first three names the axis.
  int slot = 3;
  for (int k = 0; k < 3; ++k) {
    if (safety_slot_axis(s.rec.safety[static_cast<std::size_t>(k)]) == axis) {
      slot = k;
      break;
    }
  }
  const float g = s.rec.safety[static_cast<std::size_t>(8 + slot)] * 1.714285f;
  // Gain 0 would divide by zero, so 65 is sent instead, and a quotient that truncates to 0 becomes
  // 64. Gain 1 and limit 100 give 6400 / 351, sent as 18.
  std::int32_t w4 = 65;
  if (g != 0.0f) {
    w4 = trunc_i32(s.rec.safety[static_cast<std::size_t>(16 + slot)] * 64.0f / (g * 204.8f));
    if (w4 == 0) w4 = 64;
  }
  BoardPacket p = axis_packet(a, BC_COEFFS, true);
  p.set_data(1, 100 * P + 1000 * D + I / 2);
  p.set_data(2, -(100 * P + 2000 * D));
  p.set_data(3, 1000 * D);
  p.set_data(4, w4);
  p.set_data(5, 0);
  return command(s, p);
}

int BoardHardware::currlimit1_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  BoardPacket p = axis_packet(a, BC_CURRENT_LIMIT, true);
  // Fractions are cut, not rounded: a limit of 7.9 goes out as 7.
  p.set_data(1, trunc_i32(a.temp_limit));
  p.set_data(2, trunc_i32(a.current_limit));
  p.set_data(3, trunc_i32(a.amplifier_current));
  p.set_data(4, a.pwm_type);
  p.set_data(5, trunc_i32(a.backlash_offset));
  if (axis == 7) root::logmsg("R: Set curr limit ax %d to %d UD1\n", 7, trunc_i32(a.current_limit));
  return command(s, p);
}

int BoardHardware::sendaxisparams(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  BoardPacket p = axis_packet(a, BC_AXIS_PARAMS, false);
  p.set_data(1, a.motor_type);
  // A step_pulse of 3 goes out as 150.
  p.set_data(2, a.step_pulse * 50);
  p.set_data(3, a.trip_limit);
  p.set_data(4, trunc_i32(a.current_limit));
  return command(s, p);
}

int BoardHardware::setaxisactive_bd(root::CoreState& s, int axis, int inactive) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  BoardPacket p = axis_packet(a, BC_AXIS_ACTIVE, false);
  // The word is 1 for inactive, so activating an axis sends 0; any nonzero argument becomes 1.
  p.set_data(1, inactive ? 1 : 0);
  return command(s, p);
}

// The header alone carries the order. An axis off the main pipe gives 0 without a packet, the same
// result as a command the board did not confirm.
int BoardHardware::limitsoverride_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  BoardPacket p = axis_packet(a, BC_LIMITS_OVERRIDE, false);
  return command(s, p);
}

int BoardHardware::limitsnormal_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  if (a.pipe != root::kPipeMain) return 0;
  BoardPacket p = axis_packet(a, BC_LIMITS_NORMAL, false);
  return command(s, p);
}

int BoardHardware::outputset_bd(root::CoreState& s, int board, int port) {
  if (board < 1 || board > s.axes.nboards || port < 0 || port > 3) {
    root::logmsg("Z: Gp out set invalid board %d on port %d \n", board, port);
    return 0;
  }
  BoardPacket p;
  p.set_header(BC_OUTPUT_SET, board, port);
  // Set names its port by the one zero bit, clear by the one set bit: port 1 gives 0xFFFFFFFD here
  // and 2 in outputclear_bd. The port check above keeps the shift in range.
  p.w[1] = ~(1u << port);
  return command(s, p);
}

int BoardHardware::outputclear_bd(root::CoreState& s, int board, int port) {
  if (board < 1 || board > s.axes.nboards || port < 0 || port > 3) {
    root::logmsg("Z: Gp out clr invalid board %d or port %d \n", board, port);
    return 0;
  }
  BoardPacket p;
  p.set_header(BC_OUTPUT_CLEAR, board, port);
  p.w[1] = 1u << port;
  return command(s, p);
}

// Declares that the axis stands at position. The tables change even with send 0, on another pipe
// or without an answer; the result is 1 only when a board confirmed.
int BoardHardware::axisposat(root::CoreState& s, int axis, std::int32_t position, int send) {
  if (!s.axes.valid_axis(axis)) return 0;
  root::AxisTables& t = s.axes;
  const Axisdata& a = t.axis[static_cast<std::size_t>(axis)];
  int result = 0;
  if (send != 0 && a.pipe == root::kPipeMain) {
    BoardPacket p = axis_packet(a, BC_SET_POSITION, false);
    p.set_data(1, position);
    result = command(s, p);
    if (s.link_state != 0) root::logmsg("Z: The axes have died - axisposat axis %d\n", axis);
  }
  // The real-time data input's axis offset takes the jump.
  if (position_set_hook) position_set_hook(s, axis, position);
  // Every age is overwritten, so no difference between old and new values looks like a movement.
  // The hook runs before this, while the tables still hold the old position.
  for (int age = 0; age < root::kDemandHistory; ++age) t.cmd(axis, age) = position;
  t.act(axis, 0) = position;
  t.act(axis, 1) = position;
  t.act(axis, 2) = position;
  return result;
}

// Works the other way round from axisposat: the measured position stays and the demand history is
// pulled to it, leaving no distance to move. There is no pipe check, and an auxiliary axis is
// addressed with aux_base added.
int BoardHardware::resetaxispos(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  root::AxisTables& t = s.axes;
  const Axisdata& a = t.axis[static_cast<std::size_t>(axis)];
  const std::int32_t pos = t.act(axis);
  for (int age = 0; age < root::kDemandHistory; ++age) t.cmd(axis, age) = pos;
  BoardPacket p = axis_packet(a, BC_SET_POSITION, true);
  p.set_data(1, pos);
  return command(s, p);
}

std::int32_t BoardHardware::getstate_bd(root::CoreState& s, int axis) {
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  BoardPacket p = axis_packet(a, BC_GET_STATE, true);
  if (command(s, p)) s.timing.tick_due = 1;
  // The low byte of w[3] goes above w[1]: w[3] = 2 and w[1] = 5 give 517.
  return static_cast<std::int32_t>((p.w[3] & 0xFFu) * 256u + p.w[1]);
}

int BoardHardware::getaxisstate_bd(root::CoreState& s, int axis, std::int32_t& word) {
  word = 0;
  if (!s.axes.valid_axis(axis)) return 0;
  const Axisdata& a = s.axes.axis[static_cast<std::size_t>(axis)];
  BoardPacket p = axis_packet(a, BC_GET_STATE, true);
  bool answered = false;
  const int result = command(s, p, &answered);
  // Unanswered, the packet holds what was sent: read as the board's word it
  // would be every switch open and a zero marker at phase 0.
  const int link = link_.type();
  if (!answered && (link == kLinkUdp || link == kLinkPc104)) {
    word = root::kNoStateReply;
    return result;
  }
  word = static_cast<std::int32_t>((p.w[3] & 0xFFu) * 256u + p.w[1]);
  return result;
}

int BoardHardware::linkstats_bd(root::CoreState& s, int /*board*/) {
  // Every poll asks the next board, whatever board the message names: the
  // host's request posts one poll per board, so each request visits them all.
  const int nboards = std::max(1, s.axes.nboards);
  // The >= also returns the turn to board 1 if nboards has shrunk since the last poll.
  polled_board_ = polled_board_ >= nboards ? 1 : polled_board_ + 1;
  const int b = polled_board_;
  BoardPacket p;
  p.set_header(BC_LINK_STATS, b);
  const int result = command(s, p);
  // Each word packs two counts: w1 = 0x00030005 is logged as upfail 5 and dnfail 3. The lower
  // count is cut to 8 bits, the upper keeps 16.
  const std::uint32_t w1 = p.w[1], w2 = p.w[2];
  if (w1 != 0 || w2 != 0) {
    root::logmsg("T: Bd: %d upfail: %03d, dnfail: %03d, upchk : %02d, dnchk %02d / %05d data %8x\n", b,
                 static_cast<int>(w1 & 0xFF), static_cast<int>(w1 >> 16), static_cast<int>(w2 & 0xFF),
                 static_cast<int>(w2 >> 16), p.data(3), p.w[4]);
  }
  // The block has rows of 16 with one column for each board, so boards above 16 are polled and
  // logged but not kept.
  if (b >= 1 && b <= 16) {
    const auto k = static_cast<std::size_t>(b - 1);
    linkstats_[k] = 325;
    linkstats_[16 + k] = static_cast<std::int16_t>(w1 & 0xFF);
    linkstats_[32 + k] = static_cast<std::int16_t>(w1 >> 16);
    linkstats_[48 + k] = static_cast<std::int16_t>(w2 & 0xFF);
    linkstats_[64 + k] = static_cast<std::int16_t>(w2 >> 16);
  }
  return result;
}

void BoardHardware::linkstats_block(std::int16_t* out144) const {
  for (std::size_t i = 0; i < linkstats_.size(); ++i) out144[i] = linkstats_[i];
}

std::int32_t BoardHardware::vyqboards_bd(root::CoreState& s, std::uint32_t mask) {
  BoardPacket p;
  p.set_header(BC_VYQ_BOARDS, 0);
  // One mask byte goes in each data word, lowest first: 0x04030201 is sent as 1, 2, 3, 4.
  for (int k = 0; k < 4; ++k) p.set_data(k + 1, static_cast<std::int32_t>((mask >> (8 * k)) & 0xFFu));
  (void)command(s, p);
  return p.data(2);
}

int BoardHardware::auxboards_bd(root::CoreState& s, int low, int second) {
  // Kept whatever the reply: from here on axis_packet and the tick exchange shift auxiliary boards
  // by it. The second number is only passed on.
  aux_base = low & 0xFF;
  BoardPacket p;
  p.set_header(BC_AUX_BOARDS, 0);
  p.set_data(1, low & 0xFF);
  p.set_data(2, second & 0xFF);
  return command(s, p);
}

int BoardHardware::resetpipe_bd(root::CoreState& s, int selector) {
  BoardPacket p;
  p.set_header(BC_LINK_RESET, 0);
  // Selector 2 goes out as 0. resetvyqlink_bd sends its value unmapped under the same code, so a 2
  // there is a different order.
  p.set_data(1, selector == 1 ? 1 : selector == 2 ? 0 : selector);
  return command(s, p);
}

int BoardHardware::resetvyqlink_bd(root::CoreState& s, int value) {
  if (value > 4) root::logmsg("I: Clear Reset VYQ Link with %d \n", value);
  else root::logmsg("I: Reset VYQ Link with %d \n", value);
  BoardPacket p;
  p.set_header(BC_LINK_RESET, 0);
  p.set_data(1, value);
  return command(s, p);
}

int BoardHardware::boardversion_bd(root::CoreState& s, int board) {
  BoardPacket p;
  p.set_header(BC_BOARD_VERSION, board);
  const int result = command(s, p);
  // Stored whatever the result, so the return value has to be checked before version_ is used.
  version_ = {p.data(1), p.data(2)};
  return result;
}

int BoardHardware::boardcmd15(root::CoreState& s) {
  BoardPacket p;
  p.set_header(BC_VERSION_NOTE, 0);
  return command(s, p);
}

int BoardHardware::syncon_bd(root::CoreState& s) {
  BoardPacket p;
  p.set_header(BC_SYNC_ON, 0);
  return command(s, p);
}

int BoardHardware::syncoff_bd(root::CoreState& s) {
  BoardPacket p;
  p.set_header(BC_SYNC_OFF, 0);
  return command(s, p);
}

// Reads no reply, so it bypasses command and returns 0 even when the packet went out.
int BoardHardware::boardcmd_ab(root::CoreState&, int board, int selector) {
  // Only selectors 1 ('A') and 2 ('B') mean anything to the boards.
  if (selector != 1 && selector != 2) return 0;
  BoardPacket p;
  p.set_header(selector == 1 ? BC_SELECT_A : BC_SELECT_B, board, 0, static_cast<std::uint16_t>(selector));
  BoardLinkLock lock(link_.mutex());
  (void)link_.ChanOut(kTopipe, p);
  return 0;
}

// One packet to every network node (the rig I/O board too for 'M' when it is
// on the node network); no reply is read.
int BoardHardware::node_packet(std::uint8_t code, std::int32_t value) {
  NodeNet* nodes = link_.nodes();
  if (nodes == nullptr) return 0;
  // One lock over the whole round keeps other exchanges from slipping in between the nodes.
  BoardLinkLock lock(link_.mutex());
  for (int n = 1; n <= std::min(nodes->node_count(), kNodes); ++n) {
    BoardPacket p;
    p.set_header(code, n);
    p.w[1] = static_cast<std::uint32_t>(value);
    (void)link_.ChanOut(kTopipe, p);
  }
  if (code == BC_NODE_M && nodes->vyq_on_net()) {
    BoardPacket p;
    p.set_header(code, 0);
    p.w[1] = static_cast<std::uint32_t>(value);
    (void)link_.ChanOut(kTopipe, p);
  }
  return 0;
}

int BoardHardware::bdpacketk_bd(root::CoreState&, std::int32_t v) { return node_packet(BC_NODE_K, v); }
int BoardHardware::bdpacketl_bd(root::CoreState&, std::int32_t v) { return node_packet(BC_NODE_L, v); }
int BoardHardware::bdpacketm_bd(root::CoreState&, std::int32_t v) { return node_packet(BC_NODE_M, v); }

}  // namespace tavix::hw
