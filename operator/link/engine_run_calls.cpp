#include "operator/link/engine_run_calls.h"

#include <limits>

#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/moveengine/camera_speed.h"
#include "operator/moveengine/job_flags.h"

namespace tavix::link {

namespace {

// The engine takes 16-bit numbers; anything outside is refused, never wrapped.
bool fits16(int v) { return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max(); }

}  // namespace

std::uint16_t tio_get_goto_time(int kind, float* seconds) {
  if (!fits16(kind)) return E_EXTENT;
  return engine::getruntimes(static_cast<std::int16_t>(kind), seconds);
}

std::uint16_t tio_set_camera_speed(int mode, float speed) {
  if (job_i32(jobf::kCameraReverse) != 0) speed = -speed;
  const std::uint16_t status = keep_status(engine::setcamvel(static_cast<std::int16_t>(mode), &speed));
  if (status != 0) {
    log_error("Error setting Cam speed/percentage to %3.2f ", static_cast<double>(speed));
    print_engine_error(status);
  } else if (log_verbosity() > 15) {
    log_info("Set the camera speed/percent to %3.2f\n", static_cast<double>(speed));
  }
  return status;
}

std::uint16_t tio_set_flag(int flag, int value) {
  if (!fits16(flag) || !fits16(value)) return E_FIELDNUM;
  return engine::setflag(static_cast<std::int16_t>(value), static_cast<std::int16_t>(flag));
}

std::uint16_t tio_stop() {
  RunOpsServices& s = run_ops_services();
  run_state_vars().global_stop = true;
  seam::run(s.clear_run_requests, "RunOpsServices::clear_run_requests");
  seam::run(s.stop_sound, "RunOpsServices::stop_sound");
  if (job_status() != 0) {
    if (job_run_status() == 7) set_job_run_status(0);
    std::int16_t state = 0;
    (void)ctl_get_run_state(&state);
    if (state == runstate::kShooting) {
      float into = 0.0f;
      (void)ctl_get_move_time(&into);
      set_job_run_status(3);
      set_job_f32(jobf::kCurrentFrame, job_f32(jobf::kMoveSpeed) * into + job_f32(jobf::kMoveStart));
    } else {
      if (state == runstate::kStop) {
        set_job_status(0);
      } else if (state == 8 || state == 9) {
        log_info("Emergency stop\n");
        link_host().beep(1440, 100);
      } else {
        set_job_f32(jobf::kCurrentFrame, job_f32(jobf::kStopFrame));
      }
      set_job_steponly(0);
      set_job_run_status(0);
    }
    seam::run(s.after_operator_stop, "RunOpsServices::after_operator_stop");
  }
  const std::uint16_t status = keep_status(ctl_stop());
  if (status != 0) {
    log_error("Error on STOP; ");
    print_engine_error(status);
  }
  set_job_steponly(0);
  return status;
}

}  // namespace tavix::link
