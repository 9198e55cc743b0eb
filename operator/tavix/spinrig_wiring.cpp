#include "operator/tavix/spinrig_wiring.h"

#include <string>

#include "operator/link/axis_records.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/camera/camera_axis_page.h"
#include "operator/setup/camera/digicam_page.h"
#include "operator/setup/camera/external_camera_page.h"
#include "operator/setup/kinematics/robot_panels.h"
#include "operator/shell/shutdown.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/tools/spinrig_shoot/spinrig_shoot.h"
#include "operator/tools/spinrig_window/spinrig_display.h"
#include "platform/ui/dialogs.h"

namespace tavix::app {

namespace {

constexpr int kSpinRigDisplay = 13;

std::string home() {
  std::string h = storage::home_folder();
  if (!h.empty() && h.back() != '/') h += '/';
  return h;
}

// OPEN asks for a file that exists; SAVE may name a new one and asks before
// an existing one is replaced.
std::string choose_file(bool save, const std::string& title) {
  ui::FileDialogOptions o;
  o.save = save;
  o.must_exist = !save;
  o.overwrite_prompt = save;
  o.title = title;
  o.folder = home();
  o.initial_name = "*.xml";
  o.filters = ui::file_filters("XML Files (*.xml)|*.xml||");
  o.default_suffix = "xml";
  const auto answer = ui::file_dialog(nullptr, o);
  return answer ? answer->path : std::string{};
}

// The camera key's right button: the camera axis' setup page when that
// axis is installed and engaged, else the external camera's with one.
void show_camera_setup() {
  const int axis = link::axis_table_state().camera_axis;
  if (axis >= 0 && link::axis_engaged(axis)) {
    setup::show_camera_axis_setup();
  } else if (storage::main_settings().CamExternal) {
    setup::show_external_camera_setup();
  }
}

// The robot key engages and disengages the robot's axes in turn.
bool g_robot_engaged = false;

}  // namespace

void install_spin_rig_display(shell::MainWindowServices& services) {
  tools::SpinRigDisplayServices& s = tools::spinrig_display_services();
  s.choose_file = choose_file;
  s.home_folder = home;
  s.shoot_running = [] { return link::job_status() == 1; };
  s.set_camera_speed = [](float fps) {
    link::set_job_f32(link::jobf::kCameraSpeed, fps);
    link::set_job_f32(link::jobf::kMoveSpeed, fps);
  };
  s.set_pause_before_take = [](float secs) { link::set_job_f32(link::jobf::kPauseBeforeTake, secs); };
  s.pause = tools::spinrig_on_pause;
  s.start = tools::spinrig_on_start;
  s.stop = tools::spinrig_on_stop;
  s.step_back = [] { tools::spinrig_on_step(1); };
  s.step_forward = [] { tools::spinrig_on_step(0); };
  s.digicam_control = [] { return storage::main_settings().DigicamControl; };
  s.camera = [] {
    if (storage::main_settings().DigicamControl) setup::show_digicam_settings();
    else link::camera_turnover_default();
  };
  s.camera_setup = show_camera_setup;
  s.remote_robot = [] { return storage::main_settings().RemoteRobot != 0; };
  s.robot = [] {
    g_robot_engaged = !g_robot_engaged;
    (void)setup::robot_power(g_robot_engaged ? 1 : 0);
  };
  s.robot_panel = setup::show_robot_panel;
  // The stepped shoot's picture at each position, and its end at the close.
  link::monitor_services().take_still = [] {
    return tools::spinrig_take_still([] {
      const setup::DigicamFocus& f = setup::digicam_focus();
      return tools::SpinRigFocusRange{f.image_count, f.end};
    });
  };
  shell::shutdown_services().stop_stepped_job = [] { link::run_job().autostep = false; };
  services.build_area[static_cast<std::size_t>(shell::MainArea::SpinRig)] = [](shell::CTavixWnd& area, int width,
                                                                                 int height, bool create) {
    const bool first = tools::spinrig_display_parts().spin_view == nullptr;
    tools::build_spin_rig_display(area, width, height, !create);
    // "SpinRig: 2": the default setup once, at the end of the first build.
    if (first && storage::main_settings().SpinRig == 2) tools::spinrig_load_default_setup();
  };
  // Each poll redraws the spin and lift views while the display is shown.
  shell::poll_services().spin_rig_step = [] {
    const shell::CMainWindow* m = shell::main_window();
    if (m != nullptr && m->display_kind() == kSpinRigDisplay) tools::spinrig_update_views();
  };
}

void uninstall_spin_rig_display() {
  shell::poll_services().spin_rig_step = nullptr;
  link::monitor_services().take_still = nullptr;
  shell::shutdown_services().stop_stepped_job = nullptr;
  tools::reset_spinrig_shoot();
  g_robot_engaged = false;
  tools::destroy_spin_rig_display();
  tools::reset_spinrig_display_services();
}

}  // namespace tavix::app
