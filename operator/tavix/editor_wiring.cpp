#include "operator/tavix/editor_wiring.h"
#include "operator/tavix/context_menu_wiring.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "common/seam.h"

#include "operator/moveengine/engine_host.h"
#include "operator/editing/calculator_windows.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/grid_link.h"
#include "operator/editing/layout_settings.h"
#include "operator/editing/lockable_buttons.h"
#include "operator/editing/mimic_window.h"
#include "operator/editing/reload_assistant.h"
#include "operator/editing/side_menu.h"
#include "operator/editing/side_menu_dialog.h"
#include "operator/editing/line_display.h"
#include "operator/editing/numeric_screen.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/status_block.h"
#include "operator/jobs/job_request.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_operations.h"
#include "operator/storage/settings_state.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/link/run_monitor.h"
#include "operator/link/link_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/browse_edit.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_errors.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/steps.h"
#include "operator/setup/lens/depth_of_field_page.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/main_menu.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/poll.h"
#include "operator/shell/status_texts.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/xml_settings.h"
#include "operator/widgets/numeric_grid_link.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/widget_links.h"
#include "root/curves/nodal_offsets.h"

namespace tavix::app {

namespace {

// The job's frame rate, when the job record holds one.
void take_job_rate() {
  const float rate = jobs::job_state().job.f32(jobs::jobf::kMoveSpeed);
  if (rate > 0 && rate < 1000) {
    editing::editor_state().job.camera_speed = rate;
    widgets::timecode_settings().job_frame_rate = rate;
    // The run bar's "Move Speed" shows the job's.
    editing::run_bar_state().settings.move_speed = rate;
    widgets::CNumericEdit& field = editing::run_bar().move_speed_field;
    if (field.created()) field.Refresh();
    // And its camera speed fields the camera speed just taken.
    for (widgets::CNumericEdit* f : {&editing::run_bar().camera_speed_field, &editing::run_bar().camera_speed_field2}) {
      if (f->created()) f->Refresh();
    }
  }
}

void run_job_request(int operation) {
  jobs::job_request r = jobs::job_store().current;
  if (r.name.empty()) return;
  r.operation = operation;
  jobs::process_job_request(r);
}

// The move preparation redraws the editor's lines, its frame sliders and
// the back-to-one pane.
void install_run_preparation() {
  runcontrol::PrepHooks& h = runcontrol::prep_state().hooks;
  h.nodal_offsets_allowed = [](const Rigdata& rig, int head_mode, int roll_mode) {
    return root::nodal_offsets_allowed(rig, head_mode, roll_mode);
  };
  // The current lens's coefficients as the move engine keeps them: its
  // record's values from the x nodal offset on, counted from 0 (1 and 2 the
  // y and z nodal offsets, 6 the whole-number one the tilt check reads).
  h.lens_coefficient = [](int k) -> float {
    const root::LensModel* lens = engine::engine_host().lens_role(0).lens;
    if (lens == nullptr) return 0.0f;
    const Lensdata& d = lens->data;
    switch (k) {
      case 0: return d.x_nodal_offset;
      case 1: return d.y_nodal_offset;
      case 2: return d.z_nodal_offset;
      case 3: return static_cast<float>(d.snorkel);
      case 4: return static_cast<float>(d.snorkel_rolls);
      case 5: return static_cast<float>(d.customised_focus);
      case 6: return static_cast<float>(d.customised_zoom);
      default: return 0.0f;
    }
  };
  h.update_frame_sliders = [] { editing::update_frame_sliders(); };
  h.display_lines = [](int mode) { editing::display_lines(mode); };
  h.show_back_to_one_speed = [] {
    shell::show_back_to_one_speed(jobs::job_state().job.f32(runcontrol::jobf::kBackToOneSpeed));
  };
  h.set_high_speed = [](int on) { editing::set_high_speed(on); };
  h.layout_main_window = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
  };
  // "CALCULATING MOVE" and the other run status texts on the status bar.
  h.show_status_message = [](int code) {
    const char* text = shell::run_status_name(code);
    if (shell::CMainWindow* m = shell::main_window(); m != nullptr && text != nullptr) m->show_status(text);
  };
  // The rig model's values (6: whether a snorkel is fitted) from the engine.
  h.arm_length = [](int kind, float* out) { return link::tio_get_arm_length(kind, out); };
  // The axes' engaged flags and mimic states are the link's host copies;
  // box texts go to the controller.
  h.axis_enabled = [](int axis) { return link::axis_engaged(axis); };
  h.axis_mimic = [](int axis) {
    const auto& mimic = link::link_state().axis_mimic;
    return axis >= 0 && static_cast<std::size_t>(axis) < mimic.size() ? static_cast<int>(mimic[static_cast<std::size_t>(axis)]) : 0;
  };
  h.show_hhb_text = [](const char* text) { (void)link::ctl_show_hhb_text(text); };
  // The safety bypass stands only for a user who may save settings.
  h.privileged_user = [] { return setup::setup_page_state().privileged_user != 0; };
  // An external camera on a unipolar amplifier has its trigger pulse checked
  // against the exposure; a camera speed the preparation changed is shown
  // with its ramp.
  h.check_trigger_durations = [] { (void)setup::check_trigger_durations(); };
  h.refresh_camera_speed = [] { link::refresh_ramp(); };
  // The camera axis record's capping-shutter control: 0 manual, 1 automatic.
  h.auto_capping = [] { return static_cast<int>(storage::settings_state().config.camera_axis.word_184); };
}

// The run-control bar's and status block's actions that exist in this
// program; the others answer "not built" until their modules land.
void install_run_bar() {
  editing::RunBarActions& a = editing::run_bar_actions();
  // Run operations: the go/goto/shoot button, runs, the camera, waypoints, stop.
  a.fgs_button = [] {
    link::fgs_button();
    return 0;
  };
  a.run_without_limits = [](int form) {
    if (form == 0) link::run_without_limits();
    else link::run_without_limits_2();
    return 0;
  };
  a.run_backward = [] { return link::run_backward(); };
  a.run_goto = [] { return link::run_goto(); };
  a.camera_enable = [](int on) { return link::camera_enable(on); };
  a.camera_turnover = [](int frames) { link::camera_turnover(frames); };
  a.shoot_slate = [] { link::shoot_slate(); };
  a.stop_button = [] { (void)link::stop_button(); };
  a.goto_waypoint = [](int means) { link::goto_waypoint(means); };
  a.show_ramp = [](float speed) { (void)link::show_ramp(speed); };
  // Control modes.
  a.on_robot_speed = [](int state) { return editing::on_robot_speed(state); };
  a.on_ee_pb = [](int state) { return editing::on_ee_pb(state); };
  // Steps, back to one, browse and the slider's go-to.
  a.do_step = [](int direction) {
    runcontrol::do_step(direction);
    return 0;
  };
  a.back_to_one = [] {
    runcontrol::back_to_one();
    return 0;
  };
  a.set_back_to_one_to_move_speed = [] { runcontrol::set_back_to_one_to_move_speed(); };
  a.set_back_to_one_speed = [](float fps) {
    runcontrol::set_job_f(runcontrol::jobf::kBackToOneSpeed, fps);
    shell::show_back_to_one_speed(fps);
  };
  a.browse_goto = [] { runcontrol::browse_goto(); };
  a.browse_control = [](int code) { runcontrol::browse_by_button(code); };
  a.goto_slider_frame = [](float frame, int event) { editing::goto_slider_frame(frame, event); };
  // "Frames Used" typed in: the camera axis takes that frame as its position.
  a.set_camera_position = [](float frame) { return editing::set_camera_position(frame) ? 0 : 7; };
}

// The side menu in the side window, its customise dialog, and the layout
// settings file read at start-up and written by the dialogs' Save.
void install_side_menu(shell::MainWindowServices& services) {
  editing::EditorLinks& links = editing::editor_state().links;
  links.build_side_menu = [](ui::Window& side, ui::Window& edit, ui::Window& control) {
    editing::build_side_menu(side, edit, control);
  };
  links.side_menu_setup = [] { editing::show_customise_side_menu_dialog(); };
  services.load_screen_layout = [] { (void)editing::load_screen_layout(); };
  editing::RunBarActions& a = editing::run_bar_actions();
  a.save_layout_settings = [] { return storage::save_layout_xml(); };
  a.layout_main_window = [] {
    if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
  };
  runcontrol::run_calls().set_continuous_toggle = [](int state) { editing::set_continuous_toggle(state); };
  editing::SideMenuServices& s = editing::side_menu_services();
  s.set_test_bit = [](int bit, int on) { return static_cast<int>(link::ctl_set_test_bit(bit, static_cast<std::int16_t>(on))); };
  s.togglemimic = [](int on) { return link::togglemimic(on); };
  s.hhb_on_off = [](int mode) { return editing::hhb_on_off(mode); };
  s.set_engine_flag = [](int value, int flag) { link::log_set_flag(value, flag); };
  s.switch_take_ups = [](int on) { return link::switch_take_ups(on); };
  s.switch_cap = [](int on) { return link::switch_capping_output(on); };
  s.switch_rack = [](int on) { return link::switch_rack_output(on); };
  s.switch_camera_reverse = [](int on) {
    seam::run(runcontrol::run_calls().switch_camera_reverse_output, "RunCalls::switch_camera_reverse_output", on);
  };
  s.show_browse_edit = [] { runcontrol::show_browse_edit(); };
  s.lock_run_buttons = [](int state) { editing::lock_run_buttons(state); };
  s.show_lockable_buttons_setup = [] { editing::show_lockable_buttons_setup(); };
  // A control's right click opens its setup page as the main menu's item does.
  s.open_setup_page = [](int page) {
    static constexpr std::array<int, 8> kPageCommands{
        410,   // hand-held box
        2901,  // effects
        2110,  // axis mimic
        shell::kCmdOutputsFirst,  // output trigger 0
        450,   // kinematics
        2902,  // scaling
        10120, // the current lens
        412,   // camera axis
    };
    if (page < 0 || static_cast<std::size_t>(page) >= kPageCommands.size() ||
        !shell::main_commands().run(kPageCommands[static_cast<std::size_t>(page)])) {
      log_level(5, "Side menu: no setup page %d in this program\n", page);
    }
  };
  // The multi-head rig's debug button: the controller core's debug dump.
  s.show_multicam_debug = [] { (void)link::ctl_request_debug_dump(0, 0.0f); };
  // The calculators.
  s.show_timecode_calculator = [] { editing::show_timecode_calculator(); };
  a.show_exposure_calculator = [] { editing::show_exposure_calculator(); };
  // The status block's trigger test buttons fire the trigger's output while
  // held, as the trigger test page's do; trigger 1's button carries its name.
  a.trigger_test = [](int trigger, bool on) {
    (void)link::ctl_set_test_bit(trigger, static_cast<std::int16_t>(on ? 1 : 0));
  };
  a.trigger_name = [](int trigger) {
    const auto& records = storage::settings_state().config.triggers.records;
    if (trigger < 0 || static_cast<std::size_t>(trigger) >= records.size()) return std::string();
    const auto& name = records[static_cast<std::size_t>(trigger)].name;
    return std::string(name.data(), strnlen(name.data(), name.size()));
  };
  // A VTR review is followed by the run monitor like a run.
  a.start_status_timer = [] { link::start_status_timer(); };
}

void press_run_bar(const std::string& label) {
  if (!editing::press_run_bar_button(label)) log_level(5, "The run bar has no \"%s\" button\n", label.c_str());
}

}  // namespace

