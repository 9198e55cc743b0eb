/*
 * Steers the run's clock, r_rtime and its step r_timeinc, to follow the sync pulses in the board's
 * replies. take_reply must run once a tick, reply or not, because measure counts ticks to date the
 * pulses. It then hands over to pulse_logic, which finds rate and phase, jumps the clock once and
 * trims it, or to no_pulse_logic, which watches for a lost signal. sync_state_ ties them together:
 * 1 while syncing, -1 once dropped or finished, 0 at rest.
 */
#include "root/hardware/devices/video_sync.h"

#include <algorithm>
#include <cmath>

#include "root/core/state/controller_log.h"

namespace tavix::hw {

namespace {

using namespace root::rs;

constexpr double kTimerUnitsPerSecond = 15625.0;  // pulse history: 64 us units
constexpr double kUnitsPerTick = 312.5;           // one 20 ms tick in 64 us units
constexpr double kCountsToUnits = 0.005;          // 3.125 MHz counts to 64 us units
constexpr double kCountsPerUs = 3.125;
constexpr std::size_t kSyncLogWord = 408;  // Movedata int32: sync logging

bool shooting(int st) { return st == R_RUNN; }
double trunc(double x) { return std::trunc(x); }

}  // namespace

// Shifts by one turn at most, so only phases from -1.5 to 1.5 frames end up within half a frame:
// 0.75 becomes -0.25, and exactly 0.5 stays.
double wrap_phase(double phase) {
  if (phase > 0.5) phase -= 1.0;
  if (phase < -0.5) phase += 1.0;
  return phase;
}

double trim_ratio(double base, double timeinc) {
  const double ratio = timeinc != 0.0 ? std::fabs(base / timeinc) : 1.0;
  return std::clamp(ratio, 0.98, 1.02);
}

// Averages the newest n values by walking back from the ring's write position. With n of 0 or less
// the value comes straight back and is not stored.
double SyncAverage::add(double v, int n) {
  if (n <= 0) return v;
  n = std::min(n, kMaxSyncWindow);
  v_[static_cast<std::size_t>(next_)] = v;
  next_ = (next_ + 1) % kMaxSyncWindow;
  count_ = std::min(count_ + 1, kMaxSyncWindow);
  // The window's filled entries only: a fresh window is not pulled toward 0.
  const int k = std::min(count_, n);
  double sum = 0.0;
  for (int i = 1; i <= k; ++i) sum += v_[static_cast<std::size_t>((next_ - i + kMaxSyncWindow) % kMaxSyncWindow)];
  return sum / k;
}

void VideoSync::reset() {
  sync_state_ = 0;
  report_.store(0, std::memory_order_relaxed);
  ticks_to_sync_.store(0, std::memory_order_relaxed);
  ramp_ = sync_frames_ = 0;
  timecode_word_ = inputs_ = 0;
  timecode_received_ = false;
  tick_counter_ = 0;
  hist_ = {};
  pulse_offset_us_ = 0.0;
  pulse_seen_ = false;
  reply_lost_ = false;
  tick_pulses_ = 0;
  last_pulse_tick_ = pulse_count_ = locked_ = 0;
  one_shot_ = one_shot_this_tick_ = false;
  freq_ = phase_ = 0.0;
  freq_avg_.clear();
  phase_avg_.clear();
  last_state_ = 0;
  phase_sign = 1;
}

BoardPacket VideoSync::packet(const root::CoreState&) {
  BoardPacket p;
  p.set_header(BC_VIDEO_SYNC, 0);
  // The hand-held box words (1-3 and the low half of 4) go out as 0 while no
  // box is present; the high half of word 4 is the display queue's next pair,
  // 255 for an empty queue.
  p.w[4] = 255u << 16;
  return p;
}

void VideoSync::request(const root::CoreState& s) {
  sync_state_ = 1;
  report_.store(0, std::memory_order_relaxed);
  ticks_to_sync_.store(0, std::memory_order_relaxed);
  ramp_ = s.rec.camera.ramp_frames;
  sync_frames_ = s.rec.camera.sync_frames;
  one_shot_ = false;
  locked_ = 0;
  // The missed-pulse allowance counts from the request; a pulse time left from an earlier run
  // could otherwise drop the sync at once.
  last_pulse_tick_ = s.run.ncycles;
  freq_avg_.clear();
  phase_avg_.clear();
}

void VideoSync::take_reply(root::CoreState& s, bool got, const BoardPacket& reply) {
  const int st = s.run.r_runstate;
  // A synced run asks for sync as it starts waiting for it; back at rest the
  // sync of the last run is forgotten (its report stays for the host).
  if ((st == R_SYNC || st == R_CSYN) && last_state_ != st && s.plan.sync_mode != 0) request(s);
  if (st >= R_INIT && st <= R_RRDY) sync_state_ = 0;
  // Stored after the check above, so a request is made on entering a waiting state and not again
  // on each tick spent in it.
  last_state_ = static_cast<std::int16_t>(st);

  pulse_seen_ = false;
  tick_pulses_ = 0;
  one_shot_this_tick_ = false;
  // These defaults make measure find no pulse, so a lost reply or another sync source leads to
  // no_pulse_logic.
  std::array<std::uint16_t, 4> words{kNoPulse, kUnusedWord, kUnusedWord, kUnusedWord};
  if (!got) reply_lost_ = true;
  if (got) {
    inputs_ = (reply.w[0] >> 18) & 0x1Fu;
    timecode_word_ = reply.w[5];
    timecode_received_ = true;
    if (s.rec.camera.sync_source == 0) {
      for (int i = 0; i < 4; ++i) words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(reply.w[static_cast<std::size_t>(i + 1)] & 0xFFFFu);
    }
  }
  measure(s, words);
  if (pulse_seen_) pulse_logic(s);
  else no_pulse_logic(s);
}

void VideoSync::measure(root::CoreState& s, std::array<std::uint16_t, 4> w) {
  // Counted before the early return, so pulse times stay on one scale across ticks without a
  // pulse.
  ++tick_counter_;
  if (w[0] == kNoPulse) return;
  std::uint32_t first = w[0];
  // A first word beyond the tick belongs to a pulse of the previous tick.
  if ((w[3] == kUnusedWord || w[0] > w[1]) && first > kCountsPerTick) first -= kCountsPerTick;
  // The loop below reads the first k words, so the pulses must fill the words from the front.
  int k = 0;
  for (std::uint16_t v : w) {
    if (v < kUnusedWord) ++k;
  }
  const int st = s.run.r_runstate;
  if (st == R_SYNC || st == R_CSYN) {
    // Ramp frames are used up first. The tick that ends the ramp also counts in full for the sync
    // frames: ramp 1, sync 10 and two pulses leave -1 and 8.
    ramp_ -= k;
    if (ramp_ <= 0) sync_frames_ -= k;
  }
  for (int i = 0; i < k; ++i) {
    const double v = i == 0 ? static_cast<double>(first) : static_cast<double>(w[static_cast<std::size_t>(i)]);
    for (int j = kPulseHistory - 1; j > 0; --j) hist_[static_cast<std::size_t>(j)] = hist_[static_cast<std::size_t>(j - 1)];
    // Newest first, on the running 64 us scale: count 31250 in tick 2 gives 156.25 + 625, stored
    // as 781.
    hist_[0] = static_cast<std::int32_t>(trunc(v * kCountsToUnits + tick_counter_ * kUnitsPerTick));
    // Time from the pulse to the end of its tick: count 31250 is 10000 us in, which leaves 10000.
    pulse_offset_us_ = 20000.0 - v / kCountsPerUs;
  }
  if (k > 0) pulse_seen_ = true;
  tick_pulses_ += k;
}

// Setting -1 also switches off the later steps in pulse_logic during the same tick, since they
// test sync_state_ again.
void VideoSync::drop(root::CoreState& s, std::int32_t reason) {
  s.run.stop_reason = reason;
  sync_state_ = -1;
  report_.store(0, std::memory_order_relaxed);
  if (s.run.r_runstate == R_SYNC && stop_move) stop_move();
}

// Works in a fixed order: pulse rate, phase error, lock checks, the single clock jump, then the
// trim. Each step uses the results of those before it.
void VideoSync::pulse_logic(root::CoreState& s) {
  root::RunStateVars& r = s.run;
  const Movedata& m = s.rec.move;
  Cameradata& cam = s.rec.camera;
  const int st = r.r_runstate;
  last_pulse_tick_ = r.ncycles;
  ++pulse_count_;
  cam.controller_word_52 = pulse_count_;

  // Equal pulse times give no frequency: the last one stands. So does a gap
  // that reaches back over a lost reply (a second pulse in this tick's reply
  // gives a whole period again).
  const bool gap_over_loss = reply_lost_ && tick_pulses_ < 2;
  // Cleared only when a pulse has been handled, so good replies without a pulse do not hide a loss
  // inside the gap.
  reply_lost_ = false;
  const std::int32_t gap = hist_[0] - hist_[1];
  if (gap != 0 && !gap_over_loss) {
    // Pulses 40 ms apart are 625 units, so 25 Hz. One unit less already reads 25.04, which the
    // averaging window evens out.
    const double f = kTimerUnitsPerSecond / gap;
    freq_ = cam.sync_window > 0 ? freq_avg_.add(f, cam.sync_window) : f;
    cam.controller_56[0] = static_cast<float>(freq_);
  }
  const double F = freq_;
  const double T = s.timing.r_ticktime;
  const double D = m.f32(mvd::r_movetime);
  const double R = m.f32(mvd::r_fps);
  const double s0 = m.f32(mvd::r_stime);
  const double e0 = m.f32(mvd::r_etime);
  const bool backwards = m.i32(mvd::run_direction) == -1;
  const bool shoot = shooting(st);
  auto safe_div = [](double a, double b) { return b != 0.0 ? a / b : 0.0; };
  double B = shoot ? std::fabs(safe_div(F * T, D * R)) : std::fabs(safe_div(F * T, R));
  const double I = shoot ? safe_div(e0 - s0, r.r_moveticks) : T;

  const bool phase_states = st == R_RUNN || st == R_PRER || st == R_CPRE || (st == R_SYNC && ramp_ > 0) ||
                            (st == R_CSYN && ramp_ <= 0);
  if (!phase_states) {
    one_shot_ = false;
    return;
  }
  // X is the run's position in frames, taken two ticks back by the lines below; the jump adds the
  // same two ticks again.
  double X = shoot ? (r.r_rtime - s0) * D * std::fabs(R) : std::fabs(R) * r.r_rtime;
  if (shoot && backwards) X += 2.0 * T * F;
  else X -= 2.0 * T * F;
  double phi = X - trunc(X);
  if (shoot && backwards) phi = -phi;
  const double into_frame = safe_div(phi, F);
  const double offset_s = pulse_offset_us_ / 1000000.0;
  // Both times are in seconds and the result is in frames: 0.6 of a frame at 25 Hz is 0.024 s,
  // less a 0.010 s offset leaves 0.35.
  double phase = wrap_phase((into_frame - offset_s) * F);
  if (cam.sync_window > 0) phase = phase_avg_.add(phase, cam.sync_window);
  phase_ = phase;
  cam.controller_88[1] = static_cast<float>(phase);
  const double P = phase_sign * static_cast<double>(cam.phase_shift);
  const bool syncing = sync_state_ == 1;
  const bool sync_log = m.i32(kSyncLogWord) != 0 && r.ncycles % 10 == 0;

  if (syncing && (st == R_RUNN || st == R_PRER || st == R_CPRE)) {
    ++locked_;
    const double E = std::fabs(phase + P);
    const double ratio = std::fabs(safe_div(B, I));
    // A zero divisor makes the ratio 0, which counts as out of range. Before shooting, 25 Hz
    // against 24 fps gives 1.04 and passes, while against 30 fps it gives 0.83 and drops.
    if (ratio < 0.85 || ratio > 1.15) {
      root::logmsg("Z: Not speed locked: Root Speed %6.3f Sync speed %6.3f frame %5.1f\n", R, F, X);
      root::logmsg("Z: Base inc %6.3f Ideal inc %6.3f\n", I, B);
      root::logmsg("W: Dropped Sync as not speed locked\n");
      drop(s, kStopNotSpeedLocked);
    } else if (sync_log) {
      root::logmsg("Z: Sync tinc  %4.3f sys tinc %4.3f %% jit %4.3f\n", B, I, static_cast<double>(cam.controller_88[0]));
      root::logmsg("Z: Sync phase %5.4f    shift %5.4f  offset %4.3f \n", phase, P, static_cast<double>(cam.phase_shift));
    }
    // Phase is judged only after the jump, since before it the clock has not been aligned to the
    // pulse.
    if (sync_state_ == 1 && one_shot_ && E > 0.25) {
      root::logmsg("W: Dropped Sync as not phase locked ");
      root::logmsg("Z: Phaseshift error: Root speed %6.4f Sync speed %6.4f frame %5.2f\n", R, F, X);
      root::logmsg("Z: Phaserr: %6.4f ncycles %d r_rtime %5.4f state %d\n", E, r.ncycles, r.r_rtime, st);
      root::logmsg("Z: Phaserr ssfr %6.5f srfr  %6.5f t_t %d\n", into_frame, offset_s, s.timing.test_ticks);
      drop(s, kStopNotPhaseLocked);
    }
  }

  // The phase above was measured before the jump, so it must not correct the increment in the same
  // tick.
  bool jumped_now = false;
  if (sync_state_ == 1 && !one_shot_ && sync_frames_ <= 0) {
    // One-shot phase jump: the clock is set so the next frame edge falls on
    // the sync pulse.
    const double frame = R != 0.0 ? 1.0 / std::fabs(R) : 0.0;
    const double mm = frame != 0.0 ? trunc(T / frame + 1.0) : 0.0;
    // Whole frames that cover the preroll: at 25 fps, 105 ticks of 0.02 s give 52.5 + 1, cut to
    // 53.
    const double pre_frames = frame != 0.0 ? trunc(r.r_preticks * T / frame + mm) : 0.0;
    const auto set_pre = static_cast<std::int32_t>(
        trunc(r.r_preticks + safe_div(r.r_rtime - static_cast<double>(r.r_rtime_base), r.r_timeinc)));
    // Must be worked out before r_rtime is overwritten below, because it counts the ticks run
    // since r_rtime_base.
    s.rec.move.set_i32(mvd::preroll_ticks_after_sync, set_pre);
    root::logmsg("R: Set_preticks is preticks %d +  tickst2s %d set pre %d\n", r.r_preticks, r.ncycles, set_pre);
    ticks_to_sync_.store(r.ncycles, std::memory_order_relaxed);
    // With 53 frames at 25 fps, offset 0.01 and no shift this is -2.12 - 0.03 + 0.04 = -2.11. Put
    // through the phase steps above, that comes out as -1 frame, which wraps to 0.
    r.r_rtime = -pre_frames * frame - (frame - offset_s) - P * frame + 2.0 * T;
    if (m.i32(kSyncLogWord) != 0) {
      root::logmsg("Z: 1 shot r_rtime to %6.3f Sync Freq %6.3f t_t %d \n", r.r_rtime, F, s.timing.test_ticks);
      root::logmsg("Z: Frame_takes %6.4f pretime %6.4f r_timeinc %6.3f\n", frame, pre_frames * frame, r.r_timeinc);
      root::logmsg("Z: Preframes %5d since sync frame %6.5f\n", static_cast<int>(pre_frames), offset_s);
    }
    one_shot_ = true;
    jumped_now = true;
    if (cam.one_shot_syncing != 0) {
      const double Rm = m.f32(mvd::r_fps);
      const double fixed = shoot ? std::fabs(safe_div(Rm * T, D * R)) : std::fabs(safe_div(Rm * T, R));
      root::logmsg("R: One shot phase shift spd %6.4f drop sync old %4.3f now %6.5f\n", F, r.r_timeinc, fixed);
      // In this mode the clock keeps a fixed step from here on, T or T / D while shooting, and
      // pulses no longer steer it. The -1 set next is no drop, so no stop reason is given.
      r.r_timeinc = fixed;
      sync_state_ = -1;
      report_.store(2, std::memory_order_relaxed);
      return;
    }
    report_.store(1, std::memory_order_relaxed);
  }
  if (!jumped_now && one_shot_ && sync_state_ != -1) {
    const double Q = phase + P;
    if (sync_log) root::logmsg("Z: Phs Shft  %4.3f Rt Spd %4.3f Sync spd %4.3f \n", shoot && backwards ? -phase : phase, R, F);
    // A clock that is ahead gets a smaller step: Q of 0.2 divides B by 1.05, and the trim then
    // limits the change to 2 %.
    if (sync_state_ == 1 && locked_ > 0) B *= 1.0 / (1.0 + Q / 4.0);
  }
  // Trim: the increment follows the sync by at most 2 % a tick.
  if (sync_state_ == 1) r.r_timeinc *= trim_ratio(B, r.r_timeinc);
}

void VideoSync::no_pulse_logic(root::CoreState& s) {
  const int st = s.run.r_runstate;
  if (sync_state_ != 1) return;
  if (st != R_RUNN && st != R_PRER && st != R_CPRE && st != R_SYNC) return;
  const double T = s.timing.r_ticktime;
  const double R = s.rec.move.f32(mvd::r_fps);
  // Ticks per frame plus one, or 1 when the speed is zero. At 1 fps and T 0.02 that is 51, or 306
  // with ramp_ not zero; at 25 fps it is 3, which the floor lifts to 100.
  std::int32_t allowed = T * R != 0.0 ? static_cast<std::int32_t>(trunc(std::fabs(1.0 / (T * R)) + 1.0)) : 1;
  if (ramp_ != 0) allowed *= 6;
  allowed = std::max(allowed, 100);
  const std::int32_t since = s.run.ncycles - last_pulse_tick_;
  if (since > allowed) {
    root::logmsg("Z: Lost sync, cycles since = %d, fail cycles = %d\n", since, allowed);
    root::logmsg("W: Dropped Sync as missed sync pulse\n");
    drop(s, kStopMissedPulse);
  }
}


}  // namespace tavix::hw
