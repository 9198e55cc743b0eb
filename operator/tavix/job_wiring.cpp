#include "operator/tavix/job_wiring.h"

#include <algorithm>
#include <limits>

#include "common/le_bytes.h"
#include "common/engine_error.h"
#include "operator/editing/numeric_screen.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_request.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/lens_records.h"
#include "operator/link/move_download.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/jobs/job_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/mainframe_versions.h"
#include "operator/shell/positions_log.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/startup.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"

namespace tavix::app {

namespace {

int soft_axes() { return std::clamp(storage::main_settings().SoftAxes, 0, 32); }

// Settings are known once start-up has read them: size what depends on them.
void prepare_for_jobs() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  jobs::JobState& st = jobs::job_state();
  st.hard_axes = shell::startup_state().derived.hard_axis_count;
  jobs::JobStore& js = jobs::job_store();
  const shell::ResolvedFolders& f = shell::startup_state().folders;
  js.current.folder = f.jobs.empty() ? storage::native_path(storage::main_settings().JobsDir) : f.jobs;
  js.backup_folder = storage::home_folder();
  js.auto_store_folder = f.auto_store.empty() ? js.current.folder : f.auto_store;
  // Stores killed before they finished leave their temporaries behind.
  jobs::remove_stale_job_temporaries(js.current.folder);
  if (js.auto_store_folder != js.current.folder) jobs::remove_stale_job_temporaries(js.auto_store_folder);
}

// What a job read changed, sent to the controller. Returns the first failing
// status; a part whose download is not built answers 7.
int download_setup(const char* what) {
  const std::string w = what != nullptr ? what : "";
  int first = 0;
  const auto keep = [&first](int s) {
    if (first == 0) first = s;
  };
  if (w == "axes") {
    auto& recs = shell::axis_tables().records;
    for (int a = 0; a < soft_axes() && a < static_cast<int>(recs.size()); ++a)
      keep(link::tio_set_axis_record(a, &recs[static_cast<std::size_t>(a)], 1));
    return first;
  }
  if (w == "triggers") {
    for (int n = 0; n < static_cast<int>(Trigdata::kCount); ++n) keep(link::ctl_send_trigger_settings(n));
    return first;
  }
  if (w == "lens") {
    jobs::JobState& st = jobs::job_state();
    std::array<Axisdata, link::kLensAxes> axes{};
    for (std::size_t i = 0; i < axes.size() && i < st.lens_axes.size(); ++i) axes[i] = st.lens_axes[i];
    return link::tio_download_lens(0, &st.lens, &axes, true);
  }
  if (w == "external camera") return link::tio_download_camera(&storage::settings_state().config.camera);
  if (w == "fairings") {
    // The job's fairing tables per axis (mode 2), its virtual fairings and
    // its exponentials, into the engine.
    constexpr int kPerAxis = 2;
    const bool ok = link::tio_set_fairings(kPerAxis) == 1 && link::tio_set_virtual_fairings(kPerAxis) == 1 &&
                    link::tio_set_exponentials() == 1;
    return ok ? 0 : link::ctl_last_status();
  }
  if (w == "job flags") {
    // Every flag 0..34 of the job, sent whatever it was before.
    link::job_flags_take_applied();
    (void)link::tio_apply_job_flags(1, 0);
    return link::ctl_last_status();
  }
  if (w == "kinematics") {
    // The job's rig became the set-up rig: checked, put in force and sent.
    setup::redownload_kinematics();
    return link::ctl_last_status();
  }
  if (w == "virtual axes") {
    const auto& carts = jobs::job_state().carts;
    for (int n = 0; n < static_cast<int>(carts.size()); ++n) keep(link::tio_send_cart_data(n, carts[static_cast<std::size_t>(n)]));
    return first;
  }
  if (w == "hand-held box setup") {
    // The job's keys become the "Default" profile in memory; HHB.DBF stays.
    setup::hhb_user() = 0;
    return setup::download_hhb_setup();
  }
  return E_UNIMPLEMENTED;
}

}  // namespace

