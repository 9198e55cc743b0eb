#include "operator/moveengine/axis_retime.h"

#include <cmath>
#include <vector>

#include "common/engine_error.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {
// The move record's frame rate word (frames a second).
constexpr std::size_t kRecFps = 20;
}  // namespace

std::uint16_t axisretime(std::int16_t axis) {
  if (const std::uint16_t g = guard_mutator(); g != 0) return g;
  MoveState& m = move_state();
  if (axis < 0 || axis >= m.naxes) return set_status(E_EXTENT);
  const Axisdata* rec = engine_host().axis_record(axis);
  const float fps = job_state().record.f32(kRecFps);
  if (rec == nullptr) return set_status(E_EXTENT);
  const float v = rec->max_velocity * rec->run_factor;
  const float acc = rec->max_acceleration;
  // Without a speed, an acceleration or a frame rate there is no time to give.
  if (!(v > 0.0f) || !(acc > 0.0f) || !(fps > 0.0f) || !std::isfinite(v) || !std::isfinite(acc)) {
    return set_status(E_MISC);
  }
  const float scale = rec->display_scale;

  // Holds keep their length; moving segments get theirs below.
  std::vector<float> len;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    len.push_back(w->next != nullptr && w->pos[axis] == w->next->pos[axis] ? w->next->time - w->time : 0.0f);
  }
  const float T = 2.0f * v / acc;             // seconds of one fairing pair at run speed
  const float D = T * v * 0.5f;               // distance one fairing covers
  const float E = std::trunc(T * fps);        // frames of one fairing
  float h = m.firstwayp != nullptr ? m.firstwayp->time : 0.0f;
  std::size_t i = 0;
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next, ++i) {
    w->time = h;
    w->upfair[axis] = E;
    w->downfair[axis] = E;
    if (len[i] != 0.0f) {
      h += len[i];
    } else if (w->next != nullptr) {
      const float q = std::fabs(w->next->pos[axis] - w->pos[axis]) * scale;
      float l = 2.0f * E;
      if (q > 2.0f * D) l += std::trunc((q - 2.0f * D) / v * fps);
      h += l;
    }
  }
  m.recalc.needmove = 1;
  return set_status(0);
}

}  // namespace tavix::engine
