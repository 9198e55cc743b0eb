/*
 * Joins the kinematic model and its pages to the rest of the operator program by filling the hook
 * tables that the shell, jobs, link, editing and storage modules call through. Code elsewhere that
 * asks for the rig goes through rig_in_force, while a job's rig and the XML settings write to the
 * set-up record, which takes a download to reach the controller. The hooks look up their state
 * when they are called, so installing them reads no rig and a later change of rig needs no new
 * installation.
 */
#include "operator/tavix/kinematics_wiring.h"

#include <algorithm>
#include <cstring>

#include "operator/editing/axis_headings.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/side_menu.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_entries.h"
#include "operator/link/lens_records.h"
#include "operator/link/move_download.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/move_check.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/scaling/scaling_sets.h"
#include "operator/setup/kinematics/kinematics_page.h"
#include "operator/setup/kinematics/robot_panels.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/text_config.h"
#include "operator/storage/xml_settings.h"

namespace tavix::app {

namespace {

// The record in force, or null while there is no kinematic model.
Rigdata* rig_in_force() {
  // A negative model number means no model, while model 0 is a real one and gives a pointer. The
  // pointer is to the record itself, not a copy, so a reader sees later changes to it.
  Rigdata& r = setup::rig_active();
  return r.model() >= 0 ? &r : nullptr;
}

}  // namespace

void install_kinematics_startup(shell::MainWindowServices& services) {
  services.select_kinematics_model = [] { setup::select_kinematics_model(); };
  services.read_kinematics = [] {
    setup::read_kinematics();
    // The side menu and the mode toggles are built for the rig read here.
    const Rigdata* r = rig_in_force();
    // This has to follow the read, or the mode would be built for the previous rig. No model is
    // stored as 0, so here it looks the same as model 0.
    editing::control_mode_state().rig_model = r != nullptr ? r->model() : 0;
  };
}

void install_kinematics() {
  shell::HardwareServices& hw = shell::hardware_services();
  hw.init_kinematics_carts = [] { setup::init_kinematics_carts(); };
  hw.kinematic_model_class = [] { return setup::kinematic_model_class(); };

  setup::KinematicsServices& k = setup::kinematics_state().services;
  k.mark_job_modified = [] { jobs::set_job_modified(); };
  k.leave_live_control = [] { runcontrol::stop_live_control(); };
  // Only raises the flag; the recalculation is left to the code that reads it.
  k.set_needmove = [] { engine::move_state().recalc.needmove = 1; };
  k.scaling_start_values = [](int axes_needed) { setup::create_scaling_page_fields(axes_needed); };

  // One rig: every reader takes the record in force; a job's rig goes into
  // the set-up record and through the download.
  jobs::JobHooks& h = jobs::job_state().hooks;
  h.rig = rig_in_force;
  // Copies the whole record into the set-up record and sends nothing by itself.
  h.take_rig = [](const Rigdata& r) { setup::rig_setup() = r; };
  h.kinematics_v4 = [] {
    // Takes the active record directly, so unlike the rig hook it also runs with a negative model
    // number and passes that number on.
    const Rigdata& r = setup::rig_active();
    return storage::write_kine_params_v4(r.model(), r);
  };
  link::download_options().settings_rig = rig_in_force;
  link::lens_setup_state().env.rig = []() -> const Rigdata* { return rig_in_force(); };
  link::axis_table_state().env.rig_model = [] {
    const Rigdata* r = rig_in_force();
    return r != nullptr ? r->model() : 0;
  };
  editing::control_mode_services().send_rig_data = [] {
    const Rigdata* r = rig_in_force();
    // Without a rig nothing is sent, and the answer is 0, the same as a controller call that
    // succeeded.
    return r != nullptr ? static_cast<int>(link::ctl_send_rig_data(r)) : 0;
  };
  // The Cartesian values from where the axes stand, before Cartesian control.
  editing::control_mode_services().init_xyz = [] { return static_cast<int>(link::ctl_init_xyz(0)); };
  // The roll axis and the camera's mount are the rig's in force; the focus
  // axis is the lens axis the axis set-up names.
  editing::control_mode_services().rig_roles = [] {
    editing::ControlRigRoles roles;
    if (const Rigdata* r = rig_in_force()) {
      // Anything below -1 is raised to -1, the "not installed" number: -5 becomes -1, while axis 4
      // stays 4.
      roles.roll_axis = std::max(-1, r->i32(rig::kAxisRoll));
      roles.camera_end_mounted = r->i32(rig::kCameraMount) == 0;
    }
    // Set outside the test for a rig, because the focus axis comes from the axis tables and is
    // known even without a kinematic model.
    roles.focus_axis = shell::axis_tables().focus_axis;
    return roles;
  };
  editing::control_mode_services().focus_axis_engaged = [] {
    return link::axis_engaged(shell::axis_tables().focus_axis);
  };

  // The engine API's parameter calls.
  link::EngineEntries& e = link::engine_entries();
  // The address passed is that of the lambda's own copy, so a change made through it does not
  // reach the caller. The status is returned unsigned: -1 would arrive as 65535.
  e.selkinemodule = [](std::int16_t cls) { return static_cast<std::uint16_t>(setup::select_kine_module(&cls)); };
  e.getkineparam = [](std::int16_t n, char* name, int* type, float* value) {
    return static_cast<std::uint16_t>(setup::kine_param_by_value(n, name, type, value));
  };
  e.setkineparam = [](std::int16_t n, std::int16_t type, float value) {
    return static_cast<std::uint16_t>(setup::set_kine_param_by_value(n, type, value));
  };

  // The text and XML settings files address the parameters by name.
  storage::TextConfigServices& t = storage::text_config_services();
  t.get_kine_param = [](int index, storage::KineParam& out) {
    // Holds a name of at most 31 characters and its terminator.
    char name[32] = {};
    int type = 0;
    float value = 0;
    const int s = setup::kine_param_by_value(static_cast<std::int16_t>(index), name, &type, &value);
    // On a non-zero status the caller's record is left as it was.
    if (s != 0) return s;
    out.name = name;
    out.type = type;
    out.value = value;
    return 0;
  };
  t.set_kine_param = [](int index, const storage::KineParam& in) {
    // The value travels as a float, so whole numbers above 16777216 may be rounded: 16777217
    // arrives as 16777216.
    return setup::set_kine_param_by_value(static_cast<std::int16_t>(index), in.type, static_cast<float>(in.value));
  };
  t.redownload_kinematics = [] { setup::redownload_kinematics(); };
  storage::XmlHooks& x = storage::xml_hooks();
  x.kine_params = [] {
    std::vector<storage::XmlParam> out;
    const setup::KinematicsState& st = setup::kinematics_state();
    for (const storage::KineDescriptor& d : storage::kine_descriptors(st.kine_class)) {
      // Each entry points at the live field, so writing through it changes the set-up record at
      // once. Offsets are in bytes and the record is an array of 4-byte words: offset 12 is
      // words[3]. A negative offset has no place in the record and stands for the parameter count.
      void* field = d.offset < 0 ? static_cast<void*>(&setup::kinematics_state().kine_param_count)
                                 : static_cast<void*>(&setup::rig_setup().words[static_cast<std::size_t>(d.offset) / 4]);
      out.push_back(storage::XmlParam{d.label, storage::KineParamValue{d.type, field}});
    }
    return out;
  };
  x.kine_model = [] { return setup::kinematics_state().kine_class; };
  x.kine_model_name = [](int model) { return storage::kine_model_name(model); };
  x.redownload_kinematics = [] { setup::redownload_kinematics(); };

  // The robot panels and commands.
  setup::RobotServices& r = setup::robot_panel_state().services;
  r.leave_live_control = [] { runcontrol::stop_live_control(); };
  r.redraw_axis_headings = [] { editing::show_axis_headings(); };
  hw.robot_data_request = [] { setup::robot_init(); };
  shell::timer_services().robot_panel_tick = [] { setup::refresh_robot_panel(); };
  editing::SideMenuServices& side = editing::side_menu_services();
  side.robot_dialog = [] { setup::show_robot_panel(); };
  side.engage_robot = [](int on) { (void)setup::robot_power(on); };
  // Asked anew at each call, so a change of the panel's setting needs no reinstallation.
  link::download_options().robot_no_triggers_when_slow = [] {
    return setup::robot_panel_state().robot_no_triggers_when_slow != 0;
  };
}

void install_kinematics_menu(shell::CommandMap& map) {
  constexpr int kCmdKinematicsSetup = 450;
  map.add(kCmdKinematicsSetup, [](int) { setup::show_kinematics_setup(); });
  constexpr int kCmdRobotPanel = 479;
  map.add(kCmdRobotPanel, [](int) { setup::show_robot_panel(); });
}

}  // namespace tavix::app
