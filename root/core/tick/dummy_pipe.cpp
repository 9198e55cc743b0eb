#include "root/core/tick/dummy_pipe.h"

#include <string>

#include "root/core/state/controller_log.h"
#include "root/core/tick/triggers.h"

namespace tavix::root {

namespace {

constexpr auto kTripMessages = std::to_array<const char*>({
    nullptr,
    "Z: Axis %s tripped by limit %d\n",
    "Z: Axis %s gone out of position %d\n",
    "Z: Axis %s amplifier D/A overflow %d\n",
    "Z: Axis %s switched off/tacho trip %d\n",
    "Z: Axis %s switched off/current trip %d\n",
    "Z: Axis %s switched off/temperature trip %d\n",
    "Z: Axis %s switched off/axes inhibited %d\n",
    "Z: Axis %s switched off/user %d\n",
    "Z: Axis %s tavix dropped the e-stop %d\n",
    "Z: Axis %s axis did not receive a tick %d\n",
    "Z: Axis %s CAN bus error %d\n",
    "Z: Axis %s exceeded maximum stepper frequency %d\n",
    "Z: Axis %s digital lens not connected %d\n",
    "Z: Axis %s PWM overflow %d\n",
    "Z: Axis %s Reference axis not connected %d\n",
});
static_assert(kTripMessages.size() == 16, "one line per 4-bit trip code");

std::string name_of(const Axisdata& a) {
  std::size_t n = 0;
  while (n < a.name.size() && a.name[n] != '\0') ++n;
  return std::string(a.name.data(), n);
}

}  // namespace

const char* trip_message(int code) {
  return code > 0 && code < static_cast<int>(kTripMessages.size()) ? kTripMessages[static_cast<std::size_t>(code)]
                                                                    : nullptr;
}

BoardPacket DummyPipe::exchange(CoreState& s, const BoardPacket& out) {
  link_.chan_out(out);
  BoardPacket reply = preset_reply(out);
  link_.chan_in(reply);
  ++exchanges;
  s.link_state = reply.port_or_link();
  return reply;
}

int DummyPipe::channel_of(const Axisdata& a) const {
  int board = a.board;
  if (a.pipe == kPipeAux) board += aux_base;
  if (board < 1 || board > 63 || a.port < 0 || a.port > 3) return -1;
  return (board - 1) * 4 + a.port;
}

int DummyPipe::sendtrig(CoreState& s) {
  const bool estop_ok = s.timing.engaged && s.timing.estop_hold == 0;
  trigger_words = trigger_state().out;  // the words the last tick's trigger work left
  for (auto& w : trigger_words) {
    w = estop_ok ? static_cast<std::uint16_t>(w | kEstopEnableBit) : static_cast<std::uint16_t>(w & ~kEstopEnableBit);
  }
  for (int half = 0; half < 2; ++half) {
    BoardPacket p;
    p.set_header(BC_TRIGGERS, 0, 0, static_cast<std::uint16_t>(half));
    for (int k = 1; k <= 4; ++k) {
      const std::size_t lo = static_cast<std::size_t>(half * 8 + 2 * k - 2);
      p.w[static_cast<std::size_t>(k)] = trigger_words[lo] | (static_cast<std::uint32_t>(trigger_words[lo + 1]) << 16);
    }
    (void)exchange(s, p);
  }
  return 0;
}

int DummyPipe::sendtick(CoreState& s) {
  AxisTables& t = s.axes;
  for (int a = 0; a < t.naxes; ++a) {
    t.act(a, 2) = t.act(a, 1);
    t.act(a, 1) = t.act(a, 0);
  }
  for (int b = t.nboards; b >= 1; --b) {
    BoardPacket p;
    p.set_header(BC_TICK, b);
    int matches = 0;
    for (int a = 0; a < t.naxes && matches < 4; ++a) {
      const Axisdata& r = t.axis[static_cast<std::size_t>(a)];
      if (r.pipe == kPipeDummy) continue;
      const int board = r.pipe == kPipeAux ? r.board + aux_base : r.board;
      if (board != b || r.port < 0 || r.port > 3) continue;
      ++matches;
      std::int32_t demand = t.cmd(a);
      if (r.type == kTypeMimicInput) demand = 0;
      else if (!(t.state_word[static_cast<std::size_t>(a)] & 1)) demand = t.act(a, 1);  // hold still
      p.set_data(r.port + 1, demand);
    }
    if (matches == 0) continue;
    const BoardPacket reply = exchange(s, p);
    decode_tick_reply(reply, static_cast<std::size_t>((b - 1) * 4), raw_.data(), chan_state_.data(),
                      chan_trip_.data());
  }
  for (int a = 0; a < t.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const Axisdata& r = t.axis[i];
    if (r.pipe == kPipeDummy) {
      t.act(a) = t.cmd(a);
      t.state_word[i] = 15;
      continue;
    }
    const int ch = channel_of(r);
    if (ch < 0) continue;
    const auto c = static_cast<std::size_t>(ch);
    // Steppers without position feedback are where they were told to be.
    t.act(a) = (r.motor_type == 1 || r.motor_type == 3) ? t.cmd(a) : raw_[c];
    t.state_word[i] = (t.state_word[i] & ~0xF) | ((chan_state_[c] & 1) ? 0 : 1) | (chan_state_[c] & 0xE);
    const int trip = chan_trip_[c];
    if (trip != t.trip_code[i] && r.type != 0 && r.type != kTypeMimicInput && trip != 0) {
      const std::string name = name_of(r);
      logmsg(trip_message(trip), name.c_str(), trip);
      if (trip == 15) logmsg("W: DANGER!!! Track Reference Wire Is Not Connected! Axis %s %d\n", name.c_str(), a);
    }
    t.trip_code[i] = trip;
  }
  return 0;
}

int DummyPipe::readtickdue(CoreState& s) {
  BoardPacket p;
  p.set_header(BC_TICK_DUE, 0);
  return exchange(s, p).code() == 0 ? 1 : 0;
}

}  // namespace tavix::root
