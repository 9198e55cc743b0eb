#include "operator/tavix/spinrig_wiring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/movedata.h"

#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/camera/camera_axis_page.h"
#include "operator/setup/camera/digicam_page.h"
#include "operator/setup/camera/external_camera_page.h"
#include "operator/setup/kinematics/robot_panels.h"
#include "operator/setup/scaling/scaling_sets.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/shell/shutdown.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/tools/spinrig.h"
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

// The go-to to the plan's current spin and lift steps: the camera faces
// the table from the front at the step's lift angle and distance, the
// turntable turns to the step's spin angle.
void goto_step() {
  tools::SpinRig& r = tools::spin_rig();
  const tools::SpinRigServices& svc = tools::spin_rig_services();
  const int spin_step = std::clamp(r.spin_step, 0, tools::kSpinRigMaxAngles - 1);
  const int lift_step = std::clamp(r.lift_step, 0, tools::kSpinRigMaxAngles - 1);
  log_info("Doing a Go To step Spin %d Lift %d\n", spin_step, lift_step);
  const float spin = r.spin_angles[static_cast<std::size_t>(spin_step)];
  const float lift = r.lift_angles[static_cast<std::size_t>(lift_step)];
  const float height = r.lift_heights[static_cast<std::size_t>(lift_step)];
  const int n = svc.axis_count ? svc.axis_count() : 0;
  if (n <= 0 || !svc.fwdkine || !svc.invkine || !svc.axis) return;
  std::vector<float> axes(static_cast<std::size_t>(n), 0.0f);
  tools::SpinRigCart cart{};
  (void)svc.fwdkine(axes, cart);
  const float ox = cart[0], oz = cart[2];
  const tools::SpinRigSettings& s = r.settings;
  const float theta = lift * 0.017453292f;
  const float dist = s.DistanceToCentre / 100.0f;
  const float h = dist * std::cos(theta), v = dist * std::sin(theta);
  const float tx = ox + s.TableForwardOffset, tz = oz + height + s.TableVerticalOffset;
  cart[0] = tx - h;
  cart[1] = 0.0f;
  cart[2] = tz + v;
  cart[3] = tx;
  cart[4] = 0.0f;
  cart[5] = tz;
  cart[6] = 0.0f;
  cart[7] = -theta;
  cart[8] = 0.0f;
  std::fill(axes.begin(), axes.end(), 0.0f);
  (void)svc.invkine(cart, axes);
  for (int a = 0; a < n; ++a) {
    if (link::getnthaxis(a) != 0) continue;
    int active = 0;
    if (link::tio_get_active(1, &active) != 0 || active == 1) continue;
    const tools::SpinRigAxis ax = svc.axis(a);
    const float solved = axes[static_cast<std::size_t>(a)];
    // An axis the kinematics leave blank keeps its place.
    float target = blank_float();
    if (!is_blank_value(solved) && ax.internal_scale != 0.0f) target = solved * ax.display_scale / ax.internal_scale;
    (void)link::tio_set_goto_target_v(a, target);
  }
  if (const int table = svc.spin_axis ? svc.spin_axis() : -1; table >= 0 && table < n) {
    (void)link::tio_set_goto_target_v(table, spin);
  }
  if (link::ctl_goto_positions(0) != 0) {
    log_error("Goto spin rig position %d failed %d\n", spin_step, static_cast<int>(link::ctl_last_status()));
    return;
  }
  (void)setup::show_goto_time();
  link::show_run_views();
  link::set_job_status(1);
  link::set_job_run_status(4);
  link::start_status_timer();
  (void)link::ctl_goto_start(0);
}

// The go-to speed slider: the controller's factor at once, and the saved
// percentage.
void set_goto_speed(int percent) {
  const float factor = static_cast<float>(percent) / 100.0f;
  storage::misc_settings().goto_factor = static_cast<float>(percent);
  engine::job_state().record.set_f32(mvd::gotofac, factor);
  (void)link::ctl_set_misc_value(0, factor);
}

constexpr int kSurveyRig = 12;

// The status tick: the camera's elevation (the survey rig's tilt axis,
// else the Cartesian tilt where the rig stands) and the turntable's angle,
// and the plan's nearest steps to them.
void update_angles() {
  tools::SpinRig& r = tools::spin_rig();
  const tools::SpinRigServices& svc = tools::spin_rig_services();
  auto position = [&svc](int axis) { return svc.position ? svc.position(axis) : blank_float(); };
  if (const Rigdata* rig = jobs::rig_in_force(); rig != nullptr) {
    if (rig->i32(rig::kModel) == kSurveyRig) {
      const int tilt = rig->i32(rig::kAxisTilt);
      if (const float at = tilt >= 0 ? position(tilt) : blank_float(); !is_blank_value(at)) r.elevation_angle = -at;
    } else {
      std::array<float, 24> carts{};
      std::array<float, 32> notional{};
      if (link::ctl_init_xyz(0) == 0 && link::ctl_get_cart_values(carts.data(), notional.data()) == 0 &&
          std::isfinite(carts[7])) {
        r.elevation_angle = -carts[7];
      }
    }
  }
  if (const int table = svc.spin_axis ? svc.spin_axis() : -1; table >= 0) {
    if (const float at = position(table); !is_blank_value(at)) r.spin_angle = at;
  }
  const bool lift_moved = r.elevation_angle != r.previous_elevation_angle;
  const bool spin_moved = r.spin_angle != r.previous_spin_angle;
  if (lift_moved) r.lift_step = tools::spinrig_nearest_step(r.lift_angles, r.settings.LiftSteps, r.elevation_angle, r.lift_step);
  if (spin_moved) r.spin_step = tools::spinrig_nearest_step(r.spin_angles, r.settings.SpinSteps, r.spin_angle, r.spin_step);
  if (lift_moved || spin_moved) {
    tools::spinrig_update_readouts();
    tools::spinrig_update_views();
  }
  r.previous_elevation_angle = r.elevation_angle;
  r.previous_spin_angle = r.spin_angle;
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
  s.goto_step = goto_step;
  s.set_goto_speed = set_goto_speed;
  s.goto_speed = [] { return storage::misc_settings().goto_factor; };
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
    if (m != nullptr && m->display_kind() == kSpinRigDisplay) {
      update_angles();
      tools::spinrig_update_views();
      tools::spinrig_show_duration(tools::spinrig_shoot().duration_frames);
    }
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
