/*
 * Connects the HID module to the rest of the program in both directions. One way, install_services
 * gives the module callbacks for settings, axis data, engine commands and the box's state; the
 * other way, install_hid hands the module's own functions to the main window, the timers, the run
 * monitor and the setup page. The callbacks look values up when called and keep no copies, so a
 * changed setting or axis table counts from the next call. uninstall_hid stops a running jog
 * before it takes the connections down.
 */
#include "operator/tavix/hid_wiring.h"

#include <algorithm>
#include <chrono>

#include "common/blank.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/side_menu.h"
#include "operator/hid/hid_devices.h"
#include "operator/hid/hid_display.h"
#include "operator/hid/hid_input.h"
#include "operator/hid/hid_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_state_vars.h"
#include "operator/remote/multicam.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/motion_holds.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::app {

namespace {

// The device-change message's parameter: the device nodes changed.
constexpr std::intptr_t kDeviceNodesChanged = 7;

// Null for a number outside the table, which callers must test for. The pointer goes into the live
// table, so use it at once and don't keep it across a reload.
const Axisdata* axis_record(int axis) {
  const auto& table = link::axis_table_state().table;
  if (axis < 0 || static_cast<std::size_t>(axis) >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(axis)];
}

// Gathers one snapshot for the controllers' displays from settings, side menu, control modes,
// multicam, box and run state, so the display code needs none of those modules itself.
hid::HidDisplayValues display_values() {
  hid::HidDisplayValues v;
  const storage::MainSettings& ms = storage::main_settings();
  const editing::ControlModeState& cm = editing::control_mode_state();
  const remote::MulticamState& mc = remote::multicam_state();
  const shell::HhbState& h = shell::hhb_state();
  v.remote_robot = ms.RemoteRobot != 0;
  v.robot_engaged = editing::side_menu_states().robot_engaged != 0;
  v.robot_fast = cm.robot_high_speed != 0;
  v.positions_mode = mc.positions_mode == remote::kPositionsMode;
  v.slot = mc.current_slot;
  const auto& master = remote::multicam_services().master_head;
  // The multicam slot may be empty; then the head selected on the box stands in. The master_head
  // service below follows the same rule, and the two should stay alike so that display and jog
  // agree on the head.
  v.master_head = master ? master() : h.selected_head;
  v.hhb_speed = h.hhb_speed;
  // The cast cuts off the fraction and doesn't round: a speed of 0.456 shows as 45.
  v.speed_percent = static_cast<int>(h.hhb_speed * 100.0f);
  v.stop_latch = h.hhb_estop_flag;
  v.multihead_rig = cm.rig_model == editing::kZoomLinkRigModel;
  v.cart_kind = cm.value[editing::kFlagCarts];
  // On the multi-head rig the Cartesian toggle's first choice beyond off
  // is the locked target.
  v.locked_target = v.multihead_rig && v.cart_kind == 1;
  // Reads back multihead_rig and cart_kind, so both must be filled before it. Kind 1 on another
  // rig model leaves this false.
  v.transport = mc.transport;
  v.status_text = link::run_display().status_text;
  v.frame = static_cast<int>(link::job_current_frame());
  return v;
}

void install_services() {
  hid::HidServices& s = hid::hid_services();
  s.joystick_on = [] { return storage::main_settings().Joystick; };
  s.run_state = [] { return static_cast<int>(link::run_state_vars().last_run_state); };
  s.tio_stop = [] { (void)link::tio_stop(); };
  s.move_axis_mode = [](int mode, int axis, float v) { return static_cast<int>(link::ctl_move_axis_mode(mode, axis, v)); };
  s.set_hhb_speed = [](float v) {
    (void)link::ctl_set_hhb_speed(v);
    // show_hhb_speed takes no value, so the shell's copy has to be written before it is called.
    shell::hhb_state().hhb_speed = v;
    shell::show_hhb_speed();
  };
  s.hhb_button = [](int f, bool pressed) { shell::hhb_button(f, pressed); };
  // The engine call answers with a status where 0 means success; the module expects true for
  // success.
  s.axis_position = [](int kind, int axis, float* out) { return link::ctl_get_axis_position(kind, axis, out) == 0; };
  s.axis_count = [] { return static_cast<int>(storage::main_settings().SoftAxes); };
  s.axis_limits = [](int axis, float* lo, float* hi) {
    const Axisdata* r = axis_record(axis);
    // Without a record, or with either limit blank, the answer is false and neither output is
    // written, so the caller must not use them. One limit alone is not passed on.
    if (r == nullptr || is_blank_value(r->min_limit) || is_blank_value(r->max_limit)) return false;
    *lo = r->min_limit;
    *hi = r->max_limit;
    return true;
  };
  s.motor_type = [](int axis) {
    const Axisdata* r = axis_record(axis);
    // An axis without a record gives 0, so the caller can't tell it from a record whose motor type
    // is 0.
    return r == nullptr ? 0 : static_cast<int>(r->motor_type);
  };
  s.kine_model = [] { return storage::main_settings().KineModel; };
  s.head_axis = [](int role, int head) {
    const auto& tables = shell::hhb_state().head_axis_table;
    // Both indexes are checked before use and a bad one gives -1 for no axis. The head is held
    // against kHidHeads, not the row's own length, so each row must have at least that many
    // entries.
    if (role < 0 || role >= static_cast<int>(tables.size()) || head < 0 || head >= hid::kHidHeads) return -1;
    return tables[static_cast<std::size_t>(role)][static_cast<std::size_t>(head)];
  };
  s.master_head = [] {
    const auto& master = remote::multicam_services().master_head;
    return master ? master() : shell::hhb_state().selected_head;
  };
  s.select_head_axes = [](int head) { shell::select_head_axes(head); };
  s.estop = [] { return shell::hhb_state().hhb_estop_flag; };
  s.profile = [] {
    // The stored profile, not the setup page's live copy: edits count once applied.
    const storage::HhbProfiles& p = storage::settings_state().hhb;
    // A stored user number out of range picks the nearest profile: -1 gives profile 0, and
    // kProfiles or more gives the last one. The map is returned by value, so a later change to the
    // settings doesn't reach a copy already handed out.
    const auto user = static_cast<std::size_t>(std::clamp(p.current, 0, storage::HhbProfiles::kProfiles - 1));
    return p.joystick_maps[user];
  };
  s.multicam_positions_mode = [] { return remote::multicam_state().positions_mode == remote::kPositionsMode; };
  s.board_test_running = [] {
    const auto& running = shell::poll_services().nwd_board_test_running;
    // An empty slot counts as no test running.
    return running ? running() : false;
  };
  s.now_ms = [] {
    // The steady clock never steps back when the system time is set, so differences between two
    // readings are sound; a single reading is no time of day.
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
  };
  s.display_values = display_values;
  s.device_changed = [] {
    // Posted to the window's queue, so the devices are not registered again inside the code that
    // noticed the change. With no main window the notice is dropped.
    if (shell::CMainWindow* m = shell::main_window()) m->post_message(shell::kMsgDeviceChange, kDeviceNodesChanged, 0);
  };
}

}  // namespace

