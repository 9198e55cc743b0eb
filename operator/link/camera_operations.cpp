// The film camera outside and inside a move: ramp, turnover, slate, enable
// in mid-run, and the take-up, capping, direction and rack outputs.

#include <cstdio>
#include <string>

#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_ops_support.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

namespace {

// Camera rolling (job status) and the turnover's run status while going to.
constexpr int kCameraRolling = 3;
constexpr int kCameraMoving = RS_CAMERA_TURNING;
constexpr int kTurnoverAllowed = 20;
// Kind of board that an output is on, for the board numbering.
constexpr std::int32_t kOutputKind = 8;

const Camaxdat& camera_record() { return storage::settings_state().config.camera_axis; }
const storage::MainSettings& main_cfg() { return storage::main_settings(); }

int camera_axis() { return axis_table_state().camera_axis; }

bool external_live() {
  const RunOpsServices& s = run_ops_services();
  return main_cfg().CamExternal && s.external_camera_connected && s.external_camera_connected();
}

bool recording() { return job_i32(jobf::kRecording) != 0; }
bool camera_reversed() { return job_i32(jobf::kCameraReverse) != 0; }
float camera_speed() { return job_f32(jobf::kCameraSpeed); }

// The camera axis's state word (0 when there is no camera axis).
std::int16_t camera_axis_state() {
  std::int16_t state = 0;
  if (camera_axis() >= 0) (void)ctl_get_axis_state(0, camera_axis(), &state);
  return state;
}

bool buckled(std::int16_t state) { return (state & 0x2) != 0 || (state & 0x8) != 0; }

void not_engaged_box(std::int16_t state) {
  link_host().error_box(buckled(state) ? " Camera is Buckled  " : " Camera is not Engaged  ");
}

void roll_refused(std::uint16_t status) {
  switch (status) {
    case 46: link_host().error_box(" Arri Camera refused command. \n Check the power & cables"); break;
    case 47: link_host().error_box(" Arri Camera stopped communicating. \n Check the power & cables"); break;
    case 48: link_host().error_box(" Arri Camera refused command. \n Speed is out of range for this model."); break;
    case 49: link_host().error_box(" Arri Camera refused command. \n Check the NORM - PS/CCU switch."); break;
    default: log_info("Turnover refused code %d \n", status); break;
  }
}

std::uint16_t roll_camera(int mode, std::int32_t frames) {
  return ctl_run_camera_alone(mode, frames, run_ops_settings().second_camera_option);
}

void camera_rolling_started() {
  ops_start_status_timer();
  set_job_status(kCameraRolling);
  run_state_vars().camera_started = true;
}

// One output: the board numbered for the controller, the port from 0.
std::uint16_t switch_output(int board, int port, int on) {
  const int mapped = board_to_controller(board, kOutputKind, 0);
  const auto p = static_cast<i16>(port - 1);
  return keep_status(on != 0 ? ctl_set_output(mapped, p) : ctl_clear_output(mapped, p));
}

// An output that a board above the configured ones cannot carry.
int switch_plain_output(int board, int port, int on) {
  if (board == 0 || board > main_cfg().Boards) return 0;
  return switch_output(board, port, on == 1 ? 1 : 0);
}

}  // namespace

// ---- Ramp ----

int show_ramp(float speed) {
  const Camaxdat& c = camera_record();
  float ramp = 12.0f;
  if (c.max_acceleration != 0.0f) ramp = speed * speed / (2.0f * c.max_acceleration);
  int frames = 0;
  if (ramp > c.back_offset + c.forward_offset) frames = static_cast<int>(ramp + 0.95f);
  if (frames < c.min_ramp_frames) frames = c.min_ramp_frames;
  char text[32];
  std::snprintf(text, sizeof text, "Ramp %d", frames);
  const RunOpsServices& s = run_ops_services();
  if (main_cfg().CamInternal && s.show_ramp_text) s.show_ramp_text(text);
  return frames;
}

void refresh_ramp() {
  const float speed = camera_speed();
  const RunOpsServices& s = run_ops_services();
  if (s.show_camera_speed) s.show_camera_speed(speed);
  (void)show_ramp(speed);
}

// ---- Turnover ----

void camera_turnover(int frames) {
  const storage::MainSettings& cfg = main_cfg();
  const bool live = external_live();
  LinkHost& host = link_host();
  if (!recording() && camera_record().run_in_dummy == 0) {
    host.error_box("Camera in Dummy\n");
    return;
  }
  const int cam = camera_axis();
  const std::int16_t axis_state = camera_axis_state();
  const bool engaged = axis_engaged(cam);
  if (cfg.CamInternal && !engaged && !live) {
    not_engaged_box(axis_state);
    return;
  }
  if (cfg.CamHasRack && job_i32(jobf::kCameraInView) == 1) {
    host.error_box("Camera in View, Not Take Position\n");
    return;
  }
  if (cfg.CamHasTus && job_i32(jobf::kTakeUpsTensioned) == 0 && !live) {
    host.error_box("Take Ups are not tensioned\n");
    return;
  }
  if (cfg.CamHasCap && job_i32(jobf::kCapClosed) == 1 && !live) host.warning_box("Capping Shutter is closed\n");

  const int state = ops_run_state();
  if (job_status() != 0 && state != runstate::kReadyToShoot && state != runstate::kGoingTo) {
    if (job_status() == kCameraRolling) {
      (void)ctl_stop();
      return;
    }
    if (job_run_status() != kTurnoverAllowed) {
      host.error_box(" Illegal state for Turnover ");
      return;
    }
  }
  const int mode = (live ? 2 : 0) + (cfg.CamInternal && engaged ? 1 : 0);
  if (mode == 0) return;
  const std::int32_t signed_frames = camera_reversed() ? -frames : frames;
  if (state != runstate::kReadyToShoot && tio_set_camera_speed(mode, camera_speed()) != 0) {
    log_level(0, "Status was not R_RRDY %d it was %d or Setcamvel failed %d\n", runstate::kReadyToShoot, state,
              ctl_last_status());
    return;
  }
  if (frames == job_i32(jobf::kFramesPerTake) && state == runstate::kReadyToShoot) return;
  const std::uint16_t status = roll_camera(mode, signed_frames);
  if (status != 0) {
    roll_refused(status);
    return;
  }
  camera_rolling_started();
  if (frames != job_i32(jobf::kFramesPerTake)) {
    if (state == runstate::kGoingTo) set_job_run_status(kCameraMoving);
  } else if (log_verbosity() > 0) {
    log_info("Instructed Vorn to take %d frames\n", signed_frames);
  }
}

