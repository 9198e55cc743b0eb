#pragma once
// Video sync: once per tick the controller exchanges a BC_VIDEO_SYNC packet
// with the rig I/O board. The reply brings the trigger inputs, the four sync
// measurement words (the times of the sync pulses within the tick, counted by
// a 3.125 MHz timer: 62,500 counts a 20 ms tick) and the timecode input word.
// From the pulse times the controller measures the sync frequency, checks
// speed and phase lock, makes a one-shot phase jump at the start of a synced
// run and then trims the move-time increment (within 2 % a tick) toward the
// sync. Tick thread only; the sync report is published for the host link.

#include <array>
#include <atomic>
#include <cstdint>

#include "common/board_packet.h"
#include "root/hardware/boards/board_hardware.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::hw {

inline constexpr std::uint16_t kNoPulse = 0xFFFF;
inline constexpr std::uint16_t kUnusedWord = 0xFFFE;
inline constexpr std::uint32_t kCountsPerTick = 62500;
// Samples a "Sync Window" may average; a larger setting is taken as this.
inline constexpr int kMaxSyncWindow = 64;
inline constexpr int kPulseHistory = 8;

// Stop reasons this exchange sets.
inline constexpr std::int32_t kStopMissedPulse = 2;
inline constexpr std::int32_t kStopNotSpeedLocked = 3;
inline constexpr std::int32_t kStopNotPhaseLocked = 4;

// A phase in frames folded into -0.5 .. 0.5.
double wrap_phase(double phase);
// The trim of the move-time increment toward the sync's base increment:
// |base / timeinc| (1 without an increment), held to 0.98 .. 1.02.
double trim_ratio(double base, double timeinc);

// The mean of the last n values of a series (n = the "Sync Window"),
// counting only the entries filled so far.
class SyncAverage {
 public:
  double add(double v, int n);
  void clear() {
    count_ = 0;
    next_ = 0;
  }

 private:
  std::array<double, kMaxSyncWindow> v_{};
  int count_ = 0;
  int next_ = 0;
};

class VideoSync final : public SyncExchange {
 public:
  // The packet of this tick (address 0).
  BoardPacket packet(const root::CoreState& s) override;
  // Takes the tick's reply (none when `got` is false): trigger inputs, sync
  // words, timecode word; then the sync logic of this tick.
  void take_reply(root::CoreState& s, bool got, const BoardPacket& reply) override;
  // One sync packet's four measurement words.
  void measure(root::CoreState& s, std::array<std::uint16_t, 4> words);

  // Requests sync for the run (the state machine's synced start): the ramp
  // and sync frame counts come from the camera record.
  void request(const root::CoreState& s);

  // Stops the move (run state 25 loses sync); installed by the composition root.
  void (*stop_move)() = nullptr;

  std::int16_t sync_state() const override { return sync_state_; }
  std::int32_t report() const { return report_.load(std::memory_order_relaxed); }
  // The ticks the run took from its start to the one-shot phase jump that
  // synced it (0 until a run has synced); read by the host link.
  std::int32_t ticks_to_sync() const { return ticks_to_sync_.load(std::memory_order_relaxed); }
  int ramp_count() const { return ramp_; }
  int sync_count() const { return sync_frames_; }
  std::uint32_t timecode_word() const { return timecode_word_; }
  bool timecode_received() const { return timecode_received_; }
  std::uint32_t trigger_inputs() const { return inputs_; }
  double frequency() const { return freq_; }
  // Sync pulses counted in this tick's packets, and the time from the last
  // one to the tick's end (microseconds).
  int tick_pulses() const { return tick_pulses_; }
  double since_pulse_us() const { return pulse_offset_us_; }
  double phase() const { return phase_; }
  bool one_shot_done() const { return one_shot_; }
  std::int32_t history(int i) const { return hist_[static_cast<std::size_t>(i)]; }
  // The phase-shift sign (+1 or -1) that multiplies the camera's phase shift.
  std::int16_t phase_sign = 1;
  void reset();

 private:
  void drop(root::CoreState& s, std::int32_t reason);
  void pulse_logic(root::CoreState& s);
  void no_pulse_logic(root::CoreState& s);

  std::int16_t sync_state_ = 0;
  std::atomic<std::int32_t> report_{0};
  std::atomic<std::int32_t> ticks_to_sync_{0};
  int ramp_ = 0;
  int sync_frames_ = 0;
  std::uint32_t timecode_word_ = 0;
  bool timecode_received_ = false;
  std::uint32_t inputs_ = 0;
  std::int32_t tick_counter_ = 0;
  std::array<std::int32_t, kPulseHistory> hist_{};
  double pulse_offset_us_ = 0.0;
  bool pulse_seen_ = false;
  // A reply was lost since the last pulse seen: the pulses it carried are
  // gone, so the gap to the next pulse is no period of the source.
  bool reply_lost_ = false;
  int tick_pulses_ = 0;
  std::int32_t last_pulse_tick_ = 0;
  std::int32_t pulse_count_ = 0;
  std::int32_t locked_ = 0;
  bool one_shot_ = false;
  bool one_shot_this_tick_ = false;
  double freq_ = 0.0;
  double phase_ = 0.0;
  SyncAverage freq_avg_;
  SyncAverage phase_avg_;
  std::int16_t last_state_ = 0;
};

}  // namespace tavix::hw
