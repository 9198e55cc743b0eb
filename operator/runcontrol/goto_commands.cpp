#include "operator/runcontrol/goto_commands.h"

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/moveengine/axis_params.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/waypoint_fields.h"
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
  return c.set_goto_target ? c.set_goto_target(axis, value) : kNotBuilt;
}

// Starts the go-to of the loaded targets and arms it; false when refused.
bool start_position_goto(const char* failure_fmt, int index) {
  RunCalls& c = run_calls();
  const int status = c.ctl_goto_positions ? c.ctl_goto_positions(0) : kNotBuilt;
  if (status != 0) {
    if (index >= 0) {
      log_error(failure_fmt, index, status);
    } else {
      log_error(failure_fmt, status);
    }
    return false;
  }
  if (c.tio_get_goto_time) (void)c.tio_get_goto_time(3, &g_goto.goto_time);
  if (c.show_run_views) c.show_run_views();
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kRunStatus, kRunStatusGoto);
  if (c.start_status_timer) c.start_status_timer();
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
  if (c.stop_live_control) c.stop_live_control();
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
  if (c.show_run_views) c.show_run_views();
  if (c.start_status_timer) c.start_status_timer();
}

void goto_position(int n, bool head_only) {
  RunCalls& c = run_calls();
  const int index = n - 1;
  if (c.stop_live_control) c.stop_live_control();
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

void goto_zero() {
  if (job_i(jobf::kStatus) != 0) {
    ui::beep(750, 150);
    return;
  }
  const int axes = soft_axes();
  const link::AxisTableState& t = link::axis_table_state();
  for (int a = 0; a < axes && a < static_cast<int>(t.table.size()); ++a) {
    (void)set_target(a, t.table[static_cast<std::size_t>(a)].zero_at);
  }
  if (camera_axis() >= 0) {
    log_level(24, "Initing the camera axis to NaN so it doesn't move -%f-\n", static_cast<double>(blank_float()));
    (void)set_target(camera_axis(), blank_float());
  } else if (storage::main_settings().CamInternal) {
    log_level(4, "Camax ax is -1?...\n");
  }
  (void)start_position_goto("Goto positions of Zero failed %d\n", -1);
}

void goto_listed_position(int row) {
  if (job_i(jobf::kStatus) != 0) {
    ui::beep(750, 150);
    return;
  }
  const auto& rows = jobs::job_state().goto_positions;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  const int axes = soft_axes();
  for (int a = 0; a < axes && a < static_cast<int>(rows[0].size()); ++a) {
    std::int16_t inactive = 0;
    if (engine::axis_get(static_cast<std::int16_t>(a)) == 0) (void)engine::getactive(1, &inactive);
    const bool skip = inactive != 0 || a == camera_axis();
    (void)set_target(a, skip ? blank_float() : rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(a)]);
  }
  if (camera_axis() >= 0) (void)set_target(camera_axis(), blank_float());
  (void)start_position_goto("Goto positions of Zero failed %d\n", -1);
}

}  // namespace tavix::runcontrol
