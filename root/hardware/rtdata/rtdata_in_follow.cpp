// The real-time input's text records (image tracker, axis follower) and
// its tracker streams (TRACAB, magnetic tracker, NatNet): what each read
// gives the live demands, the move-to targets and the followed point.

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/rtdata/rtdata_in.h"

namespace tavix::hw {

namespace {

// Turns the bytes of one read into pan and tilt demands, per-axis targets or a followed point.
// Text records may arrive in pieces, so text_ and its flags persist between calls, while the
// tracker modes treat each read as a whole message. A tracker position from any mode is rotated
// and shifted by place into f_; zone, magnetic and NatNet positions first pass steady, and TRACAB
// alone runs filter afterwards. The trackers share tracab_.zone and the last accepted point, so a
// mode starts from what another left there.
constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;
constexpr float kInch = 0.0254f;
constexpr int kLogTick = 25;  // the tick within the second the trackers log on

bool first_tick_of_second(const root::CoreState& s) { return s.timing.test_ticks == 0; }
bool log_tick(const root::CoreState& s) { return s.timing.test_ticks == kLogTick; }

// Gives -1 for a field that names no usable axis, so callers must test for a negative result
// before they index with it.
int rig_axis(const root::CoreState& s, std::size_t field) {
  const int a = s.rec.rig.i32(field);
  return s.axes.valid_axis(a) && a < root::kMaxAxes ? a : -1;
}

}  // namespace

// ---- Modes 3 and 6: a start letter, values, a line end.

bool RtDataIn::text_record(root::CoreState& s, int mode, const std::uint8_t* data, int n) {
  const char letter = mode == 3 ? 'T' : 'F';
  // The whole read is consumed before anything is parsed, so the last start letter wins: "T 1 2\nT
  // 3 4\n" yields only the second record, and "T 1 2\nT 3" yields none until its line end comes.
  for (int k = 0; k < n; ++k) {
    const char c = static_cast<char>(data[k]);
    if (c == letter) {
      // A record starts: what came before it is dropped, a line end with it.
      text_fill_ = 0;
      start_seen_ = true;
      line_seen_ = false;
    }
    // Tested before the store, so the write index stays inside the buffer.
    if (text_fill_ >= static_cast<int>(text_.size())) {
      // A full buffer empties, and the record it held is gone with it: its
      // start and line end no longer stand in the buffer.
      text_fill_ = 0;
      start_seen_ = false;
      line_seen_ = false;
    }
    text_[static_cast<std::size_t>(text_fill_++)] = c;
    // Only the first line end counts. With "\r\n" line_end_ marks the '\r', and the '\n' stays
    // behind as leftover text.
    if ((c == '\r' || c == '\n') && !line_seen_) {
      line_seen_ = true;
      line_end_ = text_fill_ - 1;
    }
  }
  // A line end alone is not enough: without a start letter in the buffer the text is not a record.
  if (!(start_seen_ && line_seen_)) {
    // Counts calls in a row without a whole record and restarts after logging, so the message
    // repeats at intervals rather than on each tick.
    if (++text_idle_ > kTextIdleTicks) {
      if (mode == 3) {
        root::logmsg("R: Not getting any real time Tracking data as expected. Serial read %d bytes\n", n);
      } else {
        root::logmsg("R: Not getting any real time Following data as expected. Serial read %d bytes\n", n);
        if (n > 0) {
          // The bytes carry no terminator, so they are copied into a string before %s prints them.
          const std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
          root::logmsg("Serial data: %s\n", text.c_str());
        }
      }
      text_idle_ = 0;
    }
    return false;
  }
  // A start letter empties the buffer before it is stored, so the line begins with that letter;
  // the line end itself is left out.
  const std::string_view line(text_.data(), static_cast<std::size_t>(line_end_));
  std::array<float, 9> v{};
  const int got = text_values(line, letter, v.data(), mode == 3 ? 3 : 9);
  if (mode == 3) {
    // Only the direction is used, not the size: 20.5 gives 1, -11 gives -1, and anything from -10
    // to 10 gives 0.
    auto sign = [](float x) { return x > 10.0f ? 1.0f : x < -10.0f ? -1.0f : 0.0f; };
    // A missing or blank value becomes 0 and so stops its axis instead of leaving the old demand
    // running.
    const float a = got > 0 && !is_blank_value(v[0]) ? v[0] : 0.0f;
    const float b = got > 1 && !is_blank_value(v[1]) ? v[1] : 0.0f;
    // Tilt runs against the tracker's sign: "T 20.5 -30" demands +1 on both pan and tilt.
    track_demands(rig_axis(s, rig::kAxisPan), rig_axis(s, rig::kAxisTilt), sign(a), -sign(b));
    if (first_tick_of_second(s)) root::logmsg("R: Track data gave me %4.2f and %4.2f\n", double(a), double(b));
  } else {
    // Values the record did not bring are made blank, so the log below does not show them as a
    // real 0.
    for (int j = got; j < 9; ++j) v[static_cast<std::size_t>(j)] = blank_float();
    const int axes = std::min({got, s.axes.naxes, root::kMaxAxes});
    for (int j = 0; j < axes; ++j) {
      const auto i = static_cast<std::size_t>(j);
      const float x = v[i];
      const Axisdata& r = s.axes.axis[i];
      // Strictly inside the limits; a blank limit does not restrict, a
      // value that is no number is never a target.
      const bool inside = !is_blank_value(x) && (is_blank_value(r.max_limit) || x < r.max_limit) &&
                          (is_blank_value(r.min_limit) || x > r.min_limit);
      // A rejected value leaves the axis's earlier target standing. With a maximum of 100, 100 is
      // ignored and 99.5 is taken.
      if (inside && moves != nullptr) {
        moves->axis_target[i] = x;
      } else if (!inside) {
        root::logmsg("R: Ignore over/under pos ax %d of %5.2f\n", j, static_cast<double>(x));
      }
    }
    if (first_tick_of_second(s)) {
      root::logmsg("R: Follow ax %d to %5.2f\n", 0, static_cast<double>(v[0]));
      root::logmsg("R: Follower data gave me %4.2f and %4.2f\n", static_cast<double>(v[0]), static_cast<double>(v[1]));
    }
  }
  // The text after the line end waits for the next record.
  const int rest = text_fill_ - (line_end_ + 1);
  // The destination lies before the source, so this overlapping forward copy is well defined. The
  // moved text holds no start letter, since one would have emptied the buffer; hence start_seen_
  // is cleared below.
  std::copy(text_.begin() + line_end_ + 1, text_.begin() + text_fill_, text_.begin());
  text_fill_ = rest;
  start_seen_ = false;
  line_seen_ = false;
  text_idle_ = 0;
  missing_ticks_ = 0;
  missing_count_ = 0;
  ++records_;
  return true;
}

// Sets both demands and remembers which axes they went to, so that a later change of the rig's pan
// or tilt axis, or the input closing, can zero them. An axis of -1 is skipped.
void RtDataIn::track_demands(int pan, int tilt, float dpan, float dtilt) {
  if (moves == nullptr) return;
  // Axes the tracker moved before and moves no longer are let go.
  for (int a : track_axes_) {
    if (a >= 0 && a != pan && a != tilt) moves->axis_velocity[static_cast<std::size_t>(a)] = 0.0f;
  }
  if (pan >= 0) moves->axis_velocity[static_cast<std::size_t>(pan)] = dpan;
  if (tilt >= 0) moves->axis_velocity[static_cast<std::size_t>(tilt)] = dtilt;
  // Stored last, because the loop above needs the previous pair.
  track_axes_ = {pan, tilt};
}

// Zeroes the demands the tracker set, then forgets the axes, so a second call cannot stop a move
// that something else has since started on them.
void RtDataIn::input_closed() {
  if (moves != nullptr) {
    for (int a : track_axes_) {
      if (a >= 0) moves->axis_velocity[static_cast<std::size_t>(a)] = 0.0f;
    }
  }
  track_axes_ = {-1, -1};
}

// ---- The followed point.

std::array<float, 3> RtDataIn::steady(std::array<float, 3> p) {
  // Each component is judged alone: one further than kFollowJump from its last accepted value
  // keeps that value while the others move. The negated comparison also rejects NaN. The first
  // point has nothing to compare with and is taken whole.
  if (has_accepted_) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(std::fabs(p[i] - accepted_[i]) <= kFollowJump)) p[i] = accepted_[i];
    }
  }
  // The corrected point is stored, not the raw one, so a rejected component goes on being compared
  // with the value it was held at.
  accepted_ = p;
  has_accepted_ = true;
  return p;
}

