#pragma once
// Move planning: the move record's download and root flags, the choice of
// every axis's position evaluator, the post-roll, pre-roll and camera plans
// of a freshly downloaded move, and the go-to that brings the rig to its
// start. Runs on the host-link thread in the idle run states (the camera-only
// run and the mimic go-to call single steps from elsewhere); its results are
// the chains and variables of CoreState::plan and the run variables, which
// the tick thread plays once the run starts.
//
// Units: positions in counts, pre-roll and post-roll times in seconds, move
// time as a fraction 0..1 of the move (see plan_state.h).

#include <cstdint>
#include <functional>

#include "common/movedata.h"
#include "root/core/state/plan_services.h"
#include "root/core/state/run_state_seams.h"
#include "root/core/state/run_vars_core.h"

namespace tavix::root {

// Rig record words of the planner (word indexes); -1 axis numbers mean none.
namespace rgp {
inline constexpr std::size_t kTrackingCopy = 104;  // byte 416: target-tracking flag copy
}

// Go-to modes of computegoto.
enum GotoMode : int { kGotoTargets = 0, kGotoMoveStart = 1, kGotoPrerollStart = 2, kGotoFromTo = 3 };

class Planner {
 public:
  // `runstate` reads the run state the idle guards test (the published one in
  // the controller); unset, the core's own copy is read.
  Planner(CoreState& s, AxisEvaluators& evals, PlanServices& services, std::function<int()> runstate = {});

  // ---- The move record and root flags (commands 68, 79, 80). ----
  // Stores the record, plans the move and writes the stored record back into
  // `block` (632 bytes); `block` must hold 632 bytes. Status 10 outside the
  // idle states, a planning failure's status, 61 when the planned go-to
  // passes a soft limit, else 0.
  std::int16_t setmovedata(std::uint8_t* block, std::size_t len);
  // Gives every axis its position evaluator for the move.
  void assignevaluators();
  std::int16_t setrootflag(std::uint16_t param);
  // The active value of a flag into `value`; 2 for a flag without one.
  std::int16_t getrootflag(int flag, std::int16_t& value);

  // ---- Move and pre-roll planning. ----
  void planmove(int goto_flag);
  void planpreroll();
  // Seconds of pre-roll the camera needs (axis -1: no camera axis).
  float cameramove(int axis);
  // Every axis evaluated at t0, t0 + dt, t0 + 2 dt, t0 + 3 dt (move time);
  // false (and the status raised) when nothing could be sampled.
  bool samplepositions(double t0, double dt, SampleBlock& out);
  // Commanded velocity (counts/s) and acceleration (counts/s^2) from the
  // demand history.
  float histvel(int axis) const;
  float histacc(int axis) const;
  void freerollcurves();

  // ---- Go-to planning. ----
  void computegoto(int mode, int axis);
  std::int16_t gotogotopos(int mode);
  std::int16_t setgototarget(int axis, float value);
  std::int16_t setgotofrom(int axis, float value);
  std::int16_t setgoto(int flags, int go);
  std::int32_t craneangle(int mode);
  std::int32_t horizonrollpos(int flags);
  void setmasters();

  // ---- Stops and post-rolls (tick thread). ----
  // The stop command's work: a controlled stop, or an emergency stop while
  // post-rolling; returns code.
  std::int32_t stopmove(std::int32_t code);
  // Plans every axis's stop from its motion now; returns 1.
  int ComputeStop(int emergency, int atend);
  // Every axis coasts to rest along its path (zeroing).
  void zerostop();
  // Plans the camera axis's stop on a frame boundary; seconds it takes.
  float postroll(int axis, int atend);
  // Stops the camera alone while the move goes on.
  void stopcamera(int axis);

  // ---- Starting the move and camera runs (tick thread). ----
  void startmove();
  void runcameraduringgoto(int axis);
  // One more mimic axis joins a mimic go-to that runs.
  void othermimicgoto(int axis, int state);

  // The devices the stop and start steps drive: every role from one object
  // (null: none there), or the roles of the tick's seams.
  void set_devices(RunDevices* devices) {
    devices_ = RunSeams{};
    devices_.devices = devices;
  }
  void set_device_seams(const RunSeams& seams) { devices_ = seams; }
  // The operator program's built-in core: a stop while post-rolling stops
  // dead (run state 1 at once) instead of planning a stop of its own.
  void set_stop_dead_while_postrolling(bool on) { stop_dead_ = on; }

  CoreState& state() { return s_; }

 private:
  bool idle() const;
  std::int32_t move_position(int axis, double t);
  void raise(std::int16_t status);
  int loglevel() const;
  float ticktime() const { return s_.timing.r_ticktime; }
  bool axis_rolls_at_end(int axis) const;
  void plan_postroll();
  void plan_triggers_and_vtrs(float f);
  bool goto_axis_excluded(int axis) const;
  void goto_curves(int first, int last, bool camera_goto);
  // Axis `a`'s go-to curve from `from` to `to` counts over `seconds`, its
  // ramps shaped as goto_curves shapes them (clock 0 at its start).
  [[nodiscard]] CsegChain axis_goto_curve(int a, float from, float to, float seconds) const;
  std::int16_t set_goto_word(std::array<std::int32_t, kPlanAxes>& table, int axis, float value);

  CoreState& s_;
  AxisEvaluators& evals_;
  PlanServices& svc_;
  std::function<int()> runstate_;
  RunSeams devices_;
  bool stop_dead_ = false;
  DeviceRoles devices() const { return DeviceRoles(devices_); }
  float stop_decel(const Axisdata& ax, int emergency) const;
  float stop_endpos(int axis, int atend, bool learning, bool cart_learning);
};

// Evaluator of the go-to: the axis's go-to curve at t seconds, or its
// previous demand where the curve has no section (and always for a
// velocity-output axis). Tick thread; allocates nothing.
std::int32_t goto_eval(CoreState& s, int axis, double t);

// Rest-to-rest go-to curve from `from` to `to` over `seconds`, the
// acceleration and deceleration each taking `up` and `down` of the time
// (each at most half of it).
[[nodiscard]] CsegChain makegoto(float from, float to, float seconds, float up, float down);

// A value as counts: truncated toward zero; `hold` when it is no number or
// lies beyond the int32 range.
std::int32_t to_counts(double value, std::int32_t hold);

}  // namespace tavix::root
