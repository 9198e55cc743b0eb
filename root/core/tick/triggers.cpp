#include "root/core/tick/triggers.h"

#include <cmath>
#include <cstring>

#include "common/blank.h"
#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/downloads_records.h"

namespace tavix::root {

void TriggerState::reset() {
  for (auto& t : table) {
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = TriggerEntry{kTriggerBlank, static_cast<std::uint8_t>(i % 2 == 0)};
  }
  repeat.fill(0.0f);
  index.fill(1);
  end_index.fill(1);
  last.fill(0.0f);
  word = 0xFFFF;
  out.fill(0xFFFF);
  in_run = false;
}

TriggerState& trigger_state() {
  static TriggerState s;
  return s;
}

namespace {

bool blank_entry(float f) { return f == kTriggerBlank || is_blank_value(f); }

bool is_run_state(std::int16_t st) {
  return st == rs::R_RUNN || st == rs::R_PRER || st == rs::R_PSTR || st == rs::R_CRUN || st == 54;
}

void set_level(std::uint16_t& word, int t, std::uint8_t level) {
  if (level != 0) {
    word = static_cast<std::uint16_t>(word & ~trigger_bit(t));
  } else {
    word = static_cast<std::uint16_t>(word | trigger_bit(t));
  }
}

}  // namespace

TriggerEntry trigger_entry(float value, std::uint8_t& level) {
  const bool blank = blank_entry(value) || !std::isfinite(value);
  const TriggerEntry e{blank ? kTriggerBlank : value, level};
  level = static_cast<std::uint8_t>(blank || level != 0 ? 0 : 1);
  return e;
}

float trigger_value(const TriggerEntry& e) { return e.frame == kTriggerBlank ? blank_float() : e.frame; }

std::int16_t settriggers(TriggerState& ts, int trigger, const std::uint8_t* block, std::size_t len) {
  if (trigger < 0 || trigger >= kTriggers) return E_EXTENT;
  auto& t = ts.table[static_cast<std::size_t>(trigger)];
  std::uint8_t level = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    float f = kTriggerBlank;
    if (block != nullptr && (i + 1) * sizeof(float) <= len) std::memcpy(&f, block + i * sizeof(float), sizeof f);
    t[i] = trigger_entry(f, level);
  }
  return E_OK;
}

void trigger_setup(TriggerState& ts, double timeinc) {
  for (int k = 0; k < kTriggers; ++k) {
    const auto& t = ts.table[static_cast<std::size_t>(k)];
    const auto ku = static_cast<std::size_t>(k);
    ts.index[ku] = 1;
    ts.end_index[ku] = 1;
    ts.repeat[ku] = 0.0f;
    ts.last[ku] = 0.0f;
    if (t[0].frame == kTriggerBlank) continue;
    int i = 1;
    while (i < kTriggerEntries && t[static_cast<std::size_t>(i)].frame != kTriggerBlank) ++i;
    if (i < kTriggerEntries - 1) {
      const float r = t[static_cast<std::size_t>(i) + 1].frame;
      ts.repeat[ku] = r == kTriggerBlank || r <= 0.0f ? 0.0f : r;
    }
    ts.end_index[ku] = i == kTriggerEntries ? kTriggerEntries - 1 : i;
    if (timeinc < 0.0) ts.index[ku] = ts.end_index[ku];
  }
}

std::uint16_t trigger_eval(TriggerState& ts, int slot, double frame, double speed, bool no_repeat, float first_frame) {
  for (int k = 0; k < kTriggers; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    const auto& t = ts.table[ku];
    if (t[0].frame == kTriggerBlank) continue;
    double m = frame;
    if (ts.repeat[ku] > 0.0f && !no_repeat) m = std::fmod(frame, static_cast<double>(ts.repeat[ku]));
    std::int32_t& idx = ts.index[ku];
    const auto at = [&](std::int32_t i) { return static_cast<double>(t[static_cast<std::size_t>(i)].frame) - first_frame; };
    if (speed >= 0.0) {
      if (m < ts.last[ku]) idx = 1;
      const std::int32_t from = idx;
      while (idx < kTriggerEntries && m >= at(idx)) ++idx;
      if (idx != from) set_level(ts.word, k, t[static_cast<std::size_t>(idx - 1)].level);
    } else {
      if (m > ts.last[ku]) idx = ts.end_index[ku];
      const std::int32_t from = idx;
      while (idx >= 2 && m <= at(idx)) --idx;
      if (idx != from) set_level(ts.word, k, t[static_cast<std::size_t>(idx)].level);
    }
    ts.last[ku] = static_cast<float>(m);
  }
  ts.out[static_cast<std::size_t>(slot)] = ts.word;
  return ts.word;
}

bool trigger_frame_range(const TriggerState& ts, float& first, float& last) {
  bool any = false;
  for (const auto& t : ts.table) {
    if (t[0].frame == kTriggerBlank) continue;
    for (std::size_t i = 2; i < t.size() && t[i].frame != kTriggerBlank; ++i) {
      first = std::min(first, t[i].frame);
      last = std::max(last, t[i].frame);
      any = true;
    }
  }
  return any;
}

