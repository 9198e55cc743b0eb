#include "operator/tavix/monitor_wiring.h"

#include "operator/editing/axis_headings.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar_monitor.h"
#include "operator/jobs/job_request.h"
#include "operator/editing/status_block.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/link_host.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/motion_holds.h"
#include "operator/shell/poll.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/timelapse/timelapse_timing.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

#include <ctime>
#include <string>

namespace tavix {

namespace {

int g_watch = 0;
int g_bar_watch = 0;

}  // namespace

void install_run_monitor() {
  // The engine API's window side: the status line around a long
  // calculation, the numeric editor's lines, and a stop of the rig when a
  // control mode ends.
  link::EngineApiServices& api = link::engine_api_services();
  api.show_status = [](int n) { link::show_status_message(n); };
  api.show_run_status = [] { link::show_run_status(); };
  api.refresh_editor = [] { editing::display_lines(editing::kAllLines); };
  api.stop_move_and_wait = [] { (void)runcontrol::stop_move_and_wait(); };
  // The editor's toggles show the applied variable-speed mode (job flag 6).
  api.publish_speed_mode = [](int flag6) { editing::control_mode_state().value[6] = flag6; };
  api.speed_mode_off = [] { editing::camera_speed_mode_off(); };
  // A browse runs the robot at its normal speed.
  api.robot_high_speed_off = [] { editing::high_speed_off(); };
  // A control mode turned on from a job type with its own display goes back
  // to the numeric editor as a plain job.
  api.job_type = [] { return link::run_job().type; };
  api.set_job_type = [](int type) { link::run_job().type = type; };
  api.switch_view = [](int view) { (void)graphs::switch_display(view); };

  link::MonitorServices& sv = link::monitor_services();
  // The editor's frame slider follows the frame the monitor shows.
  sv.move_frame_slider = [](float) { editing::update_frame_sliders(); };
  sv.arm_timer = [](int ms) {
    if (shell::CMainWindow* m = shell::main_window()) m->set_timer(shell::TIMER_RUN_STATUS, ms);
  };
  sv.kill_timer = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->kill_timer(shell::TIMER_RUN_STATUS);
  };
  sv.status_name = [](int n) { return shell::run_status_name(n); };
  // The shell's general progress window.
  sv.progress_open = [](const std::string& title, int steps) { shell::progress_start(title, steps); };
  sv.progress_step = [](int n) { (void)shell::progress_step(n); };
  sv.progress_end = [] { (void)shell::progress_end(); };
  sv.progress_running = [] { return shell::progress_running(); };
  // A recording the camera rolled in gets its data log line.
  sv.log_recording = [](float start, float end, float used) {
    shell::log_move_record(shell::kMoveRecorded, {jobs::job_store().current.name, start, end, used});
  };

