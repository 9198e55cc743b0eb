#include "operator/editing/editor_commands.h"

#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/move_access.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/numeric_view.h"
#include "platform/ui/app.h"

namespace tavix::editing {

namespace rc = runcontrol;

namespace {

// Undo action numbers of these commands.
constexpr int kUndoStoreKeyFrame = 7;
constexpr int kUndoStoreAxis = 11;
constexpr int kUndoStartAtRig = 33;

void warning_beep() { ui::beep(880, 120); }

int soft_axes() {
  const int n = storage::main_settings().SoftAxes;
  return n > 0 ? n : 0;
}

// Makes `line` current in the view and the engine; false when the move has no such line.
bool make_current(int line) {
  widgets::NumericView& v = widgets::numeric_view();
  if (line < 0) line = v.current_line;
  if (line < 0 || line >= tio_waypoint_count()) return false;
  v.current_line = line;
  return tio_get_point_v(line) == 0;
}

bool holding_now() {
  int hold = 0;
  return tio_get_hold(&hold) == 0 && hold != 0;
}

// Stores one axis's present position into the current waypoint.
bool store_present(int axis) {
  float value = 0;
  if (!present_axis_position(axis, &value)) return false;
  return tio_set_position_v(axis, value) == 0;
}

}  // namespace

std::function<bool(int axis, float* value)>& present_position_source() {
  static std::function<bool(int, float*)> source;
  return source;
}

bool present_axis_position(int axis, float* value) {
  if (present_position_source()) return present_position_source()(axis, value);
  return link::ctl_get_axis_position(1, axis, value) == 0;
}

int hhb_on_off(int mode) {
  Movedata& rec = engine::job_state().record;
  int status = 0;
  if (mode >= 0 && mode <= 2) {
    status = mode == 0 ? link::ctl_hhb_off() : link::ctl_hhb_on();
    rec.set_i32(mvd::hhb_grip_mode, mode == 2 ? 1 : 0);
  }
  (void)link::ctl_send_move_data(&rec);
  return status;
}

bool set_camera_position(float frame) {
  const int cam = link::axis_table_state().camera_axis;
  if (cam < 0) return false;
  if (link::ctl_set_axis_position(cam, frame) != 0) {
    log_error("Pos cam at %5.1f FAILED\n", static_cast<double>(frame));
    return false;
  }
  return true;
}

void goto_slider_frame(float frame, int event) {
  if (event < 0 || event > 4) return;
  rc::CommandGuard guard;
  if (!guard.entered()) return;
  rc::RunCalls& c = rc::run_calls();
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  const int lines = tio_waypoint_count();
  if (lines > 1) {
    const int prep = rc::call_prepjob(rc::kPrepareOnly);
    update_frame_sliders();
    if (prep != 0 || !(frame >= rc::job_f(rc::jobf::kMoveStart) && frame <= rc::job_f(rc::jobf::kMoveEnd))) return;
    rc::set_job_f(rc::jobf::kCurrentFrame, frame);
    rc::set_job_f(rc::jobf::kRunStart, frame);
    rc::set_job_f(rc::jobf::kRunEnd, frame);
    if (rc::call_prepjob(rc::kPartRun) != 0) {
      log_error("Error preping job for goto\n");
      return;
    }
    seam::run(c.show_run_views, "RunCalls::show_run_views");
    rc::set_job_i(rc::jobf::kRunStatus, rc::kRunStatusGoto);
    const int built = seam::ask(c.tio_runjob, "RunCalls::tio_runjob", rc::kNotBuilt);
    if (built != 0) return;
    // Armed only now that the run is built.
    rc::set_job_i(rc::jobf::kStatus, 1);
    seam::run(c.start_status_timer, "RunCalls::start_status_timer");
    const int started = seam::ask(c.ctl_goto_start, "RunCalls::ctl_goto_start", rc::kNotBuilt, 0);
    float secs = 0;
    if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &secs);
    if (started == 0) rc::call_progress(secs);
    return;
  }
  if (lines == 1) {
    float t = 0;
    if (tio_get_point_v(0) == 0 && tio_get_position_time(0, &t) == 0) {
      rc::set_job_f(rc::jobf::kCurrentFrame, t);
      rc::set_job_f(rc::jobf::kRunStart, t);
      rc::set_job_f(rc::jobf::kMoveStart, t);
    }
    update_frame_sliders();
    rc::goto_position(1, false);
    return;
  }
  shell::error_box("No move or positions entered\n");
}

