/*
 * Plays a prepared move on the rig view's model without driving the rig, and lets the model follow
 * the live axes at other times. A timer tick looks at the view mode and the play phase, turns
 * clock seconds into a frame or a roll time, writes the axis positions into the shared rig view
 * model and asks for a redraw. Run and browse set up the job, the clock origin and the phase that
 * later ticks work from. Engine, controller and message calls go through a table of hooks, which
 * must be filled first; a hook left empty is skipped.
 */
#include "operator/rigview/rig_playback.h"

#include <chrono>
#include <cmath>

#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "operator/editing/editor_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/run_carts.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "root/curves/cseg.h"

namespace tavix::rigview {

namespace {

// Shared by the setup calls and the timer: a run or browse writes the start frame, clock origin
// and phase here, and later ticks advance them.
PlaybackState g_state;
PlaybackLink g_link;

// Smallest difference in an axis position that counts as a change; smaller ones neither alter the
// model nor cause a redraw.
constexpr float kTolerance = 0.01f;
constexpr float kRadToDeg = 57.2957763671875f;

PlaybackLink& L() { return g_link; }
PlaybackState& P() { return g_state; }

double now() { return L().seconds_clock ? L().seconds_clock() : 0.0; }
// Gives -1 without a hook, which matches no state tested here, so a missing controller never
// passes for an idle one (1).
int run_state() { return L().run_state ? L().run_state() : -1; }
void redraw() {
  if (L().redraw) L().redraw();
}

// Takes `value` into `field` when they differ by the tolerance or more.
bool take(float& field, float value) {
  // The comparison is with the value last taken, not the last reading, so slow drift still adds
  // up: from 10.000, a reading of 10.006 is ignored and a later 10.012 is taken.
  if (std::fabs(field - value) < kTolerance) return false;
  field = value;
  return true;
}

// A negative result means the rig has no such axis, either because no rig model is set or because
// the field itself is negative. Callers must test for it before using the number as an axis.
int axis_of(const Rigdata& r, std::size_t field) { return r.model() < 0 ? -1 : r.i32(field); }

// For these lift types the model's lift position is the axis reading plus lift_zero: with a zero
// of 50, an axis at 10 is held as 60. Live updates and roll frames both take the zero off before
// they compare or scale, then add it back.
bool lift_takes_zero(int flag) { return flag == 0 || flag == 2 || flag == 8; }

// Stops a controller that is not idle and polls for idle (100 x 10 ms).
bool wait_idle() {
  // The stop is sent once, and only to a controller that is not idle. A false result means it was
  // still busy after the last pause; browse and goto waypoint then refuse to go on.
  if (run_state() == 1) return true;
  if (L().ctl_stop) L().ctl_stop();
  for (int i = 0; i < 100; ++i) {
    if (run_state() == 1) return true;
    if (L().poll_pause) L().poll_pause();
  }
  return run_state() == 1;
}

void set_current_frame(float f) {
  if (L().set_current_frame) L().set_current_frame(f);
}
PlaybackJob job() { return L().read_job ? L().read_job() : PlaybackJob{}; }

// The pose at t of one role: position, velocity, acceleration.
void pose_role(int axis, float t, int notional, float& pos, float& vel, float& acc) {
  // An axis the rig lacks leaves all three values as they were. A failed position read also keeps
  // the old position, while velocity and acceleration are taken whatever the position read gave.
  if (axis < 0) return;
  float v = 0;
  if (L().run_position && L().run_position(axis, t, notional, v)) pos = v;
  if (L().run_velocity) vel = L().run_velocity(axis, t);
  if (L().run_acceleration) acc = L().run_acceleration(axis, t);
}

}  // namespace

PlaybackState& playback_state() { return g_state; }
// Handed out by reference so that single hooks can be replaced. Code in this namespace tests a
// hook before calling it, and a new call must do the same, since calling an empty std::function
// throws.
PlaybackLink& playback_link() { return g_link; }

// Fills the hooks with the real engine, controller and shell calls and starts the playback state
// afresh. The view mode is not touched here.
void reset_playback_link() {
  PlaybackLink l;
  l.run_state = [] {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? static_cast<int>(s) : -1;
  };
  l.ctl_stop = [] { (void)link::ctl_stop(); };
  l.poll_pause = [] { runcontrol::call_pause(10); };
  l.seconds_clock = [] {
    // The origin is fixed at the first call and outlives a later reset, so times from before and
    // after stay comparable. A steady clock keeps playback from jumping when the system time is
    // changed.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  l.read_job = [] {
    PlaybackJob j;
    j.frame_rate = editing::editor_state().job.camera_speed;
    j.run_start = link::job_run_start();
    j.run_end = link::job_run_end();
    // The job's move length: the engine's move-frames field is its current
    // waypoint's, and any walk through the waypoints (a frame of the view
    // drawing them, the waypoint buttons) moves that waypoint.
    j.move_frames = link::job_move_length();
    j.current_frame = link::job_current_frame();
    return j;
  };
  // The frame is kept both in the engine's job and in the editor's state; both are written so that
  // they agree.
  l.set_current_frame = [](float f) {
    link::set_job_current_frame(f);
    editing::editor_state().job.current_frame = f;
  };
  l.set_run_range = [](float from, float to) {
    link::set_job_f32(jobs::jobf::kRunFrom, from);
    link::set_job_f32(jobs::jobf::kRunTo, to);
  };
  l.roll_seconds = [](int which) {
    float secs = 0;
    if (runcontrol::run_calls().tio_get_goto_time) (void)runcontrol::run_calls().tio_get_goto_time(which == 0 ? 4 : 5, &secs);
    // A time that is not finite or not above zero becomes 0, so it cannot upset the clock sums. A
    // pre-roll of 0 makes a run start directly in the move phase.
    return std::isfinite(secs) && secs > 0 ? secs : 0.0f;
  };
  l.prepjob = [](int kind) { return runcontrol::call_prepjob(kind); };
  l.runjob = [] { return runcontrol::run_calls().tio_runjob ? runcontrol::run_calls().tio_runjob() : runcontrol::kNotBuilt; };
  l.reset_run_counters = [] {
    link::set_job_i32(jobs::jobf::kRepeatWord, 0);
    link::set_job_i32(jobs::jobf::kRepeatWord2, 0);
  };
  l.stop_live_control = [] {
    if (runcontrol::run_calls().stop_live_control) runcontrol::run_calls().stop_live_control();
  };
  l.run_position = [](int axis, float t, int notional, float& out) {
    return link::tio_get_run_position(t, &out, axis, notional) == 0;
  };
  l.run_velocity = [](int axis, float t) {
    float v = 0;
    (void)link::tio_get_run_velocity(t, &v, axis);
    return v;
  };
  l.run_acceleration = [](int axis, float t) {
    float v = 0;
    (void)link::tio_get_run_acceleration(t, &v, axis);
    return v;
  };
  l.notional_position = [](int kind, float t) {
    float v = 0;
    (void)link::tio_get_notional_run_position(kind, t, &v);
    return v;
  };
  l.needmove = [] { return engine::move_state().recalc.needmove != 0; };
  l.precalc = [] { return link::tio_precalc() == 0; };
  l.init_large_angle = [](float t) { engine::run_initlargeangle(t); };
  l.run_carts = [](float t, std::array<float, 16>& out) { return engine::getruncarts(t, out) == 0; };
  l.axis_position = [](int axis) { return link::tio_get_axis_reading(axis); };
  l.cart_value = [](int n) {
    const auto k = static_cast<std::int16_t>(n);
    float v = 0;
    (void)link::tio_get_axis_setting(&k, &v);
    return v;
  };
  // Two outcomes must be told apart. False means the axis has no roll curve, and its position is
  // left alone; true with `covered` false means there is a curve but no segment at this time, and
  // the caller then only truncates the position to whole steps.
  l.roll_curve = [](int kind, int axis, float secs, double& value, bool& covered) {
    const engine::MoveCurves& c = engine::move_state().curves;
    if (axis < 0 || axis >= static_cast<int>(c.preroll.size())) return false;
    const root::CsegChain& chain = kind == 0 ? c.preroll[static_cast<std::size_t>(axis)] : c.postroll[static_cast<std::size_t>(axis)];
    if (chain.empty()) return false;
    const root::cseg* s = root::cseg_find(chain.get(), nullptr, secs);
    covered = s != nullptr;
    if (covered) value = root::cseg_eval(s, secs);
    return true;
  };
  l.axis_scale = [](int axis) {
    const float s = engine::axis_scales(axis).display;
    // A scale of 0 is replaced by 1 because the roll code divides by it.
    return s != 0 ? s : 1.0f;
  };
  // Collects the frames by stepping through the job's waypoints. No first point gives an empty
  // list, and the cap ends the walk if the engine never reports a last point.
  l.waypoint_frames = [] {
    std::vector<float> f;
    if (link::tio_first_point(0) != 0) return f;
    do {
      float t = 0;
      (void)link::tio_get_waypoint_time_v(&t);
      f.push_back(t);
    } while (link::tio_next_point(0) == 0 && f.size() < 100000);
    return f;
  };
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  l.inform_box = [](const std::string& text) { shell::inform_box("%s", text.c_str()); };
  l.error_box = [](const std::string& text) { shell::error_box("%s", text.c_str()); };
  l.redraw = [] { rig_view_redraw(); };
  l.show_frame = [](float frame) {
    rig_view_panel_state().slider_frame = frame;
    rig_view_show_slider_frame();
  };
  l.capture_mouse = [](bool) {};
  g_link = std::move(l);
  g_state = PlaybackState{};
}

// Copies the live axes into the model and returns whether a position moved by the tolerance, which
// the timer uses to decide on a redraw. The cart values, and the fixed values set for missing arm
// axes, do not count as a change.
bool update_rig_view_positions() {
  RigViewModel& m = rig_view_model();
  const Rigdata& rig = setup::rig_active();
  std::array<float, 16>& carts = rig_view_carts();
  if (L().cart_value) {
    for (int i = 0; i < 16; ++i) {
      const float v = L().cart_value(i);
      float& c = carts[static_cast<std::size_t>(i)];
      // Values 0 to 5 are scaled by 100 and 6 to 8 are taken as they are. From 9 on a value may be
      // blank, and it is then passed on unscaled because a multiplied blank would no longer be
      // recognised as one.
      if (i <= 5) c = v * 100;
      else if (i <= 8) c = v;
      else c = is_blank_value(v) ? v : v * 100;
    }
  }
  // The lens readouts are not followed live: the view keeps the lens in
  // use's focal length and a focus distance of 2 m.
  m.focus_distance = 200;
  bool changed = false;
  auto live = [&](std::size_t field, float& pos) {
    const int axis = axis_of(rig, field);
    if (axis < 0 || !L().axis_position) return;
    changed |= take(pos, L().axis_position(axis));
  };
  live(rig::kAxisTrack, m.track_pos);
  live(rig::kAxisRotate, m.rotate_pos);
  live(rig::kAxisExtend, m.extend_pos);
  live(rig::kAxisOuterArm, m.outer_arm_pos);
  live(rig::kAxisPan, m.pan_pos);
  live(rig::kAxisTilt, m.tilt_pos);
  live(rig::kAxisRoll, m.roll_pos);
  live(rig::kAxisLateral, m.lateral_pos);
  live(rig::kAxisNorthSouth, m.north_south_pos);
  live(rig::kAxisEastWest, m.east_west_pos);
  for (std::size_t i = 0; i < 6; ++i) live(rig::kAxisStrut1 + i, m.strut_pos[i]);
  live(rig::kAxisMMPan, m.mm_pan_pos);
  // On model 9 the eight pan axes come first and the eight tilt axes follow in the next eight
  // fields.
  if (rig.model() == 9) {
    for (std::size_t i = 0; i < 8; ++i) {
      live(rig::kMultiHeadFirst + i, m.head_pan_pos[i]);
      live(rig::kMultiHeadFirst + 8 + i, m.head_tilt_pos[i]);
    }
  }
  if (const int axis = axis_of(rig, rig::kAxisLift); axis >= 0 && L().axis_position) {
    const float a = L().axis_position(axis);
    if (lift_takes_zero(m.column_lift_flag)) {
      // Compared without the zero, so the tolerance applies to the axis itself.
      if (std::fabs((m.lift_pos - m.lift_zero) - a) >= kTolerance) {
        m.lift_pos = a + m.lift_zero;
        changed = true;
      }
    } else {
      changed |= take(m.lift_pos, a);
    }
  }
  // A rig without these axes still needs values to be drawn with: no extension, and an outer arm
  // held at the head angle.
  if (axis_of(rig, rig::kAxisExtend) < 0) m.extend_pos = 0;
  if (axis_of(rig, rig::kAxisOuterArm) < 0) m.outer_arm_pos = m.head_angle;
  return changed;
}

// Poses the model at t, the fraction of the move from 0 to 1. A value outside that range is logged
// and the start of the move is shown instead. Callers divide by the job's move frames and must
// check first that these are not 0.
void rig_view_set_frame(float t) {
  PlaybackState& st = P();
  if (t > 1 || t < 0) {
    log_info("Set Rig Frame called with normtime %4.3f\n", static_cast<double>(t));
    t = 0;
  }
  // Small steps follow on from the last pose, but a jump of more than a fifth of the move sets up
  // the large angle tracking anew: 0.30 to 0.35 does not, 0.30 to 0.60 does.
  if (std::fabs(t - st.last_set_time) > 0.2f && L().init_large_angle) L().init_large_angle(t);
  st.last_set_time = t;
  float probe = 0;
  if (L().run_position && !L().run_position(0, t, 1, probe) && L().needmove && L().needmove()) {
    if (L().precalc && L().precalc()) return;
  }
  RigViewModel& m = rig_view_model();
  const Rigdata& rig = setup::rig_active();
  if (rig.model() == 9) {
    for (std::size_t i = 0; i < 8; ++i) {
      pose_role(axis_of(rig, rig::kMultiHeadFirst + i), t, 1, m.head_pan_pos[i], m.head_pan_vel[i], m.head_pan_acc[i]);
      pose_role(axis_of(rig, rig::kMultiHeadFirst + 8 + i), t, 1, m.head_tilt_pos[i], m.head_tilt_vel[i],
                m.head_tilt_acc[i]);
    }
  } else if (rig.model() == 10) {
    for (std::size_t i = 0; i < 6; ++i)
      pose_role(axis_of(rig, rig::kAxisStrut1 + i), t, 1, m.strut_pos[i], m.strut_vel[i], m.strut_acc[i]);
    pose_role(axis_of(rig, rig::kAxisRotateOver), t, 1, m.rotate_over_pos, m.rotate_over_vel, m.rotate_over_acc);
    pose_role(axis_of(rig, rig::kAxisRotateUnder), t, 1, m.rotate_under_pos, m.rotate_under_vel, m.rotate_under_acc);
  }
  pose_role(axis_of(rig, rig::kAxisTrack), t, 1, m.track_pos, m.track_vel, m.track_acc);
  if (const int lift = axis_of(rig, rig::kAxisLift); lift >= 0) {
    pose_role(lift, t, 1, m.lift_pos, m.lift_vel, m.lift_acc);
    m.lift_pos += m.lift_zero;
  }
  pose_role(axis_of(rig, rig::kAxisRotate), t, 1, m.rotate_pos, m.rotate_vel, m.rotate_acc);
  pose_role(axis_of(rig, rig::kAxisExtend), t, 1, m.extend_pos, m.extend_vel, m.extend_acc);
  pose_role(axis_of(rig, rig::kAxisOuterArm), t, 1, m.outer_arm_pos, m.outer_arm_vel, m.outer_arm_acc);
  pose_role(axis_of(rig, rig::kAxisPan), t, 1, m.pan_pos, m.pan_vel, m.pan_acc);
  pose_role(axis_of(rig, rig::kAxisTilt), t, 1, m.tilt_pos, m.tilt_vel, m.tilt_acc);
  pose_role(axis_of(rig, rig::kAxisRoll), t, 0, m.roll_pos, m.roll_vel, m.roll_acc);
  pose_role(axis_of(rig, rig::kAxisLateral), t, 1, m.lateral_pos, m.lateral_vel, m.lateral_acc);
  pose_role(axis_of(rig, rig::kAxisMMPan), t, 1, m.mm_pan_pos, m.mm_pan_vel, m.mm_pan_acc);
  m.focus_distance = 200;

  const SceneJob sj = read_scene_job();
  const auto& ds = storage::draw_rig_settings();
  // The cart position is worked out only when something shown or the cart mode asks for it.
  if (sj.cart_mode != 0 || rig_view_panel_state().view_type == 1 || ds.show_frustum != 0 || ds.line_to_target != 0 ||
      rig_view_settings().show_xyz_positions != 0) {
    // Computed into a local array so that a failed call leaves the last cart values in place.
    std::array<float, 16> c{};
    if (L().run_carts && L().run_carts(t, c)) {
      std::array<float, 16>& out = rig_view_carts();
      for (std::size_t i = 0; i < 16; ++i) {
        if (i <= 5 || (i >= 9 && i <= 11)) out[i] = c[i] * 100;
        else if (i <= 8) out[i] = c[i] * kRadToDeg;
        else out[i] = c[i];
      }
    }
  }
}

// Poses the axes during pre-roll (kind 0) or post-roll (kind 1). Pre-roll times are negative and
// rise to 0 where the move begins; post-roll times count up from its end. An axis without a curve
// keeps its position.
void rig_view_set_roll_frame(int kind, double secs) {
  RigViewModel& m = rig_view_model();
  const Rigdata& rig = setup::rig_active();
  if (!L().roll_curve) return;
  auto roll = [&](std::size_t field, float& pos, bool lift) {
    const int axis = axis_of(rig, field);
    if (axis < 0) return;
    double value = 0;
    bool covered = false;
    if (!L().roll_curve(kind, axis, static_cast<float>(secs), value, covered)) return;  // keeps its position
    const float scale = L().axis_scale ? L().axis_scale(axis) : 1.0f;
    const bool zero = lift && lift_takes_zero(m.column_lift_flag);
    float p = zero ? pos - m.lift_zero : pos;
    // Positions are cut to whole steps of the axis scale. With a scale of 0.5, a curve value of
    // 7.9 gives 7 steps, or 3.5; where no segment covers the time, a position of 3.7 is 7.4 steps
    // and also becomes 3.5.
    if (covered) p = static_cast<float>(std::trunc(value)) * scale;
    else p = std::trunc(p / scale) * scale;
    pos = zero ? p + m.lift_zero : p;
  };
  roll(rig::kAxisTrack, m.track_pos, false);
  roll(rig::kAxisLift, m.lift_pos, true);
  roll(rig::kAxisRotate, m.rotate_pos, false);
  roll(rig::kAxisExtend, m.extend_pos, false);
  roll(rig::kAxisOuterArm, m.outer_arm_pos, false);
  roll(rig::kAxisPan, m.pan_pos, false);
  roll(rig::kAxisTilt, m.tilt_pos, false);
  roll(rig::kAxisRoll, m.roll_pos, false);
  roll(rig::kAxisLateral, m.lateral_pos, false);
}

// One tick of the view. Stopped, Hhb and Goto modes follow the live axes, while the two run modes
// work from the playback clock and ignore the controller's state.
void rig_view_on_timer(int timer_id) {
  if (timer_id == 1002) return;
  if (timer_id != kRigViewTimer) {
    log_error("Invalid Rig timer value %d\n", timer_id);
    return;
  }
  PlaybackState& st = P();
  const int s = run_state();
  int& mode = rig_view_mode();
  switch (mode) {
    case kModeStopped:
      // In states 1 and 2 the live axes are not read at all, so a pose set by the slider or a
      // waypoint button stays on view.
      if (s != 1 && s != 2 && update_rig_view_positions()) redraw();
      break;
    case kModeHhb:
      if (s == 1 || s == 2) {
        if (update_rig_view_positions()) redraw();
      } else if (s == 3) {
        if (L().inform_box) L().inform_box("Needs a Goto");
        // Leaving Hhb mode keeps the message from coming up again on every tick; the Goto mode
        // returns to Hhb once the controller is idle.
        mode = kModeGoto;
      }
      break;
    case kModeGoto:
      if (update_rig_view_positions()) redraw();
      if (s == 1) mode = kModeHhb;
      break;
    case kModeRunForwards:
    case kModeRunBackwards: {
      const PlaybackJob j = job();
      // v is the speed played at and r the job's own rate, both in frames per second. Without a
      // play speed set in the panel the two are equal.
      const double v = rig_view_panel_state().rig_view_play_speed > 0 ? rig_view_panel_state().rig_view_play_speed
                                                                        : j.frame_rate;
      const double r = j.frame_rate;
      if (v <= 0 || r <= 0 || j.move_frames == 0) {
        // Nothing to play at: the model stops where it stands.
        log_level(5, "Rig view playback stopped: play speed %4.3f frame rate %4.3f move frames %4.3f\n", v, r,
                  static_cast<double>(j.move_frames));
        mode = kModeStopped;
        st.play_phase = kPhaseFinished;
        break;
      }
      const double pre = st.pre_roll_secs, post = st.post_roll_secs;
      const double t_now = now();
      switch (st.play_phase) {
        case kPhasePreRoll:
          // Roll time runs faster or slower with the play speed: at 50 frames per second on a job
          // of 25, one second on the clock uses up two seconds of pre-roll.
          st.play_elapsed = (t_now - st.play_clock_start) * v / r;
          if (pre < st.play_elapsed) {
            st.play_phase = kPhaseMove;
            // The move phase subtracts the pre-roll from its elapsed time, so the origin is set to
            // exactly that much before now. The move then begins at its first frame, even when the
            // play speed made the pre-roll take a different time on the clock.
            st.play_clock_start = t_now - pre;
          } else {
            rig_view_set_roll_frame(0, st.play_elapsed - pre);
          }
          redraw();
          break;
        case kPhaseMove:
        case kPhaseBrowse: {
          st.play_elapsed = t_now - st.play_clock_start;
          // Frames travelled since the move began. With a pre-roll of 2 s, 3 s elapsed and a speed
          // of 25, d is 25: a start at frame 100 gives 125 forwards and 75 backwards.
          const double d = (st.play_elapsed - pre) * v;
          st.play_position = static_cast<float>(mode == kModeRunForwards ? st.play_from_frame + d : st.play_from_frame - d);
          // Only a run goes on into post-roll. A browse is held at the end of the range by the
          // clamp below and stays there until it is ended.
          if (st.play_phase == kPhaseMove &&
              ((mode == kModeRunForwards && st.play_position >= j.run_end) ||
               (mode == kModeRunBackwards && st.play_position <= j.run_start))) {
            st.play_phase = kPhasePostRoll;
            st.play_clock_start = t_now + (st.play_position - st.play_to_frame) / v;
            st.play_elapsed = (st.play_position - st.play_to_frame) / r * v / r;
            rig_view_set_roll_frame(1, st.play_elapsed);
            redraw();
            break;
          }
          if (st.play_phase == kPhaseBrowse) {
            if (st.play_position < j.run_start) st.play_position = j.run_start;
            if (st.play_position > j.run_end) st.play_position = j.run_end;
          }
          // Converts the frame to a fraction of the move: with a run start of 100 and 200 move
          // frames, frame 150 gives 0.25.
          rig_view_set_frame((st.play_position - j.run_start) / j.move_frames);
          // Written back on each tick, so a run or browse started later carries on from the frame
          // reached.
          set_current_frame(st.play_position);
          if (L().show_frame) L().show_frame(st.play_position);
          redraw();
          break;
        }
        case kPhasePostRoll:
          st.play_elapsed = (t_now - st.play_clock_start) * v / r;
          if (post < st.play_elapsed) {
            // A loop goes back to pre-roll with the same start frame and the curves already
            // prepared; the job is not prepared again.
            if (rig_view_panel_state().rig_view_loop != 0) {
              st.play_clock_start = t_now;
              st.play_phase = kPhasePreRoll;
            } else {
              st.play_phase = kPhaseFinished;
              mode = kModeStopped;
            }
          } else {
            rig_view_set_roll_frame(1, st.play_elapsed);
          }
          redraw();
          break;
        default: redraw(); break;
      }
      break;
    }
    default: log_info("Invalid Rig state %d\n", mode); break;
  }
  // Comparing with the last mode shown also catches changes made between ticks, such as a run
  // started from a button.
  if (mode != st.last_mode_shown) {
    rig_view_show_mode();
    st.last_mode_shown = mode;
  }
}

// Prepares the job and starts playing it forwards (0) or backwards (any other value). If the job
// cannot be prepared, the mode and phase stay as they were.
void run_rig(int direction) {
  PlaybackState& st = P();
  (void)wait_idle();
  PlaybackJob j = job();
  // Rounds to the nearest whole frame: 12.6 starts at 13.
  float cur = std::trunc(j.current_frame + 0.5f);
  st.play_from_frame = cur;
  if (direction == 0) {
    // A run asked for less than two frames from its end starts over from the other end. On a run
    // of 0 to 100, frame 99 plays from 0, while frame 98 plays only the last two frames.
    if (std::fabs(cur - j.run_end) < 2) st.play_from_frame = cur = j.run_start;
    st.play_to_frame = j.run_end;
  } else {
    if (std::fabs(cur - j.run_start) < 2) st.play_from_frame = cur = j.run_end;
    st.play_to_frame = j.run_start;
  }
  set_current_frame(cur);
  if (L().set_run_range) L().set_run_range(st.play_from_frame, st.play_to_frame);
  log_level(5, "RunRig: start %4.3f  stop %4.3f curr %4.3f %s\n", static_cast<double>(st.play_from_frame),
            static_cast<double>(st.play_to_frame), static_cast<double>(cur), direction == 0 ? "Forwards" : "Backwards");
  if (L().stop_live_control) L().stop_live_control();
  bool ok = L().prepjob && L().prepjob(2) == 0;
  if (ok) {
    if (L().reset_run_counters) L().reset_run_counters();
    const int r = L().runjob ? L().runjob() : runcontrol::kNotBuilt;
    // Results 0 and 18 both count as a job that can be played.
    ok = r == 0 || r == 18;
  }
  // Read again because preparing the job may have changed its length or ends; the divisions below
  // must use the new figures.
  j = job();
  if (ok && (j.move_frames == 0 || j.frame_rate <= 0)) ok = false;
  if (!ok) {
    if (L().error_box) L().error_box("No valid job to run\n Possibly invalid frame counts");
    return;
  }
  st.pre_roll_secs = L().roll_seconds ? L().roll_seconds(0) : 0;
  st.post_roll_secs = L().roll_seconds ? L().roll_seconds(1) : 0;
  rig_view_set_frame((st.play_from_frame - j.run_start) / j.move_frames);
  // The clock starts after the preparation and the first pose, so the time they took is not
  // skipped in the playback.
  st.play_clock_start = now();
  rig_view_mode() = direction == 0 ? kModeRunForwards : kModeRunBackwards;
  st.play_phase = st.pre_roll_secs == 0 ? kPhaseMove : kPhasePreRoll;
  // Only the model plays the move, so a controller left busy by the calls above is stopped.
  if (run_state() != 1 && L().ctl_stop) L().ctl_stop();
}

// Code 0 ends a browse, 4 browses forwards and 5 backwards. Any other code changes no playback
// state, though the controller has already been told to stop by then. Unlike a run, a browse
// starts at the current frame without rounding or wrapping.
void rig_view_browse(int code) {
  PlaybackState& st = P();
  const bool idle = wait_idle();
  if (code == 0) {
    rig_view_mode() = kModeStopped;
    st.play_phase = kPhaseFinished;
    if (L().capture_mouse) L().capture_mouse(false);
    return;
  }
  if (code != 4 && code != 5) return;
  const PlaybackJob j = job();
  st.play_from_frame = j.current_frame;
  // A forward browse prepares the move towards the run end.
  st.play_to_frame = code == 4 ? j.run_end : j.run_start;
  if (L().set_run_range) L().set_run_range(st.play_from_frame, st.play_to_frame);
  if (!idle) {
    if (L().error_box)
      L().error_box("System was in a run state\n and would not go into a Browse mode\n  Check the Move and try again");
    return;
  }
  if (!L().prepjob || L().prepjob(2) != 0) {
    if (L().error_box) L().error_box("No valid job to browse\n Possibly invalid frame counts");
  }
  st.pre_roll_secs = L().roll_seconds ? L().roll_seconds(0) : 0;
  st.post_roll_secs = L().roll_seconds ? L().roll_seconds(1) : 0;
  // Setting the origin back by the pre-roll makes the elapsed time less the pre-roll start at 0,
  // so a browse moves at once without playing any pre-roll.
  st.play_clock_start = now() - st.pre_roll_secs;
  rig_view_mode() = code == 4 ? kModeRunForwards : kModeRunBackwards;
  st.play_phase = kPhaseBrowse;
  if (L().capture_mouse) L().capture_mouse(true);
  log_level(5, "Rig view browse %s from %4.3f\n", code == 4 ? "forwards" : "backwards",
            static_cast<double>(st.play_from_frame));
}

// Picks the first (0), previous (1), last (3) or, for other values, next waypoint. The frames must
// be in ascending order. With 0, 50 and 100 and the current frame at 50, previous gives 0 and next
// gives 100; beyond either end the nearest end waypoint is returned.
float waypoint_frame(int which, float current, const std::vector<float>& frames) {
  if (frames.empty()) return current;
  switch (which) {
    case 0: return frames.front();
    case 3: return frames.back();
    case 1: {
      float p = frames.front();
      for (const float f : frames)
        if (f < current) p = f;
      return p;
    }
    default:
      for (const float f : frames)
        if (f > current) return f;
      return frames.back();
  }
}

// Needs an idle controller and changes nothing but the message if it cannot get one. Without
// waypoints the target is the current frame.
void rig_view_goto_waypoint(int which) {
  if (!wait_idle()) {
    if (L().error_box) L().error_box("System was in a run state\n and could not do the Goto Waypoint command");
    return;
  }
  const PlaybackJob j = job();
  const std::vector<float> frames = L().waypoint_frames ? L().waypoint_frames() : std::vector<float>{};
  const float t = waypoint_frame(which, j.current_frame, frames);
  set_current_frame(t);
  if (j.move_frames != 0) rig_view_set_frame(t / j.move_frames);
  if (L().show_frame) L().show_frame(t);
  redraw();
}

void rig_view_slider_moved(float frame) {
  // Playback is stopped first, otherwise the next tick would put its own frame over the slider's.
  // The job's current frame is not written here.
  rig_view_mode() = kModeStopped;
  P().play_phase = kPhaseFinished;
  const PlaybackJob j = job();
  if (j.move_frames != 0) rig_view_set_frame((frame - j.run_start) / j.move_frames);
  redraw();
}

}  // namespace tavix::rigview

namespace tavix::rigview {

// Does nothing until the view's window exists. The mode is left alone, so a playback in progress
// poses its own frame again at the next tick.
void rig_view_goto_frame(float frame) {
  if (!rig_view_window().created()) return;
  const PlaybackJob j = job();
  if (j.move_frames != 0) rig_view_set_frame((frame - j.run_start) / j.move_frames);
  redraw();
}

}  // namespace tavix::rigview