const Axisdata* engine_axis_record(int axis) {
  // The engine works in the controller's units (scales per count, type
  // flags): the same records the controller was sent.
  const int soft = std::min(storage::main_settings().SoftAxes, link::kAxisTableSize);
  if (axis < 0 || axis >= soft) return nullptr;
  return &link::axis_table_state().table[static_cast<std::size_t>(axis)];
}

Rigdata* engine_rig_record() { return jobs::rig_in_force(); }

void install_numeric_editor(shell::MainWindowServices& services) {
  services.build_area[static_cast<size_t>(shell::MainArea::Numeric)] = [](shell::CTavixWnd& area, int width,
                                                                           int height, bool create) {
    if (create) take_job_rate();
    editing::build_numeric_screen(area, width, height, !create);
  };
  editing::install_grid_link();
  // With no job to start on, the move gets its first line to type into.
  services.add_first_line = [] { editing::add_first_line(); };
  install_run_preparation();
  // The move-error window's "Slow Camera" shows the job's new speeds.
  runcontrol::run_error_state().hooks.refresh_speed_fields = [] { take_job_rate(); };
  editing::EditorLinks& links = editing::editor_state().links;
  links.job_name = [] { return jobs::job_store().current.name; };
  // Editing commands keep undo snapshots of the move.
  links.save_undo = [](int action) { jobs::save_undo(action); };
  links.undo_names = [] { return jobs::undo_names(); };
  // The rig's frame is run control's: the editor stores it and its slider shows it.
  links.rig_frame = [] { return link::job_f32(jobs::jobf::kCurrentFrame); };
  links.redo_names = [] { return jobs::redo_names(); };
  links.read_job = [] { run_job_request(jobs::kReadJob); };
  // Middle click: the job under its own name; right click: under the next
  // number (take007 is stored as take008, which then names the job).
  links.store_job = [](bool next_number) {
    if (jobs::job_store().current.name.empty()) return;
    (void)jobs::store_next_job(!next_number);
  };
  install_run_bar();
  install_side_menu(services);
  // The mimic panel over the grid: the side menu's "Show Mimic" shows it.
  editing::control_mode_services().mimic_window = [](bool show) { editing::show_mimic_window(show); };
  // The status block's "Feet Left" right click: the reload assistant.
  editing::run_bar_actions().show_reload_assistant = [] { editing::show_reload_assistant(); };
  links.mimic_window_open = [] { return editing::mimic_window_shown(); };
  links.refresh_mimic_states = [] { editing::refresh_mimic_states(); };
  // The "Target" heading opens the depth-of-field calculator; the "Posns"
  // heading fetches the mimic curves of the mimic-controlled axes.
  links.depth_of_field = [] { setup::show_depth_of_field(); };
  links.get_mimic_curves = [] { (void)link::ctl_get_mimic_curves(); };
  install_context_menu_commands();
  // The function keys and the hand-held box's buttons press the run bar's.
  shell::key_dispatch_services().press_run_button = [](const char* label) { press_run_bar(label); };
  shell::hhb_services().press_run_bar = [](const std::string& label) { press_run_bar(label); };
  // The box's key-frame, add-line and robot-speed keys act on the editor.
  shell::hhb_services().store_keyframe = [] { editing::store_keyframe(-1); };
  shell::hhb_services().add_line = [] { editing::add_line(); };
  shell::hhb_services().toggle_high_speed = [] { editing::set_high_speed(-1); };
  // A job read replaces the move beneath the editor.
  jobs::JobHooks& hooks = jobs::job_state().hooks;
  hooks.status_text = [](const std::string& text) { editing::show_status_text(text); };
  // A read job's mimic moves are held by the controller's mimic states.
  hooks.set_mimic_state = [](bool cart, int n, int state) {
    (void)(cart ? link::ctl_set_cart_mimic_state(n, static_cast<std::int16_t>(state))
                : link::ctl_set_axis_mimic_state(n, static_cast<std::int16_t>(state)));
  };
  hooks.mimic_mode = [] { return runcontrol::run_command_state().mimic_mode; };
  auto previous = hooks.refresh_windows;
  hooks.refresh_windows = [previous] {
    if (previous) previous();
    take_job_rate();
    editing::refresh_from_move();
    editing::refresh_side_menu_from_job();
    // The back-to-one pane shows the speed the job now holds, the one its runs use.
    shell::show_back_to_one_speed(jobs::job_state().job.f32(runcontrol::jobf::kBackToOneSpeed));
  };
}

void uninstall_numeric_editor() {
  uninstall_context_menu_commands();
  shell::key_dispatch_services().press_run_button = nullptr;
  shell::hhb_services().press_run_bar = nullptr;
  shell::hhb_services().store_keyframe = nullptr;
  shell::hhb_services().add_line = nullptr;
  shell::hhb_services().toggle_high_speed = nullptr;
  editing::destroy_numeric_screen();
  editing::reset_side_menu_services();
  widgets::reset_numeric_grid_link();
  editing::reset_editor_state();
  runcontrol::reset_run_error_state();
  runcontrol::reset_prep_state();
  editing::reset_run_bar_actions();
  editing::reset_run_bar_state();
  editing::reset_status_block_state();
  editing::reset_run_bar_tables();
}

}  // namespace tavix::app
