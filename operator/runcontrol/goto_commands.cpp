#include "operator/runcontrol/goto_commands.h"

#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"

namespace tavix::runcontrol {

namespace {

GotoState g_goto;

int soft_axes() {
  const int n = storage::main_settings().SoftAxes;
  return n > 0 ? n : 0;
}
int camera_axis() { return link::axis_table_state().camera_axis; }

int set_target(int axis, float value) {
  RunCalls& c = run_calls();
  return seam::ask(c.set_goto_target, "RunCalls::set_goto_target", kNotBuilt, axis, value);
}

// Starts the go-to of the loaded targets and arms it; false when refused.
bool start_position_goto(const char* failure_fmt, int index) {
  RunCalls& c = run_calls();
  const int status = seam::ask(c.ctl_goto_positions, "RunCalls::ctl_goto_positions", kNotBuilt, 0);
  if (status != 0) {
    if (index >= 0) {
      log_error(failure_fmt, index, status);
    } else {
      log_error(failure_fmt, status);
    }
    return false;
  }
  if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &g_goto.goto_time);
  seam::run(c.show_run_views, "RunCalls::show_run_views");
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kRunStatus, kRunStatusGoto);
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  return true;
}

}  // namespace

GotoState& goto_state() { return g_goto; }
void reset_goto_state() { g_goto = GotoState{}; }

void goto_frame(int mode) {
  CommandGuard guard;
  if (!guard.entered()) {
    log_info("Goto ignored: another motion command is still working\n");
    return;
  }
  RunCalls& c = run_calls();
  if (call_prepjob(kForwardRun) != 0) {
    shell::error_box("No valid job to run\n ");
    return;
  }
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  const float frame = g_goto.goto_frame_value;
  if (!(frame >= job_f(jobf::kMoveStart) && frame <= job_f(jobf::kMoveEnd))) {
    log_error("Requested goto frame %4.0f was out of range\n", static_cast<double>(frame));
    return;
  }
  set_job_f(jobf::kRunStart, frame);
  set_job_f(jobf::kCurrentFrame, frame);
  set_job_f(jobf::kRunEnd, mode == kBrowseToThenOn ? job_f(jobf::kMoveEnd) : frame);
  // Arms only once the run is built: a failed preparation or build leaves
  // nothing armed that a later command would trip over.
  if (call_prepjob(mode == kBrowseToThenOn ? kBrowseRun : kPartRun) != 0) return;
  int status = kNotBuilt;
  if (mode == kBrowseToThenOn) {
    if (c.browsejob) status = c.browsejob();
  } else if (c.tio_runjob) {
    status = c.tio_runjob();
  }
  if (status != 0 && !(mode == kBrowseToThenOn && status == kBadMove)) {
    shell::inform_box(" Cannot Goto frame - Invalid job.");
    return;
  }
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kRunStatus, kRunStatusGoto);
  g_goto.goto_time = 0;
  if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &g_goto.goto_time);
  if (g_goto.goto_time == 0.0f) {
    shell::inform_box("Rig is in position");
    set_job_i(jobf::kStatus, 0);
    return;
  }
  if (mode == kGotoFrame) {
    call_progress(g_goto.goto_time);
  } else if (c.ctl_browse_goto) {
    (void)c.ctl_browse_goto();
  }
  seam::run(c.show_run_views, "RunCalls::show_run_views");
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
}

void goto_position(int n, bool head_only) {
  RunCalls& c = run_calls();
  const int index = n - 1;
  seam::run(c.stop_live_control, "RunCalls::stop_live_control");
  if (index < 0 || engine::wayp_get(static_cast<std::int16_t>(index)) != 0) return;
  const int axes = soft_axes();
  for (int a = 0; a < axes; ++a) {
    float value = 0;
    if (engine::axis_get(static_cast<std::int16_t>(a)) != 0 || engine::getposition(&value) != 0) return;
    (void)set_target(a, value);
  }
  if (head_only) {
    std::vector<int> head;
    if (c.selected_head_axes) head = c.selected_head_axes();
    for (int a = 0; a < axes; ++a) {
      bool in_head = false;
      for (int h : head) in_head = in_head || h == a;
      if (!in_head) (void)set_target(a, blank_float());
    }
  }
  if (camera_axis() >= 0) (void)set_target(camera_axis(), blank_float());
  (void)start_position_goto("Goto position %d failed %d\n", index);
}

void goto_zero() { (void)goto_zero_of({}); }

bool goto_zero_of(const std::function<bool(int axis)>& ticked) {
  if (job_i(jobf::kStatus) != 0) {
    ui::beep(750, 150);
    return false;
  }
  const int axes = soft_axes();
  const link::AxisTableState& t = link::axis_table_state();
  for (int a = 0; a < axes && a < static_cast<int>(t.table.size()); ++a) {
    const bool moves = !ticked || ticked(a);
    (void)set_target(a, moves ? t.table[static_cast<std::size_t>(a)].zero_at : blank_float());
  }
  if (camera_axis() >= 0) {
    log_level(24, "Initing the camera axis to NaN so it doesn't move -%f-\n", static_cast<double>(blank_float()));
    (void)set_target(camera_axis(), blank_float());
  } else if (storage::main_settings().CamInternal) {
    log_level(4, "Camax ax is -1?...\n");
  }
  return start_position_goto("Goto positions of Zero failed %d\n", -1);
}

