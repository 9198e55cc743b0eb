// The per-tick board exchange: triggers, demands and positions, the safety
// board check and the tick-due poll.

#include <algorithm>
#include <string>

#include "common/axis_types.h"
#include "root/core/state/controller_log.h"
#include "root/core/tick/triggers.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/hardware/boards/node_net.h"

namespace tavix::hw {

namespace {
std::string name_of(const Axisdata& a) {
  std::size_t n = 0;
  while (n < a.name.size() && a.name[n] != '\0') ++n;
  return std::string(a.name.data(), n);
}
}  // namespace

bool BoardHardware::board_timing() const {
  const int t = link_.type();
  return (t == kLinkPc104 || t == kLinkUdp) && link_.rtc_booted() && link_.state().timing.engaged != 0;
}

// How long a tick waits for its boards' replies on the kernel clock: one
// tick period, but never less than kTickReplyFloorMs (a board's reply a
// loaded host reads a few milliseconds late is not a silent board).
rtk::KernelTime board_tick_period(const root::CoreState& s) {
  const double ms = std::max(static_cast<double>(s.timing.tick_ms), static_cast<double>(kTickReplyFloorMs));
  const double ticks = ms * static_cast<double>(rtk::kTicksPerMs);
  if (!(ticks >= 1.0)) return 1;
  return static_cast<rtk::KernelTime>(std::min(ticks, 60000.0 * static_cast<double>(rtk::kTicksPerMs)));
}

void BoardHardware::new_tick(root::CoreState& s) {
  if (s.timing.total_ticks != last_tick_seen_) {
    last_tick_seen_ = s.timing.total_ticks;
    link_.exchanges = 0;
    // Every reply of the tick is waited for until half a period from its
    // first exchange at most: a silent board never holds the tick past its
    // period, and the tick's own work keeps the other half.
    // After a tick-due poll the boards left unanswered the period is spent:
    // the tick takes what has come and counts no second miss.
    tick_deadline_ = poll_missed_ != 0 ? poll_missed_ : link_.clock().now() + board_tick_period(s) / 2;
    poll_missed_ = 0;
    BoardLinkLock lock(link_.mutex());
    link_.drop_late_replies();
  }
}

int BoardHardware::channel_of(const Axisdata& a) const {
  int board = a.board;
  if (a.pipe == root::kPipeAux) board += aux_base;
  if (board < 1 || board > 63 || a.port < 0 || a.port > 3) return -1;
  return (board - 1) * 4 + a.port;
}

bool BoardHardware::exchange_data(root::CoreState& s, const BoardPacket& out, BoardPacket& reply,
                                  const char* stray_line, int board) {
  BoardLinkLock lock(link_.mutex());
  // A reply that came late must not be read as the answer to this packet:
  // what waits before it goes out is dropped, and a reply from another
  // address than this packet's is not its reply.
  link_.drop_late_replies();
  (void)link_.ChanOut(kTopipe, out);
  reply = preset_reply(out);
  // The two trigger packets differ only in their selector.
  const int selector = out.code() == BC_TRIGGERS ? static_cast<int>(out.w[0] >> 16) : -1;
  bool got = link_.ChanIn(kFrompipe, reply, tick_deadline_, out.address(), selector);
  s.link_state = reply.port_or_link();
  if (got && reply.code() == 0 && reply.port_or_link() == 0) {
    // A stray tick reply: logged. A board's late tick answer still carries
    // its counts and is used; but the trigger packet goes to address 0, as
    // the tick-due poll does, and a poll's late answer holds no keys or
    // sticks: read as the box's, its empty bytes would be a deflected stick
    // and move an axis nobody touched. The trigger's own reply is waited
    // for instead, within the same deadline.
    if (board >= 0) root::logmsg(stray_line, board);
    else root::logmsg("%s", stray_line);
    root::conprint("Gottick at %d tick start %d last %d prev %d\n", s.timing.loop_now, s.timing.tickstart,
                   s.timing.last_tick, s.timing.prev_tick);
    if (out.code() == BC_TRIGGERS) {
      reply = preset_reply(out);
      got = link_.ChanIn(kFrompipe, reply, tick_deadline_, out.address(), selector);
      if (got && reply.code() != BC_TRIGGERS) got = false;
      s.link_state = reply.port_or_link();
    }
  }
  return got;
}

int BoardHardware::sendtrig(root::CoreState& s) {
  new_tick(s);
  const bool estop_ok = s.timing.engaged && s.timing.estop_hold == 0;
  trigger_words = root::trigger_state().out;  // the words the last tick's trigger work left
  for (auto& w : trigger_words) {
    w = estop_ok ? static_cast<std::uint16_t>(w | root::kEstopEnableBit)
                 : static_cast<std::uint16_t>(w & ~root::kEstopEnableBit);
  }
  const bool box = link_.type() == kLinkPc104 || link_.type() == kLinkUdp;
  for (int half = 0; half < 2; ++half) {
    BoardPacket p;
    p.set_header(BC_TRIGGERS, 0, 0, static_cast<std::uint16_t>(half));
    for (int k = 1; k <= 4; ++k) {
      const auto lo = static_cast<std::size_t>(half * 8 + 2 * k - 2);
      p.w[static_cast<std::size_t>(k)] = trigger_words[lo] | (static_cast<std::uint32_t>(trigger_words[lo + 1]) << 16);
    }
    BoardPacket r;
    const bool got = exchange_data(s, p, r, "Z: Got a gottick in send trig ?? \n", -1);
    if (box && !(got && r.port_or_link() == 0)) {
      // No word from the box this tick: its keys and sticks are state, not
      // events, so nothing is held (keys released, sticks at rest).
      if (half == 0) {
        hhb_keys.fill(0xFF);
        hhb_analog = analog_zero;
      } else {
        grip = grip_zero;
      }
    }
    if (got && box && r.port_or_link() == 0) {
      const auto bytes = r.to_bytes();
      if (half == 0) {
        for (std::size_t i = 0; i < 8; ++i) {
          hhb_keys[i] = bytes[4 + i];
          hhb_analog[i] = bytes[12 + i];
          if (stick_zero_count > 0) {
            analog_zero[i] = hhb_analog[i];
            --stick_zero_count;
          }
        }
        hhb_fault = static_cast<std::uint16_t>(r.w[5] & 0xFFFFu);
        if (hhb_fault != 0 && s.rec.move.i32(376) != 0 && s.timing.test_ticks == 0) {
          root::logmsg("I: VYQ HHb failed %d\n", hhb_fault);
        }
      } else {
        for (std::size_t i = 0; i < 8; ++i) {
          if (grip_zero_count > 0) {
            grip_zero[i] = bytes[4 + i];
            --grip_zero_count;
          } else {
            grip[i] = bytes[4 + i];
          }
        }
      }
    }
    ++link_.exchanges;
  }
  return 0;
}

int BoardHardware::sendtick(root::CoreState& s) {
  new_tick(s);
  root::AxisTables& t = s.axes;
  for (int a = 0; a < t.naxes; ++a) {
    t.act(a, 2) = t.act(a, 1);
    t.act(a, 1) = t.act(a, 0);
  }
  NodeNet* nodes = link_.network_direct() ? link_.nodes() : nullptr;
  if (nodes != nullptr) node_exchange(s, *nodes);
  const int sync_board = s.rec.camera.sync_source + 2;
  for (int b = nodes != nullptr ? 0 : t.nboards; b >= 1; --b) {
    BoardPacket p;
    p.set_header(BC_TICK, b);
    int matches = 0;
    for (int a = 0; a < t.naxes && matches < 4; ++a) {
      const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
      if (r.pipe == root::kPipeDummy) continue;
      const bool on_board = r.board == b || (r.pipe == root::kPipeAux && r.board + aux_base == b);
      if (!on_board || r.port < 0 || r.port > 3) continue;
      ++matches;
      std::int32_t demand = t.cmd(a);
      if (r.type == kTypeMimicInput) demand = 0;
      else if (!(t.state_word[static_cast<std::size_t>(a)] & 1)) demand = t.act(a, 1);  // hold still
      p.set_data(r.port + 1, demand);
    }
    if (matches == 0 && b != sync_board) continue;
    BoardPacket reply;
    const bool got = exchange_data(s, p, reply, "Z: Got a gottick in send tick board %d ?? \n", b);
    ++link_.exchanges;
    if (!got) {
      // Nothing came: the board's channels keep what they last reported.
      ++lost_tick_replies;
      continue;
    }
    status_byte[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(reply.w[0] >> 24);
    decode_tick_reply(reply, static_cast<std::size_t>((b - 1) * 4), raw_.data(), chan_state_.data(),
                      chan_trip_.data());
  }
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& r = t.axis[i];
    if (r.pipe == root::kPipeDummy) {
      t.act(a) = t.cmd(a);
      t.state_word[i] = 15;
      continue;
    }
    const int ch = channel_of(r);
    if (ch < 0) continue;
    const auto c = static_cast<std::size_t>(ch);
    // Steppers without position feedback are where they were told to be.
    const std::int32_t measured = nodes != nullptr ? nodes->nodeposition(ch) : raw_[c];
    t.act(a) = (r.motor_type == 1 || r.motor_type == 3) ? t.cmd(a) : measured;
    if (countdown_[i] > 0) {
      --countdown_[i];
      continue;
    }
    const int state = nodes != nullptr ? nodes->channel(ch).state : chan_state_[c];
    t.state_word[i] = (t.state_word[i] & ~0xF) | ((state & 1) ? 0 : 1) | (state & 0xE);
    const int trip = nodes != nullptr ? nodes->channel(ch).trip : chan_trip_[c];
    if (trip != t.trip_code[i] && r.type != 0 && r.type != kTypeMimicInput && trip != 0) {
      const std::string name = name_of(r);
      root::logmsg(root::trip_message(trip), name.c_str(), trip);
      if (trip == 15) root::logmsg("W: DANGER!!! Track Reference Wire Is Not Connected! Axis %s %d\n", name.c_str(), a);
    }
    t.trip_code[i] = trip;
  }
  return 0;
}

// The network-direct tick: the node bookkeeping, the boards' demands into
// the node tables (no board exchange), then one tick packet to every node
// with data, each followed by one node check, and the rig I/O board's when
// it is on the node network; the keep-alive every 50 ticks; one further
// check at the end.
void BoardHardware::node_exchange(root::CoreState& s, NodeNet& nodes) {
  root::AxisTables& t = s.axes;
  BoardLinkLock lock(link_.mutex());
  nodes.trigger_words = &trigger_words;
  nodes.sync_state = video_sync != nullptr ? video_sync->sync_state() : 0;
  nodes.tick_start();
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& r = t.axis[i];
    if (r.pipe == root::kPipeDummy) continue;
    const int ch = channel_of(r);
    if (ch < 0) continue;
    const int board = ch / 4 + 1;
    if (const int n = nodes.node_of_board(board); n != 0 && root::is_idle_state(s.run.r_runstate) &&
                                                   nodes.take_slippage(n)) {
      // The node slipped: the demand history follows where it stands.
      for (int age = 0; age < root::kDemandHistory; ++age) t.cmd(a, age) = nodes.channel(ch).raw;
    }
    std::int32_t demand = t.cmd(a);
    if (r.type == kTypeMimicInput) demand = 0;
    else if (!(t.state_word[i] & 1)) demand = t.act(a, 1);  // hold still
    nodes.set_demand(ch, demand);
    nodes.board_has_data(board);
  }
  if (s.rec.camera.sync_source > 0) nodes.camera_board(s.rec.camera.sync_source);
  for (int n = 1; n <= nodes.node_count(); ++n) {
    if (!nodes.node_has_data(n)) continue;
    BoardPacket p;
    p.set_header(BC_TICK, n);
    (void)link_.ChanOut(kTopipe, p);
    (void)link_.ChanIn(kFrompipe, p);
    ++link_.exchanges;
  }
  if (nodes.vyq_on_net()) {
    BoardPacket p;
    p.set_header(BC_TICK, 0);
    (void)link_.ChanOut(kTopipe, p);
    (void)link_.ChanIn(kFrompipe, p);
  }
  if (nodes.keepalive_due()) {
    for (int n = 1; n <= nodes.node_count(); ++n) {
      if (!nodes.node_has_data(n)) continue;
      BoardPacket p;
      p.set_header(BC_NODE_KEEPALIVE, n);
      (void)link_.ChanOut(kTopipe, p);
    }
    if (nodes.vyq_on_net()) {
      BoardPacket p;
      p.set_header(BC_NODE_KEEPALIVE, 0);
      (void)link_.ChanOut(kTopipe, p);
    }
  }
  BoardPacket last;
  (void)link_.ChanIn(kFrompipe, last);
}