// Turns x and y about the field origin, then adds the corner; z is only shifted. With a rotation
// of 90 degrees and a corner at (10, 20), (3, -4) becomes (4, 3) and then (14, 23).
void RtDataIn::place(const root::CoreState& s, float x, float y, float z) {
  const Rigdata& rig = s.rec.rig;
  double r = static_cast<double>(rig.f32(followrig::kFieldRotation)) * kRadiansPerDegree;
  // A rotation that is no finite number counts as none; otherwise NaN would spread into x and y
  // and on into the histories.
  if (!std::isfinite(r)) r = 0.0;
  const double xr = x * std::cos(r) - y * std::sin(r);
  const double yr = y * std::cos(r) + x * std::sin(r);
  auto corner = [&](std::size_t k) {
    const float c = rig.f32(followrig::kCorner + k);
    return std::isfinite(c) ? static_cast<double>(c) : 0.0;
  };
  f_ = {static_cast<float>(corner(0) + xr), static_cast<float>(corner(1) + yr), static_cast<float>(corner(2) + z)};
  has_f_ = true;
  ++followed_count_;
}

// Smooths f_ in place and must run after place. The order is average, prediction, dead band. The
// histories take the point before any of these, so filtered output never feeds back into the mean
// or the velocity.
void RtDataIn::filter(const root::CoreState& s) {
  const Rigdata& rig = s.rec.rig;
  // The histories, newest first.
  std::copy_backward(hist_.begin(), hist_.end() - 1, hist_.end());
  std::copy_backward(short_.begin(), short_.end() - 1, short_.end());
  hist_[0] = {f_[0], f_[1]};
  short_[0] = f_;
  hist_n_ = std::min(hist_n_ + 1, kFollowHistory);
  // Both histories shift together, so one count tells how many entries of short_ hold real points.
  const int have = std::min(hist_n_, kFollowShort);
  // Clamped to the filled entries: a negative size becomes 0, and a large one cannot reach slots
  // not yet written.
  auto size_of = [&](std::size_t k) {
    return std::clamp(rig.i32(followrig::kFilterSize + k), 0, have);
  };
  auto factor_of = [&](std::size_t k) {
    const float f = rig.f32(followrig::kFilterFactor + k);
    return std::isfinite(f) ? f : 0.0f;
  };
  const bool average = rig.i32(followrig::kFilterOn) != 0;
  const bool deadband = rig.i32(followrig::kFilterOn + 1) != 0;
  const bool prediction = rig.i32(followrig::kFilterOn + 2) != 0;
  // The mean velocity over the first "Prediction" size entries.
  std::array<float, 2> vel{};
  const int pn = size_of(2);
  // A velocity needs two points. Newest first, x of 1.6, 1.3, 1.0 gives steps of 0.3 and 0.3, a
  // mean of 0.3 per reading.
  if (pn >= 2) {
    for (int i = 0; i + 1 < pn; ++i) {
      for (std::size_t c = 0; c < 2; ++c) vel[c] += short_[static_cast<std::size_t>(i)][c] - short_[static_cast<std::size_t>(i + 1)][c];
    }
    for (float& v : vel) v /= static_cast<float>(pn - 1);
  }
  const int an = size_of(0);
  if (average && an > 0) {
    std::array<float, 3> sum{};
    for (int i = 0; i < an; ++i) {
      for (std::size_t c = 0; c < 3; ++c) sum[c] += short_[static_cast<std::size_t>(i)][c];
    }
    for (std::size_t c = 0; c < 3; ++c) f_[c] = sum[c] / static_cast<float>(an);
  }
  // Leads the point by the factor times the mean step: a factor of 2 and 0.3 per reading put it
  // 0.6 ahead. Height is not predicted, and with fewer than two points the velocity is 0.
  if (prediction) {
    f_[0] += factor_of(2) * vel[0];
    f_[1] += factor_of(2) * vel[1];
  }
  // Two entries are the least that give a step, and short_[1] is read below.
  if (deadband && have >= 2) {
    // Still when the last three steps average under a centimetre.
    const int steps = std::min(3, have - 1);
    float m = 0.0f;
    for (int i = 0; i < steps; ++i) {
      const auto& a = short_[static_cast<std::size_t>(i)];
      const auto& b = short_[static_cast<std::size_t>(i + 1)];
      m += std::hypot(a[0] - b[0], a[1] - b[1]);
    }
    m /= static_cast<float>(steps);
    if (m < 0.01f) {
      // The hold point is taken after averaging and prediction, so it is comparable with the f_
      // tested against the band.
      held_ = {f_[0], f_[1]};
      held_now_ = true;
    }
    const float band = factor_of(1);
    bool moved = false;
    for (std::size_t c = 0; c < 2; ++c) {
      // Inside the band the output is the held value. With 1.0 held and a band of 0.5, 1.3 gives
      // 1.0. A following 2.0 is outside and passes unchanged, while the held value moves by twice
      // the 0.7 step to 2.4.
      if (std::fabs(f_[c] - held_[c]) <= band) {
        f_[c] = held_[c];
      } else {
        const float step = short_[0][c] - short_[1][c];
        held_[c] += held_now_ ? 2.0f * step : step;
        moved = true;
      }
    }
    // Cleared only after both components, so x and y use the same step factor within one reading.
    if (moved) held_now_ = false;
  }
}