bool goto_targets(std::span<const float> targets, const char* failure_fmt, int index) {
  if (job_i(jobf::kStatus) != 0) {
    shell::error_box(" Illegal runstate for going to a position ");
    return false;
  }
  const int axes = soft_axes();
  for (int a = 0; a < axes; ++a) {
    const bool given = a < static_cast<int>(targets.size()) && a != camera_axis();
    (void)set_target(a, given ? targets[static_cast<std::size_t>(a)] : blank_float());
  }
  if (camera_axis() >= 0) (void)set_target(camera_axis(), blank_float());
  return start_position_goto(failure_fmt, index);
}

bool shuttle_camera(int mode, float frames) {
  RunCalls& c = run_calls();
  const storage::MainSettings& cfg = storage::main_settings();
  const int cam = camera_axis();
  if (job_i(jobf::kRecording) == 0) {
    shell::error_box("  Camera in Dummy  ");
    return false;
  }
  if (cam >= 0 && !link::axis_engaged(cam)) {
    std::int16_t word = 0;
    (void)link::ctl_get_axis_state(0, cam, &word);
    shell::error_box((word & 0x0A) != 0 ? " Camera is Buckled  " : " Camera is not Engaged  ");
    return false;
  }
  if (cfg.CamHasTus && job_i(jobf::kTakeUpsTensioned) == 0) {
    shell::error_box("Take Ups are not tensioned\n");
    return false;
  }
  if (tio_set_camera_speed_v(1, job_f(jobf::kCameraSpeed)) != 0) {
    shell::error_box("Error setting the camera speed\n");
    return false;
  }
  if (cfg.CamHasCap && job_i(jobf::kCapClosed) == 1) {
    shell::inform_box(" Just to let you know..\n  the capping shutter is closed");
  }
  for (int a = 0; a < soft_axes(); ++a) (void)set_target(a, blank_float());
  if (cam < 0) return false;
  float p = 0;
  (void)link::ctl_get_axis_position(1, cam, &p);
  float target = frames;
  if (mode == kShuttleRelative) {
    if (cfg.CamHasTus) seam::run(c.switch_camera_reverse_output, "RunCalls::switch_camera_reverse_output", frames < 0 ? 1 : 0);
    target = p + frames;
    if (cfg.Debug > 0) log_info("Moving the camera relatively to position %4.1f\n", static_cast<double>(target));
  } else {
    seam::run(c.switch_camera_reverse_output, "RunCalls::switch_camera_reverse_output", frames < p ? 1 : 0);
    log_info("Moving the camera absolute to %4.1f\n", static_cast<double>(target));
  }
  (void)set_target(cam, target);
  const int status = seam::ask(c.ctl_goto_positions, "RunCalls::ctl_goto_positions", kNotBuilt, 0);
  if (status != 0) {
    log_error("Goto position failed %d\n", status);
    return false;
  }
  seam::run(c.show_run_views, "RunCalls::show_run_views");
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kRunStatus, kRunStatusShuttle);
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  return true;
}

float find_closest_time() {
  RunCalls& c = run_calls();
  if (job_i(jobf::kStatus) != 0) return blank_float();
  if (call_prepjob(kPrepareOnly) != 0) {
    shell::error_box("Move is not valid to find closest position\n");
    return 0.5f;
  }
  if (c.run_move) (void)c.run_move(kBrowseRun);
  (void)stop_move_and_wait();
  float best_time = 1000000.0f;
  float best = 0.5f;
  float span = 0.5f;
  bool found = false;
  for (int pass = 1; pass <= 3 && !found; ++pass) {
    const float step = span / 10.0f;
    const float centre = best;
    for (float f = centre - span; f < centre + span && !found; f += step) {
      (void)tio_set_move_start_time_v(f);
      (void)tio_set_move_end_time_v(f);
      (void)link::ctl_send_move_data(&engine::job_state().record);
      float secs = 0;
      if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &secs);
      if (secs < best_time) {
        best_time = secs;
        best = f;
      }
      found = secs == 0.0f;
    }
    span = step;
    log_info("Get Closest Pass %d\n", pass);
  }
  const float frame = best * job_f(jobf::kMoveLength) + job_f(jobf::kMoveStart);
  set_job_f(jobf::kCurrentFrame, frame);
  shell::inform_box("Closest time is %6.2f", static_cast<double>(frame));
  return best;
}

int make_still_move(int frames) {
  RunCalls& c = run_calls();
  // The move is emptied first (the engine's own clear until the job reset is installed).
  if (c.delete_job) {
    (void)c.delete_job();
  } else {
    (void)engine::clearjob();
  }
  const int axes = soft_axes();
  std::vector<float> present(static_cast<std::size_t>(axes), 0.0f);
  for (int a = 0; a < axes; ++a) (void)link::ctl_get_axis_position(1, a, &present[static_cast<std::size_t>(a)]);
  for (float at : {0.0f, static_cast<float>(frames)}) {
    if (engine::addwayp() != 0) break;
    (void)engine::setwaytime(0, &at);
    for (int a = 0; a < axes; ++a) {
      if (engine::axis_get(static_cast<std::int16_t>(a)) == 0) (void)engine::setposition(&present[static_cast<std::size_t>(a)]);
    }
  }
  set_job_f(jobf::kRunEnd, static_cast<float>(frames));
  set_job_f(jobf::kMoveEnd, static_cast<float>(frames));
  seam::run(c.redraw_lines, "RunCalls::redraw_lines");
  return 0;
}

}  // namespace tavix::runcontrol
