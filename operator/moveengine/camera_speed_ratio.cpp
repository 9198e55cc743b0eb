#include "operator/moveengine/camera_speed_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/axis_types.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"
#include "root/curves/axis_eval.h"

namespace tavix::engine {

namespace {

constexpr float kDefaultFps = 25.0f;  // a move without a camera speed runs at 25
// The move record's float of the speed percentage the camera speed
// evaluators apply (the controller's evaluator settings read it there).
constexpr std::size_t kCamspeedPercent = 84;

// Lends the engine's curves to an evaluator state for one call and takes
// them back, so nothing is copied and the engine keeps its chains.
class LentCurve {
 public:
  LentCurve(root::CsegChain& owner, root::CsegChain& borrower) : owner_(owner), borrower_(borrower) {
    std::swap(owner_, borrower_);
  }
  ~LentCurve() { std::swap(owner_, borrower_); }
  LentCurve(const LentCurve&) = delete;
  LentCurve& operator=(const LentCurve&) = delete;

 private:
  root::CsegChain& owner_;
  root::CsegChain& borrower_;
};

// Whole frames of the run at the timing's rate, to the nearest: the rate's
// period in single precision must not cost the run its last frame.
std::int32_t ratio_ticks(const MoveTiming& timing) {
  const double rate = timing.override_fps != 0.0f ? timing.override_fps : timing.realtime_fps;
  const double per_second = rate != 0.0 && std::isfinite(rate) ? std::fabs(rate) : 1.0;
  double D = timing.movedur_secs;
  if (D == 0.0 || !std::isfinite(D)) D = 1.0;
  const double exact = std::fabs(static_cast<double>(timing.moveend) - timing.movestart) * std::fabs(D) * per_second;
  if (!(exact > 0.0)) return 0;
  if (exact >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(exact)));
}

}  // namespace

Movedata ratio_record(const MoveTiming& timing) {
  const MoveState& m = move_state();
  Movedata r{};
  const std::int32_t ticks = ratio_ticks(timing);
  r.set_f32(mvd::r_stime, timing.movestart);
  r.set_f32(mvd::r_etime, timing.moveend);
  r.set_f32(mvd::r_moveticks, static_cast<float>(ticks));
  r.set_f32(mvd::frame_step, ticks > 0 ? (timing.moveend - timing.movestart) / static_cast<float>(ticks) : 0.0f);
  const float fps = m.camspeed[0];
  r.set_f32(mvd::r_framerate, fps != 0.0f && std::isfinite(fps) ? std::fabs(fps) : kDefaultFps);
  r.set_i32(mvd::r_varimode, m.jobflags[kFlagCamSpeedMode]);
  r.set_f32(kCamspeedPercent, 100.0f);
  return r;
}

double host_camspeedratio(const Movedata& record, double t) {
  MoveState& m = move_state();
  const EngineHost& host = engine_host();
  const int naxes = std::clamp(static_cast<int>(m.naxes), 0, root::kEvalAxes);
  std::vector<Axisdata> axes(static_cast<std::size_t>(naxes));
  std::vector<std::int16_t> mimic(static_cast<std::size_t>(naxes), 0);
  int camaxis = -1;
  for (int a = 0; a < naxes; ++a) {
    const Axisdata* rec = host.axis_record(a);
    if (rec == nullptr) continue;
    axes[static_cast<std::size_t>(a)] = *rec;
    mimic[static_cast<std::size_t>(a)] = host.axis_mimic_state(a);
    if (camaxis < 0 && rec->type == kTypeCamera) camaxis = a;
  }
  root::EvalState st;
  root::EvalInputs in;
  in.axis = axes;
  in.mimic_state = mimic;
  in.move = &record;
  in.camaxis = camaxis;
  in.camera_base_speed = record.f32(mvd::r_framerate);
  // No tick of a run: the evaluators' once-a-second log line stays quiet.
  in.tick_in_second = 1;
  LentCurve speed(m.curves.notional[root::notional::kCameraSpeed], st.curves.notional[root::notional::kCameraSpeed]);
  std::optional<LentCurve> recorded;
  if (camaxis >= 0) {
    const auto cam = static_cast<std::size_t>(camaxis);
    recorded.emplace(m.curves.mimic[cam], st.curves.recorded[cam]);
  }
  root::EvalContext c = root::make_eval_context(st, in, -1, nullptr);
  return root::camspeedratio(c, t);
}

}  // namespace tavix::engine