void RtDataIn::followed_taken(root::CoreState& s) {
  (void)s;
  missing_ticks_ = 0;
  missing_count_ = 0;
  ++records_;
  // Nothing of a pose comes with a followed point: no target, no roll.
  for (std::size_t i = root::pose::kTarget; i < root::pose::kTarget + 3; ++i) scaled_[i] = 0.0f;
  scaled_[root::pose::kRoll] = 0.0f;
}

// ---- Mode 7: TRACAB.

bool RtDataIn::tracab(root::CoreState& s, const std::uint8_t* data, int n) {
  // Saved before place overwrites f_, and blank while there is no earlier point.
  prev_f_ = has_f_ ? f_ : std::array<float, 3>{blank_float(), blank_float(), blank_float()};
  tracab_misses_ = 0;
  const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  tracab_read(text, tracab_);
  Rigdata& rig = s.rec.rig;
  const int follow = rig.i32(followrig::kFollowMode);
  // The selection.
  int selected = rig.i32(followrig::kSelected);
  // A follow mode outside 0 to 6 falls through all the branches and keeps the selection stored in
  // the rig.
  if (follow == 3) {
    selected = kTracabBall;
  } else if (follow >= 4 && follow <= 6) {
    selected = kTracabZone;
  } else if (follow >= 0 && follow <= 2) {
    // Maps the follow mode to the stream's team number: home 0 to 1, away 1 to 0, referee 2 to 3.
    const int team = follow == 0 ? 1 : follow == 1 ? 0 : 3;
    const int wanted = rig.i32(followrig::kPlayer);
    int found = -1;
    for (int k = 0; k < std::min(tracab_.players, kTracabPlayers - 1); ++k) {
      const TracabTarget& t = tracab_.target[static_cast<std::size_t>(k)];
      // The first match wins; a referee is matched by team alone, without a shirt number.
      if (t.team == team && (follow == 2 || t.shirt == wanted)) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      selected = found;
      not_found_ = 0;
    } else {
      // Logs the first miss at once and then once a second while the player stays missing. The
      // earlier selection is kept.
      if (not_found_ == 0 || first_tick_of_second(s)) {
        if (follow == 2) root::logmsg("R: Referee not found in Tracab data set\n");
        else root::logmsg("R: %s Team Player %d not found in Tracab data set\n", follow == 0 ? "Home" : "Away", wanted);
      }
      ++not_found_;
    }
  }
  // Written back so that a later frame without the wanted player goes on with the same table
  // entry.
  rig.set_i32(followrig::kSelected, selected);
  if (follow == 5 || follow == 6) {
    // Triggers: the preset, or whether a player of 11 to 13 is on the field.
    std::int32_t value = tracab_.preset;
    if (follow == 6) {
      value = 1;
      for (int k = 0; k < tracab_.players; ++k) {
        const int shirt = tracab_.target[static_cast<std::size_t>(k)].shirt;
        if (shirt >= 11 && shirt <= 13) value = 2;
      }
    }
    if (log_tick(s)) root::logmsg("R: Preset %d\n", value);
    // The trigger modes leave here, before the point, the histories or the record count are
    // touched.
    return true;
  }
  if (selected >= 0 && selected < kTracabPlayers) {
    const TracabTarget& t = tracab_.target[static_cast<std::size_t>(selected)];
    float z = 0.0f;
    // A player's height comes from the rig's height axis, its counts scaled to display units, or 0
    // when no such axis is set.
    if (const int h = rig_axis(s, rig::kMultiHeightAxis); h >= 0) {
      z = static_cast<float>(s.axes.act(h)) * s.axes.axis[static_cast<std::size_t>(h)].display_scale;
      if (!std::isfinite(z)) z = 0.0f;
    }
    if (log_tick(s)) root::logmsg("R: Player X=%d, Y=%d, Z=%d\n", t.x, t.y, static_cast<int>(z));
    // The table holds centimetres, the followed point metres: 300 becomes 3.0.
    place(s, static_cast<float>(t.x) / 100.0f, static_cast<float>(t.y) / 100.0f, z);
  } else if (selected == kTracabBall) {
    const TracabTarget& t = tracab_.target[kTracabBall];
    place(s, static_cast<float>(t.x) / 100.0f, static_cast<float>(t.y) / 100.0f, static_cast<float>(t.z) / 100.0f);
  } else if (selected == kTracabZone) {
    const std::array<float, 3> p = steady({tracab_.zone[0], tracab_.zone[1], tracab_.zone[2]});
    fov_ = tracab_.zone[3];
    if (log_tick(s)) {
      root::logmsg("R: Zone X=%4.3f, Y=%4.3f, Z=%4.3f, FOV=%4.3f\n", static_cast<double>(p[0]), static_cast<double>(p[1]),
                   static_cast<double>(p[2]), static_cast<double>(fov_));
    }
    place(s, p[0], p[1], p[2]);
  } else {
    followed_taken(s);  // no target to follow: the point stays
    return true;
  }
  filter(s);
  followed_taken(s);
  return true;
}

