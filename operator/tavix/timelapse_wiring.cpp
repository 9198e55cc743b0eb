/*
 * Joins the time-lapse model, its windows and the interleave list to the rest of the operator by
 * filling tables of callbacks. install_timelapse serves the model, the run bar, the run monitor
 * and the job store's repaint hook; install_timelapse_windows serves the main window's areas, the
 * panel, the interleave list and the editor. Calls run both ways: the tools ask for settings, job
 * values and controller actions through their services, while the run bar, monitor and editor
 * reach the tools through theirs. Most callbacks look their value up when called, so they follow
 * later changes of job or settings. State kept here is the saved repaint hook and one saved job
 * request.
 */
#include "operator/tavix/timelapse_wiring.h"

#include <functional>
#include <vector>

#include "common/blank.h"
#include "common/seam.h"
#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/context_menus.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/editor_state.h"
#include "operator/editing/move_access.h"
#include "operator/editing/numeric_screen.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/board_channel.h"
#include "operator/link/run_display.h"
#include "operator/link/run_state_vars.h"
#include "operator/setup/camera/external_camera_page.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/progress_windows.h"
#include "platform/ui/dialogs.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/remote/onboard_panel.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/steps.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/timelapse/interleave.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/tools/timelapse_window/laconic_window.h"
#include "operator/tools/timelapse_window/timelapse_window.h"
#include "operator/tools/timelapse_window/tl_control.h"
#include "operator/tools/timelapse_window/tlapse_dialog.h"
#include "operator/tools/timelapse/timelapse_timing.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::app {

namespace {

// The numeric view's display_type at which the time-lapse counts as shown. The run monitor's
// question and the refresh after a job read both compare with it, so they agree on when the
// display is up.
constexpr int kTimelapseDisplay = 11;

// The job store's repaint after a read, as it was before the time-lapse
// joined it.
std::function<void()> g_previous_refresh;

float timecode_rate() { return widgets::widget_state().timecode_base_fps; }

// The run bar's time-lapse fields show the model's values.
void repaint_bar() {
  // The settings are filled before the check for a bar, so they hold the model's values even while
  // no bar exists. Only the drawing further down needs the bar and its windows.
  editing::RunBarSettings& s = editing::run_bar_state().settings;
  const tools::TimelapseState& t = tools::timelapse_state();
  s.start_time = link::run_job().autostart_time;
  s.end_time = t.end_time;
  s.duration = t.duration;
  const float delay = link::job_timelapse_secs();
  // A blank delay in the job is a marker, not a number of seconds, so the bar gets 0 in its place;
  // a delay of 1.5 passes through as 1.5.
  s.timelapse_secs = is_blank_value(delay) ? 0.0f : delay;
  // run_bar() is asked for only once the state is known to hold a bar. The fields are then checked
  // one by one, as a bar may exist before its fields have windows.
  if (!editing::run_bar_state().bar) return;
  editing::RunBar& b = editing::run_bar();
  if (b.timelapse_field.created()) b.timelapse_field.Refresh();
  for (widgets::CTimecodeBut* f : {&b.start_field, &b.end_field, &b.duration_field}) {
    if (f->created()) f->invalidate();
  }
}

bool first_waypoint_time(float* frames) {
  // The first call selects the waypoint that the second one reads, so their order matters. Both
  // answer 0 for success, and if there is no first waypoint the time is not asked for.
  return link::tio_first_waypoint_v() == 0 && link::tio_get_waypoint_time_v(frames) == 0;
}

// Every waypoint earlier by `by` frames, the first at 0.
void shift_waypoints(float by) {
  // The first waypoint lands on 0 only when `by` is its own time, as first_waypoint_time reads it:
  // times 10, 25 and 40 shifted by 10 become 0, 15 and 30. A move without a first waypoint is left
  // alone.
  if (link::tio_first_waypoint_v() != 0) return;
  do {
    float t = 0.0f;
    // A waypoint whose time cannot be read keeps it, and the walk goes on to the next. The
    // waypoint is read and written while it is the selected one, before tio_next_waypoint_v moves
    // on.
    if (link::tio_get_waypoint_time_v(&t) == 0) (void)link::tio_set_waypoint_time_v(t - by);
  } while (link::tio_next_waypoint_v() == 0);
}

// The go-to from one set of positions to another, planned by the
// controller but not run: its length in seconds.
bool plan_goto(const std::vector<float>& from, const std::vector<float>& to, float* secs) {
  // The index in both lists is the axis number. If the lists differ in length the shorter one sets
  // how many axes are given: 8 starts and 6 targets set axes 0 to 5. The first axis refused ends
  // the plan with false, the axes before it already set.
  for (std::size_t a = 0; a < from.size() && a < to.size(); ++a) {
    const int axis = static_cast<int>(a);
    if (link::ctl_set_goto_from(axis, from[a]) != 0 || link::ctl_set_goto_target(axis, to[a]) != 0) return false;
  }
  // The 3 here and in tio_get_goto_time belong together: the length asked for is that of the go-to
  // just planned. arm_goto and show_goto use 0 as their pair, so a change to one number needs the
  // same change in its partner.
  if (link::ctl_goto_positions(3) != 0) return false;
  return link::tio_get_goto_time(3, secs) == 0;
}

}  // namespace

