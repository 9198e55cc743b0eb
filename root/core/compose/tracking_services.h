#pragma once
// Target tracking in the controller core: the tracking move's bezier paths
// and speed maps as downloaded, its arc-length and Cartesian curves, run
// through TTruntime for move planning (host-link thread, idle run states) and
// for every tick of a shoot, a browse or a run waiting to start.
//
// The two callers never run at once: planning runs in the idle run states
// and the tick only while shooting, browsing or ready to shoot; a lock keeps
// them apart besides (the tick never waits for it: it keeps the last
// positions for that tick). Each keeps its own search caches.
//
// A pose the rig cannot reach: the preparation samples every tick of the
// move and is refused with the inverse's status; at a tick every tracked axis carries on at its last
// velocity and the run is stopped under control at the next tick.

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include "root/core/commands/mimic_commands.h"
#include "root/core/compose/head_matching.h"
#include "root/core/compose/tracking_goto.h"
#include "root/core/state/plan_services.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/bezier_path.h"
#include "root/curves/target_tracking.h"

namespace tavix::root {

class CoreTracking {
 public:
  explicit CoreTracking(CoreState& s) : s_(s) {}
  // The evaluator services the roll axis's horizon evaluator uses.
  void set_eval_services(EvalServices* svc) { svc_ = svc; }

  // Planning's call at move time t: the downloaded paths taken over when
  // they changed, the move checked for the curves and paths it reads, then
  // one TTruntime. Returns 0 or the status that refuses the move.
  int plan_step(double t);
  // Planning's end and start sets: the rig models' unwrap references (last
  // pan, tilt, rotate and roll) as they stand at the run's end and at its
  // start, found by walking the run. The end samples of the post-roll are
  // taken with the end set, so an angle that turned past half a turn during
  // the run is not wrapped back; the start set is put back for the pre-roll
  // and the shoot (the roll also into the horizon-roll memory).
  void use_end_set();
  void use_start_set();
  // The tick's call at the run clock.
  void tick_step(int runstate);
  // Speed map A at t (the warped time of the curve evaluators).
  double warped_time(double t) const;

  // The last status of each caller (tests and logs).
  int last_tick_status() const { return tick_mem_.last_status; }

 private:
  int run(double t, TrackingMemory& mem);
  void refresh_paths();
  int missing_sources() const;
  // quiet: the refusal is left to planning's own first sample.
  int check_whole_move(bool quiet = false);
  TrackingContext context(TrackingMemory& mem, EvalContext& e);

  CoreState& s_;
  EvalServices* svc_ = nullptr;
  std::array<BezPath, 6> paths_;
  std::uint64_t paths_digest_ = 0;
  TrackingMemory plan_mem_, tick_mem_;
  TrackingPose pose_{};
  std::array<float, kEvalAxes> positions_{};
  std::array<float, kEvalAxes> before_{};  // the tick before's output
  std::mutex busy_;
  bool stopping_ = false;  // a stop is asked for this run
  // Unwrap references at the run's start and end (rig words), from the
  // last whole-run walk; valid only when that walk reached the end.
  using UnwrapSet = std::array<std::uint32_t, 4>;
  UnwrapSet start_set_{}, end_set_{};
  bool sets_valid_ = false;
  bool end_set_in_use_ = false;  // this plan's end set is installed
};

// Planning's target-tracking questions through the core's tracking.
template <class Base>
class TrackingPlanServices : public Base {
 public:
  template <class... Args>
  explicit TrackingPlanServices(CoreTracking& tracking, Args&&... args)
      : Base(std::forward<Args>(args)...), tracking_(tracking) {}
  void ttruntime(CoreState& s, double t) override {
    const int status = tracking_.plan_step(t);
    if (status != 0 && s.plan.replystatus == 0) s.plan.replystatus = static_cast<std::int16_t>(status);
  }
  void tt_use_end_set(CoreState& /*s*/) override { tracking_.use_end_set(); }
  bool tracking_goto_targets(CoreState& s) override {
    (void)set_tracking_goto_targets(s, xyz_state(), [this, &s] { this->initxyz(s, 0); });
    return true;
  }
  void tt_use_start_set(CoreState& /*s*/) override { tracking_.use_start_set(); }
  int head_matching_targets(CoreState& s) override { return set_head_matching_targets(s) ? 1 : 0; }

 private:
  CoreTracking& tracking_;
};

// The tick's target-tracking step through the core's tracking.
template <class Base>
class TrackingRunDevices : public Base {
 public:
  template <class... Args>
  explicit TrackingRunDevices(CoreTracking& tracking, Args&&... args)
      : Base(std::forward<Args>(args)...), tracking_(tracking) {}
  void target_tracking(int runstate) override { tracking_.tick_step(runstate); }

 private:
  CoreTracking& tracking_;
};

}  // namespace tavix::root