void BoardHardware::sendremotemove(root::CoreState& s) {
  if (stream == nullptr || !link_.network_direct() || link_.nodes() == nullptr) return;
  BoardLinkLock lock(link_.mutex());
  stream->sendremotemove(s, link_);
}

int BoardHardware::readtickdue(root::CoreState& s) {
  BoardPacket p;
  p.set_header(BC_TICK_DUE, 0);
  BoardLinkLock lock(link_.mutex());
  link_.drop_late_replies();
  (void)link_.ChanOut(kTopipe, p);
  p.set_link(0);
  // Boards that pace the tick and fall silent must not stop it: a poll not
  // answered within a tick's period is a miss, and the tick falls due on
  // the controller's own time, so the stop that a link fault asks for runs.
  const rtk::KernelTime deadline = link_.clock().now() + board_tick_period(s);
  const bool got = link_.ChanIn(kFrompipe, p, deadline);
  s.link_state = p.port_or_link();
  if (!got && link_.type() == kLinkUdp) {
    poll_missed_ = deadline;
    return 1;
  }
  return p.code() == 0 ? 1 : 0;
}

void BoardHardware::safetyboardcheck(root::CoreState& s) {
  root::AxisTables& t = s.axes;
  for (int slot = 0; slot < 4; ++slot) {
    const int a = safety_slot_axis(s.rec.safety[static_cast<std::size_t>(slot)]);
    if (!t.valid_axis(a)) continue;
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& r = t.axis[i];
    const unsigned mask = 3u << (2 * (r.port & 3));
    const int board = r.board;
    unsigned value = (board >= 1 && board < 64) ? status_byte[static_cast<std::size_t>(board)] : 0xFFu;
    if (value == 0xFF) ++no_report_;
    else no_report_ = 0;
    if (no_report_ >= 10) value = 0xFF;
    const unsigned hit = value & mask;
    if (hit != 0 && (t.state_word[i] & 1)) {
      (void)disableaxis_bd(s, a);
      root::logmsg("W: Axis safety code has tripped out axis %d code %2x val %2x\n", a + 1, hit, value);
    } else if (hit != 0 && s.timing.estop_hold == 0) {
      if (++safety_moving_[i] > 20) {
        root::logmsg("Z: Drop estop as safety axis %d is moving %2x \n", a, value);
        s.timing.estop_hold = 50;
        safety_moving_[i] = 0;
        root::logmsg("Axis %d, bd %d port %d. Safety Board reports %2x %4x", a, board, r.port, value,
                     (board >= 1 && board < 64) ? status_byte[static_cast<std::size_t>(board)] : 0u);
      }
    } else {
      safety_moving_[i] = 0;
    }
  }
  no_report_ %= 1000;
}

// The video sync's packet goes out as one exchange of its own each tick.
int BoardHardware::videosync(root::CoreState& s) {
  if (video_sync == nullptr) return 0;
  new_tick(s);
  const BoardPacket p = video_sync->packet(s);
  BoardPacket reply;
  const bool got = exchange_data(s, p, reply, "Z: Got a gottick in video sync ?? \n", -1);
  ++link_.exchanges;
  video_sync->take_reply(s, got, reply);
  return 0;
}

}  // namespace tavix::hw