// Run this once before a matching uninstall_timelapse. It replaces entries in tables owned by
// other modules, and the job store's repaint hook is the one whose former value is kept and put
// back.
void install_timelapse() {
  tools::TimelapseServices& s = tools::timelapse_services();
  s.timecode_rate = timecode_rate;
  s.default_fps = [] { return storage::main_settings().DefaultFps; };
  // One clock for the model and the run monitor's automatic start.
  s.time_of_day = [] { return seam::ask(link::monitor_services().time_of_day, "MonitorServices::time_of_day", -1); };
  // The plain difference of the job's two ends: a move from 24 to 240 has length 216, not 217.
  s.move_length = [] { return link::job_move_end() - link::job_move_start(); };
  s.first_waypoint_time = first_waypoint_time;
  s.shift_waypoints = shift_waypoints;
  s.scale_move = [](float frames) { return static_cast<int>(runcontrol::scale_move(frames)); };
  s.prepjob = [](int kind) { return static_cast<int>(runcontrol::prepjob(kind)); };
  s.step_it = [] { runcontrol::on_step_it({}); };
  s.step_forward = [] { runcontrol::do_step(0); };
  s.clear_status_flags = [] { link::clear_status_flags(); };
  s.tio_stop = [] { return static_cast<int>(link::tio_stop()); };
  // The controller's status and the state itself come back separately; a failed read is folded
  // into -1, so the model gets a single number to test.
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
  // The run bar's fields and the time-lapse panel's show the new values.
  s.repaint = [] {
    repaint_bar();
    tools::tl_control_refresh();
  };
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
  // The automatic start presses the time-lapse panel's Take a Step as the
  // operator would; without the panel, the run bar's.
  m.press_take_a_step = [] {
    // Each way is tried only when the one before reports no press, so one automatic start takes
    // one step. If neither button can be pressed, the step is taken directly.
    if (tools::tl_control_press("Take a Step")) return;
    if (!editing::press_run_bar_button("Take a Step")) tools::timelapse_take_step();
  };
  m.timelapse_display_shown = [] { return widgets::numeric_view().display_type == kTimelapseDisplay; };

  // The remote-mode panel's stepped load asks the boards' frame interval.
  remote::onboard_services().tlapse_check_timing = [] { return tools::tlapse_check_timing(); };

  // The model takes in the move first and the window redraws after it; the other way round the
  // window would show the values from before the change.
  graphs::graph_services().timelapse_refresh_for_move = [] {
    tools::timelapse_refresh_for_move();
    tools::timelapse_window_refresh();
  };
  // A job read while the time-lapse display shows brings its values along.
  jobs::JobHooks& h = jobs::job_state().hooks;
  // The hook in place is saved before it is replaced, and the new one calls it first. Installing
  // twice without an uninstall between would save the new hook as its own predecessor, and a
  // repaint would then call itself without end.
  g_previous_refresh = h.refresh_windows;
  h.refresh_windows = [] {
    if (g_previous_refresh) g_previous_refresh();
    // The run bar's delay and start are the job's.
    repaint_bar();
    // The run bar is repainted after a job read whichever display is up; the model and the
    // time-lapse window follow only while their display shows.
    if (widgets::numeric_view().display_type == kTimelapseDisplay) {
      tools::timelapse_refresh_for_move();
      tools::timelapse_window_refresh();
    }
  };
}