void install_job_store(std::function<void(const std::string&)> set_title) {
  jobs::JobHooks& h = jobs::job_state().hooks;
  // A job read (or an undo) brings its own job flags: the job-type page's
  // working set starts from them.
  h.refresh_windows = [previous = h.refresh_windows] {
    link::job_flags_take_applied();
    if (previous) previous();
  };
  h.axis_records = [] {
    const auto& recs = shell::axis_tables().records;
    return std::vector<Axisdata>(recs.begin(), recs.begin() + std::min<std::ptrdiff_t>(soft_axes(), static_cast<std::ptrdiff_t>(recs.size())));
  };
  // A job's lens is the current lens from then on: a later lens download
  // (reset all, a new start of the hardware) sends it again.
  h.set_current_lens = [](const Lensdata& lens, const std::array<Axisdata, kLensAxisCount>& axes) {
    storage::LensSlot& current = shell::lens_table().current_record;
    current.lens = lens;
    for (std::size_t i = 0; i < axes.size() && i < current.axes.size(); ++i) current.axes[i] = axes[i];
  };
  h.current_lens = [](Lensdata& lens, std::array<Axisdata, kLensAxisCount>& axes) {
    const storage::LensSlot& current = shell::lens_table().current_record;
    lens = current.lens;
    for (std::size_t i = 0; i < axes.size() && i < current.axes.size(); ++i) axes[i] = current.axes[i];
    return true;
  };
  // The file header's date is the local clock's.
  h.now_text = [] { return jobs::calendar_now_text(); };
  // A job brings its own axis records: their names become the axes' names,
  // so the headings and the set-up pages show the records in force.
  h.set_axis_records = [](const std::vector<Axisdata>& recs) {
    shell::AxisTables& t = shell::axis_tables();
    for (std::size_t a = 0; a < recs.size() && a < t.records.size(); ++a) {
      t.records[a] = recs[a];
      const std::string name = fixed_text(recs[a].name);
      if (a < t.names.size() && !name.empty()) t.names[a] = name;
    }
  };
  // The go-to lists' table is the one home of the stored positions: a job
  // stores them from it and a read writes them into it.
  h.goto_positions = [] {
    std::vector<std::vector<float>> sets;
    for (const auto& s : shell::axis_tables().stored_positions) sets.push_back(s);
    return sets;
  };
  h.set_goto_positions = [](const std::vector<std::vector<float>>& sets) {
    auto& stored = shell::axis_tables().stored_positions;
    for (std::size_t g = 0; g < sets.size() && g < stored.size(); ++g) {
      for (std::size_t a = 0; a < sets[g].size() && a < stored[g].size(); ++a) stored[g][a] = sets[g][a];
    }
  };
  // Every stored move gets its data log line.
  h.move_stored = [](const std::string& name) { shell::log_move_record(shell::kMoveSaved, {name}); };
  h.download = [](const char* what) {
    // Sending what a read brought changes nothing of the job: the setup
    // downloads' own "job changed" mark does not stay.
    const bool modified = jobs::job_state().modified;
    const int status = download_setup(what);
    if (!modified) jobs::clear_job_modified();
    return status;
  };
  // The setup downloads mark the job (the rig they read is the kinematics
  // set-up's, installed with it).
  link::AxisSetupEnv& axes = link::axis_table_state().env;
  axes.mark_job_modified = [] { jobs::set_job_modified(); };
  // Older axis boards drive servos only: the boards' words from start-up say which.
  axes.board_type = [](int board) { return shell::board_version_tables().older_board_type(board); };
  axes.board_kind = [](int board) { return shell::board_version_tables().board_kind(board); };
  // A record sent while mimic control is on switches the axis's mimic off.
  axes.mimic_mode = [] { return runcontrol::run_command_state().mimic_mode != 0; };
  // The camera set-up names the camera axis: the one after the soft axes
  // when the camera is driven as an axis. Any other axis of type 8 is a shutter.
  axes.camera_axis = [] {
    const storage::MainSettings& m = storage::main_settings();
    return m.CamInternal ? m.SoftAxes : -1;
  };
  // Mimic inputs follow the axes from the loaded axis table's first mimic
  // axis on, when a mimic board is configured.
  axes.first_mimic_input = [] {
    const storage::MainSettings& m = storage::main_settings();
    bool board = false;
    for (const int b : {m.MimicBoard1, m.MimicBoard2, m.MimicBoard3, m.MimicBoard4, m.AuxMimicBoard1, m.AuxMimicBoard2})
      board = board || b >= 0;
    return board ? shell::axis_tables().first_mimic_axis : -1;
  };
  // Long stores step the general progress window; its Stop or its closing ends them.
  h.progress_start = [](const char* text, long steps) {
    shell::progress_start(text, static_cast<int>(std::min<long>(steps, std::numeric_limits<int>::max())));
  };
  h.progress_step = [](long step) {
    return shell::progress_step(static_cast<int>(std::min<long>(step, std::numeric_limits<int>::max()))) == 1;
  };
  h.progress_end = [] { (void)shell::progress_end(); };
  h.base_title = [] { return std::string(shell::kMainTitle); };
  // A new title may name a new job: the editor's job label shows its name.
  h.set_title = [set_title = std::move(set_title)](const std::string& title) {
    if (set_title) set_title(title);
    if (editing::NumericScreen& screen = editing::numeric_screen(); screen.job_label.created()) {
      screen.job_label.invalidate();
    }
  };
}

void seed_job_record(const shell::JobStartValues& v) {
  jobs::JobRecord& r = jobs::job_state().job;
  namespace f = jobs::jobf;
  r.set_f32(f::kMoveSpeed, v.frame_rate);
  r.set_f32(f::kCameraSpeed, v.frame_rate_copy);
  r.set_f32(f::kFrameTime, v.frame_time);
  r.set_i32(f::kFramesPerTake, v.run_flags[0]);
  r.set_i32(f::kStepSize, v.run_flags[1]);
  r.set_i32(f::kCameraInView, v.run_flags[2]);
  r.set_f32(f::kPercent, v.percent);
  r.set_i32(f::kStereoAxis, v.stereo_axis);
  r.set_i32(f::kConvergenceAxis, v.stereo_value);
  r.set_i32(f::kAutoStore, v.auto_store);
  r.set_i32(f::kAutoExport, v.auto_export);
  r.set_i32(f::kReadCgi, v.read_cgi_settings);
  r.set_i16(f::kFrameInc, v.frame_increment);
  r.set_i16(f::kHoldIncrement, v.whole_fps);
  r.set_i32(f::kHeldPositions, v.holding_mode);
  r.set_i32(f::kHoldFrames, v.use_holds);
}

bool read_startup_job(const std::string& command_line_job, const std::string& program_path) {
  prepare_for_jobs();
  return jobs::startup_read_job(command_line_job, program_path);
}

bool read_dropped_job(const std::string& path) {
  prepare_for_jobs();
  jobs::job_request r = jobs::job_store().current;
  r.operation = jobs::kReadJob;
  r.full_path = path;
  jobs::split_path(r);
  if (jobs::process_job_request(r) != jobs::kJobOk) return false;
  jobs::job_store().current = r;
  return true;
}

}  // namespace tavix::app
