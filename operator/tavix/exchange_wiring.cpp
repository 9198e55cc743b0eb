/*
 * Ties the exchange code to the rest of the operator program: the move engine, the controller
 * link, the settings, the job state and the shell. The install functions fill service tables with
 * small lambdas, and the dialogs' requests come back through those into the import, export and
 * test functions here. They share one CGIdata record in the settings, which holds the file path
 * and options, so a caller sets the path there before it starts an import or export. Imports that
 * replace the move run through one wrapper that keeps the undo history right and redraws the
 * windows.
 */
#include "operator/tavix/exchange_wiring.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_duration.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/notional_values.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/run_carts.h"
#include "operator/moveengine/run_positions.h"
#include "operator/moveengine/store_positions.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "common/engine_error.h"
#include "operator/exchange/dialogs/cgi_export_dialog.h"
#include "operator/exchange/dialogs/cgi_import_dialog.h"
#include "operator/exchange/dialogs/fbx_import_dialog.h"
#include "operator/exchange/fbx_import.h"
#include "operator/exchange/dialogs/reference_points_dialog.h"
#include "operator/exchange/scene_library.h"
#include "operator/shell/shutdown.h"
#include "operator/link/engine_adapters.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"

namespace tavix::app {

using exchange::EngineMove;

using exchange::soft_axis_count;

// Looked up at each call, so a folder chosen through the import dialog's set_cgi_folder counts
// from the next import or export on. Until one is set, the home folder is used.
std::string cgi_folder() {
  const std::string& data = shell::startup_state().folders.data;
  return data.empty() ? storage::home_folder() : data;
}

// Returns 0 on success, whereas the imports return 1. The export dialog passes true for `dialog`,
// the job store's auto-export false.
int export_cgi_file(bool dialog) {
  EngineMove move;
  return exchange::export_cgi_file(storage::settings_state().cgi, move, cgi_folder(), dialog);
}

namespace {
// An FBX scene is imported through the scene-exchange library while FBX
// support is on; otherwise a ".fbx" file is read as a text import file.
bool is_fbx_import(const std::string& path) {
  // Upper-cased so that ".fbx" and ".Fbx" match as well. The unsigned char parameter matters:
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII letters.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return storage::main_settings().FilmBox && ext == ".FBX";
}

std::vector<long> frame_filter(exchange::CgiMoveSeam& move) {
  const std::string& p = exchange::frame_filter_path();
  return p.empty() ? std::vector<long>{} : exchange::read_frame_filter(p, move);
}

// An import replaces the move beneath the editor, as a job read does: its
// lines, the move and camera speed fields and the side menu show the move
// now held. A refused import put the earlier move back and changes nothing.
int shown_after_import(int imported) {
  // Only 1 means the move was replaced. Any other result is handed back without a redraw.
  if (imported == 1) seam::run(jobs::job_state().hooks.refresh_windows, "JobHooks::refresh_windows");
  return imported;
}

// The undo action an import records: it replaces the move as reading a job does.
constexpr int kUndoReadJob = 45;

// Runs an import that may replace the move: Undo afterwards goes back to the
// move before it; a refused import leaves the undo history as it was.
template <class F>
int undoable_import(F&& import) {
  // The history must be copied before save_undo adds its step. Putting the whole copy back after a
  // refusal removes that step and undoes whatever else save_undo changed in the history.
  const jobs::UndoState before = jobs::undo_state();
  jobs::save_undo(kUndoReadJob);
  const int imported = import();
  if (imported != 1) jobs::undo_state() = before;
  return shown_after_import(imported);
}
}  // namespace

// Reads the file named in the settings, by one of two routes. A text file is imported at once, and
// 1 means the move was replaced. An FBX scene is only opened here, and 0 means it could not be.
int import_cgi_file() {
  EngineMove move;
  CGIdata& cgi = storage::settings_state().cgi;
  if (is_fbx_import(cgi.path())) {
    // The scene stays open for the selection dialog, which imports or closes it.
    if (!exchange::open_fbx_import_scene(cgi, exchange::scene_library(), move)) return 0;
    exchange::show_fbx_import_selection();
    // Here 1 says that the scene was opened, not that a move came in. The undo step and the redraw
    // belong to import_fbx_move, which the dialog reaches through its import_move service.
    return 1;
  }
  return undoable_import([&] { return exchange::import_cgi_file(cgi, move, cgi_folder(), exchange::frame_filter_path()); });
}

// Opens no file itself: it works on the scene that import_cgi_file left open in the scene library.
// The frame filter is read inside the wrapped call, so after the undo snapshot.
int import_fbx_move() {
  EngineMove move;
  return undoable_import([&] {
    return exchange::import_fbx_move(storage::settings_state().cgi, move, exchange::scene_library(), cgi_folder(),
                                     frame_filter(move));
  });
}

void open_cgi_import(const std::string& path) {
  // The dialog is given no path argument; it finds the file through the shared settings record, so
  // the path has to be stored before the dialog is shown.
  storage::settings_state().cgi.set_path(path.substr(0, CGIdata::kPathLen));
  exchange::show_cgi_import_dialog();
}

// Compares the file's camera travel with the rig's limits and leaves the move alone, though it
// does write to the CGI settings. For example, limits of -2.5 to 2.5 allow 5 m in X; a file
// running from 10 to 20 needs 10 m, so the result's scale is 0.5. With frames 0 to 10, kImportEnd
// becomes 10.
exchange::CgiTestResult test_cgi_file() {
  EngineMove move;
  exchange::CgiTestRig rig;
  for (int k = 0; k < 3; ++k) {
    Cartdata rec{};
    // Blank limits go in first, so a direction whose record cannot be read stays marked as unknown
    // instead of looking like a range of zero.
    rig.limits[static_cast<std::size_t>(k)] = {blank_float(), blank_float()};
    if (link::tio_get_cart_record(k, &rec) == 0) rig.limits[static_cast<std::size_t>(k)] = {rec.min_limit, rec.max_limit};
  }
  rig.aperture_m = move.aperture_m();
  rig.apertures_in_inches = move.imperial();
  rig.fbx_support = storage::main_settings().FilmBox;
  return exchange::test_cgi_file(storage::settings_state().cgi, move, rig, cgi_folder());
}

int export_axes_for_archiver() {
  EngineMove move;
  return exchange::export_axes_for_archiver(storage::settings_state().cgi, move, cgi_folder());
}

namespace {

constexpr int kCmdCgiImport = 2000;
constexpr int kCmdCgiExport = 2010;
// Room for sixteen entries. The handler subtracts the first id to get the list index, so 2023 is
// entry 3, counted from 0.
constexpr int kCmdRecentCgiFirst = 2020, kCmdRecentCgiLast = 2035;

// The "CGI Data Import" dialog's reach into the program.
void install_import_dialog() {
  // These lambdas capture nothing and look up their state when called, so the dialog sees the
  // values of that moment and not those at installation.
  exchange::CgiImportServices& s = exchange::cgi_import_services();
  s.cgi = []() -> CGIdata& { return storage::settings_state().cgi; };
  s.import_file = [] { return import_cgi_file(); };
  s.test_file = [] { (void)test_cgi_file(); };
  s.running = [] { return EngineMove().running(); };
  s.stop_live_control = [] { seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control"); };
  s.rig_type = [] {
    const Rigdata* rig = engine::engine_host().rig_record();
    // A job without a rig record answers 0.
    return rig != nullptr ? rig->model() : 0;
  };
  // The title takes the bare file name, while the recent list keeps the full path so that the
  // entry can be opened again. The title hook and the main window may both be absent, hence the
  // checks.
  s.imported = [](const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    jobs::JobState& st = jobs::job_state();
    st.modified = true;
    if (st.hooks.set_title) st.hooks.set_title(jobs::job_title_text(name, name, true));
    if (shell::CMainWindow* m = shell::main_window()) m->recent_cgi().add(path);
  };
  s.scaling_flag = [] { return static_cast<int>(engine::move_state().jobflags[19]); };
  // The scaling page's adjustment set as the engine holds it: X, Y, Z,
  // azimuth (degrees) and the "Scale to" choice (2: the origin).
  s.scaling_setup = [](exchange::ScalingTransform& t) {
    constexpr int kAzimuth = 3;
    // The set is selected first because the reads below pass only an index, not a set. If a read
    // fails the answer is false and `t` may already be partly filled, so its values count only
    // when the answer is true.
    if (link::tio_select_scaling_set(setup::kAdjustSet) != 0) return false;
    for (int k = 0; k < 3; ++k) {
      if (link::tio_get_scaling_vector(k, &t.translation[static_cast<std::size_t>(k)]) != 0) return false;
    }
    return link::tio_get_scaling_vector(kAzimuth, &t.azimuth) == 0 && link::tio_get_scaling_vector(setup::kAdjustScaleTo, &t.scale_to) == 0;
  };
  s.cgi_folder = [] { return cgi_folder(); };
  s.set_cgi_folder = [](const std::string& folder) { shell::startup_state().folders.data = folder; };
}

// The "FBX Import Selection" dialog over the scene-exchange library.
void install_fbx_import_dialog() {
  exchange::FbxImportServices& s = exchange::fbx_import_services();
  s.import_move = [] { return import_fbx_move(); };
  s.close_scene = [] {
    // The library entry is a pointer that can be null, in which case there is nothing to call.
    if (auto close = exchange::scene_library().pCloseFBXScene) (void)close();
  };
}

// The reference points setup over the controller and the run control.
void install_reference_points() {
  exchange::ReferencePointServices& s = exchange::reference_point_services();
  s.running = [] { return runcontrol::job_i(runcontrol::jobf::kStatus) != 0; };
  // The same count the export reads a point's target distance after.
  s.engine_axes = [] { return soft_axis_count(); };
  // Holds the configured count within what the engine has: 12 configured with 8 in the engine
  // gives 8, and a negative setting gives 0. The clamp needs soft_axis_count() to be zero or more.
  s.kinematic_axes = [] { return std::clamp(storage::main_settings().SoftAxes, 0, soft_axis_count()); };
  s.axis_position = [](int axis, float& value) {
    constexpr int kDisplayUnits = 1;
    return link::tio_get_axis_position_v(axis, kDisplayUnits, &value);
  };
  s.target_distance = [] { return link::tio_get_cart_value_v(0); };
  s.focus_mode = [] { return static_cast<int>(engine::move_state().jobflags[1]); };
  s.units_to_internal = [](float v) { return link::units_to_internal(v); };
  // Converts in place: `v` goes in as metres and comes out as the focus value. The link's return
  // code is passed on.
  s.metres_to_focus = [](float& v) {
    constexpr int kMetresToFocus = 0;
    return link::tio_convert_lens_value(kMetresToFocus, &v);
  };
  s.stop_live_control = [] { seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control"); };
  s.goto_targets = [](const std::vector<float>& targets, int n) {
    // The text is a printf-style format with two integer places; a reworded message must keep
    // both.
    return runcontrol::goto_targets(targets, "Goto scaling position %d failed %d\n", n);
  };
  s.set_job_modified = [] { jobs::job_state().modified = true; };
}

void install_export_dialog() {
  exchange::CgiExportServices& s = exchange::cgi_export_services();
  s.reference_points = [] { exchange::show_reference_points_setup(nullptr); };
  s.export_file = [] { return export_cgi_file(true); };
  // write_cgi_dbf reports success as 1, which is turned into true here; any other result is false.
  s.save_settings = [] { return storage::write_cgi_dbf() == 1; };
  s.fbx_support = [] { return storage::main_settings().FilmBox; };
  s.external_camera = [] { return storage::main_settings().CamExternal; };
  s.tracking_mode = [] { return static_cast<int>(engine::move_state().jobflags[0]); };
  s.axis_names = [] {
    // The soft axes and the one after them.
    const auto& names = shell::axis_tables().names;
    // Keeps the end of the copied range inside the table. With SoftAxes at 5 this gives six names,
    // or fewer if the table is shorter.
    const int n = std::clamp(storage::main_settings().SoftAxes + 1, 0, static_cast<int>(names.size()));
    return std::vector<std::string>(names.begin(), names.begin() + n);
  };
  s.aperture = [](float& width, float& height, bool& inches) {
    const std::array<float, 2> a = EngineMove().aperture_m();
    width = a[0];
    height = a[1];
    // The unit flag comes from the job record and does not alter the width and height, which are
    // passed on just as aperture_m gives them.
    inches = jobs::job_state().job.i16(jobs::jobf::kApertureUnit) == 1;
    return true;
  };
}

}  // namespace

// Loads nothing itself. It stores the message boxes the library reports through, then the calls by
// which the shell binds the library, asks its version and releases it at shutdown.
void install_scene_library(shell::MainWindowServices& services) {
  exchange::SceneLibraryServices& s = exchange::scene_library_services();
  // The text goes through "%s" so that a percent sign in it, as in a file name, is not read as a
  // format.
  s.error_box = [](const std::string& text) { shell::error_box("%s", text.c_str()); };
  s.inform_box = [](const std::string& text) { shell::inform_box("%s", text.c_str()); };
  s.message_box = [](const std::string& text) { shell::message_box("Tavix", text); };
  services.bind_scene_library = [] { exchange::load_scene_exchange_library(); };
  services.fbx_version = [] {
    const exchange::SceneLibrary& l = exchange::scene_library();
    return std::pair<double, double>(l.interface_version, l.sdk_version);
  };
  shell::shutdown_services().fbx_exit_models = [] { (void)exchange::fbx_exit_models(); };
}

void install_exchange_commands() {
  shell::CommandMap& map = shell::main_commands();
  map.add(kCmdCgiImport, [](int) { exchange::show_cgi_import_dialog(); });
  map.add(kCmdCgiExport, [](int) { exchange::show_cgi_export_dialog(); });
  map.add(kCmdRecentCgiFirst, kCmdRecentCgiLast, [](int id) {
    shell::CMainWindow* m = shell::main_window();
    if (m == nullptr) return;
    const auto& entries = m->recent_cgi().entries();
    const auto n = static_cast<std::size_t>(id - kCmdRecentCgiFirst);
    // An id can lie past the end of the list: with three recent files, 2023 gives n = 3 and
    // nothing opens. Empty entries are passed over too.
    if (n < entries.size() && !entries[n].empty()) open_cgi_import(entries[n]);
  });
}

// Only assigns table entries and one job hook, so a second call sets the same ones again. The test
// fixtures call it for each test and put the earlier hooks back afterwards.
void install_exchange() {
  install_import_dialog();
  install_fbx_import_dialog();
  install_export_dialog();
  install_reference_points();
  // `base` is the job's path without an extension: "shot" becomes "shot.fbx" for an FBX export
  // type and "shot.xyz" for others. The path stays in the shared settings afterwards, so a
  // following import_cgi_file reads the file just written. Returns 0 on success, as
  // export_cgi_file does.
  jobs::job_state().hooks.cgi_export = [](const std::string& base) {
    CGIdata& cgi = storage::settings_state().cgi;
    const bool fbx = exchange::is_fbx_data_type(cgi.i32(CGIdata::kExportType)) != 0;
    cgi.set_path(base + (fbx ? ".fbx" : ".xyz"));
    return export_cgi_file(false);
  };
}

}  // namespace tavix::app