namespace {

// A single slot: keep_job_request copies the current request into it and restore_job_request
// copies it back. A second keep before the restore overwrites the first, so the two must be called
// in pairs and not nested.
jobs::job_request g_kept_request;

// The job store's folder with one slash at its end: "jobs" becomes "jobs/" and "jobs/" stays as it
// is. An empty folder stays empty, since a slash added to it would name the root of the file
// system.
std::string job_folder() {
  std::string f = jobs::job_store().current.folder;
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

// A job file read through the job store, as File > Open does, without its dialog.
bool read_job_file(const std::string& path) {
  // split_path works on the request itself, so full_path has to be set before it is called. The
  // job store's 0 for success is turned into true for the interleave code.
  jobs::job_request r;
  r.operation = jobs::kReadJob;
  r.full_path = path;
  jobs::split_path(r);
  return jobs::process_job_request(r) == 0;
}

// The dialog shared by the interleave list's job and text files. A cancelled dialog gives nullopt,
// which the services further down hand on as an empty string, so their callers test for empty.
std::optional<std::string> choose(bool save, const std::string& title, const std::string& filter, const char* suffix,
                                  const char* initial) {
  ui::FileDialogOptions o;
  o.save = save;
  // Reading and saving are opposites here: a file to read must exist, while a file to save may be
  // new and asks before replacing one that is there.
  o.must_exist = !save;
  o.overwrite_prompt = save;
  o.title = title;
  o.folder = job_folder();
  o.initial_name = initial;
  o.filters = ui::file_filters(filter);
  o.default_suffix = suffix;
  const auto answer = ui::file_dialog(nullptr, o);
  if (!answer) return std::nullopt;
  return answer->path;
}

// Store of the start (0) or end (1): that waypoint made the editor's
// current line, the rig's positions stored in it.
void store_timelapse_position(int which) {
  widgets::NumericView& v = widgets::numeric_view();
  if (which == 0) {
    v.current_line = 0;
  } else {
    if (editing::tio_waypoint_count() < 2) editing::add_line();
    v.current_line = std::max(0, editing::tio_waypoint_count() - 1);
  }
  // The positions are stored before the lines and the time-lapse window are redrawn, so both show
  // the new values.
  editing::store_keyframe(v.current_line);
  editing::display_lines(editing::kAllLines);
  tools::timelapse_window_refresh();
}

void relayout_main() {
  if (shell::CMainWindow* m = shell::main_window()) m->layout_main_window(false);
}

// The index is the axis number. An axis refused ends it before the go-to is asked for, though the
// targets of the axes before it are already set.
bool arm_goto(const std::vector<float>& targets) {
  for (std::size_t a = 0; a < targets.size(); ++a) {
    if (link::ctl_set_goto_target(static_cast<int>(a), targets[a]) != 0) return false;
  }
  return link::ctl_goto_positions(0) == 0;
}

// Meant to follow arm_goto, whose go-to 0 it asks about. If its length cannot be read the seconds
// are not shown, but the run views are still brought up to date.
void show_goto() {
  float secs = 0.0f;
  if (link::tio_get_goto_time(0, &secs) == 0) link::show_goto_seconds(secs);
  link::show_run_views();
}

// The editor's lower part for the panel, the grid window its parent.
void show_panel_in_editor(bool show) {
  editing::NumericScreen& s = editing::numeric_screen();
  if (!s.grid_window.created()) return;
  // Hiding goes through the same build call as showing, with an empty rectangle in place of the
  // editor's panel area. The panel is raised only when shown, so it lies above the other windows
  // there.
  const ui::Rect r = show ? editing::timelapse_panel_rect() : ui::Rect{};
  tools::build_timelapse_control(s.grid_window, r.left, r.top, r.right, r.bottom, true, true);
  if (ui::Window* p = tools::tl_control_window(); p != nullptr && show) p->raise();
}

void show_settings_dialog(bool show) {
  editing::NumericScreen& s = editing::numeric_screen();
  if (!s.grid_window.created()) return;
  if (show) tools::laconic_show_tlapse_dialog(s.grid_window);
  else tools::tlapse_hide_dialog();
}

}  // namespace

// Takes the main window's service table for the two area builders and fills the other tables
// directly. The lambdas capture nothing, so none of them holds a reference to `services` after the
// call.
void install_timelapse_windows(shell::MainWindowServices& services) {
  services.build_area[static_cast<std::size_t>(shell::MainArea::Timelapse)] =
      [](shell::CTavixWnd& area, int width, int height, bool create) {
        // The builder's last argument is the opposite of `create`, so the flag is turned round
        // here and in the Laconic area's builder.
        tools::build_timelapse_window(area, width, height, !create);
      };
  services.build_area[static_cast<std::size_t>(shell::MainArea::Laconic)] =
      [](shell::CTavixWnd& area, int width, int height, bool create) {
        tools::laconic_build_window(area, width, height, !create);
      };

  tools::TimelapseWindowServices& w = tools::timelapse_window_services();
  w.axis_count = [] { return runcontrol::soft_axes(); };
  // An axis outside the editor's list gets an empty name instead of a read past its end: with
  // eight axes, index 8 and index -1 both give "".
  w.axis_name = [](int axis) {
    const auto& axes = editing::numeric_screen().axes;
    return axis >= 0 && static_cast<std::size_t>(axis) < axes.size() ? axes[static_cast<std::size_t>(axis)].name
                                                                      : std::string();
  };
  // The Positions cells are the editor's: its line display draws them and
  // their action is its axis cells' action.
  w.draw_positions = [] { editing::redraw_with_timelapse_rows(); };
  w.store_axis_position = [](int line, int axis) {
    seam::run(editing::editor_state().links.store_axis_position, "EditorLinks::store_axis_position", line, axis);
  };
  w.axes_scrolled = [] {
    editing::display_lines(editing::kAllLines);
    editing::update_axis_scrollbar();
  };
  w.grey_grid = [] { return storage::main_settings().GreyGrid; };
  // The kind picks the action: 0 toggles engaged, 1 toggles active, and other values open the axis
  // menu at the heading.
  w.axis_heading = [](ui::Window* heading, int axis, int kind) {
    editing::EditorLinks& l = editing::editor_state().links;
    if (kind == 0) seam::run(l.toggle_axis_engaged, "EditorLinks::toggle_axis_engaged", axis);
    else if (kind == 1) seam::run(l.toggle_axis_active, "EditorLinks::toggle_axis_active", axis);
    else editing::show_axis_menu(heading, axis);
  };
  w.store_position = store_timelapse_position;
  w.goto_waypoint = [](int means) { link::goto_waypoint(means); };
  w.browse_job = [] {
    return choose(false, "Job to interleave", "Job Files (*.job)|*.job|All Files (*.*)|*.*||", "job", "")
        .value_or(std::string());
  };
  w.choose_list_file = [](bool save) {
    return choose(save, save ? "Save Interleave" : "Read Interleave",
                  "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", "txt", "*.txt")
        .value_or(std::string());
  };
  w.relayout = relayout_main;
  w.tavix_colour = [] { return storage::main_settings().TavixColour != 0; };

  tools::TlControlServices& c = tools::tl_control_services();
  // The time-lapse's camera: fully open from On Phase 0.0 to Off Phase 1.0,
  // as Test Move assumes.
  c.set_default_camera = [] {
    // This changes the settings' camera record and logs it; nothing is sent to the controller
    // here.
    auto& cam = storage::settings_state().config.camera;
    cam.on_phase = 0.0f;
    cam.off_phase = 1.0f;
    log_info("External camera set to the time lapse defaults: On Phase 0.0, Off Phase 1.0\n");
  };
  c.open_camera_setup = [] { setup::show_external_camera_setup(); };
  c.run_goto = [] { (void)link::run_goto(); };
  c.slider_moved = [](float frame) { editing::goto_slider_frame(frame, 4); };
  c.context_menu = [](shell::CTavixWnd* panel, ui::Point at) { editing::show_data_area_menu(panel, &at); };
  // A default increment of 0 or less in the settings becomes 1, so the panel's step always moves
  // forward.
  c.default_frame_inc = [] { return std::max(1, storage::main_settings().DefaultFrameInc); };
  // The marks as the editor's frame slider shows them: in hold/move mode.
  c.show_key_frames = [] { return editing::hold_move_mode(); };

  tools::InterleaveServices& i = tools::interleave_services();
  i.read_job = read_job_file;
  i.keep_job_request = [] { g_kept_request = jobs::job_store().current; };
  i.restore_job_request = [] { jobs::job_store().current = g_kept_request; };
  i.save_undo = [](int action) { editing::save_undo(action); };
  i.prepjob = [](int kind) { return static_cast<int>(runcontrol::prepjob(kind)); };
  i.move_length = [] { return link::job_move_end() - link::job_move_start(); };
  i.stereo_mode = [] { return link::job_stereo_stepping(); };
  i.run_start_frame = [] { return link::job_run_start(); };
  i.axis_count = [] { return runcontrol::soft_axes(); };
  i.position_at = [](int axis, float fraction, float* position) {
    return link::tio_get_run_position(fraction, position, axis, 1) == 0;
  };
  i.set_eye = [](int eye) { link::set_job_i32(link::jobf::kRightEye, eye); };
  i.interocular_axis = [] { return link::job_i32(link::jobf::kStereoAxis); };
  i.unit_moves_camera = [] { return link::job_interocular_mode() == link::kInterocularByUnit; };
  i.progress_open = [](const std::string& title, int steps) { shell::progress_start(title, steps); };
  // The progress window's -1 becomes false and any other answer true, so the interleave code has a
  // plain yes or no on whether to go on.
  i.progress_step = [](int n) { return shell::progress_step(n) != -1; };
  i.progress_end = [] { (void)shell::progress_end(); };
  i.arm_goto = arm_goto;
  i.plan_goto = plan_goto;
  i.tio_stop = [] { return static_cast<int>(link::tio_stop()); };
  i.show_goto = show_goto;
  i.start_status_timer = [] { link::start_status_timer(); };
  i.update_frame_sliders = [] { editing::update_frame_sliders(); };
  i.refresh_current_frame = [] { tools::tl_control_refresh(); };
  i.refresh_list = [] { tools::timelapse_window_refresh(); };

  tools::LaconicServices& l = tools::laconic_services();
  l.send = [](const BoardPacket& p) { return link::board_channel_hook(p); };
  l.channel_open = [] { return link::board_channel_open(); };
  l.store_position = [](int which) { return static_cast<int>(link::ctl_board_command(tools::kLaconicBoard, static_cast<link::i16>(which))); };

  link::MonitorServices& m = link::monitor_services();
  // The monitor's run buttons are passed on to the panel, so the panel follows the run state the
  // monitor sees instead of keeping its own.
  m.show_timelapse_buttons = [](const link::RunButtons& b) { tools::tl_control_show_run_buttons(b); };
  m.interleave_next = [](bool command) { return tools::interleave_next(command); };

  editing::EditorLinks& e = editing::editor_state().links;
  e.timelapse_panel = show_panel_in_editor;
  e.timelapse_rows = [] { return tools::timelapse_position_cells(); };
  // The frame sliders updated: the panel's with them.
  e.interleave_show_executing = [] {
    tools::interleave_show_executing();
    tools::tl_control_update_slider();
  };
  editing::control_mode_services().time_lapse_window = show_settings_dialog;
}

// The windows are destroyed before the services they call are reset, so none is left on screen
// over an emptied table. The hooks held by the monitor, the editor and the control modes are then
// set to null, so they no longer lead into the time-lapse code.
void uninstall_timelapse_windows() {
  tools::destroy_tlapse_dialog();
  tools::destroy_timelapse_window();
  tools::destroy_laconic_window();
  tools::interleave_free_tables();
  tools::reset_interleave_state();
  tools::reset_interleave_services();
  tools::reset_timelapse_window_services();
  tools::reset_tl_control_services();
  tools::reset_laconic_services();
  link::MonitorServices& m = link::monitor_services();
  m.show_timelapse_buttons = nullptr;
  m.interleave_next = nullptr;
  editing::EditorLinks& e = editing::editor_state().links;
  e.timelapse_panel = nullptr;
  e.timelapse_rows = nullptr;
  e.interleave_show_executing = nullptr;
  editing::control_mode_services().time_lapse_window = nullptr;
}

void uninstall_timelapse() {
  tools::reset_timelapse_services();
  tools::reset_timelapse_state();
  graphs::graph_services().timelapse_refresh_for_move = nullptr;
  link::monitor_services().timelapse_display_shown = nullptr;
  remote::onboard_services().tlapse_check_timing = nullptr;
  // Puts back the function saved at install, whatever the hook holds now. Code that chained itself
  // on after install_timelapse must therefore be taken off first, or its hook is lost here. The
  // saved copy is cleared only after it has been handed back.
  jobs::job_state().hooks.refresh_windows = g_previous_refresh;
  g_previous_refresh = nullptr;
}

}  // namespace tavix::app