  // Run control prepares and runs the next step or pass.
  sv.prepjob = [](int mode) { return static_cast<int>(runcontrol::prepjob(mode)); };
  sv.runjob = [] { return static_cast<int>(runcontrol::tio_runjob()); };
  sv.step_prep = [](int direction, int go) { (void)runcontrol::StepPrep(direction, go); };
  // A step, go-to or browse stops the controller and waits for it before it
  // arms its own run: the monitor waits for the command.
  sv.command_working = [] { return runcontrol::motion_command_working(); };
  sv.check_motion_holds = [] { (void)shell::check_motion_holds(); };
  // The camera axis the run preparation uses (the set-up's, or the one after
  // the soft axes when the camera is driven as an axis).
  sv.camera_axis = [] { return runcontrol::camera_axis(); };
  // A frame of the camera axis in its display units, from its record in the
  // axis table and the camera record's encoder lines.
  sv.camera_units_per_frame = [] {
    const int cam = runcontrol::camera_axis();
    const auto& table = link::axis_table_state().table;
    if (cam < 0 || static_cast<std::size_t>(cam) >= table.size()) return 1.0f;
    return link::camera_units_per_frame(table[static_cast<std::size_t>(cam)].display_scale,
                                        storage::settings_state().config.camera_axis.encoder_lines);
  };
  sv.show_film_counters = [](const link::MonitorState& m) {
    editing::show_film_counters(m.frames_used, m.film_left, m.feet_left);
  };
  // The keyboard poll's last axis readings: the status word (bit 0 set while
  // the axis is well) and the position. An axis the readings do not hold has
  // no report of a trip.
  sv.axis_status = [](int axis) {
    const auto& st = shell::poll_state().readings.status1;
    return axis >= 0 && static_cast<std::size_t>(axis) < st.size() ? st[static_cast<std::size_t>(axis)] : 1;
  };
  // The engaged flags the headings keep; a tripped camera greys its heading.
  sv.axis_engaged = [](int axis) { return link::axis_engaged(axis); };
  sv.grey_column_button = [](int axis) { editing::grey_camera_heading(axis); };
  // The external camera's kind is its record's; the capping shutter is the
  // run operations' output, fitted as the "CamHasCap" setting says.
  sv.external_camera_type = [] { return storage::settings_state().config.camera.connected != 0; };
  sv.has_capping = [] { return storage::main_settings().CamHasCap; };
  sv.capping_output = [](bool closed) { (void)link::switch_capping_output(closed ? 1 : 0); };
  sv.show_run_views = [] { link::show_run_views(); };
  // The desktop has one bell for the default, question and warning sounds.
  sv.system_sound = [](int) { ui::beep(880, 150); };
  sv.axis_position = [](int axis) {
    const auto& pos = shell::poll_state().readings.position;
    return axis >= 0 && static_cast<std::size_t>(axis) < pos.size() ? pos[static_cast<std::size_t>(axis)] : 0.0f;
  };
  // The one clock of the time-lapse: the local time of day (hours and
  // minutes) in timecode frames at the timecode rate the fields show.
  sv.timecode_rate = [] { return widgets::widget_state().timecode_base_fps; };
  sv.time_of_day = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return -1;
    return tools::clock_frames(local.tm_hour * 3600 + local.tm_min * 60, widgets::widget_state().timecode_base_fps);
  };
  // A shot run of a job set to auto-store is stored under the next number.
  sv.auto_store = [] { (void)jobs::autostore_job(); };
  // A repeat pass runs the move the other way: holds, start and end, recalculated.
  sv.set_run_direction = [](bool backwards, float pre_hold, float post_hold) {
    (void)runcontrol::tio_set_pre_post_hold_v(0, pre_hold);
    (void)runcontrol::tio_set_pre_post_hold_v(1, post_hold);
    (void)runcontrol::tio_set_move_start_time_v(backwards ? 1.0f : 0.0f);
    (void)runcontrol::tio_set_move_end_time_v(backwards ? 0.0f : 1.0f);
    return static_cast<int>(runcontrol::tio_precalc());
  };
  // A mimic learn's follow-up: run control's learn mode, the editor redrawn.
  sv.mimic_mode = [] { return runcontrol::run_command_state().mimic_mode; };
  sv.refresh_editor = [] { editing::display_lines(editing::kAllLines); };
  // The pre- and post-roll lengths the roll progress windows show.
  sv.goto_time = [](int kind) {
    float seconds = 0.0f;
    return link::tio_get_goto_time(kind, &seconds) == 0 ? seconds : 0.0f;
  };

  shell::TimerServices& timers = shell::timer_services();
  timers.status_timer_tick = [](int) { link::status_timer_tick(); };
  timers.show_run_status = [] { link::show_run_status(); };
  shell::PollServices& poll = shell::poll_services();
  poll.start_status_timer = [] { link::start_status_timer(); };
  poll.job_status = [] { return link::job_status(); };
  poll.set_job_status = [](int v) { link::set_job_status(v); };

  // The status text and the go-to seconds on the status row.
  g_watch = link::watch_run_display([](const link::RunDisplay& d) {
    static std::string shown;
    shell::CMainWindow* m = shell::main_window();
    if (m == nullptr) return;
    if (d.status_text != shown && !d.status_text.empty()) {
      shown = d.status_text;
      m->show_status(d.status_text);
    }
    if (m->status_goto_seconds().created()) m->status_goto_seconds().set_text(d.goto_text);
  });
  // The run-control bar, its countdown and the status block's text.
  g_bar_watch = editing::follow_run_display();
}

void uninstall_run_monitor() {
  link::unwatch_run_display(g_watch);
  editing::stop_following_run_display(g_bar_watch);
  g_watch = 0;
  g_bar_watch = 0;
  link::reset_monitor_services();
  link::engine_api_services() = link::EngineApiServices{};
}

}  // namespace tavix
