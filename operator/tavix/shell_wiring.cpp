#include "operator/tavix/shell_wiring.h"
#include "operator/tavix/monitor_wiring.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/editing/axis_headings.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/mimic_window.h"
#include "operator/editing/numeric_screen.h"
#include "operator/runcontrol/browse_edit.h"
#include "operator/jobs/job_image.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/builtin_core.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/link_transact.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/browse.h"
#include "operator/tools/iconic/iconic_motion.h"
#include "operator/runcontrol/run_shared.h"
#include "common/movedata.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/runcontrol/link_failure_windows.h"
#include "operator/shell/axis_loader.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/graph_windows.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/messages.h"
#include "root/curves/kinematics.h"
#include "root/curves/mimic_state.h"
#include "operator/moveengine/engine_host.h"
#include "operator/tavix/editor_wiring.h"
#include "operator/shell/readouts.h"
#include "operator/shell/keyboard_jog.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/motion_holds.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/poll.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/shutdown.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/tavix/core_wiring.h"
#include "operator/tavix/hardware_wiring.h"
#include "operator/tavix/link_wiring.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/answering_wait.h"
#include "platform/ui/app.h"
#include "platform/ui/key_watch.h"
#include "operator/tavix/vtr_wiring.h"

namespace tavix {

namespace {

// The carts whose mimic state a trip checks.
constexpr std::size_t kMimicCarts = 16;
// Job flag 21: the Cartesian control mode.
constexpr int kCartModeFlag = 21;

float f32_at(const std::uint8_t* p) {
  const std::uint32_t w = load_u32le(p);
  float v = 0;
  std::memcpy(&v, &w, 4);
  return v;
}

bool valid_axis(int axis) { return axis >= 0 && axis < engine::kMaxAxes; }

// The readout of an axis: the numeric editor's column button that shows it.
widgets::CMoveit* readout_of(int axis) {
  editing::NumericScreen& screen = editing::numeric_screen();
  if (!screen.built()) return nullptr;
  for (const auto& b : screen.jog_buttons) {
    if (b && b->created() && b->axis() == axis) return b.get();
  }
  return nullptr;
}

}  // namespace

int LinkControllerCalls::controller_boot() { return start_controller_link(program_path_) ? 0 : 53; }
int LinkControllerCalls::check_version() { return link::ctl_check_version(); }
int LinkControllerCalls::start_system(int boards, int axes) { return link::ctl_start_system_configured(boards, axes); }
void LinkControllerCalls::set_engine_axis_count(int axes) {
  engine::move_state().naxes = static_cast<std::int16_t>(std::clamp(axes, 0, static_cast<int>(engine::kMaxAxes)));
}
int LinkControllerCalls::set_vyq_boards(std::int32_t word) { return link::ctl_set_vyq_boards(word); }
int LinkControllerCalls::set_aux_boards(std::int32_t word) { return link::ctl_set_aux_boards(word); }

int LinkControllerCalls::download_axis(int axis, Axisdata& out) {
  // The program's axis table is the host's copy of every axis record.
  const shell::AxisTables& t = shell::axis_tables();
  if (axis < 0 || static_cast<std::size_t>(axis) >= t.records.size()) return 2;
  out = t.records[static_cast<std::size_t>(axis)];
  return 0;
}

int LinkControllerCalls::set_axis_record(int axis, const Axisdata& record, bool send) {
  shell::AxisTables& t = shell::axis_tables();
  if (axis < 0 || static_cast<std::size_t>(axis) >= t.records.size()) return 2;
  // Converted to the controller's terms and sent; the operator's form keeps
  // the corrections the conversion made (port, analogue gains).
  Axisdata operator_form = record;
  const int status = link::tio_set_axis_record(axis, &operator_form, send ? 1 : 0);
  t.records[static_cast<std::size_t>(axis)] = operator_form;
  return status;
}

int LinkControllerCalls::set_axis_active(int axis, int flag) {
  if (!valid_axis(axis)) return 2;
  engine::move_state().axis_inactive[static_cast<std::size_t>(axis)] = static_cast<std::int16_t>(flag);
  return 0;
}
int LinkControllerCalls::get_axis_active(int axis, std::int16_t* out) {
  if (!valid_axis(axis)) return 2;
  *out = engine::move_state().axis_inactive[static_cast<std::size_t>(axis)];
  return 0;
}
int LinkControllerCalls::get_active_axes(std::vector<std::int16_t>& flags) {
  return link::ctl_get_active_axes(flags.data(), flags.size());
}
int LinkControllerCalls::set_axis_position(int axis, float position) {
  return link::ctl_set_axis_position(axis, position);
}
// The engine keeps the flag and passes on to the controller the flags it
// takes at once.
int LinkControllerCalls::set_flag(int flag, int value) { return link::tio_set_flag(flag, value); }
int LinkControllerCalls::send_move_data(Movedata& record) { return link::ctl_send_move_data(&record); }
// Engaging the boards enables no axis: an axis counts as engaged only once
// it was enabled (its heading's click), so nothing is marked here.
int LinkControllerCalls::engage_axes() { return link::ctl_engage_axes_configured(); }
int LinkControllerCalls::get_hhb_key(std::int16_t* key) { return link::ctl_get_hhb_key(0, key); }
int LinkControllerCalls::hhb_on() { return link::ctl_hhb_on(); }
int LinkControllerCalls::hhb_off() { return link::ctl_hhb_off(); }

// The link's decoding: the readings unpacked for the controller's axes (the
// hard axis count its reply is laid out for), the Cartesian angles in
// degrees and the distances in the display unit.
int LinkControllerCalls::get_axis_readings(shell::AxisReadings& out, int axes) {
  std::array<std::uint8_t, link::kAxisReadingsBytes> buffer;
  buffer.fill(0xAA);
  const int status = link::ctl_get_axis_readings(buffer.data(), buffer.size());
  if (out.position.size() != static_cast<std::size_t>(std::max(axes, 0))) out.resize(axes);
  if (status != 0 && storage::main_settings().NetworkDirect == 0) return status;
  std::array<float, link::kPollAxes> pos{}, vel{};
  std::array<std::int16_t, link::kPollAxes> a{}, b{};
  link::unpack_axis_readings(buffer.data(), axes, pos.data(), vel.data(), a.data(), b.data());
  const auto n = std::min(static_cast<std::size_t>(std::max(axes, 0)), pos.size());
  for (std::size_t i = 0; i < n; ++i) {
    out.position[i] = pos[i];
    out.velocity[i] = vel[i];
    out.status1[i] = a[i];
    out.status2[i] = b[i];
    out.status3[i] = link::axis_state_words_c()[i];
  }
  return status;
}

int LinkControllerCalls::get_cart_values(std::array<float, shell::kCartValues>& cart,
                                         std::array<float, shell::kNotionalValues>& notional) {
  return link::ctl_get_cart_values(cart.data(), notional.data());
}

int LinkControllerCalls::get_run_info(std::array<float, shell::kRunInfoValues>& out) {
  std::array<std::uint8_t, link::kRunInfoBytes> buffer{};
  const int status = link::ctl_get_run_info(buffer.data());
  if (status != 0) return status;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = f32_at(buffer.data() + 4 * i);
  return 0;
}

int LinkControllerCalls::get_run_state(std::int16_t* out) { return link::ctl_get_run_state(out); }

// A line of the core built into this program: its replies' lines wait for
// the poll, which shows one a pass.
bool LinkControllerCalls::print_local(std::string& line) { return link::builtin_road() && link::take_core_line(line); }

bool LinkControllerCalls::poll_reads(shell::PollRead& r, shell::AxisReadings& readings,
                                     std::array<float, shell::kCartValues>& cart,
                                     std::array<float, shell::kNotionalValues>& notional,
                                     std::array<float, shell::kRunInfoValues>& info) {
  // As the run monitor's rounds: at most this long a tick, the rest of the
  // period is the window's.
  constexpr int kPollWaitMs = 40;
  if (!link::poll_reads(poll_, r.axes, r.read_keys, kPollWaitMs)) return false;
  const link::PollReads& got = poll_.reads;
  r.keys = got.keys;
  r.key_status = got.key_status;
  r.readings_status = got.readings_status;
  r.cart_status = got.cart_status;
  r.info_status = got.info_status;
  const auto axes = static_cast<std::size_t>(std::max(r.axes, 0));
  if (readings.position.size() != axes) readings.resize(r.axes);
  const auto n = std::min(axes, got.position.size());
  for (std::size_t a = 0; a < n; ++a) {
    readings.position[a] = got.position[a];
    readings.velocity[a] = got.velocity[a];
    readings.status1[a] = got.state_a[a];
    readings.status2[a] = got.state_b[a];
    readings.status3[a] = link::axis_state_words_c()[a];
  }
  std::copy(got.cart.begin(), got.cart.end(), cart.begin());
  std::copy(got.notional.begin(), got.notional.end(), notional.begin());
  std::copy(got.info.begin(), got.info.end(), info.begin());
  // The engine API answers its readings from this pass.
  link::EngineReadings& kept = link::engine_readings();
  kept.position = got.position;
  kept.cart = got.cart;
  kept.notional = got.notional;
  return true;
}
int LinkControllerCalls::stop() { return link::ctl_stop(); }
int LinkControllerCalls::operator_stop() {
  if (widgets::widget_links().tio_stop) return widgets::operator_stop();
  const int status = link::ctl_stop();
  if (status != 0) log_error("Error on STOP; %d\n", status);
  return status;
}
int LinkControllerCalls::set_hhb_speed(float speed) { return link::ctl_set_hhb_speed(speed); }
// A keyboard jog's code as the controller's move-axis request takes it:
// 1 and 2 a velocity demand of +1.0 and -1.0 (mode 1), 0 that demand back to
// 0.0, 3 and 4 the move-by-command flag on and off (mode 5).
int LinkControllerCalls::move_axis(int direction, int axis) {
  const int status = link::ctl_move_axis_flags(direction, axis);
  // What the controller answered tells whether it took the demand (or its stop).
  if (log_verbosity() > 20) log_info("Jog axis %d code %d answered %d\n", axis, direction, status);
  return status;
}
int LinkControllerCalls::move_axis_mode(int mode, int axis, float value) {
  return link::ctl_move_axis_mode(mode, axis, value);
}
int LinkControllerCalls::set_test_bit(int bit, int value) {
  return link::ctl_set_test_bit(bit, static_cast<link::i16>(value));
}
int LinkControllerCalls::set_video_sync(int mode) { return link::ctl_set_video_sync(static_cast<link::i16>(mode)); }
int LinkControllerCalls::vtr_set_edit(int mode) { return app::vtr_set_edit(mode); }
int LinkControllerCalls::disable_axis(int axis) {
  const int status = link::ctl_disable_axis(axis);
  if (status == 0 && axis >= 0 && axis < link::kRunStateAxes) {
    link::run_state_vars().axis_engaged[static_cast<std::size_t>(axis)] = false;
  }
  return status;
}
void LinkControllerCalls::kill_controller() {
  stop_controller_at_exit();
  (void)link::link_close();
}

namespace {

// The motion that runs only while held: a keyboard jog is held by its key in
// the main window, which must be the program's active window; a browse by
// the browse button pressed.
void install_motion_holds() {
  shell::reset_motion_holds();
  shell::add_motion_hold({"Keyboard jog", [] { return shell::keyboard_jogs_held() > 0; },
                          [] {
                            const ui::Window* main = shell::main_window();
                            return main != nullptr && ui::Window::active_window() == main;
                          },
                          [] { shell::keyboard_jog_release_all(); }});
  shell::add_motion_hold({"Browse", [] { return runcontrol::browse_code_held() != 0; },
                          [] { return runcontrol::browse_button_holding(); },
                          [] { runcontrol::browse_by_button(0); }});
}

}  // namespace

void install_shell_poll(LinkControllerCalls& calls) {
  shell::install_controller_calls(&calls);
  shell::TimerServices& timers = shell::timer_services();
  timers.kyb_poll = [] {
    if (shell::CMainWindow* m = shell::main_window()) shell::kyb_poll(*m);
    (void)shell::check_motion_holds();
  };
  install_motion_holds();
  // Timer 39 refreshes the browse editor's frame while it is open.
  timers.browse_edit_tick = [] { runcontrol::browse_edit_tick(); };
  // Three seconds after a head was picked for the box, its axes are zeroed.
  timers.head_axis = [](int table, int head) {
    const auto& tables = shell::hhb_state().head_axis_table;
    if (table < 0 || table >= static_cast<int>(tables.size()) || head < 0 || head >= shell::kHeadCount) return -1;
    return tables[static_cast<std::size_t>(table)][static_cast<std::size_t>(head)];
  };
  timers.ctl_set_axis_position = [](int axis, float position) {
    (void)shell::controller().set_axis_position(axis, position);
  };
  shell::PollServices& poll = shell::poll_services();
  poll.readout_shown = [](int axis) { return readout_of(axis) != nullptr; };
  // An axis's jog-button menu switches its readout between position and velocity.
  poll.readout_velocity = [](int axis) {
    const auto& v = widgets::numeric_view().show_velocity;
    return axis >= 0 && static_cast<std::size_t>(axis) < v.size() && v[static_cast<std::size_t>(axis)] != 0;
  };
  poll.camera_axis = [] { return runcontrol::camera_axis(); };
  // A robot joint that trips out while the robot is engaged is shown
  // disengaged (not in the first polls after switching the robot on, while
  // its joints come up).
  poll.robot_axis_tripped = [](int axis, bool tripped) {
    const Rigdata* rig = engine::engine_host().rig_record();
    if (!tripped || rig == nullptr || axis < 0 || axis >= link::kRunStateAxes) return;
    if (root::isrobotaxis(static_cast<std::int16_t>(axis), *rig) == 0 || shell::poll_state().robot_holdoff != 0) return;
    bool& engaged = link::run_state_vars().axis_engaged[static_cast<std::size_t>(axis)];
    if (!engaged) return;
    engaged = false;
    editing::show_axis_headings();
  };
  poll.mimic_counters_step = [] {
    editing::show_mimic_counts(shell::poll_state().readings.position, shell::axis_tables().first_mimic_axis);
  };
  // Readouts of Cartesian and lens-linked axes show the controller's
  // Cartesian and notional values.
  poll.readout_mapping = [](int axis, shell::ReadoutValue& out) {
    const shell::PollState& p = shell::poll_state();
    const widgets::NumericView& view = widgets::numeric_view();
    const auto i = static_cast<std::size_t>(axis);
    const bool velocity = i < view.show_velocity.size() && view.show_velocity[i] != 0;
    const std::vector<float>& own = velocity ? p.readings.velocity : p.readings.position;
    shell::ReadoutSources in;
    in.display = view.display_type;
    in.cart_mode = static_cast<int>(engine::move_state().jobflags[kCartModeFlag]);
    in.record = app::engine_axis_record(axis);
    in.own = i < own.size() ? own[i] : 0.0f;
    in.cart = p.cart;
    in.notional = p.notional;
    in.cart_index = [](std::int16_t& index, int mode) {
      const Rigdata* rig = engine::engine_host().rig_record();
      return rig != nullptr && root::axis2cart(index, *rig, mode);
    };
    return shell::map_readout(axis, in, out);
  };
  // The box setup page holds the box's keys while it is open.
  poll.hhb_keys_routed = [] { return !shell::hhb_state().setup_page_holds_buttons; };
  // A trip during a run with cart axes in mimic: they may have moved in the
  // preroll, which is not allowed.
  poll.check_cart_mimic_trip = [] {
    const auto& carts = link::link_state().cart_mimic;
    bool active = false;
    for (std::size_t c = 0; c < std::min<std::size_t>(kMimicCarts, carts.size()); ++c) {
      active = active || carts[c] == 1 || carts[c] == 2;
    }
    if (!active) return;
    const jobs::JobRecord& job = jobs::job_state().job;
    const float tolerance = job.f32(jobs::jobf::kCameraSpeed) / 4.0f;
    if (std::fabs(job.f32(jobs::jobf::kCurrentFrame) - job.f32(jobs::jobf::kRunStart)) < std::fabs(tolerance)) {
      shell::warning_box("%s",
                         " It is possible a cart mimic axis was moving during the preroll. \n`"
                         "This is currently not allowed - all cart axes must be stationary\n"
                         "  until the move has started running. Adjustment may be made at \n"
                         "\"Ready to Shoot\" but not during the preroll itself");
    }
  };
  // The stop's wait for idle keeps the windows answering, as the run
  // operations' waits do.
  poll.sleep_ms = [](int ms) { (void)ui::run_until([] { return false; }, ms); };
  // The robot's high speed, the toggle of the numeric editor, falls back
  // after 10 s unless the rig is shooting.
  poll.robot_high_speed = [] { return editing::control_mode_state().robot_high_speed != 0; };
  poll.high_speed_off = [] { editing::high_speed_off(); };
  poll.set_readout = [](int axis, const std::string& text, std::uint32_t colour) {
    if (widgets::CMoveit* b = readout_of(axis)) {
      b->SetTextColour(ui::rgb(static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                               static_cast<int>(colour & 0xFF)));
      b->SetText(text);
    }
  };
  shell::HhbServices& hhb = shell::hhb_services();
  hhb.main_window = []() -> ui::Window* { return shell::main_window(); };
  // The box's browse buttons (89 backwards, 90 forwards) browse as the icon
  // window's do, while held.
  hhb.browse_jog = [](int code) { iconic::iconic_browse_from_box(code); };
  hhb.show_status_hhb_speed = [](const std::string& text) {
    if (shell::CMainWindow* m = shell::main_window()) m->status_hhb_speed().set_text(text);
  };
  auto end = [](int code) { end_program(code); };
  shell::HardwareServices& hw = shell::hardware_services();
  hw.end_program = end;
  // The start-up waits show the general progress window, which keeps the
  // program's windows answering while they wait.
  hw.progress_start = [](const std::string& text, int steps) { shell::progress_start(text, steps); };
  hw.progress_step = [](int step) { (void)shell::progress_step(step); };
  hw.progress_end = [] { (void)shell::progress_end(); };
  hw.sleep_ms = [](int ms) { ui::wait_answering(ms); };
  install_hardware_downloads();
  // The pipe and network failure windows open and close with the poll's reports.
  runcontrol::install_link_failure_windows();
  runcontrol::link_failure_services().end_program = end;
  runcontrol::link_failure_services().reboot_axis_pipe = [](int pipe) { return runcontrol::reboot_axis_pipe(pipe); };
  runcontrol::link_failure_services().main_command = [](int command) {
    if (shell::CMainWindow* m = shell::main_window()) m->send_command(command);
  };
  shell::axis_loader_services().end_program = end;
  shell::shutdown_services().end_event_loop = [] { ui::quit(0); };
  // The end's pauses (the controller's stop, the lamps) only wait: the
  // windows are going.
  shell::shutdown_services().sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // A networked (CAN) axis is disabled at the end when the last poll saw it
  // enabled.
  shell::shutdown_services().can_axis_enabled = [](int axis) {
    const auto& status = shell::poll_state().readings.status1;
    return axis >= 0 && static_cast<std::size_t>(axis) < status.size() && (status[static_cast<std::size_t>(axis)] & 1) != 0;
  };
  // The program's end takes the numeric editor, the graph windows and the
  // other display areas down before the tables they draw are reset.
  shell::shutdown_services().delete_display_areas = [] {
    editing::destroy_numeric_screen();
    shell::destroy_graph_windows();
    if (shell::CMainWindow* m = shell::main_window()) m->destroy_areas();
  };
  // The run monitor: timer 1, the job's run status, the status row.
  install_run_monitor();
  // A run, go-to or step armed locks the controls that are not active at
  // run time: they read the job's run status each time.
  widgets::widget_state().run_active.source = [] { return link::job_status(); };
}

void watch_main_keyboard() {
  // The box's grip sticks (hand-held box on with grips) take "=" and "-" from the keyboard.
  shell::keyboard_jog_services().any_grip_active = [] {
    return engine::job_state().record.i32(mvd::hhb_grip_mode) != 0;
  };
  // Keys reach the jog through the key dispatch, which routes them by the
  // display shown; the watch stops every held jog when the keyboard leaves.
  shell::key_dispatch_services().pc_keyboard_jog = [](const ui::KeyEvent& e) {
    // A repeat never starts a jog and its key-up is no release; its press
    // keeps a held key's jog going.
    if (e.auto_repeat) {
      if (e.down) shell::keyboard_jog_key_repeated(e.key);
      return;
    }
    shell::pc_keyboard_jog(e.down ? shell::kKeyDownMsg : shell::kKeyUpMsg, e.key);
  };
  // The watch also sees every key-up, with Ctrl or without, in a text field
  // or another window: the release of a held jog key always stops it.
  if (shell::CMainWindow* m = shell::main_window()) {
    ui::set_key_watch(
        m,
        [](const ui::KeyEvent& e) {
          if (!e.down && !e.auto_repeat) shell::keyboard_jog_key_released(e.key);
        },
        [] { shell::keyboard_jog_release_all(); });
  }
}

void uninstall_shell_poll() {
  shell::reset_motion_holds();
  widgets::widget_state().run_active.source = nullptr;
  uninstall_run_monitor();
  runcontrol::reset_link_failure_windows();
  shell::reset_progress_windows();
  shell::watch_keyboard_jog(nullptr);
  shell::reset_timer_services();
  shell::reset_poll_services();
  shell::reset_hhb_services();
  shell::install_controller_calls(nullptr);
}

namespace {

struct ProgramEnd {
  bool loop_running = false;
  bool ending = false;
  std::function<void()> cleanup;
};

ProgramEnd& program_end() {
  static ProgramEnd e;
  return e;
}

}  // namespace

void set_event_loop_running(bool running) { program_end().loop_running = running; }
void set_program_cleanup(std::function<void()> cleanup) { program_end().cleanup = std::move(cleanup); }

void end_program(int code) {
  ProgramEnd& e = program_end();
  if (!e.loop_running) {
    // Start-up gave up: no shutdown ran nor may run (the positions log and
    // the load log stay as an unorderly stop left them). The windows that
    // module state owns go while the window system is still there.
    if (e.cleanup) e.cleanup();
    std::exit(code);
  }
  if (e.ending) return;
  e.ending = true;
  // No jog may outlive the program that held it.
  shell::keyboard_jog_release_all();
  // Every event loop ends, modal ones too. The caller, deep in a timer or a
  // question, still runs on the tables the shutdown frees: main shuts down
  // once the loop has returned, then takes the windows down by their owners
  // and returns the code.
  ui::quit(code);
}

}  // namespace tavix
