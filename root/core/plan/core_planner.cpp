#include "root/core/plan/core_planner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "root/core/state/run_vars.h"
#include "root/core/state/time_base.h"
#include "root/curves/cseg.h"

namespace tavix::root {

namespace {
// Built under the lock at first use; the tick thread then only loads the
// pointer. Never destroyed: the planner refers to the core state, which the
// program's end may destroy first.
struct PlannerSlot {
  std::mutex lock;
  std::optional<Planner> planner;
  std::atomic<Planner*> ready{nullptr};
};
PlannerSlot& planner_slot() {
  static auto* s = new PlannerSlot;
  return *s;
}
}  // namespace

PlanningSeams& planning_seams() {
  static PlanningSeams seams;
  return seams;
}

Planner& core_planner() {
  static AxisEvaluators no_evaluators;
  PlannerSlot& slot = planner_slot();
  if (Planner* p = slot.ready.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> hold(slot.lock);
  if (!slot.planner) {
    const PlanningSeams& seams = planning_seams();
    slot.planner.emplace(core_state(), seams.run.evals ? *seams.run.evals : no_evaluators,
                         seams.services ? *seams.services : default_plan_services(),
                         [] { return static_cast<int>(run_vars().r_runstate.load()); });
    slot.planner->set_device_seams(seams.run);
    slot.ready.store(&*slot.planner, std::memory_order_release);
  }
  return *slot.planner;
}

void reset_core_planner() {
  PlannerSlot& slot = planner_slot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.ready.store(nullptr, std::memory_order_release);
  slot.planner.reset();
}

void PlannerRunPlanning::stopmove(int arg) {
  const int zero_axis = s_.run.r_runstate == rs::R_PSTR ? s_.run.zero_axis : -1;
  (void)planner().stopmove(arg);
  // A stop that ended a zeroing's post-roll at once ends the zeroing as the
  // post-roll's end would have: normal limits back on the board, result 3.
  if (zero_axis >= 0 && s_.run.r_runstate == rs::R_STOP) {
    s_.timing.tick_due |= limits_normal(zero_axis);
    s_.run.zero_axis = -1;
    if (s_.run.zero_result == 0) s_.run.zero_result = 3;
  }
}

namespace {
// The largest acceleration of a curve's segments, sampled along each.
double peak_acceleration(const cseg* c) {
  double peak = 0.0;
  for (; c != nullptr; c = c->next) {
    constexpr int kSamples = 64;
    for (int k = 0; k <= kSamples; ++k) {
      const float t = c->start + (c->end - c->start) * static_cast<float>(k) / kSamples;
      peak = std::max(peak, std::fabs(static_cast<double>(cseg_acc(c, t))));
    }
  }
  return peak;
}
}  // namespace

void PlannerRunPlanning::retarget_goto(int axis, double r_rtime, float r_gotolen, std::int32_t target) {
  if (!s_.axes.valid_axis(axis)) return;
  const auto i = static_cast<std::size_t>(axis);
  PlanState& p = s_.plan;
  const Axisdata& ax = s_.axes.axis[i];
  const float now = static_cast<float>(r_rtime);
  const float from = static_cast<float>(s_.axes.cmd(axis));
  // The new aim starts where the go-to is now, at its speed and
  // acceleration (a curve from rest would jump the axis's speed).
  float v0 = 0.0f, a0 = 0.0f;
  if (const cseg* head = p.gotocurve[i].get()) {
    if (const cseg* seg = cseg_find(head, nullptr, now)) {
      v0 = cseg_vel(seg, now);
      a0 = cseg_acc(seg, now);
    }
  }
  if (!std::isfinite(v0) || !std::isfinite(a0)) v0 = a0 = 0.0f;
  // The go-to's remaining time, or longer where the new aim needs it to stay
  // within the axis's go-to acceleration (counts/s^2).
  const double amax = std::fabs(static_cast<double>(ax.max_acceleration) * ax.goto_acceleration /
                                static_cast<double>(ax.display_scale));
  const float tick = s_.timing.r_ticktime > 0.0f ? s_.timing.r_ticktime : 0.02f;
  float seconds = std::max(r_gotolen - now, tick);
  CsegChain rest;
  for (int grow = 0; grow < 60; ++grow) {
    rest = cseg_append(0.0f, seconds, from, v0, a0, static_cast<float>(target), 0.0f, 0.0f);
    // (Never below what the go-to asks already at this instant.)
    const double limit = std::max(amax, std::fabs(static_cast<double>(a0)) * 1.0001);
    if (!rest || !(amax > 0.0) || !std::isfinite(amax) || peak_acceleration(rest.get()) <= limit) break;
    seconds *= 1.1f;
  }
  if (!rest) return;
  // The new curve runs on the go-to clock from now on.
  for (cseg* c = rest.get(); c != nullptr; c = c->next) {
    c->start += now;
    c->end += now;
  }
  p.gotocurve[i] = std::move(rest);
  p.goto_cache[i] = nullptr;
  s_.axes.goto_roll[i].endpos = static_cast<float>(target);
  p.gotorec[i] = GotoRecord{now + seconds, from, static_cast<float>(target), 0.5f};
  if (now + seconds > s_.run.r_gotolen) {
    // The go-to lasts until this axis is on its new aim: whole ticks, the
    // last one at or past the aim's end.
    const auto ticks = static_cast<std::int32_t>(std::ceil(static_cast<double>(now + seconds) / tick - 1e-6));
    s_.run.goto_ticks = ticks;
    s_.run.r_gotolen = static_cast<float>(ticks) * tick;
  }
}

}  // namespace tavix::root
