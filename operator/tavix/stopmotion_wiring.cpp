/*
 * Joins the two stop-motion links to the job record, the controller link and the run control by
 * filling slots with small functions. install_stop_motion fills the links' services and the run
 * monitor's slots, through which the monitor reaches the links; install_stop_motion_menu fills the
 * menu's slots, where a run begins. A link holds the rig through the job's run status,
 * RS_ZEZIRA_CONTROL or RS_STOP_MOTION_PRO, and the shoot slots put that status back after
 * link::shoot. Preparations for either link and for the menu leave their status in the one
 * g_last_error.
 */
#include "operator/tavix/stopmotion_wiring.h"

#include <cstdint>

#include "operator/editing/run_bar.h"
#include "operator/jobs/job_record.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_host.h"
#include "operator/link/move_download.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/steps.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_handlers.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/stopmotion/vod_link.h"
#include "operator/tools/stopmotion/zezira_link.h"
#include "operator/tools/stopmotion_window/stopmotion_settings.h"
#include "operator/tools/timelapse/wait_for_idle.h"

namespace tavix::app {

namespace {

// The status of the last preparation a stop-motion link asked for (0 none
// failed): what Zezira's error request is told.
int g_last_error = 0;

// Hands the rig to a stop-motion link: its run status, the monitor's
// count of idle ticks from the start, the status timer.
void hold_rig(int run_status) {
  // The timer starts last, so that a tick finds the link's run status and the zero count already
  // in place.
  link::set_job_status(1);
  link::set_job_run_status(run_status);
  link::monitor_state().stop_motion_ticks = 0;
  link::start_status_timer();
}

// The slots capture nothing and look their values up when called, so no job value is fixed at the
// time of installing.
void install_zezira_services() {
  tools::ZeziraServices& z = tools::zezira_services();
  z.current_frame = [] { return link::job_current_frame(); };
  z.set_current_frame = [](float f) { link::set_job_current_frame(f); };
  // This is the stored run state; the Stop Motion Pro slot asks through link::ctl_get_run_state
  // instead.
  z.run_state = [] { return static_cast<int>(link::run_state_vars().last_run_state); };
  // The slot returns nothing: a failed step shows only through g_last_error, which error_number
  // hands out.
  z.step_prep = [] { g_last_error = runcontrol::StepPrep(0, 1); };
  // The shoot runs the prepared step; Zezira keeps the rig.
  z.shoot = [] {
    // Read before the shoot, because link::shoot may change the run status. The status goes back
    // only if Zezira held the rig and the shoot reached RS_SHOOTING; any other status the shoot
    // leaves behind stays.
    const bool held = link::job_run_status() == link::RS_ZEZIRA_CONTROL;
    (void)link::shoot();
    if (held && link::job_run_status() == link::RS_SHOOTING) link::set_job_run_status(link::RS_ZEZIRA_CONTROL);
  };
  z.turnover = [] { link::camera_turnover(link::job_frames_per_step()); };
  z.stop = [] { (void)link::tio_stop(); };
  z.set_frame_increment = [](int n) { link::set_job_step_frames(n); };
  z.move_start = [] { return link::job_move_start(); };
  z.move_end = [] { return link::job_move_end(); };
  z.interocular = [] { return static_cast<double>(link::job_f32(jobs::jobf::kInterocular)); };
  z.camera_speed = [] { return link::job_camera_speed(); };
  z.error_number = [] { return g_last_error; };
  z.right_eye = [] { return link::job_i32(jobs::jobf::kRightEye) != 0; };
}

// Gives -1 when the call fails, whatever was written to the state by then.
int run_state_now() {
  std::int16_t state = -1;
  return link::ctl_get_run_state(&state) == 0 ? static_cast<int>(state) : -1;
}

void install_vod_services() {
  tools::VodServices& v = tools::vod_services();
  // The monitor's function is looked up at each call, so it may be set after this install; until
  // then the name is a null pointer.
  v.status_name = [](int n) {
    const link::MonitorServices& m = link::monitor_services();
    return m.status_name ? m.status_name(n) : nullptr;
  };
  v.move_start = [] { return link::job_move_start(); };
  v.move_end = [] { return link::job_move_end(); };
  v.current_frame = [] { return link::job_current_frame(); };
  // Run start and run end both become f, which makes the run a single frame: 10 gives current
  // frame 10 and a run from 10 to 10.
  v.set_frames = [](float f) {
    link::set_job_current_frame(f);
    link::set_job_run_start(f);
    link::set_job_run_end(f);
  };
  v.stereo_stepping = [] { return link::job_stereo_stepping() > 0; };
  v.right_eye = [] { return link::job_i32(jobs::jobf::kRightEye) != 0; };
  v.set_right_eye = [](bool right) { link::set_job_i32(jobs::jobf::kRightEye, right ? 1 : 0); };
  v.download_move = [] { (void)link::ctl_download_move(0); };
  v.ctl_stop = [] { (void)link::ctl_stop(); };
  v.camera_speed = [] { return link::job_camera_speed(); };
  // The needmove flag goes up with the new speed, so that the move is marked for recalculation.
  v.set_camera_speed = [](float fps) {
    editing::set_camera_fps(fps);
    engine::move_state().recalc.needmove = 1;
  };
  v.wait_for_idle = [] { return tools::wait_for_idle(); };
  v.clear_camera_enabled = [] { link::set_job_camera_on(false); };
  // Returned to the caller and kept as well; Zezira's error_number reads the same variable, so it
  // tells the latest preparation, whoever asked for it.
  v.prepjob = [](int kind) {
    g_last_error = static_cast<int>(runcontrol::prepjob(kind));
    return g_last_error;
  };
  v.execute_run = [] { runcontrol::execute_run(0); };
  v.run_state = run_state_now;
  // The shoot runs the move; Stop Motion Pro keeps the rig.
  v.shoot = [] {
    link::run_state_vars().last_run_state = 4;
    (void)link::shoot();
    // Unlike Zezira's shoot, this does not look at who held the rig before: a shoot that reaches
    // RS_SHOOTING ends under RS_STOP_MOTION_PRO.
    if (link::job_run_status() == link::RS_SHOOTING) link::set_job_run_status(link::RS_STOP_MOTION_PRO);
  };
  // The job and run status are set before the run is sent, and the result of tio_runjob goes back
  // to the link. The tick count and the timer are left alone here, unlike in hold_rig.
  v.run_prepared = [] {
    link::set_job_status(1);
    link::set_job_run_status(link::RS_STOP_MOTION_PRO);
    return static_cast<int>(link::tio_runjob());
  };
  // The tick count and the timer are set going before the go-to, and stay so if it fails to start.
  // The progress window needs both a started go-to and a time that could be read; without the time
  // the go-to runs on with no window.
  v.start_goto = [] {
    link::monitor_state().stop_motion_ticks = 0;
    link::start_status_timer();
    if (link::ctl_goto_start(0) != 0) return;
    float secs = 0.0f;
    if (link::tio_get_goto_time(3, &secs) == 0) link::goto_progress_window(secs);
  };
  v.hold_rig = [] { hold_rig(link::RS_STOP_MOTION_PRO); };
}

}  // namespace

void install_stop_motion(shell::MainWindowServices& services) {
  // Nothing is opened here: the port's name is read from the settings when start-up calls the
  // slot, so the settings may be loaded after this install.
  services.zezira_open_port = [] { tools::zezira_open_port(storage::main_settings().ZeziraSerialPort); };
  install_zezira_services();
  link::MonitorServices& m = link::monitor_services();
  m.zezira_poll = [] { tools::zezira_poll(); };
  m.zezira_tell_done = [] { tools::zezira_tell_done(); };
  install_vod_services();
  m.vod_write_status = [](int frame, int status, int error) { (void)tools::vod_write_status(frame, status, error); };
  m.vod_read_status = [] { tools::vod_read_status(); };
}

void install_stop_motion_menu(shell::MenuServices& s) {
  s.prepjob = [](int kind) {
    g_last_error = static_cast<int>(runcontrol::prepjob(kind));
    return g_last_error;
  };
  // hold_rig is passed along as a callback, so zezira_start_control decides whether and when the
  // rig is taken.
  s.start_zezira_run = [] {
    (void)tools::zezira_start_control({[] { hold_rig(link::RS_ZEZIRA_CONTROL); }});
  };
  s.start_vod_run = [] {
    // The folder the settings window chose, else the configured one.
    if (tools::vod_link().folder.empty()) {
      // The folder found is kept in the link's state, so later runs and the settings window use
      // the same one; the configured folder is looked at again only once that state is empty.
      tools::vod_link().folder =
          tools::vod_default_folder(storage::main_settings().StopMotionProDir, storage::home_folder());
    }
    tools::vod_start_control();
  };
  // Run Job's two settings windows.
  s.pages[1409] = [] {
    if (tools::vod_link().folder.empty()) {
      tools::vod_link().folder =
          tools::vod_default_folder(storage::main_settings().StopMotionProDir, storage::home_folder());
    }
    tools::show_vod_settings();
  };
  s.pages[1411] = [] { tools::show_zezira_settings(); };
}

// The settings windows close first, before the state and services of the links are reset. The
// monitor's slots are cleared one by one because its table also holds entries set elsewhere, such
// as status_name.
void uninstall_stop_motion() {
  tools::close_stopmotion_settings();
  tools::reset_zezira_link();
  tools::reset_zezira_services();
  link::MonitorServices& m = link::monitor_services();
  m.zezira_poll = nullptr;
  m.zezira_tell_done = nullptr;
  m.vod_write_status = nullptr;
  m.vod_read_status = nullptr;
  tools::reset_vod_services();
  tools::reset_vod_link();
}

}  // namespace tavix::app
