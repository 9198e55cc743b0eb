/*
 * Prepares a run of a given kind: checks the move, works out its range, direction, duration and
 * speeds, sends them to the engine and has the move precalculated. prepjob() makes a Preparation,
 * whose run() takes the steps in a fixed order on private copies of the job and move records,
 * later steps reading what earlier ones wrote. The copies replace the shared records only after
 * the precalculation passes; changes that must stand regardless go through keep_i32() and
 * keep_f32(). Settings sent to the engine and values stored in PrepState are not rolled back when
 * a later step fails.
 */
#include "operator/runcontrol/prepare_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/runjob.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::runcontrol {

namespace {

// Lives across preparations: it holds the hooks, the modes that outlast a run and the last values
// sent.
PrepState g_state;

// Curve types and job-flag indices the preparation looks at.
constexpr int kSplines = 0;
constexpr int kBeziers = 1;
constexpr int kLinears = 2;
constexpr int kQuintics = 6;
constexpr int kQuikQuintics = 10;
// A rig model, compared with Rigdata::model(), not a curve type.
constexpr int kRobotRig = 11;

// Suppressible warnings.
constexpr int kWarnSnorkelLevel = 1;
constexpr int kWarnSnorkelAngle = 2;
constexpr int kWarnFilmLeft = 3;
constexpr int kWarnSpoolLeft = 4;
constexpr int kWarnCapClosed = 5;
constexpr int kWarnReverse = 6;
constexpr int kWarnSpeedsDiffer = 8;
constexpr int kWarnManyPoints = 9;
constexpr int kWarnRightEye = 12;

bool one_of(RunKind k, std::initializer_list<RunKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

PrepState& prep_state() { return g_state; }
void reset_prep_state() { g_state = PrepState{}; }

// 58 is skipped because the step that returns it has already shown its own message. The log gets
// the full code, the table lookup only its low byte: 0x0105 is looked up as 5.
void report_run_error(int code) {
  if (code == 58) return;
  // The code being reported: a refusal that did not come through the
  // preparation leaves the last status at what it was (often 0).
  log_error("Unlisted error code was %d\n", code);
  // The table's text is shown as text, never as a format.
  shell::error_box("%s", engine_error_text(code & 0xFF).c_str());
}

namespace {

// One preparation: works on copies of the job record and the move record
// and writes them back only when every step has passed.
class Preparation {
 public:
  // Takes the copies at construction, so an object serves for one preparation; changes made to the
  // shared records afterwards are not seen.
  explicit Preparation(RunKind kind)
      : kind_(kind), job_(jobs::job_state().job), md_(engine::job_state().record) {}

  std::uint16_t run();

 private:
  // Stores and reports the status, then returns it, so a step can end with `return fail(s)`.
  std::uint16_t fail(std::uint16_t s) {
    g_state.last_engine_status = s;
    report_run_error(s);
    return s;
  }
  // A refusal of our own: its text is shown instead of the table's.
  std::uint16_t refuse(std::uint16_t s, const std::string& text) {
    g_state.last_engine_status = s;
    log_error("%s", text.c_str());
    shell::error_box("%s", text.c_str());
    return s;
  }
  // Job changes that stand whatever the outcome (the operator is told of them).
  void keep_i32(std::size_t off, std::int32_t v) {
    job_.set_i32(off, v);
    jobs::job_state().job.set_i32(off, v);
  }
  void keep_f32(std::size_t off, float v) {
    job_.set_f32(off, v);
    jobs::job_state().job.set_f32(off, v);
  }
  float f(std::size_t off) const { return job_.f32(off); }
  std::int32_t i(std::size_t off) const { return job_.i32(off); }

  void set_run_range();
  void set_fractions();
  void camera_checks();
  std::uint16_t holds_and_film();
  void vtr_points();
  void tracking_checks();
  bool tilt_through_90(float side);

  RunKind kind_;
  jobs::JobRecord job_;
  Movedata md_;
  // Bit 0: the camera axis is on; bit 1: an external camera is connected. Stays 0 unless
  // camera_checks() runs.
  int bits_ = 0;
  int n_ = 0;
  // Seconds for the whole move, not for the range being run.
  float duration_ = 0;
  // Where the run starts and ends as a share of the move: 0 is the move start, 1 the move end. A
  // backward run goes from the higher to the lower.
  float start_fraction_ = 0;
  float end_fraction_ = 0;
  bool tracking_ = false;
};

// Sets direction, current frame and target by run kind. Needs the move start and end already in
// job_, and must come before set_fractions(), which reads the range it leaves.
void Preparation::set_run_range() {
  const float ms = f(jobf::kMoveStart), me = f(jobf::kMoveEnd);
  auto forward_whole = [&] {
    job_.set_i32(jobf::kDirection, 0);
    job_.set_f32(jobf::kCurrentFrame, ms);
    job_.set_f32(jobf::kRunStart, ms);
    job_.set_f32(jobf::kLastPartStart, ms);
    for (std::size_t off : {jobf::kRunEnd, jobf::kLastPartEnd, jobf::kRunTo, jobf::kStopFrame, jobf::kTargetFrame})
      job_.set_f32(off, me);
  };
  auto backward_whole = [&] {
    job_.set_i32(jobf::kDirection, 1);
    job_.set_f32(jobf::kCurrentFrame, me);
    for (std::size_t off : {jobf::kRunTo, jobf::kRunEnd, jobf::kStopFrame, jobf::kTargetFrame}) job_.set_f32(off, ms);
    job_.set_f32(jobf::kRunFrom, me);
    job_.set_f32(jobf::kRunStart, me);
  };
  // A range of 60 to 20 gives direction 1 with the current frame at 60. Equal ends also count as
  // backward, but are not remembered as the last part run.
  auto part = [&](bool remember) {
    const float rs = f(jobf::kRunStart), re = f(jobf::kRunEnd);
    job_.set_i32(jobf::kDirection, re <= rs ? 1 : 0);
    job_.set_f32(jobf::kCurrentFrame, rs);
    job_.set_f32(jobf::kTargetFrame, re);
    if (remember && rs != re) {
      job_.set_f32(jobf::kLastPartStart, rs);
      job_.set_f32(jobf::kLastPartEnd, re);
    }
  };
  switch (kind_) {
    case kForwardRun:
    case kRepeatRun: forward_whole(); break;
    case kBackwardRun: backward_whole(); break;
    case kPartRun:
    case kTimecodeRun:
    case kBrowseRun: part(true); break;
    case kBackToOne:
      if (g_state.back_to_one_last_part) {
        // The last part run, reversed.
        const float old_end = f(jobf::kRunEnd), old_last_start = f(jobf::kLastPartStart);
        // Both values were read first because these writes replace them. After a part run of 20 to
        // 60 the run end is 60 and the last part start 20, so the run becomes 60 to 20 and part()
        // makes it backward.
        job_.set_f32(jobf::kRunStart, old_end);
        job_.set_f32(jobf::kRunEnd, old_last_start);
        job_.set_f32(jobf::kLastPartStart, old_end);
        job_.set_f32(jobf::kLastPartEnd, old_last_start);
        part(false);
      } else {
        backward_whole();
      }
      break;
    case kStepRun: job_.set_f32(jobf::kTargetFrame, f(jobf::kStepStop)); break;
    default: break;  // prepare only, check move: no range change
  }
}

// Divides by the move length, so it may be called only after run() has checked that the duration,
// and with it the length, is above zero. In a move of 10 to 110, a part run of 35 to 85 gets the
// fractions 0.25 and 0.75.
void Preparation::set_fractions() {
  const float ms = f(jobf::kMoveStart), me = f(jobf::kMoveEnd), len = f(jobf::kMoveLength);
  const bool stop_at = i(jobf::kStopAtFrame) != 0;
  const float stop = f(jobf::kStopFrame);
  switch (kind_) {
    case kForwardRun:
    case kRepeatRun:
    case kPrepareOnly:
    case kCheckMove: {
      start_fraction_ = 0.0f;
      job_.set_f32(jobf::kRunStart, ms);
      job_.set_f32(jobf::kRunFrom, ms);
      const float re = stop_at ? stop : me;
      job_.set_f32(jobf::kRunEnd, re);
      job_.set_f32(jobf::kRunTo, re);
      end_fraction_ = (re - ms) / len;
      job_.set_f32(jobf::kRunLength, len);
      break;
    }
    case kBackwardRun: {
      // Fractions are measured from the move start in both directions, so a backward run over the
      // whole move goes from 1 to 0.
      start_fraction_ = 1.0f;
      job_.set_f32(jobf::kRunStart, me);
      job_.set_f32(jobf::kRunFrom, me);
      const float re = stop_at ? stop : ms;
      job_.set_f32(jobf::kRunEnd, re);
      end_fraction_ = (re - ms) / len;
      job_.set_f32(jobf::kRunLength, len);
      break;
    }
    case kStepRun:
      // Not limited to the move here; run() clamps the fractions before it sends them.
      start_fraction_ = (f(jobf::kStepStart) - ms) / len;
      end_fraction_ = (f(jobf::kStepStop) - ms) / len;
      job_.set_f32(jobf::kRunLength, std::fabs(f(jobf::kStepStop) - f(jobf::kStepStart)));
      break;
    default: {  // part, back to one, timecode part, browse
      // std::clamp needs ms to be no greater than me, which the positive duration guarantees.
      const float rs = std::clamp(f(jobf::kRunStart), ms, me);
      const float re = std::clamp(stop_at ? stop : f(jobf::kRunEnd), ms, me);
      start_fraction_ = (rs - ms) / len;
      end_fraction_ = (re - ms) / len;
      job_.set_f32(jobf::kRunLength, std::fabs(f(jobf::kRunEnd) - f(jobf::kRunStart)));
      break;
    }
  }
}

// Warns but refuses nothing. The first chain shows the first matching message only, with tension
// and a closed cap merged into one box when both apply. Also fills bits_, which run() sends to the
// engine next.
void Preparation::camera_checks() {
  const auto& s = storage::main_settings();
  const int cam = camera_axis();
  const bool cam_on = cam >= 0 && axis_enabled(cam);
  if (!one_of(kind_, {kPrepareOnly, kCheckMove}) && s.CamHasTus && i(jobf::kTakeUpsTensioned) == 0 && cam_on) {
    if (s.CamHasCap && i(jobf::kCapClosed) == 1) {
      shell::warning_box("  Take Ups are not tensioned    \n and the Cap Shutter is closed");
    } else {
      shell::warning_box("Take Ups are not tensioned\n");
    }
  } else if (s.CamHasRack && i(jobf::kCameraInView) == 1) {
    shell::warning_box("Camera in View, Not Take Position\n");
  } else if (s.CamHasCap && i(jobf::kCapClosed) == 1 &&
             (seam::ask(g_state.hooks.auto_capping, "PrepHooks::auto_capping", 0)) == 0) {
    shell::warn_once(kWarnCapClosed);
  }
  const Cameradata& ext = storage::settings_state().config.camera;
  if (ext.pwm_type == 1) seam::run(g_state.hooks.check_trigger_durations, "PrepHooks::check_trigger_durations");
  g_state.last_camera_speed = f(jobf::kCameraSpeed);
  bits_ = (cam_on ? 1 : 0) | (ext.connected != 0 ? 2 : 0);
}

// Checks the film supply, then sets the holds. Needs the direction from set_run_range() and the
// fractions from set_fractions().
std::uint16_t Preparation::holds_and_film() {
  const auto& s = storage::main_settings();
  float pre = std::trunc(f(jobf::kPreHold));
  float post = std::trunc(f(jobf::kPostHold));
  // A hold counts only where the run touches that end of the move. With a pre hold of 8 and a post
  // hold of 12, a whole run adds 20 frames and a run from 0.25 to 0.75 adds none. The exact
  // comparison works for a whole move, where the same subtraction gives both the numerator and the
  // length.
  auto hold_at = [&](float fraction) { return fraction == 0.0f ? pre : (fraction == 1.0f ? post : 0.0f); };
  const int cam = camera_axis();
  if (s.CamInternal && cam >= 0 && axis_enabled(cam)) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values,
    // before the division below.
    if (!(s.FramesPerFoot > 0.0f) || !std::isfinite(s.FramesPerFoot)) {
      return refuse(E_CAMSPEED, "Frames per foot of the camera is not set (0): the film this run uses cannot be "
                                "counted.\n Set \"FramesPerFoot\" before shooting\n");
    }
    const float frames = std::trunc(f(jobf::kRunEnd) - f(jobf::kCurrentFrame) + hold_at(start_fraction_) +
                                    hold_at(end_fraction_));
    // A forward run of 0 to 160 with holds of 8 and 8 uses 176 frames, or 11 feet at 16 frames per
    // foot. Part of a foot is dropped.
    const float feet = std::trunc(frames / s.FramesPerFoot);
    const bool reverse = i(jobf::kCameraReverse) != 0;
    if (feet > g_state.film_left && !reverse) {
      shell::warn_once(kWarnFilmLeft);
    } else if (feet > g_state.spool_left && reverse) {
      if (shell::warn_once(kWarnSpoolLeft) == 0) shell::warn_once(kWarnReverse);
    } else if (reverse) {
      shell::warn_once(kWarnReverse);
    }
  } else if (i(jobf::kCameraReverse) != 0) {
    shell::warn_once(kWarnReverse);
  }
  EngineStatus st = 0;
  if (i(jobf::kDirection) == 0) {
    if (start_fraction_ != 0.0f) pre = 0;
    if (end_fraction_ != 1.0f) post = 0;
    st = tio_set_pre_post_hold_v(0, pre);
    if (st == 0) st = tio_set_pre_post_hold_v(1, post);
    md_.set_f32(mvd::r_prehold, pre);
    md_.set_f32(mvd::r_posthold, post);
  } else {
    // Backward, the run meets the move's end first, so the post hold becomes the hold before the
    // run: it goes to slot 0 and r_prehold, and the pre hold to slot 1 and r_posthold. A hold at
    // an end the run does not touch is zeroed.
    if (start_fraction_ != 1.0f) post = 0;
    if (end_fraction_ != 0.0f) pre = 0;
    st = tio_set_pre_post_hold_v(1, pre);
    if (st == 0) st = tio_set_pre_post_hold_v(0, post);
    md_.set_f32(mvd::r_prehold, post);
    md_.set_f32(mvd::r_posthold, pre);
  }
  return st != 0 ? fail(st) : 0;
}

void Preparation::vtr_points() {
  const PrepHooks& h = g_state.hooks;
  // The in point is the one the run's timecode dialog and its buttons set.
  const int in = run_command_state().vtr_in;
  seam::run(h.vtr_set_timecode, "PrepHooks::vtr_set_timecode", 0, in);
  const float len = f(jobf::kRunLength);
  // The out point is the in point plus the run length in whole frames: 100 and 50.5 give 150.
  if (len != 0.0f && h.vtr_set_point) {
    h.vtr_set_point(0, static_cast<int>(std::trunc(static_cast<float>(in) + len)));
  }
  seam::run(h.vtr_send_text, "PrepHooks::vtr_send_text", 0, "P");
}

// True when a later waypoint's tilt lies strictly on the other side of
// `side` degrees from the first waypoint's.
bool Preparation::tilt_through_90(float side) {
  const Rigdata* rig = engine::engine_host().rig_record();
  if (rig == nullptr) return false;
  const int tilt = rig->i32(rig::kAxisTilt);
  if (tilt < 0) return false;
  if (tio_first_waypoint_v() != 0) return false;
  float first = 0;
  if (tio_get_position(&first, tilt, 0) != 0 || is_blank_value(first)) return false;
  while (tio_next_waypoint_v() == 0) {
    float v = 0;
    if (tio_get_position(&v, tilt, 0) != 0 || is_blank_value(v)) continue;
    if ((first < side && v > side) || (first > side && v < side)) return true;
  }
  return false;
}

// Called only with target tracking on. Its findings are warnings; none of them stops the run.
void Preparation::tracking_checks() {
  const auto& flags = job_flags();
  const Rigdata* rig = engine::engine_host().rig_record();
  const PrepHooks& h = g_state.hooks;
  // Nodal offsets.
  const float nodal_y = seam::ask(h.lens_coefficient, "PrepHooks::lens_coefficient", 0.0f, 1);
  const float nodal_z = seam::ask(h.lens_coefficient, "PrepHooks::lens_coefficient", 0.0f, 2);
  if ((nodal_y != 0.0f || nodal_z != 0.0f) && rig != nullptr && h.nodal_offsets_allowed &&
      !h.nodal_offsets_allowed(*rig, flags[9], flags[10])) {
    shell::warning_box(" Y + Z Nodal offsets do not work with independent roll ");
  }
  // Tilt through +-90.
  const float coef6 = seam::ask(h.lens_coefficient, "PrepHooks::lens_coefficient", 0.0f, 6);
  // The coefficient is cut to a whole number, so any value between -1 and 1 counts as zero. At
  // most one of the two tilt warnings is shown.
  if (rig != nullptr && static_cast<int>(coef6) == 0) {
    if (tilt_through_90(-90.0f)) {
      shell::warning_box(
          "This move runs through Tilt -90 and may cause sudden and violent motions\nPlease reprogram so that the "
          "Tilt stays above or below -90 degrees");
    } else if (tilt_through_90(90.0f)) {
      shell::warning_box(
          "This move runs through Tilt 90 and may cause sudden and violent motions\nPlease reprogram so that the "
          "Tilt stays above or below 90 degrees");
    }
  }
}

std::uint16_t Preparation::run() {
  PrepState& st = g_state;
  const PrepHooks& h = st.hooks;
  const auto& settings = storage::main_settings();
  auto& flags = job_flags();
  engine::MoveState& m = engine::move_state();

  // 1-2
  bits_ = 0;
  seam::run(h.update_frame_sliders, "PrepHooks::update_frame_sliders");
  if (!is_run_kind(kind_)) {
    log_level(-1, "Move type %d ??\n", static_cast<int>(kind_));
    return fail(E_EXTENT);
  }
  // Two waypoints are the least that give a length, and the first and last are dereferenced below.
  if (m.nwayp < 2 || m.firstwayp == nullptr || m.lastwayp == nullptr) return fail(E_NOJOB);
  const float speed = f(jobf::kMoveSpeed);
  // Catches NaN too. The duration is later divided by this speed.
  if (!(speed > 0.0f) || !std::isfinite(speed)) {
    return refuse(E_CAMSPEED, "The move speed is not set (0 frames per second): the run would never end.\n Set "
                              "the move speed before running\n");
  }
  // 3-5
  if (EngineStatus s = tio_first_waypoint_v(); s != 0) return fail(s);
  // Both passes come before the move start and end are read from the waypoints, so any change they
  // make to the times is picked up.
  if (i(jobf::kHeldPositions) != 0) held_position_pass();
  if (i(jobf::kHoldFrames) != 0) {
    hold_frame_retime();
    if (flags[engine::kFlagCurveType] == kBeziers) {
      // Kept in the shared record as well, since the operator is told that hold frames are now
      // off, even if the preparation fails later.
      keep_i32(jobf::kHoldFrames, 0);
      shell::error_box("Sorry, Hold frames not supported with Beziers, turned off\n");
      seam::run(h.layout_main_window, "PrepHooks::layout_main_window");
    } else {
      keep_i32(jobf::kHeldPositions, 0);
    }
    seam::run(h.display_lines, "PrepHooks::display_lines", 0);
  }
  // 6-9
  md_.set_i32(mvd::hold_frames, i(jobf::kHoldFrames));
  job_.set_f32(jobf::kMoveStart, m.firstwayp->time);
  // Part runs are included only while job flag 34 is 0.
  const bool ignore_limits =
      kind_ == kStepRun || kind_ == kTimecodeRun || (kind_ == kPartRun && flags[34] == 0);
  if (EngineStatus s = link::tio_set_flag(8, ignore_limits ? 1 : 0); s != 0) return fail(s);
  if (!settings.TargetTracking) {
    if (flags[0] != 0) set_job_flag(0, 0);
    if (flags[1] == 2) set_job_flag(1, 0);
  }
  // Read after the block above, which may just have cleared flag 0.
  tracking_ = flags[0] != 0;
  n_ = 0;
  // Counted from the list itself; n_ - 1 is the index of the last waypoint when a backward run is
  // positioned below.
  for (const engine::wayp* w = m.firstwayp; w != nullptr; w = w->next) ++n_;
  job_.set_f32(jobf::kMoveEnd, m.lastwayp->time);
  // 10
  if (n_ > 200 && flags[engine::kFlagCurveType] == kSplines) {
    std::fputs("Multi waypoint moves in splines may take a while to calculate ! \n", stderr);
    shell::inform_box(" Curve fit changed from splines to quintics \n due to large number of points");
    set_job_flag(engine::kFlagCurveType, kQuikQuintics);
  } else if (n_ > 100 && flags[engine::kFlagCurveType] != kQuintics && flags[engine::kFlagCurveType] != kLinears) {
    shell::warn_once(kWarnManyPoints);
  }
  // 11-12
  set_run_range();
  job_.set_f32(jobf::kMoveLength, f(jobf::kMoveEnd) - f(jobf::kMoveStart));
  // Frames over frames per second: 240 frames at 24 give 10 seconds.
  duration_ = (m.lastwayp->time - m.firstwayp->time) / speed;
  // 13
  md_.set_i32(mvd::robot_high_speed, st.robot_high_speed);
  const Rigdata* rig = engine::engine_host().rig_record();
  const int model = rig != nullptr ? rig->model() : -1;
  // High speed is a choice only on this rig model. Other rigs, and a missing rig record (model
  // -1), are set to high.
  if (model != kRobotRig) {
    st.robot_high_speed = 1;
    md_.set_i32(mvd::robot_high_speed, 1);
  }
  if (!settings.FastBypass && !(seam::ask(h.privileged_user, "PrepHooks::privileged_user", false))) st.safety_bypass = 0;
  if (st.safety_bypass != 0 || settings.FastBypass) {
    if (st.robot_high_speed == 0) {
      seam::run(h.set_high_speed, "PrepHooks::set_high_speed", 1);
      st.robot_high_speed = 1;
    }
    md_.set_i32(mvd::robot_high_speed, 1);
  }
  md_.set_i32(mvd::safety_bypass, st.safety_bypass);
  // Without high speed the move takes six times as long: 10 seconds become 60. This must precede
  // the duration being sent.
  if (md_.i32(mvd::robot_high_speed) == 0) duration_ *= 6.0f;
  // 14: the engine's current waypoint goes to the far end of the run.
  const bool forward = i(jobf::kDirection) == 0;
  if (EngineStatus s = forward ? tio_first_waypoint_v() : tio_get_point_v(n_ - 1); s != 0) return fail(s);
  // Steps until the engine reports no further waypoint; the work is in the condition.
  while ((forward ? tio_next_waypoint_v() : tio_previous_waypoint_v()) == 0) {
  }
  // 15
  const int cam = camera_axis();
  // A camera axis in mimic, or flag 6, ties the camera speed to the move speed, so the difference
  // is removed here. Otherwise it stays and the operator is warned below.
  if (f(jobf::kCameraSpeed) != speed && cam >= 0 && (axis_mimic(cam) != 0 || flags[6] != 0)) {
    keep_f32(jobf::kCameraSpeed, speed);
    seam::run(h.refresh_camera_speed, "PrepHooks::refresh_camera_speed");
  }
  if (f(jobf::kCameraSpeed) != speed) shell::warn_once(kWarnSpeedsDiffer);
  // 16
  const bool ranged = f(jobf::kRunStart) != f(jobf::kRunEnd);
  // Must come before the camera bits are stored and sent, because it is what fills them.
  if (i(jobf::kRecording) == 1 && ranged && kind_ != kBackToOne) camera_checks();
  // 17-19
  const float camera_speed = f(jobf::kCameraSpeed);
  md_.set_i32(mvd::camaxon, bits_);
  md_.set_f32(mvd::r_fps, camera_speed);
  md_.set_f32(mvd::r_framerate, speed);
  md_.set_f32(mvd::r_moveframes, f(jobf::kMoveLength));
  md_.set_f32(mvd::current_frame, f(jobf::kCurrentFrame));
  md_.set_f32(mvd::frames_per_take, static_cast<float>(i(jobf::kFramesPerTake)));
  if (EngineStatus s = tio_set_camera_speed_v(bits_, camera_speed); s != 0) return fail(s);
  float percent = 100.0f;
  if (i(jobf::kPercenting) != 0) {
    percent = f(jobf::kPercent);
    log_level(-1, "Percenting at %3.1f \n", static_cast<double>(percent));
  }
  md_.set_f32(mvd::run_percentage, percent);
  // The same call as above, but with 30 as its first argument it carries the run percentage
  // instead of the camera speed.
  if (EngineStatus s = tio_set_camera_speed_v(30, percent); s != 0) return fail(s);
  (void)tio_set_all_active_v(kind_ == kBackToOne ? 0 : st.active_axes_mode);
  md_.set_i32(mvd::run_kind, kind_);
  // 20
  if (!(duration_ > 0.0f) || !std::isfinite(duration_)) return fail(E_NOJOB);
  // The first argument is 1 when the duration is exactly the one last stored. The check above has
  // turned away zero, negative and non-finite durations, which also makes the move length fit to
  // divide by.
  if (EngineStatus s = tio_set_move_duration_v(duration_ == st.last_duration ? 1 : 0, duration_); s != 0) {
    return fail(s);
  }
  st.last_duration = duration_;
  md_.set_f32(mvd::r_movetime, duration_);
  // 21
  if (kind_ == kBackToOne) {
    float b1 = f(jobf::kBackToOneSpeed);
    // Lifts anything under 0.5, and NaN, to 0.5, so the division below cannot be by zero.
    if (!(b1 >= 0.5f)) {
      keep_f32(jobf::kBackToOneSpeed, 0.5f);
      seam::run(h.show_back_to_one_speed, "PrepHooks::show_back_to_one_speed");
    } else if (b1 > speed && settings.AdvancedUser) {
      keep_f32(jobf::kBackToOneSpeed, speed);
      seam::run(h.show_back_to_one_speed, "PrepHooks::show_back_to_one_speed");
    } else if (b1 > speed) {
      seam::run(h.show_back_to_one_speed, "PrepHooks::show_back_to_one_speed");
    }
    b1 = f(jobf::kBackToOneSpeed);
    // Stretches the time by the ratio of the speeds: a 10 second move at 24 with a back to one
    // speed of 12 takes 20 seconds. st.last_duration keeps the time before stretching.
    duration_ = speed / b1 * duration_;
    (void)tio_set_move_duration_v(0, duration_);
    md_.set_f32(mvd::r_movetime, duration_);
    (void)link::tio_set_flag(16, flags[15]);
  } else {
    (void)link::tio_set_flag(15, flags[15]);
    (void)link::tio_set_flag(16, flags[16]);
  }
  // 22-23
  set_fractions();
  if (!one_of(kind_, {kPrepareOnly, kCheckMove, kBackToOne}) && i(jobf::kRecording) != 0 && ranged) {
    if (std::uint16_t s = holds_and_film(); s != 0) return s;
  }
  // 24
  if (st.vtr_mode != 0 && !one_of(kind_, {kPrepareOnly, kCheckMove, kBackToOne, kBrowseRun}) && ranged) {
    vtr_points();
  }
  // 25-26
  start_fraction_ = clamp01(start_fraction_);
  end_fraction_ = clamp01(end_fraction_);
  if (EngineStatus s = tio_set_move_start_time_v(start_fraction_); s != 0) return fail(s);
  st.last_start = start_fraction_;
  md_.set_f32(mvd::r_stime, start_fraction_);
  if (EngineStatus s = tio_set_move_end_time_v(end_fraction_); s != 0) return fail(s);
  st.last_end = end_fraction_;
  md_.set_f32(mvd::r_etime, end_fraction_);
  // Whole controller ticks, as the engine counts the run it builds.
  const float tick = m.runprep.tickperiod > 0.0f ? m.runprep.tickperiod : 0.02f;
  md_.set_f32(mvd::r_moveticks, static_cast<float>(engine::run_ticks(start_fraction_, end_fraction_, duration_, tick)));
  // 27-33
  const bool running = !one_of(kind_, {kPrepareOnly, kCheckMove, kBackToOne}) && ranged;
  if (running && flags[0] != 1 && flags[0] != 3 && flags[1] == 2 && focus_axis() >= 0) {
    int inactive = 1;
    if (tio_get_axis_active_v(focus_axis(), &inactive) == 0 && inactive == 0) {
      log_level(1, "Focus follows target with tracking mode %d\n", flags[0]);
      shell::warning_box(" Focus follows target only works \n in normal Target Tracking ");
    }
  }
  if (tracking_) tracking_checks();
  if (tracking_ && flags[engine::kFlagCurveType] != kBeziers && flags[22] == 2) {
    shell::error_box(" Fairings Profiling only works with Beziers ");
    st.last_engine_status = 58;
    // Returns directly instead of through fail(), because the message is already on screen.
    return 58;
  }
  if (running && tracking_) {
    float arm = 0;
    // An arm length that can be read and is not zero is what counts as a snorkel here.
    const bool snorkel = seam::ask(h.arm_length, "PrepHooks::arm_length", -1, 6, &arm) == 0 && arm != 0.0f;
    if (snorkel && model == 8 && rig != nullptr && rig->f32(rig::kHeadAngle) != 0.0f) {
      shell::warn_once(kWarnSnorkelAngle);
    } else if (snorkel && model != 8 && flags[9] != 1) {
      shell::warn_once(kWarnSnorkelLevel);
    }
    if (model != 9) {
      for (int a = 0; a < soft_axes(); ++a) {
        const Axisdata* rec = engine::engine_host().axis_record(a);
        int inactive = 0;
        if (rec != nullptr && rec->type == kTypeTargetTracking && tio_get_axis_active_v(a, &inactive) == 0 && inactive != 0) {
          shell::warning_box("The %s axis is inactive, but may be a required target tracking axis",
                             axis_name(a).c_str());
          // One warning is enough; further inactive tracking axes are not listed.
          break;
        }
      }
    }
  }
  // Unlike the warnings around it, this one refuses the run.
  if (tracking_ && rig != nullptr && rig->i32(rig::kCameraMount) != 0 && flags[10] == 0) return fail(E_ROLLMODE);
  // A refused stereo setup does not stop the run: the right eye is switched off and the
  // preparation goes on.
  if (running && tracking_ && i(jobf::kRightEye) == 1 && st.stereo_camera_mover == 0) {
    bool refused = false;
    if (flags[0] == 3) {
      shell::error_box(" Cannot shoot stereoscopically in Easy Target Tracking\n only Normal or Pan Tilt Mode will "
                       "work\n");
      refused = true;
    } else if ((model == 1 || model == 6) && flags[10] == 0) {
      shell::error_box(" Cannot shoot stereoscopically with Tosk/Heldane/Overhead Rig\n unless you are in Roll "
                       "Level, Relative or Up\n");
      refused = true;
    }
    if (refused) {
      md_.set_i32(mvd::stereo_eye, 0);
      // Written to the shared record too, so that it stands like the keep_i32() below even if a
      // later step fails.
      engine::job_state().record.set_i32(mvd::stereo_eye, 0);
      keep_i32(jobf::kRightEye, 0);
    }
    // After a refusal the right eye is already 0, so this warning does not follow the error box.
    if (i(jobf::kRightEye) == 1 && kind_ == kForwardRun) shell::warn_once(kWarnRightEye);
  }
  // 34
  if (running && i(jobf::kSoundOn) != 0) {
    // A sound file that fails to load only warns; the run goes on without a sound start being set.
    if (h.load_sound && !h.load_sound()) {
      shell::warning_box(" Failed to load the sound file, please test in the sound file dialog");
    } else if (h.load_sound && h.set_sound_start) {
      // Seconds into the sound: a run starting 48 frames into the move with an offset of 12 gives
      // 60 frames, or 2.5 seconds at 24.
      h.set_sound_start((f(jobf::kRunStart) - f(jobf::kMoveStart) + static_cast<float>(i(jobf::kSoundOffset))) /
                        speed);
    }
  }
  // 35
  seam::run(h.show_status_message, "PrepHooks::show_status_message", 20);
  // The last step that can fail, and it comes after every setting has been sent to the engine.
  const EngineStatus pre = tio_precalc();
  if (pre != 0) return fail(pre);
  md_.set_i32(mvd::prep_status, 0);
  st.camera_bits = bits_;
  m.runprep.high_speed = static_cast<std::int16_t>(md_.i32(mvd::robot_high_speed));
  // The commit. An earlier return leaves the shared records as they were, apart from the values
  // kept on purpose.
  jobs::job_state().job = job_;
  engine::job_state().record = md_;
  st.last_engine_status = 0;
  return 0;
}

}  // namespace

// Returns 0 when the move is ready to run, otherwise the status of the step that stopped it,
// already reported to the operator.
std::uint16_t prepjob(RunKind kind) { return Preparation(kind).run(); }

}  // namespace tavix::runcontrol
