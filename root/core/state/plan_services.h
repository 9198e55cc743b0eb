#pragma once
// What move and go-to planning asks of other parts of the controller that
// live elsewhere: target tracking, the variable camera speed, triggers, VTRs,
// the external camera, live recording, the real-time input, the horizon
// model and the tick messages a go-to posts. Every default answers as a
// controller without that part: nothing tracked, no speed curve (the move's
// own camera speed), no triggers, no VTR, nothing posted.
// Called on the host-link thread while the run is idle.

#include <atomic>
#include <cstdint>

namespace tavix::root {

struct CoreState;

class PlanServices {
 public:
  virtual ~PlanServices() = default;

  // Target tracking: refreshes the target-tracked axes' positions for move
  // time t; the end and start sets of the rig's four tracking values.
  virtual void ttruntime(CoreState& /*s*/, double /*t*/) {}
  virtual void tt_use_end_set(CoreState& /*s*/) {}
  virtual void tt_use_start_set(CoreState& /*s*/) {}
  // Cartesian position from the present axis positions (flags as given).
  virtual void initxyz(CoreState& /*s*/, int /*flags*/) {}
  // Go-to targets of target tracking (go-to flag 8): false when not built.
  virtual bool tracking_goto_targets(CoreState& /*s*/) { return false; }
  // Go-to targets of matching the heads to the master head (flag 1024):
  // 1 when it set targets, 0 when it set none, -1 when not built.
  virtual int head_matching_targets(CoreState& /*s*/) { return -1; }

  // Camera speed in frames per second at move time t; nullopt-like answer
  // `fallback` when there is no speed curve.
  virtual float varicamspeed(CoreState& /*s*/, double /*t*/, float fallback) { return fallback; }

  // First and last trigger frames of the move; false when no trigger is set.
  virtual bool trigger_frames(float& /*first*/, float& /*last*/) { return false; }

  // VTRs (0 and 1): switched on; the first VTR's pre-roll parameters m and x;
  // pre-roll set-up and the time the VTR reports against its in point.
  virtual bool vtr_on(int /*vtr*/) { return false; }
  virtual void vtr_preroll_params(std::int32_t& m, std::int32_t& x) { m = x = 0; }
  virtual void vtr_setpreroll(int /*vtr*/, std::int32_t /*ticks*/) {}
  virtual bool vtr_in_point_matches(int /*vtr*/, std::int32_t /*half_preticks*/) { return true; }

  // External camera device kind (0 none).
  virtual std::int32_t extcam_present() { return 0; }

  // Live recording buffers for a new move (granularity 0..2).
  virtual void posrecs_ini(int /*granularity*/) {}
  virtual void cartposrecs_ini(int /*granularity*/) {}
  // Evaluator state a new move clears: every axis's mimic-adjust offset,
  // the Cartesian and notional segment caches, one axis's move-curve cache.
  virtual void clear_mimic_adjust() {}
  virtual void clear_value_caches() {}
  virtual void clear_axis_cache(int /*axis*/) {}

  // Horizon roll (radians) that keeps the horizon level for pan, tilt, roll,
  // arm angle and crane angle; 0 for rigs without the model.
  // has_horizonroll: true once a horizon model answers horizonroll; without
  // one keep-horizon is refused and the roll is never planned from the 0.
  virtual bool has_horizonroll() const { return false; }
  virtual float horizonroll(CoreState& /*s*/, float /*pan*/, float /*tilt*/, float /*roll*/, float /*arm*/,
                            float /*crane*/) {
    return 0.0f;
  }
  // Real-time input: roll offset, field size and the input's X values at
  // the go-to's start and end.
  virtual float rtin_roll_offset() { return 0.0f; }
  virtual float rtin_field_size() { return 0.0f; }
  virtual void rtin_goto_span(float& start, float& end) { start = end = 0.0f; }
  virtual void rtin_clear_tracking() {}

  // Tick messages a go-to posts: the ready-to-go-to message and, for a very
  // short go-to, the go-to itself.
  virtual void post_setready() {}
  virtual void post_goto() {}
};

// A services object that answers every question as above.
PlanServices& default_plan_services();

// Live recording's set-up for a new move, when the program installs live
// recording (null: none); the core's planning services hand it on.
class LiveRecordingSetup {
 public:
  virtual ~LiveRecordingSetup() = default;
  virtual void posrecs_ini(int granularity) = 0;
  virtual void cartposrecs_ini(int granularity) = 0;
};
inline std::atomic<LiveRecordingSetup*>& live_recording_setup() {
  static std::atomic<LiveRecordingSetup*> setup{nullptr};
  return setup;
}

}  // namespace tavix::root
