#include "operator/runcontrol/goto_closest.h"

#include <cmath>
#include <limits>

#include "common/blank.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"
#include "platform/ui/app.h"

namespace tavix::runcontrol {

namespace {
constexpr double kStartingBound = 10000.0;  // squared distance
constexpr int kMaxFrames = 10'000'000;      // a damaged move never loops for ever
}  // namespace

int closest_frame(float move_start, float move_end, float move_length, const Point3& rig,
                  const std::function<std::optional<Point3>(float fraction)>& camera_at) {
  if (!std::isfinite(move_start) || std::fabs(move_start) > 1.0e9f) return 0;
  int best = static_cast<int>(move_start);
  if (!std::isfinite(move_end) || move_length == 0.0f || !std::isfinite(move_length)) return best;
  double best_d = kStartingBound;
  int n = 0;
  for (float f = move_start; f < move_end && n < kMaxFrames; f += 1.0f, ++n) {
    const std::optional<Point3> p = camera_at((f - move_start) / move_length);
    if (!p) continue;
    const double dx = static_cast<double>(p->x) - rig.x, dy = static_cast<double>(p->y) - rig.y,
                 dz = static_cast<double>(p->z) - rig.z;
    const double d = dx * dx + dy * dy + dz * dz;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(f);
    }
  }
  return best;
}

void goto_closest_frame() {
  if (job_i(jobf::kStatus) != 0) {
    ui::beep(750, 150);
    return;
  }
  const int tracking = static_cast<int>(engine::move_state().jobflags[engine::kFlagTargetTracking]);
  if (tracking != 1 && tracking != 2) {
    shell::error_box("Function only available when in Target Tracking mode\n");
    return;
  }
  if (call_prepjob(-1) != 0) {
    shell::error_box("Move is not valid to find closest position\n");
    return;
  }
  float carts[24] = {};
  float notional[32] = {};
  (void)link::ctl_init_xyz(0);
  if (link::ctl_get_cart_values(carts, notional) != 0) {
    shell::error_box("Move is not valid to find closest position\n");
    return;
  }
  const Point3 rig{carts[0], carts[1], carts[2]};
  const int frame = closest_frame(job_f(jobf::kMoveStart), job_f(jobf::kMoveEnd), job_f(jobf::kMoveLength), rig,
                                  [](float t) -> std::optional<Point3> {
                                    Point3 p;
                                    if (link::tio_get_tt_run_position(0, t, &p.x) != 0 ||
                                        link::tio_get_tt_run_position(1, t, &p.y) != 0 ||
                                        link::tio_get_tt_run_position(2, t, &p.z) != 0 || is_blank_value(p.x) ||
                                        is_blank_value(p.y) || is_blank_value(p.z)) {
                                      return std::nullopt;
                                    }
                                    return p;
                                  });
  goto_state().goto_frame_value = static_cast<float>(frame);
  goto_frame(kGotoFrame);
  shell::inform_box("Closest Frame is %d", frame);
}

}  // namespace tavix::runcontrol
