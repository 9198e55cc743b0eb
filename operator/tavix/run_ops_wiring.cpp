#include "operator/tavix/run_ops_wiring.h"

#include <chrono>
#include <thread>

#include "operator/editing/run_bar.h"
#include "operator/editing/status_block.h"
#include "operator/link/run_job.h"
#include "operator/remote/multicam.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/storage/config_keys.h"
#include "operator/jobs/job_state.h"
#include "operator/link/run_operations.h"
#include "operator/link/take_devices.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/key_dispatch.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/poll.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/app.h"

namespace tavix {

namespace {

constexpr int kRollModeFlag = 10;
constexpr int kCartModeFlag = 21;

// Kinds other than the two plain runs go to run control as they are.
void run_kind(int kind) {
  if (kind == 0) {
    (void)link::run_forward();
  } else if (kind == 1) {
    (void)link::run_backward();
  } else if (const auto& run = link::run_ops_services().run_move) {
    (void)run(kind);
  }
}

}  // namespace

void install_run_operations() {
  link::RunOpsServices& s = link::run_ops_services();
  // A wait runs the event loop: the window stays live while the rig settles.
  s.wait = [](int ms) { (void)ui::run_until([] { return false; }, ms); };
  s.sender_visible = [] {
    const shell::CMainWindow* m = shell::main_window();
    return m != nullptr && m->shown();
  };
  s.mark_job_changed = [] { jobs::job_state().modified = true; };
  // The stereo unit's answer and the external camera's trigger pulse are
  // short waits that hold the window thread, as the devices want.
  link::take_devices().sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // Run control: the run itself, the go-to of a frame, leaving live
  // control, and the run monitor as run control starts it.
  s.run_move = [](int kind) {
    const auto& run = runcontrol::run_calls().run_move;
    return run ? run(kind) : runcontrol::kNotBuilt;
  };
  s.goto_frame = [](float frame, int mode) {
    runcontrol::goto_state().goto_frame_value = frame;
    runcontrol::goto_frame(mode);
  };
  s.stop_live_control = [] { runcontrol::stop_live_control(); };
  // The operator's stop drops what was waiting to start: an armed auto
  // start (it does not fire after the stop) and a run the multi-camera
  // transport owned.
  s.clear_run_requests = [] {
    link::RunJob& job = link::run_job();
    if (job.autostart) job.autostarted = true;
    remote::multicam_state().owns_run = 0;
  };
  // After an operator stop of a run: the time-lapse display (when shown)
  // and the frame sliders show where the run ended.
  s.after_operator_stop = [] {
    if (storage::main_settings().TimelapseDisplay != 0) tools::timelapse_refresh_for_move();
    editing::update_frame_sliders();
  };
  s.start_status_timer = [] {
    if (const auto& start = runcontrol::run_calls().start_status_timer) start();
  };
  runcontrol::run_calls().show_run_views = [] { link::show_run_views(); };
  s.target_tracking_mode = [] { return static_cast<int>(engine::move_state().jobflags[engine::kFlagTargetTracking]); };
  // The roll mode is job flag 10 (3: Up).
  s.roll_mode = [] { return static_cast<int>(engine::move_state().jobflags[kRollModeFlag]); };
  // The external camera setup's enable word.
  s.external_camera_connected = [] { return storage::settings_state().config.camera.connected != 0; };
  // The run bar's camera ramp label and camera speed fields.
  s.show_ramp_text = [](const std::string& text) { editing::show_ramp_text(text); };
  s.show_camera_speed = [](float speed) { editing::show_camera_speed(speed); };

  widgets::widget_links().tio_stop = [] { return link::stop_button(); };
  // On the Cartesian display a readout's jog leaves alone the Cartesian
  // axes the job's Cartesian mode (job flag 21) controls.
  widgets::widget_links().is_cart_axis_controlled = [](int axis) {
    return shell::is_cart_axis_controlled(axis, static_cast<int>(engine::move_state().jobflags[kCartModeFlag]));
  };
  shell::KeyDispatchServices& keys = shell::key_dispatch_services();
  keys.run_move = run_kind;
  keys.run_without_limits = [](int mode) {
    if (mode == 0) {
      link::run_without_limits();
    } else {
      link::run_without_limits_2();
    }
  };
  // Key commands go to the main window; key beeps to the desktop's bell.
  keys.send_command = [](int command) {
    if (shell::CMainWindow* m = shell::main_window()) m->send_command(command);
  };
  keys.beep = [](int hz, int ms) { ui::beep(hz, ms); };
  shell::HhbServices& hhb = shell::hhb_services();
  hhb.show_run_views = [] { link::show_run_views(); };
  hhb.run_move = run_kind;
}

void uninstall_run_operations() {
  shell::KeyDispatchServices& keys = shell::key_dispatch_services();
  keys.run_move = nullptr;
  keys.run_without_limits = nullptr;
  keys.send_command = nullptr;
  keys.beep = nullptr;
  widgets::widget_links().tio_stop = nullptr;
  widgets::widget_links().is_cart_axis_controlled = nullptr;
  link::reset_run_ops();
}

}  // namespace tavix