// ---- Mode 9: the magnetic tracker (inches).

bool RtDataIn::polhemus(root::CoreState& s, const std::uint8_t* data, int n) {
  const std::string_view text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  // Parsed into a copy, so a line that fails leaves the stored zone as it was.
  std::array<float, 4> zone = tracab_.zone;
  if (!zone_parse(text, zone)) return false;
  tracab_.zone = zone;
  s.rec.rig.set_i32(followrig::kSelected, kTracabZone);
  // Inches to metres, with y and z reversed: (10, 20, -30) becomes (0.254, -0.508, 0.762).
  const std::array<float, 3> p = steady({zone[0] * kInch, -zone[1] * kInch, -zone[2] * kInch});
  fov_ = zone[3];
  if (log_tick(s)) {
    root::logmsg("Zone X=%4.3f, Y=%4.3f, Z=%4.3f\n", static_cast<double>(zone[0]), static_cast<double>(zone[1]),
                 static_cast<double>(zone[2]));
  }
  place(s, p[0], p[1], p[2]);
  followed_taken(s);
  return true;
}

// ---- Mode 11: NatNet.

bool RtDataIn::optitrack(root::CoreState& s, const std::uint8_t* data, int n) {
  // The header takes four bytes; with fewer, the size - 4 below would wrap round to a huge length.
  if (n < 4) return false;
  const auto size = static_cast<std::size_t>(n);
  const std::uint16_t id = load_u16le(data);
  // The search for the terminator is bounded by the packet, so a text without one ends where the
  // data ends.
  auto text_after_header = [&] {
    const char* p = reinterpret_cast<const char*>(data + 4);
    return std::string(p, strnlen(p, size - 4));
  };
  switch (id) {
    case kNatNetServerInfo:
      // The application name (256 bytes), then the server's and NatNet's versions.
      if (size >= 4 + 256 + 8) std::copy_n(data + 4 + 256, 8, natnet_versions_.begin());
      break;
    case kNatNetResponse: root::logmsg("Response : %s", text_after_header().c_str()); break;
    case kNatNetFrameOfData: {
      std::array<float, 3> body{};
      // A frame that does not parse leaves the stored position, which is then placed again.
      if (natnet_frame(data, size, body)) {
        tracab_.zone[0] = body[0];
        tracab_.zone[1] = body[1];
        tracab_.zone[2] = body[2];
        if (first_tick_of_second(s)) {
          root::logmsg("Rigid body pos: [%3.2f,%3.2f,%3.2f]\n", static_cast<double>(body[0]),
                       static_cast<double>(body[1]), static_cast<double>(body[2]));
        }
      }
      break;
    }
    case kNatNetMessage: root::logmsg("[Client] Received message: %s\n", text_after_header().c_str()); break;
    case kNatNetUnrecognized: root::logmsg("[Client] received 'unrecognized request'\n"); break;
    default: break;
  }
  // Any other id goes on to place the stored position, so a reply or a message counts as a reading
  // too.
  if (id == 0) return false;
  // The tracker's y is up: the rig's z.
  const std::array<float, 3> p = steady({tracab_.zone[0], -tracab_.zone[2], tracab_.zone[1]});
  // NatNet frames set only the first three zone values, so the field of view is the one already
  // stored.
  fov_ = tracab_.zone[3];
  place(s, p[0], p[1], p[2]);
  followed_taken(s);
  // What came behind it this tick is dropped.
  std::array<std::uint8_t, 64> drop{};
  // At most two further reads, with data and results ignored, which bounds the work done in one
  // tick.
  for (int k = 0; k < 2; ++k) (void)ports_.socket_receive(kDataInputSlot, drop.data(), static_cast<int>(drop.size()));
  return true;
}

}  // namespace tavix::hw
