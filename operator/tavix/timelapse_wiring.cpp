#include "operator/tavix/timelapse_wiring.h"

#include <functional>
#include <vector>

#include "common/blank.h"
#include "common/seam.h"
#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/steps.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/tools/timelapse/timelapse_timing.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::app {

namespace {

constexpr int kTimelapseDisplay = 11;

// The job store's repaint after a read, as it was before the time-lapse
// joined it.
std::function<void()> g_previous_refresh;

float timecode_rate() { return widgets::widget_state().timecode_base_fps; }

// The run bar's time-lapse fields show the model's values.
void repaint_bar() {
  editing::RunBarSettings& s = editing::run_bar_state().settings;
  const tools::TimelapseState& t = tools::timelapse_state();
  s.start_time = link::run_job().autostart_time;
  s.end_time = t.end_time;
  s.duration = t.duration;
  const float delay = link::job_timelapse_secs();
  s.timelapse_secs = is_blank_value(delay) ? 0.0f : delay;
  if (!editing::run_bar_state().bar) return;
  editing::RunBar& b = editing::run_bar();
  if (b.timelapse_field.created()) b.timelapse_field.Refresh();
  for (widgets::CTimecodeBut* f : {&b.start_field, &b.end_field, &b.duration_field}) {
    if (f->created()) f->invalidate();
  }
}

bool first_waypoint_time(float* frames) {
  return link::tio_first_waypoint_v() == 0 && link::tio_get_waypoint_time_v(frames) == 0;
}

// Every waypoint earlier by `by` frames, the first at 0.
void shift_waypoints(float by) {
  if (link::tio_first_waypoint_v() != 0) return;
  do {
    float t = 0.0f;
    if (link::tio_get_waypoint_time_v(&t) == 0) (void)link::tio_set_waypoint_time_v(t - by);
  } while (link::tio_next_waypoint_v() == 0);
}

// The go-to from one set of positions to another, planned by the
// controller but not run: its length in seconds.
bool plan_goto(const std::vector<float>& from, const std::vector<float>& to, float* secs) {
  for (std::size_t a = 0; a < from.size() && a < to.size(); ++a) {
    const int axis = static_cast<int>(a);
    if (link::ctl_set_goto_from(axis, from[a]) != 0 || link::ctl_set_goto_target(axis, to[a]) != 0) return false;
  }
  if (link::ctl_goto_positions(3) != 0) return false;
  return link::tio_get_goto_time(3, secs) == 0;
}

}  // namespace

void install_timelapse() {
  tools::TimelapseServices& s = tools::timelapse_services();
  s.timecode_rate = timecode_rate;
  s.default_fps = [] { return storage::main_settings().DefaultFps; };
  // One clock for the model and the run monitor's automatic start.
  s.time_of_day = [] { return seam::ask(link::monitor_services().time_of_day, "MonitorServices::time_of_day", -1); };
  s.move_length = [] { return link::job_move_end() - link::job_move_start(); };
  s.first_waypoint_time = first_waypoint_time;
  s.shift_waypoints = shift_waypoints;
  s.scale_move = [](float frames) { return static_cast<int>(runcontrol::scale_move(frames)); };
  s.prepjob = [](int kind) { return static_cast<int>(runcontrol::prepjob(kind)); };
  s.step_it = [] { runcontrol::on_step_it({}); };
  s.step_forward = [] { runcontrol::do_step(0); };
  s.clear_status_flags = [] { link::clear_status_flags(); };
  s.tio_stop = [] { return static_cast<int>(link::tio_stop()); };
  s.run_state = [] {
    std::int16_t state = -1;
    return link::ctl_get_run_state(&state) == 0 ? static_cast<int>(state) : -1;
  };
  s.camera_enable = [](int start) { return link::camera_enable(start); };
  s.axis_count = [] { return runcontrol::soft_axes(); };
  s.position_at = [](int axis, float fraction, float* position) {
    return link::tio_get_run_position(fraction, position, axis, 1) == 0;
  };
  s.plan_goto = plan_goto;
  s.on_phase = [] { return storage::settings_state().config.camera.on_phase; };
  s.off_phase = [] { return storage::settings_state().config.camera.off_phase; };
  s.uses_shutter = [] { return editing::run_bar_state().settings.uses_shutter; };
  s.set_camera_speed = [](float fps) { editing::set_camera_fps(fps); };
  s.repaint = repaint_bar;
  s.show_run_status = [] { link::show_run_status(); };
  s.update_frame_sliders = [] { editing::update_frame_sliders(); };
  s.stereo_mode = [] { return link::job_stereo_stepping(); };
  s.interocular_axis = [] { return -1; };
  s.unit_moves_camera = [] { return link::job_interocular_mode() == link::kInterocularByUnit; };
  s.interocular_distance = [] { return link::job_f32(jobs::jobf::kInterocular); };

  editing::RunBarActions& a = editing::run_bar_actions();
  a.timelapse_run = [] { tools::timelapse_run_move(); };
  a.timelapse_step = [] { tools::timelapse_take_step(); };
  a.timelapse_test = [] { tools::timelapse_test_move(); };
  a.timelapse_start_changed = [](int frames) { tools::on_start_time_changed(frames); };
  a.timelapse_start_right_click = [] { tools::set_start_time_to_now(); };
  a.timelapse_end_changed = [](int frames) { tools::on_end_time_changed(frames); };
  a.timelapse_duration_changed = [](int frames) { tools::on_duration_changed(frames); };
  a.timelapse_exposure_changed = [](float seconds) { tools::on_exposure_changed(seconds); };

  link::MonitorServices& m = link::monitor_services();
  // The automatic start presses the bar's Take a Step as the operator would.
  m.press_take_a_step = [] {
    if (!editing::press_run_bar_button("Take a Step")) tools::timelapse_take_step();
  };

  graphs::graph_services().timelapse_refresh_for_move = [] { tools::timelapse_refresh_for_move(); };
  // A job read while the time-lapse display shows brings its values along.
  jobs::JobHooks& h = jobs::job_state().hooks;
  g_previous_refresh = h.refresh_windows;
  h.refresh_windows = [] {
    if (g_previous_refresh) g_previous_refresh();
    if (widgets::numeric_view().display_type == kTimelapseDisplay) tools::timelapse_refresh_for_move();
  };
}

void uninstall_timelapse() {
  tools::reset_timelapse_services();
  tools::reset_timelapse_state();
  graphs::graph_services().timelapse_refresh_for_move = nullptr;
  jobs::job_state().hooks.refresh_windows = g_previous_refresh;
  g_previous_refresh = nullptr;
}

}  // namespace tavix::app
