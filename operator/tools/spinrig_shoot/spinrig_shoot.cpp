/*
 * Builds the engine's move from the spin rig's plan and drives the shoot through it one frame at a
 * time. A start with no job loaded asks about tripped axes, builds the move, arms it once as a
 * limits check and stops it, then estimates the time and steps to the chosen start position. A
 * start with the job loaded sets the autostep flag, and the shoot goes on from position to
 * position; pause, stop and single steps clear that flag. Position i of the plan is frame i of the
 * move, which is what lets a list index serve as a frame number.
 */
#include "operator/tools/spinrig_shoot/spinrig_shoot.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/rigdata.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_job.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/link/run_states.h"
#include "operator/remote/digicam_client.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/spinrig.h"
#include "operator/widgets/window_metrics.h"
#include "root/curves/kinematics_xform.h"

namespace tavix::tools {

namespace {

namespace jobf = jobs::jobf;

constexpr float kDegToRad = 0.017453292f;
constexpr int kFlagRollMode = 10;
constexpr int kRollUp = 3;
constexpr int kFlagCurveType = 17;
constexpr int kLinears = 2;
// The rig record's pan handling (the miscellaneous setup's "Pan Handling"):
// 0 " Original ", 2 " Flip Pan ".
constexpr std::size_t kRigPanHandling = 432 / 4;
constexpr int kFlipPan = 2;

// Holds the state between button presses: connecting the still camera resets the picture fields,
// the start fills in the durations and the tripped check keeps its question here.
SpinRigShoot g_shoot;

int axis_count() {
  const SpinRigServices& svc = spin_rig_services();
  // Sizes the axis vectors and bounds the axis loops below, so a negative answer must not get
  // through.
  return std::clamp(seam::ask(svc.axis_count, "SpinRigServices::axis_count", 0), 0, 32);
}

// Whether the move takes this axis's position from the plan: its engine active
// flag (kind 1) reads, and is not 1.
bool settable_axis(int axis) {
  // Selects the axis first, since the flag read that follows takes no axis number. If either call
  // fails, the axis is left out of the waypoint.
  if (link::getnthaxis_v(axis) != 0) return false;
  int active = 0;
  if (link::tio_get_active(1, &active) != 0) return false;
  return active != 1;
}

// Stores the angles in radians from axis values in degrees, so 90 becomes about 1.5708. The build
// calls this after each waypoint, so the rig record holds that waypoint's angles while the next
// one is solved.
void set_previous_angles(Rigdata* rig, const std::vector<float>& axes) {
  if (rig == nullptr) return;
  const std::pair<std::size_t, std::size_t> roles[] = {{rig::kAxisPan, root::kword::kLastPan},
                                                      {rig::kAxisTilt, root::kword::kLastTilt},
                                                      {rig::kAxisRotate, root::kword::kLastRotate},
                                                      {rig::kAxisRoll, root::kword::kLastRoll}};
  for (const auto& [role, last] : roles) {
    const int axis = rig->i32(role);
    // A role with no axis, or one beyond the vector, keeps its old angle.
    if (axis < 0 || axis >= static_cast<int>(axes.size())) continue;
    rig->set_f32(last, axes[static_cast<std::size_t>(axis)] * kDegToRad);
  }
}

// Roll Up for a camera that faces the table from a side and lifts to the
// top: the roll then follows the camera over.
void roll_up_for_sides(const SpinRig& r) {
  const SpinRigSettings& s = r.settings;
  if (s.Orientation != kLeft && s.Orientation != kRight) return;
  auto& working = link::job_flags_working();
  if (working[kFlagRollMode] == kRollUp) return;
  // Reads the built lift list, so the angle lists must be ready. The clamp keeps the index at 0 or
  // above even when a custom list is empty.
  const int last = std::clamp(s.LiftSteps, 1, kSpinRigMaxAngles) - 1;
  // Only the last lift step is looked at: a list ending at 90 turns Roll Up on, one ending at 80
  // does not.
  if (r.lift_angles[static_cast<std::size_t>(last)] < 89.5f) return;
  shell::inform_box("Turning on Roll Up to ensure correct roll handling\n");
  // The working flags, the stored settings and the engine each hold this flag, so all three are
  // set together.
  working[kFlagRollMode] = kRollUp;
  storage::settings_state().config.jobflags.flags[kFlagRollMode] = kRollUp;
  (void)link::tio_set_flag(kFlagRollMode, kRollUp);
}

void connect_still_camera(const SpinRigSettings& s) {
  const storage::MainSettings& cfg = storage::main_settings();
  if (!cfg.DigicamControl) return;
  // Reset ahead of the connection attempt, so the picture state starts over even if the camera
  // does not answer.
  g_shoot.take_state = 0;
  g_shoot.focus_index = 0;
  g_shoot.focus_moved = 0;
  g_shoot.taking = false;
  const std::string address = cfg.DigicamAddress.empty() ? "127.0.0.1" : cfg.DigicamAddress;
  // A camera that cannot be reached does not stop the build; only the live view setting is
  // skipped.
  if (remote::digicam_connect(address, cfg.DigicamPort) != 0) return;
  (void)remote::digicam_set_live_view(s.FocusStacking != 0);
}

// One waypoint's values: its time, the axes the engine does not drive
// itself, the 16 Cartesian values and the target distance.
void fill_waypoint(int frame, const std::vector<float>& axes, const SpinRigCart& cart, float distance_cm) {
  (void)link::tio_set_position_time_v(0, static_cast<float>(frame));
  for (int a = 0; a < static_cast<int>(axes.size()); ++a) {
    if (!settable_axis(a)) continue;
    const float v = axes[static_cast<std::size_t>(a)];
    (void)link::tio_set_position(&v, a, 0);
  }
  // All 16 values are sent, whichever axes were left out above. The distance after them travels
  // through an integer parameter as the float's bit pattern, not its rounded value: 50 cm goes as
  // 0x42480000.
  for (int k = 0; k < kSpinRigCartValues; ++k) (void)link::tio_set_waypoint_cart_v(k, cart[static_cast<std::size_t>(k)]);
  (void)link::tio_set_target_distance_i(std::bit_cast<std::int32_t>(distance_cm));
}

}  // namespace

SpinRigShoot& spinrig_shoot() { return g_shoot; }
void reset_spinrig_shoot() { g_shoot = SpinRigShoot{}; }

// Order matters here: the angle lists feed both the Roll Up check and the position list, and the
// old move is cleared only once the plan is ready.
int spinrig_build_move() {
  SpinRig& r = spin_rig();
  // A reference, not a copy, so the step counts corrected by spinrig_build_angle_lists are seen
  // below.
  const SpinRigSettings& s = r.settings;
  spinrig_build_angle_lists(r);
  connect_still_camera(s);
  // One frame lasts one exposure: 0.5 s gives 2 frames per second. An exposure of zero or less
  // falls back to 1.
  const float fps = s.CameraExposure > 0.0f ? 1.0f / s.CameraExposure : 1.0f;
  link::set_job_f32(jobf::kCameraSpeed, fps);
  link::set_job_f32(jobf::kMoveSpeed, fps);
  Rigdata* rig = jobs::rig_in_force();
  // Only the value 0 is replaced; any other pan handling chosen for the rig is kept.
  if (rig != nullptr && rig->i32(kRigPanHandling) == 0) rig->set_i32(kRigPanHandling, kFlipPan);
  roll_up_for_sides(r);
  spinrig_build_positions(r);

  (void)link::tio_clear_job_v();
  link::job_flags_working()[kFlagCurveType] = kLinears;
  (void)link::tio_set_cartesian_control(0, 0);
  // One waypoint a position and one more that repeats the last.
  int added = 0;
  // With 13 positions this asks for 14 waypoints, at frames 0 to 13. A refusal ends the loop, and
  // the count of those accepted bounds the filling below.
  for (int i = 0; i <= r.position_count; ++i) {
    if (link::tio_add_waypoint(0) != 0) break;
    ++added;
  }
  // Callers read 0 as a finished build, so a status of 0 is turned into 1 when no waypoint could
  // be added.
  if (added == 0) return link::ctl_last_status() != 0 ? static_cast<int>(link::ctl_last_status()) : 1;
  (void)link::tio_first_point(0);
  // If the forward kinematics fail, the origin stays at 0 and the build carries on with that.
  std::array<float, 3> origin{};
  (void)spinrig_camera_origin(spin_rig_services(), origin);
  // The first position is solved with previous angles of 0, not with those left from an earlier
  // move.
  set_previous_angles(rig, std::vector<float>(static_cast<std::size_t>(axis_count()), 0.0f));

  // Declared outside the loop on purpose: an axis without a solution keeps the value of the
  // waypoint before, and the extra last frame writes the same values again without solving.
  std::vector<float> axes(static_cast<std::size_t>(axis_count()), 0.0f);
  SpinRigCart cart{};
  for (int frame = 0; frame <= r.position_count; ++frame) {
    if (frame < r.position_count) {
      const SpinRigPosition& p = r.positions[static_cast<std::size_t>(frame)];
      const int status = spinrig_position_to_axes(s, spin_rig_services(), p.spin, p.lift, s.DistanceToCentre,
                                                  p.height, s.Orientation, origin, axes, cart);
      if (status != 0) {
        const std::string text = link::engine_error_text(status);
        log_error("Spin rig: no axis positions for spin %.3f lift %.3f: %s\n", static_cast<double>(p.spin),
                  static_cast<double>(p.lift), text.c_str());
        shell::error_box("%s", text.c_str());
        // The earlier move has already been cleared at this point, so the caller must not run what
        // is left; spinrig_start_shoot gives up on any nonzero status.
        return status;
      }
    }
    fill_waypoint(frame, axes, cart, s.DistanceToCentre);
    set_previous_angles(rig, axes);
    // Goes no further than the last waypoint the engine accepted.
    if (frame + 1 >= added || link::tio_next_point(0) != 0) break;
  }
  return 0;
}

// Adds up the moves still ahead: with 2 s of travel, a 1 s pause and a 1 s exposure, each takes
// 4.5 s, so three moves and the last picture come to 14.5 s.
float spinrig_estimate_duration(int start) {
  const SpinRig& r = spin_rig();
  const float end = link::job_f32(jobf::kMoveEnd);
  const float length = link::job_f32(jobf::kMoveLength);
  const bool record = r.record_images != 0;
  const int n = axis_count();
  float total = 0.0f;
  // A first plan that fails counts no time: there is none before it to use.
  float step_secs = 0.0f;
  // The length is the divisor that turns frames into fractions of the move, so an empty move skips
  // the loop.
  if (length > 0.0f) {
    for (int k = start; static_cast<float>(k) < end; ++k) {
      const float from_t = static_cast<float>(k) / length;
      const float to_t = static_cast<float>(k + 1) / length;
      for (int a = 0; a < n; ++a) {
        float v = 0.0f;
        if (link::tio_get_run_position(from_t, &v, a, 0) != 0 || link::ctl_set_goto_from(a, v) != 0) break;
      }
      for (int a = 0; a < n; ++a) {
        float v = 0.0f;
        if (link::tio_get_run_position(to_t, &v, a, 0) != 0 || link::ctl_set_goto_target(a, v) != 0) break;
      }
      if (link::ctl_goto_positions(3) == 0) {
        float t = step_secs;
        // A failed or non-finite time keeps the last good one, so a single bad plan cannot spoil
        // the whole sum.
        if (link::tio_get_goto_time(3, &t) == 0 && std::isfinite(t)) step_secs = t;
      }
      total += step_secs + 0.5f + r.pause_before_take + (record ? r.settings.CameraExposure : 0.0f);
    }
  }
  if (record) total += r.settings.CameraExposure;  // the last picture
  return total;
}

void spinrig_start_shoot() {
  SpinRig& r = spin_rig();
  link::set_job_f32(jobf::kPauseBeforeTake, r.pause_before_take);
  if (spinrig_build_move() != 0) return;
  if (runcontrol::prepjob(runcontrol::kForwardRun) != 0) return;
  // A check run: a position beyond an axis limit is refused here, with the
  // engine's text, before anything moves. Its roll times mean nothing for a
  // shoot that steps, so they are not reported.
  link::RunJob& job = link::run_job();
  // Put back after the check run, so that neither the run nor the stop decides whether the shoot
  // goes on by itself.
  const bool autostep = job.autostep;
  runcontrol::RunCommandState& rc = runcontrol::run_command_state();
  rc.quiet_rolls = true;
  runcontrol::execute_run(runcontrol::kForwardRun);
  rc.quiet_rolls = false;
  // Read before the stop, while it still tells whether the engine accepted the run.
  const bool armed = link::job_status() == 1;
  (void)link::tio_stop();
  (void)runcontrol::stop_move_and_wait();
  job.autostep = autostep;
  if (!armed) return;

  const storage::MainSettings& cfg = storage::main_settings();
  const Cameradata& cam = storage::settings_state().config.camera;
  // Only a warning: the shoot goes on without a working trigger.
  if (r.record_images != 0 && !cfg.CamInternal && (cam.output_port == 0 || cam.output_board == 0)) {
    shell::warning_box(
        "You are trying to record but the external camera trigger is not set up.\nPlease check the External "
        "Camera Setup");
  }
  const int a = spinrig_start_index(r);
  // A start step on the single-shot row can point past the list. With 4 by 4 steps, rotating first
  // and 90 on top, lift step 4 and spin step 1 give 15, while the list holds 13 positions.
  if (static_cast<float>(a) > link::job_f32(jobf::kMoveLength)) {
    shell::inform_box("Invalid start step for lift or spin");
    return;
  }
  g_shoot.duration_secs = spinrig_estimate_duration(a);
  float rate = widgets::widget_state().timecode_base_fps;
  // Written as a negated comparison so that a NaN rate also falls back to the move speed set by
  // the build.
  if (!(rate > 0.0f)) rate = link::job_f32(jobf::kMoveSpeed);
  g_shoot.duration_frames = static_cast<std::int32_t>(g_shoot.duration_secs * rate);
  log_info("Spin rig: the shoot from position %d takes %.1f s (%d frames)\n", a + 1,
           static_cast<double>(g_shoot.duration_secs), static_cast<int>(g_shoot.duration_frames));
  // Positions lie one frame apart: a single step moves one frame, and the
  // steps follow one another only as the shoot takes its pictures (never
  // the continuous steps of a time-lapse).
  link::set_job_i32(jobf::kStepSize, 1);
  link::set_job_i32(jobf::kContinuousStep, 0);
  link::set_job_f32(jobf::kExposure, 1.0f);
  // Both fields name the start position's frame, so the step below brings the rig there rather
  // than one frame beyond.
  link::set_job_f32(jobf::kCurrentFrame, static_cast<float>(a));
  link::set_job_f32(jobf::kStepStop, static_cast<float>(a));
  runcontrol::on_step_it({});
}

void spinrig_check_tripped() {
  // Kept in the shared state rather than a local, so the text outlives this function while the
  // question is open.
  std::string& text = g_shoot.tripped_text;
  text = "The following axis(es) are tripped ";
  bool any = false;
  for (int a = 0; a < axis_count(); ++a) {
    if (!runcontrol::axis_tripped(a)) continue;
    any = true;
    text += "\n      " + runcontrol::axis_name(a);
  }
  if (!any) {
    spinrig_start_shoot();
    return;
  }
  text += "\nRun the move anyway ? ";
  // The text holds axis names: it goes to the window as it stands.
  shell::confirm_box([] { spinrig_start_shoot(); }, text.c_str());
}

void spinrig_on_start() {
  // A loaded job means the shoot is already prepared, so this press continues it. The first press
  // therefore only brings the rig to the start position, and the next one sets it going.
  if (link::job_status() == 1) {
    link::run_job().autostep = true;
    if (link::run_state_vars().last_run_state == link::runstate::kReadyToGoto) {
      (void)link::run_goto();
    } else if (link::job_run_status() != link::RS_READY_TO_STEP) {
      runcontrol::do_step(0);
    }
    // Standing at a position, the run monitor takes its picture (unless it
    // was taken before a Pause) and steps on from there.
    return;
  }
  spinrig_check_tripped();
}

// Sends nothing to the engine: a move under way is not halted here, but no further step follows by
// itself.
void spinrig_on_pause() { link::run_job().autostep = false; }

void spinrig_on_stop() {
  // Cleared before the stop, so no new step is started while this waits for the rig to come to
  // rest.
  link::run_job().autostep = false;
  (void)link::tio_stop();
  (void)runcontrol::stop_move_and_wait();
}

void spinrig_on_step(int direction) {
  // A single step is taken by hand, so the rig must stay at the next position instead of running
  // on.
  link::run_job().autostep = false;
  runcontrol::do_step(direction);
}

}  // namespace tavix::tools