bool trigger_first_entries(const TriggerState& ts, int trigger, float times[4], int onoff[4]) {
  if (trigger < 0 || trigger >= kTriggers) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    times[k] = ts.table[static_cast<std::size_t>(trigger)][k].frame;
    onoff[k] = ts.table[static_cast<std::size_t>(trigger)][k].level;
  }
  return true;
}

bool move_trigger_frames(const CoreState& s, const TriggerState& ts, float& first, float& last) {
  if (s.rec.move.i32(kMoveTriggersOn) == 0) return false;
  first = static_cast<float>(s.rec.move.i32(mvd::r_startframe));
  last = static_cast<float>(s.rec.move.i32(mvd::r_endframe));
  (void)trigger_frame_range(ts, first, last);
  return true;
}

// The start frame position, the step per slot and the speed of this tick's
// sixteen slots; false when the state has no trigger work this tick.
bool CoreTriggerOutputs::slot_walk(double& a, double& d, double& m) {
  const RunStateVars& r = s_.run;
  const Movedata& mv = s_.rec.move;
  const double s = r.r_rtime - r.r_timeinc;
  const double fr = std::fabs(static_cast<double>(mv.f32(20)));
  const double movetime = mv.f32(8);
  const double inc = r.r_timeinc;
  m = inc;
  switch (r.r_runstate) {
    case rs::R_RUNN:
    case 54:
      a = s * mv.f32(mvd::r_moveframes);
      d = inc * mv.f32(mvd::r_moveframes) / 16.0;
      return true;
    case rs::R_PRER:
      if (r.r_etime > r.r_stime) {
        a = fr * s;
        d = std::fabs(fr * inc / 16.0);
      } else if (r.r_etime < r.r_stime) {
        a = fr * movetime - fr * s;
        d = -std::fabs(fr * inc / 16.0);
        m = -inc;
      } else {
        return false;
      }
      return true;
    case rs::R_PSTR: {
      if (movetime == 0.0 || fr == 0.0 || r.r_stime == r.r_etime) {
        a = 0.0;
        d = s_.timing.r_ticktime / 16.0;
        return true;
      }
      const bool ticks = s_.plan.r_triggerticks > 0.0f;
      if (r.r_etime > r.r_stime && r.r_etime == 1.0f && ticks) {
        a = fr * movetime + fr * s;
        d = std::fabs(fr * inc / 16.0);
        if (ts_.prev_state != rs::R_PSTR) logmsg("Z:Run Pstf frm %6.3f len %4.3f\n", a, static_cast<double>(s_.plan.r_posttime));
      } else if (r.r_etime < r.r_stime && r.r_etime == 0.0f && ticks) {
        a = -s * fr;
        d = -std::fabs(fr * inc / 16.0);
        m = -inc;
      } else {
        a = -s * fr;
        d = -std::fabs(fr * inc / 16.0);
      }
      return r.browse_on == 0;
    }
    case rs::R_CRUN:
      a = s * mv.f32(44) + mv.f32(40);
      d = s_.timing.r_ticktime / 16.0;
      return true;
    default:
      return false;
  }
}

void CoreTriggerOutputs::manual_mask() {
  const std::int32_t mask = mask_ != nullptr ? *mask_ : 0;
  if (mask == 0) {
    ts_.out.fill(0xFFFF);
    return;
  }
  for (auto& w : ts_.out) {
    for (int t = 0; t < kTriggers; ++t) set_level(w, t, static_cast<std::uint8_t>((mask >> t) & 1));
  }
}

void CoreTriggerOutputs::frame_step() {
  const RunStateVars& r = s_.run;
  const std::int16_t st = r.r_runstate;
  const bool run = is_run_state(st);
  if (run && !ts_.in_run) trigger_setup(ts_, r.r_timeinc);
  if (run) {
    ts_.in_run = true;
    double a = 0.0;
    double d = 0.0;
    double m = 0.0;
    const bool on = s_.rec.move.i32(kMoveTriggersOn) != 0;
    if (on && slot_walk(a, d, m)) {
      const float first = static_cast<float>(s_.rec.move.i32(mvd::r_startframe));
      for (int k = 0; k < kTriggerSlots; ++k) {
        const double p = a + d / 2.0 + k * d;
        (void)trigger_eval(ts_, k, p, m, false, first);
        if (st == rs::R_PSTR) ts_.out[static_cast<std::size_t>(k)] = 0xFFFF;
      }
    }
  } else if (ts_.in_run) {
    ts_.in_run = false;
    ts_.word = 0x7FFF;
    ts_.out.fill(0xFFFF);
  }
  const bool masked = mask_ != nullptr && *mask_ != 0;
  if (st == rs::R_STOP || st == rs::R_IDLE || st == rs::R_GRDY || st == rs::R_RRDY || st == rs::R_BRWS ||
      ((st == rs::R_GOIN || st == rs::R_RUNN) && masked) || (st == rs::R_RUNN && r.browse_on != 0)) {
    manual_mask();
  }
  ts_.prev_state = st;
}

}  // namespace tavix::root