void store_keyframe(int line) {
  if (!make_current(line)) return;
  // A holding waypoint is protected before anything is recorded, so undo
  // never gets a step that changed nothing.
  if (holding_now()) {
    log_info("Holding");
    warning_beep();
    return;
  }
  save_undo(kUndoStoreKeyFrame);
  const int axes = soft_axes();
  for (int a = 0; a < axes; ++a) {
    int inactive = 0;
    if (storage::main_settings().ActualPos != 0 && getnthaxis_v(a) == 0 && tio_get_active(1, &inactive) == 0 &&
        inactive != 0) {
      continue;
    }
    (void)store_present(a);
  }
  display_lines(kCurrentLine);
}

void store_axis_position(int line, int axis) {
  if (!make_current(line)) return;
  widgets::numeric_view().current_axis = axis;
  if (rc::job_i(rc::jobf::kStatus) != 0) return;
  if (holding_now()) {
    log_info("Holding\n");
    warning_beep();
    return;
  }
  save_undo(kUndoStoreAxis);
  (void)store_present(axis);
  display_lines(kCurrentLine);
}

void toggle_waypoint_active(int line) {
  if (rc::job_i(rc::jobf::kStatus) != 0 || !storage::main_settings().DisableWayp) return;
  if (!make_current(line)) return;
  int deactivated = 0;
  if (tio_get_waypoint_active_v(&deactivated) != 0) return;
  const int last = tio_waypoint_count() - 1;
  const int cur = widgets::numeric_view().current_line;
  if ((cur != 0 && cur != last) || deactivated != 0) {
    if (engine::setactive(0, static_cast<std::int16_t>(deactivated != 0 ? 0 : 1)) == 0) display_lines(kCurrentLine);
  } else {
    shell::inform_box(" Not allowed to de-activate first \n or last waypoints of move");
  }
}

void ask_start_at_rig_position() {
  shell::confirm_box([] { start_move_at_rig_position(); },
                     " Modify entire move to start \n at current rig position ?");
}

void start_move_at_rig_position() {
  const int lines = tio_waypoint_count();
  const int axes = soft_axes();
  if (lines < 1 || axes < 1) return;
  save_undo(kUndoStartAtRig);
  std::vector<float> offset(static_cast<std::size_t>(axes), 0.0f);
  if (tio_get_point_v(0) != 0) return;
  for (int a = 0; a < axes; ++a) {
    float stored = 0, present = 0;
    if (tio_get_position_v(a, &stored) != 0 || is_blank_value(stored)) continue;
    if (present_axis_position(a, &present)) offset[static_cast<std::size_t>(a)] = stored - present;
  }
  std::vector<bool> skip(static_cast<std::size_t>(axes), false);
  for (int a = 0; a < axes; ++a) {
    int inactive = 0;
    skip[static_cast<std::size_t>(a)] = getnthaxis_v(a) == 0 && tio_get_active(1, &inactive) == 0 && inactive != 0;
  }
  bool ok = true;
  for (int n = 0; n < lines && ok; ++n) {
    ok = tio_get_point_v(n) == 0;
    for (int a = 0; a < axes && ok; ++a) {
      if (skip[static_cast<std::size_t>(a)]) continue;
      float p = 0;
      ok = tio_get_position_v(a, &p) == 0;
      if (ok && !is_blank_value(p)) ok = tio_set_position_v(a, p - offset[static_cast<std::size_t>(a)]) == 0;
    }
  }
  display_lines(kAllLines);
}

}  // namespace tavix::editing
