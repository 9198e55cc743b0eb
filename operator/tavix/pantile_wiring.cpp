/*
 * Connects the pan-and-tile tool to the rest of the program through tables of callbacks.
 * Installing fills the controller's table and sets hooks for start-up, for shutdown and for the
 * operator's stop; the objects themselves are made only when the start-up hook runs. From then on
 * a timer on a hidden window drives the controller, which reaches the rig link, the editor and the
 * tool window through its table. One global struct owns the objects, while other code finds them
 * through registered plain pointers, which are cleared before the objects go.
 */
#include "operator/tavix/pantile_wiring.h"

#include <filesystem>
#include <memory>
#include <span>

#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "operator/editing/editor_commands.h"
#include "operator/editing/graphs/plot.h"
#include "operator/editing/line_display.h"
#include "operator/editing/run_bar.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/operator_stop.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/runcontrol/steps.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/messages.h"
#include "operator/shell/shutdown.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/tools/pantile/pantile_methods.h"
#include "operator/tools/pantile_window/drovane_dlg.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

namespace tavix::app {

namespace {

constexpr int kTimerWindowId = 123;
constexpr int kCmdPanAndTile = 2905;

// The invisible child that carries the controller's tick.
class DrovaneTimerWindow : public ui::Window {
 protected:
  // The controller is looked up afresh at each tick, so a tick that comes after it was
  // unregistered does nothing.
  void on_timer(int id) override {
    if (tools::CDrovaneControl* c = tools::drovane_control()) c->OnTimer(id);
  }
};

// Owns the parts of the tool. The pointers registered with the tools namespace point at these
// objects without owning them, so they must be cleared before this struct is reset.
struct PanTile {
  std::string jobs_folder;  // where the last job is kept, ending in "/"
  std::unique_ptr<tools::CDrovaneData> data;
  std::unique_ptr<tools::CDrovaneDlg> window;
  std::unique_ptr<tools::CDrovaneControl> control;
  std::unique_ptr<DrovaneTimerWindow> timer;
};
PanTile g_pantile;
// True while the sequence sends its own stop (it goes on to the next tile).
bool g_sequence_stop = false;
// The controller's state shown last, so each arrival is logged once.
constexpr int kStateMoved = 5;
// Only the state is remembered, not the tile: a second arrival is logged only if another state was
// shown in between. States 5, 5, 1, 5 log two arrivals. The -1 stands for nothing shown yet.
int g_last_tile_state = -1;
tools::DrovaneServices g_services;

// Turns a role into its axis number, or -1 when there is no rig model or the stored number is
// outside the soft axes. With 8 soft axes a stored 7 is returned, and a stored 8 gives -1. Callers
// must test for -1 before using it as an axis.
int role_axis(int role) {
  const Rigdata& r = setup::rig_active();
  if (r.model() < 0) return -1;
  const int a = r.i32(static_cast<std::size_t>(role));
  return a >= 0 && a < runcontrol::soft_axes() ? a : -1;
}

// The go command, sent when the controller is ready to go to; else its run
// state (or -1 unread).
int send_go() {
  std::int16_t state = -1;
  // Only state 3 lets the go out. In state 4, for example, nothing is sent and 4 is returned; in
  // state 3 the result is the status of the go itself.
  if (link::ctl_get_run_state(&state) != 0 || state != 3) return static_cast<int>(state);
  return static_cast<int>(link::ctl_goto_start(0));
}

// The callbacks capture nothing and look up the window, controller and settings when called. That
// is why the table can be filled before the tool exists, and why each use of the tool's pointers
// tests for null.
void fill_services(tools::DrovaneServices& s) {
  s.run_state = [] {
    std::int16_t state = -1;
    return link::ctl_get_run_state(&state) == 0 ? static_cast<int>(state) : -1;
  };
  s.job_status = [] { return link::job_status(); };
  s.role_axis = role_axis;
  s.camera_axis = [] { return runcontrol::camera_axis(); };
  s.axis_count = [] { return runcontrol::soft_axes(); };
  s.axis_enabled = [](int axis) { return link::axis_engaged(axis) ? 1 : 0; };
  // Both calls report success as 0, and the position is read only after the first has succeeded.
  s.read_position = [](int axis, float* p) {
    return link::getnthaxis_v(axis) == 0 && link::tio_get_axis_position_v(axis, 0, p) == 0;
  };
  // The state arrives as 16 bits and is widened here; the caller's value is left alone when the
  // read fails.
  s.read_axis_state = [](int axis, int* state) {
    std::int16_t w = 0;
    if (link::tio_get_axis_state_v(axis, 0, &w) != 0) return false;
    *state = w;
    return true;
  };
  // The go-to planned from where the rig stands, armed for the run monitor
  // and started at once; a go the controller did not take is sent again by
  // the sequence while the controller stays ready to go to.
  s.goto_targets = [](const std::vector<float>& targets) {
    // A result of 1 means the planning failed and no go was sent. A result of 0 says only that the
    // go-to was planned, not that the controller took the go.
    if (!runcontrol::goto_targets(std::span<const float>(targets), "Pan and tile go-to %d failed, status %d\n", 0)) {
      return 1;
    }
    (void)send_go();
    return 0;
  };
  // Sends the go again without planning again, so it relies on the targets already set by
  // goto_targets.
  s.run_goto = [] { return send_go(); };
  s.tio_stop = [] {
    // The flag is up only during the call. The operator_stopped hook, if it runs inside it, then
    // leaves the controller alone; without the flag the sequence's own stop would end the
    // sequence.
    g_sequence_stop = true;
    const int status = static_cast<int>(link::tio_stop());
    g_sequence_stop = false;
    return status;
  };
  s.camera_enable = [](int on, int) { return link::camera_enable(on); };
  s.camera_turnover = [](int frames) { link::camera_turnover(frames); };
  s.take_frames = [] { return editing::run_bar_state().settings.single_take_count; };
  s.error_raised = [] { return shell::message_state().error_box_shown != 0; };
  s.clear_error_raised = [] { shell::message_state().error_box_shown = 0; };
  s.auto_save = [] { return storage::main_settings().AutoStoreJob; };
  s.set_auto_save = [](bool on) { storage::main_settings().AutoStoreJob = on; };
  // The pan and tilt passed in are not used: each axis is stored through the editor by line and
  // axis number.
  s.store_tile_position = [](float, float) {
    // A move with no line or just one gets another line first, and the line to store into is read
    // after that.
    if (graphs::move_span().count < 2) editing::add_line();
    const int line = widgets::numeric_view().first_line;
    for (int role : {tools::CDrovaneControl::kPanRole, tools::CDrovaneControl::kTiltRole}) {
      const int axis = role_axis(role);
      // A role without an axis is skipped, so a rig with only a pan axis still stores its pan.
      if (axis >= 0) editing::store_axis_position(line, axis);
    }
  };
  s.run_move = [](int kind) { return runcontrol::run_move(kind); };
  s.do_step = [](int direction) {
    runcontrol::do_step(direction);
    return 0;
  };
  s.error_message = [](const std::string& text) { shell::message_box("Error", text, shell::BoxIcon::Error); };
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  s.log_line = [](const std::string& line) { log_info("%s", line.c_str()); };
  // The window's own parameters come first, then the job data when there is no window, and a
  // default run when there is neither.
  s.run_parameters = [] {
    if (const tools::CDrovaneDlg* w = tools::drovane_dlg()) return w->RunParameters();
    const tools::CDrovaneData* d = tools::drovane_data();
    return d != nullptr ? drovane_run_from_data(*d) : tools::DrovaneRun{};
  };
  // The tool window.
  s.show_tile_state = [](int column, int row, int state) {
    if (tools::CDrovaneDlg* w = tools::drovane_dlg()) w->ShowTileState(column, row, state);
    // Where the head stands as each tile is reached: the operator's record
    // of the mosaic.
    if (state == kStateMoved && state != g_last_tile_state) {
      if (tools::CDrovaneControl* c = tools::drovane_control()) {
        float pan = 0.0f, tilt = 0.0f;
        c->ReadLivePosition(&pan, &tilt);
        log_info("Pan and tile: tile %d,%d reached at pan %.3f tilt %.3f\n", column, row, static_cast<double>(pan),
                 static_cast<double>(tilt));
      }
    }
    // Recorded for every state, with or without a window, since leaving the moved state is what
    // lets the next arrival be logged.
    g_last_tile_state = state;
  };
  s.on_idle = [] {
    if (tools::CDrovaneDlg* w = tools::drovane_dlg()) w->OnIdle();
  };
  s.show_live = [](float pan, float tilt) {
    if (tools::CDrovaneDlg* w = tools::drovane_dlg()) w->ShowLive(pan, tilt);
  };
  s.redraw_marker = [] {
    if (tools::CDrovaneDlg* w = tools::drovane_dlg()) w->UpdateMarker();
  };
}

// The travel of one axis; blank or missing limits give a whole turn each way.
std::pair<float, float> axis_travel(int axis) {
  const auto& records = shell::axis_tables().records;
  // An axis of -1 from role_axis ends here too, so a missing axis gets the whole range.
  if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return {-360.0f, 360.0f};
  const Axisdata& r = records[static_cast<std::size_t>(axis)];
  // Written as a negated comparison so that a NaN limit fails it as well. Limits of 90 and -90 are
  // the wrong way round and give -360 to 360; equal limits are kept.
  if (is_blank_value(r.min_limit) || is_blank_value(r.max_limit) || !(r.min_limit <= r.max_limit)) {
    return {-360.0f, 360.0f};
  }
  return {r.min_limit, r.max_limit};
}

tools::DrovaneDlgServices window_services() {
  tools::DrovaneDlgServices w;
  w.position_limits = [] {
    const auto [pan_min, pan_max] = axis_travel(role_axis(tools::CDrovaneControl::kPanRole));
    const auto [tilt_min, tilt_max] = axis_travel(role_axis(tools::CDrovaneControl::kTiltRole));
    return tools::limits_from_axes(pan_min, pan_max, tilt_min, tilt_max);
  };
  // Unlike the sequence's stop, this one leaves g_sequence_stop down, so the operator_stopped hook
  // may end the sequence.
  w.tio_stop = [] { return static_cast<int>(link::tio_stop()); };
  w.main_caption = [] {
    shell::CMainWindow* m = shell::main_window();
    return m != nullptr ? m->text() : std::string{};
  };
  w.set_main_caption = [](const std::string& text) {
    if (shell::CMainWindow* m = shell::main_window()) m->set_text(text);
  };
  w.menu_watch = [] { return widgets::menu_mouse_watch(); };
  // Saving asks before overwriting and loading insists on an existing file. An empty string means
  // no file was chosen.
  w.choose_file = [](bool save, const std::string& /*current*/) {
    ui::FileDialogOptions o;
    o.save = save;
    o.must_exist = !save;
    o.overwrite_prompt = save;
    o.title = save ? "Save Drovane Data" : "Load Drovane Data";
    // The jobs folder, whatever job was read last ("LastJob.Dvj" names no
    // folder of its own).
    o.folder = g_pantile.jobs_folder;
    o.initial_name = "*.dvj";
    o.filters = ui::file_filters("Dodev files(*.dvj)|*.dvj|All Files (*.*)|*.*||");
    o.default_suffix = "dvj";
    const auto answer = ui::file_dialog(tools::drovane_dlg(), o);
    return answer ? answer->path : std::string{};
  };
  return w;
}

// The order matters: the data is loaded before the window is built on it, the controller is made
// before the window is given it, and the timer starts last because its ticks need the controller.
// A window that fails is logged and the tool goes on without it; only a timer that fails makes the
// result false.
bool create_pan_and_tile() {
  shell::CMainWindow* main = shell::main_window();
  // The tool is made before start-up resolves the folders: its own look.
  auto folder = [](const std::string& key) {
    std::string f = storage::native_path(storage::make_absolute_path(key, storage::home_folder()));
    // File names are appended directly, hence the closing slash; an empty path stays empty rather
    // than becoming the root folder.
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
  };
  g_pantile.jobs_folder = folder(storage::main_settings().JobsDir);
  g_pantile.data = std::make_unique<tools::CDrovaneData>();
  (void)g_pantile.data->ReadGateDefs(folder(storage::main_settings().ConfigDir));
  (void)g_pantile.data->LoadLastJob(g_pantile.jobs_folder);
  tools::set_drovane_data(g_pantile.data.get());
  g_pantile.window = std::make_unique<tools::CDrovaneDlg>(*g_pantile.data, window_services());
  if (g_pantile.window->Create()) {
    tools::set_drovane_dlg(g_pantile.window.get());
  } else {
    log_error("Pan and tile: its tool window could not be made\n");
    g_pantile.window.reset();
  }
  g_pantile.control = std::make_unique<tools::CDrovaneControl>(g_services);
  tools::set_drovane_control(g_pantile.control.get());
  if (g_pantile.window) g_pantile.window->set_control(g_pantile.control.get());
  g_pantile.timer = std::make_unique<DrovaneTimerWindow>();
  const bool attached = g_pantile.control->Attach([main] {
    if (main == nullptr || !g_pantile.timer->create(main, ui::Rect{0, 0, 1, 1}, kTimerWindowId)) return false;
    g_pantile.timer->set_timer(tools::CDrovaneControl::kTimerId, tools::CDrovaneControl::kTickMs);
    return true;
  });
  if (!attached) log_error("Pan and tile: its timer window could not be made\n");
  return attached;
}

// Stops the tick and lets the tool go.
void discard_pan_and_tile() {
  // The timer is stopped first, then the pointers are cleared, and only then are the windows
  // destroyed. Each step tests for what exists, so calling this twice, or before the tool was
  // made, does no harm.
  if (g_pantile.control) {
    g_pantile.control->Detach([] {
      if (g_pantile.timer && g_pantile.timer->created()) g_pantile.timer->kill_timer(tools::CDrovaneControl::kTimerId);
    });
  }
  tools::set_drovane_control(nullptr);
  tools::set_drovane_dlg(nullptr);
  if (g_pantile.window && g_pantile.window->created()) g_pantile.window->destroy();
  tools::set_drovane_data(nullptr);
  if (g_pantile.timer && g_pantile.timer->created()) g_pantile.timer->destroy();
  g_pantile = PanTile{};
}

// The program's end: the job is kept for the next start.
void close_pan_and_tile() {
  // The window's fields go into the data before it is saved, and both must happen before the
  // discard, which drops the data and the folder.
  if (g_pantile.window && g_pantile.data) g_pantile.window->FieldsToData();
  if (g_pantile.data) (void)g_pantile.data->SaveLastJob(g_pantile.jobs_folder);
  discard_pan_and_tile();
}

}  // namespace

void pan_tile_show_dialog() {
  tools::CDrovaneDlg* w = tools::drovane_dlg();
  if (w == nullptr) {
    (void)shell::error_box("Dodev Dialog not created?\n");
    return;
  }
  w->ShowDialog();
}

tools::DrovaneServices& drovane_services() { return g_services; }

tools::DrovaneRun drovane_run_from_data(const tools::CDrovaneData& d) {
  tools::PanTileParams p;
  p.total_area_pan = d.total_area_pan;
  p.total_area_tilt = d.total_area_tilt;
  p.origin = {d.total_area_pan_origin, d.total_area_tilt_origin};
  p.end = {d.total_area_pan_end, d.total_area_tilt_end};
  // Needs the area, origin and end set above, and fills the scan start read below.
  tools::compute_scan_start(p);
  tools::DrovaneRun r;
  r.start_pan = p.scan_start.pan;
  r.start_tilt = p.scan_start.tilt;
  // A negative count from a file is no count: the command refuses it.
  r.pan_tiles = d.num_tiles_pan > 0 ? static_cast<std::uint32_t>(d.num_tiles_pan) : 0u;
  // The cast alone would turn -1 into 4294967295 tiles.
  r.tilt_tiles = d.num_tiles_tilt > 0 ? static_cast<std::uint32_t>(d.num_tiles_tilt) : 0u;
  r.total_area_pan = d.total_area_pan;
  r.total_area_tilt = d.total_area_tilt;
  // An origin of 30 with an end of -30 runs backwards; equal values count as forwards.
  r.pan_backwards = p.origin.pan > p.end.pan;
  r.tilt_backwards = p.origin.tilt > p.end.tilt;
  return r;
}

void install_pan_and_tile(shell::MainWindowServices& services) {
  // Filled before the start-up hook is set, because the controller is constructed from this table.
  fill_services(g_services);
  services.create_pan_and_tile = [] { (void)create_pan_and_tile(); };
  // The operator's stop (run bar, space bar, the box) ends a pan-and-tile
  // sequence too, not only the tool's own Stop.
  link::operator_stop_services().operator_stopped = [] {
    if (tools::CDrovaneControl* c = tools::drovane_control(); c != nullptr && !g_sequence_stop) c->Stop();
  };
  shell::shutdown_services().close_pan_and_tile = [] { close_pan_and_tile(); };
}

void install_pan_and_tile_command() {
  shell::main_commands().add(kCmdPanAndTile, [](int) { pan_tile_show_dialog(); });
}

// The command and the stop hook go before the tool they lead to, and the table is emptied only
// once the controller is gone. The job is not saved here; close_pan_and_tile does that.
void uninstall_pan_and_tile() {
  shell::main_commands().remove(kCmdPanAndTile);
  link::operator_stop_services().operator_stopped = nullptr;
  discard_pan_and_tile();
  g_services = tools::DrovaneServices{};
  shell::shutdown_services().close_pan_and_tile = nullptr;
}

}  // namespace tavix::app