void install_hid(shell::MainWindowServices& services) {
  // Done first, so the module has its callbacks before anything else is given a way to call into
  // it.
  install_services();
  services.hid_register_devices = [] { hid::hid_register_devices(); };
  shell::TimerServices& timers = shell::timer_services();
  timers.hid_device_count = [] { return hid::hid_device_count(); };
  timers.hid_update_display = [](int device) { hid::hid_update_display(device); };
  timers.hid_clear_full_refresh = [] { hid::hid_clear_full_refresh(); };
  link::MonitorServices& monitor = link::monitor_services();
  // These two only mark a row as due; the writing to the device is left to the display timer's
  // hid_update_display.
  monitor.hid_status_row = [] { hid::hid_mark_status_row(); };
  monitor.hid_frame_row = [] { hid::hid_mark_frame_row(); };
  setup::HhbSetupServices& page = setup::hhb_setup_services();
  page.hid_input_value = [](int row) { return hid::hid_input_value(row); };
  page.hid_button_value = [](int button) { return hid::hid_button_value(button); };
  // A controller's jog runs only while the device that holds it is there.
  shell::add_motion_hold(shell::MotionHold{
      "HID controller",
      [] { return hid::hid_motion_running(); },
      [] {
        // The jog counts as held only if the driving device's number lies in the table and its
        // handle is still open. The range test must come first: with no driving device the number
        // may be negative, and the table can have shrunk since the jog began. When this turns
        // false during a jog, the hold's last callback stops it.
        const hid::HidState& st = hid::hid_state();
        const int n = st.driving_device;
        return n >= 0 && n < static_cast<int>(st.devices.size()) &&
               st.devices[static_cast<std::size_t>(n)].handle.is_open();
      },
      [] { (void)hid::hid_stop_held(); },
  });
}

void uninstall_hid() {
  // Closing with a controller's jog running stops it first.
  if (hid::hid_motion_running()) (void)hid::hid_stop_held();
  // Must follow the stop above, which needs the record of the driving device and the callbacks
  // that reach the engine.
  hid::reset_hid_state();
  hid::reset_hid_services();
  shell::TimerServices& timers = shell::timer_services();
  // Emptied so that a timer or monitor call coming later in the close doesn't enter the module
  // after its reset.
  timers.hid_device_count = nullptr;
  timers.hid_update_display = nullptr;
  timers.hid_clear_full_refresh = nullptr;
  link::MonitorServices& monitor = link::monitor_services();
  monitor.hid_status_row = nullptr;
  monitor.hid_frame_row = nullptr;
}

}  // namespace tavix::app
