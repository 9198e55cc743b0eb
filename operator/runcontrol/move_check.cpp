#include "operator/runcontrol/move_check.h"

#include <cmath>
#include <cstdio>

#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"

namespace tavix::runcontrol {

namespace {
LiveControlHooks g_live;
constexpr int kCartControl = 21;
constexpr int kZoomLink = 33;
constexpr std::size_t kAdviceMax = 256;
}  // namespace

LiveControlHooks& live_control_hooks() { return g_live; }

void stop_live_control() {
  auto& flags = job_flags();
  if (storage::main_settings().TargetTracking && flags[kCartControl] != 0) {
    set_job_flag(kCartControl, 0);
    seam::run(g_live.cart_control_toggles_off, "LiveControlHooks::cart_control_toggles_off");
  }
  if (flags[kCartControl] != 0) seam::run(g_live.stop_move_and_wait, "LiveControlHooks::stop_move_and_wait");
  if (flags[kZoomLink] > 0) {
    set_job_flag(kZoomLink, 0);
    seam::run(g_live.zoom_link_toggle_off, "LiveControlHooks::zoom_link_toggle_off");
  }
  seam::run(g_live.reset_last_shown, "LiveControlHooks::reset_last_shown");
  seam::run(g_live.clear_rig_view_run, "LiveControlHooks::clear_rig_view_run");
  if (flags[kCartControl] != 0) seam::run(g_live.stop_move_and_wait, "LiveControlHooks::stop_move_and_wait");
}

std::string check_move_report(float factor, float move_length, float move_speed) {
  std::string text = "Move checked out OK";
  if (factor < 1.0f && factor > 0.0f) {
    char advice[kAdviceMax + 1];
    std::snprintf(advice, sizeof advice, "\nhowever\n Move may run faster at %4.1f fps or\n in %d frames duration",
                  static_cast<double>(move_speed / factor),
                  static_cast<int>(std::trunc(move_length * factor + 0.5f)));
    text += advice;
  }
  return text;
}

void show_check_move_report() {
  float factor = -1.0f;
  (void)tio_get_fastest_frames(&factor);
  const auto& job = jobs::job_state().job;
  const std::string text = check_move_report(factor, job.f32(jobf::kMoveLength), job.f32(jobf::kMoveSpeed));
  shell::inform_box("%s", text.c_str());
  show_hhb_text(" Move checked out OK ");
}

}  // namespace tavix::runcontrol
