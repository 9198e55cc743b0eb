#include "operator/moveengine/unwrap.h"

#include <algorithm>
#include <cmath>

#include "common/blank.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

using namespace unwrap_word;

// Steps of the tracking run-time, in normalised move time.
constexpr float kRuntimeStep = 0.01f;
constexpr int kJobFlagScaling = 19;

bool multi_head(const Rigdata& rig) { return rig.i32(rig::kModel) == kRigMultiHead; }

// The reference of `axis` from waypoint w, or false when the axis is not
// assigned or its position there is not set.
bool reference(const UnwrapContext& c, const wayp& w, std::int32_t axis, float& ref) {
  if (axis < 0 || static_cast<std::size_t>(axis) >= c.internal_scale.size()) return false;
  const float pos = w.pos[static_cast<std::size_t>(axis)];
  if (is_blank_value(pos)) return false;
  ref = pos * c.internal_scale[static_cast<std::size_t>(axis)];
  return true;
}

void take_references(UnwrapContext& c, const wayp& w) {
  Rigdata& rig = *c.rig;
  float ref = 0.0f;
  if (reference(c, w, rig.i32(rig::kAxisRoll), ref)) {
    rig.set_f32(kRefRoll, ref);
    rig.set_f32(kRefRoll2, ref);
    if (c.roll_ref != nullptr) *c.roll_ref = ref;
  }
  if (reference(c, w, rig.i32(rig::kAxisPan), ref)) rig.set_f32(kRefSlot6, ref);
  if (reference(c, w, rig.i32(rig::kAxisTilt), ref)) rig.set_f32(kRefSlot7, ref);
  if (reference(c, w, rig.i32(rig::kAxisRotate), ref)) rig.set_f32(kRefSlot3, ref);
  // Only a multi-head rig has further slots; other models use those words
  // for their own fields.
  if (multi_head(rig)) {
    for (std::size_t h = 0; h < kHeadCount; ++h) {
      if (reference(c, w, rig.i32(kHeadSlots + h), ref)) rig.set_f32(kHeadRefs + h, ref);
    }
  }
}

void clear_head_refs(Rigdata& rig) {
  if (!multi_head(rig)) return;
  for (std::size_t h = 0; h < kHeadCount; ++h) rig.set_f32(kHeadRefs + h, 0.0f);
}

// Scaling moves the rig's axes by formula: unless the rig keeps its
// references, they start from 0.
bool scaled_to_zero(UnwrapContext& c) {
  if (!c.scaling || c.rig->i32(kScaledRefs) != 0) return false;
  for (std::size_t w = kRefSlot6; w <= kRefRoll2; ++w) c.rig->set_f32(w, 0.0f);
  return true;
}

}  // namespace

void initlargeangle(float t, UnwrapContext& c) {
  if (c.rig == nullptr) return;
  Rigdata& rig = *c.rig;
  for (std::size_t w = 0; w < kTtCount; ++w) rig.set_f32(kTtFirst + w, 0.0f);
  clear_head_refs(rig);
  if (c.first == nullptr || c.last == nullptr) return;
  for (std::size_t w = 0; w < 3; ++w) rig.set_f32(kStartAngles + w, 0.0f);
  if (scaled_to_zero(c)) {
    if (c.roll_ref != nullptr) *c.roll_ref = 0.0f;
    return;
  }
  const double first_time = c.first->time;
  double D = static_cast<double>(c.last->time) - first_time;
  if (c.first == c.last || D == 0.0 || !std::isfinite(D)) D = 1.0;

  const wayp* taken = nullptr;
  float u_taken = 0.0f;
  for (const wayp* w = c.first; w != nullptr; w = w->next) {
    if (w->skip != 0) continue;
    const float u = static_cast<float>((w->time - first_time) / D);
    if (t < u) break;
    take_references(c, *w);
    taken = w;
    u_taken = u;
  }
  // Before the first active waypoint the move starts from the first one.
  if (taken == nullptr) take_references(c, *c.first);

  rig.set_f32(kTtSlot3, rig.f32(kRefSlot3));
  rig.set_f32(kTtSlot6, rig.f32(kRefSlot6));
  rig.set_f32(kTtSlot7, rig.f32(kRefSlot7));
  rig.set_f32(kTtSlot8, rig.f32(kRefRoll));

  if (!c.tracking || !c.ttruntime || !std::isfinite(t)) return;
  // At most one step per hundredth of the move from the start time to t.
  const int max_steps = static_cast<int>(std::ceil((std::fmin(t, 2.0f) - u_taken) / kRuntimeStep)) + 1;
  float u = u_taken;
  for (int step = 0; t > u && step < max_steps; ++step) {
    c.ttruntime(u);
    u += kRuntimeStep;
  }
}

void refscan(UnwrapContext& c) {
  if (c.rig == nullptr) return;
  if (scaled_to_zero(c)) return;
  if (c.current == nullptr) return;
  for (const wayp* w = c.first; w != nullptr; w = w->next) {
    if (w->skip == 0) take_references(c, *w);
    if (w == c.current) break;
  }
}

UnwrapContext unwrap_context(Rigdata& rig, float& roll_ref, std::span<float> scales,
                             std::function<void(float)> ttruntime) {
  const MoveState& m = move_state();
  const std::size_t n = std::min(scales.size(), static_cast<std::size_t>(m.naxes));
  for (std::size_t a = 0; a < n; ++a) {
    const Axisdata* rec = engine_host().axis_record(static_cast<int>(a));
    scales[a] = rec != nullptr ? rec->internal_scale : 1.0f;
  }
  UnwrapContext c;
  c.rig = &rig;
  c.roll_ref = &roll_ref;
  c.first = m.firstwayp;
  c.last = m.lastwayp;
  c.current = m.cwayp;
  c.internal_scale = scales.first(n);
  c.tracking = m.jobflags[kFlagTargetTracking] != 0;
  c.scaling = m.jobflags[kJobFlagScaling] != 0;
  c.ttruntime = std::move(ttruntime);
  return c;
}

}  // namespace tavix::engine