void camera_turnover_default() { camera_turnover(16000); }

// ---- Slate ----

void shoot_slate() {
  LinkHost& host = link_host();
  const bool live = external_live();
  if (!recording() && camera_record().run_in_dummy == 0) {
    host.error_box("Camera in Dummy\n");
    return;
  }
  if (main_cfg().CamHasRack && job_i32(jobf::kCameraInView) == 1) {
    host.warning_box("Camera in View, Not Take Position\n");
  }
  const int cam = camera_axis();
  if (cam >= 0 && !axis_engaged(cam) && !live) {
    not_engaged_box(camera_axis_state());
    return;
  }
  if (job_status() != 0) {
    char text[64];
    std::snprintf(text, sizeof text, " Illegal run state for shooting a slate %d ", job_status());
    host.error_box(text);
    return;
  }
  const int mode = live ? 2 : 1;
  const float speed = camera_record().slate_speed != 0.0f ? camera_record().slate_speed : camera_speed();
  std::uint16_t status = tio_set_camera_speed(mode, speed);
  if (status == 0) status = roll_camera(mode, camera_record().slate_frames);
  if (status != 0) {
    log_info("Shoot slate refused code %d \n", status);
    return;
  }
  ops_start_status_timer();
  set_job_status(kCameraRolling);
}

// ---- Camera in mid-run ----

int camera_enable(int on) {
  LinkHost& host = link_host();
  int status = 0;
  if (job_status() != 0 && on == 1) {
    const bool backwards = job_i32(jobf::kDirection) != 0 || camera_reversed();
    const int cam = camera_axis();
    if (backwards) {
      host.error_box("Cannot start the camera mid move if \n move or camera is running backwards\n");
      status = 10;
    } else if (cam >= 0) {
      const std::int16_t state = camera_axis_state();
      if (!axis_engaged(cam)) {
        host.error_box(" Camera is not engaged");
        status = 10;
      } else if (buckled(state)) {
        host.error_box(" Camera is Buckled  ");
        status = 10;
      } else if (main_cfg().CamHasTus && job_i32(jobf::kTakeUpsTensioned) == 0) {
        host.error_box(" Take Ups not tensioned  ");
        status = 10;
      }
    }
  }
  if (status == 0) {
    const int state = ops_run_state();
    if (state == runstate::kShooting || state == runstate::kStop) {
      log_level(6, "Turn the camera %s \n", on != 0 ? "ON" : "OFF");
      status = tio_set_camera_speed(on, camera_speed());
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "Illegal state for enabling the camera %d\n", state);
      host.error_box(text);
      status = 10;
    }
  }
  // The move record carries the camera flags whatever came before.
  Movedata& rec = engine::job_state().record;
  constexpr std::size_t kCameraFlags = 72;
  std::int32_t flags = 0;
  if (axis_engaged(camera_axis())) flags = 1;
  if (external_live()) flags |= 2;
  rec.set_i32(kCameraFlags, flags);
  status = ctl_send_move_data(&rec);
  if (status != 0) print_engine_error(status);
  return status == 60 || status == 61 ? 0 : status;
}

// ---- Outputs ----

int switch_take_ups(int on) {
  const Camaxdat& c = camera_record();
  if (c.tu_on_board == 0 || c.tu_on_port == 0) {
    log_level(10, "There are no take ups on this system bd %d, port %d \n", c.tu_on_board, c.tu_on_port);
    return 0;
  }
  if (on != 0) {
    log_level(5, "Turning the take ups on, on board %d, port %d\n", c.tu_on_board, c.tu_on_port);
  } else {
    log_level(4, "Turning the take ups off, on board %d, port %d\n", c.tu_on_board, c.tu_on_port);
  }
  const std::uint16_t status = switch_output(c.tu_on_board, c.tu_on_port, on);
  const int axis = main_cfg().TuAxNo;
  if (axis == -1 || status != 0) return status;
  const RunOpsSettings& set = run_ops_settings();
  if (const std::uint16_t s = ctl_set_take_up_level(set.take_up_switch_level); s != 0) return s;
  if (const std::uint16_t s = ctl_set_axis_position(axis, set.take_up_reference); s != 0) return s;
  if (on == 0) return ctl_disable_axis(axis);
  if (const std::uint16_t s = ctl_enable_axis(axis); s != 0) return s;
  return ctl_set_take_up_level(set.take_up_run_level);
}

int switch_capping_output(int on) {
  return switch_plain_output(camera_record().cap_board, camera_record().cap_port, on);
}
int switch_take_up_direction_output(int on) {
  return switch_plain_output(camera_record().tu_dir_board, camera_record().tu_dir_port, on);
}
int switch_rack_output(int on) {
  return switch_plain_output(camera_record().rack_board, camera_record().rack_port, on);
}

}  // namespace tavix::link
