#include "operator/tavix/multicam_wiring.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/rigdata.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_monitor.h"
#include "operator/moveengine/move_state.h"
#include "operator/remote/multicam.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"

namespace tavix::app {

namespace {

// The slot files' folder: `MultiCamDir` under the home folder.
std::string slot_folder() {
  std::string dir = storage::native_path(
      storage::make_absolute_path(storage::main_settings().MultiCamDir, storage::home_folder()));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

int process_slot_job(int op, const std::string& path) {
  jobs::job_request r = jobs::job_store().current;
  r.full_path = path;
  r.operation = op;
  r.skip_existence = true;  // a store overwrites without asking
  r.title = false;
  jobs::split_path(r);
  return jobs::process_job_request(r);
}

}  // namespace

void install_multicam() {
  remote::reset_multicam_state();
  remote::MulticamServices& s = remote::multicam_services();
  s.ctl_set_axis_mimic_state = [](int axis, int state) {
    (void)link::ctl_set_axis_mimic_state(axis, static_cast<std::int16_t>(state));
  };
  s.get_axis_mimic_state = [](int axis) { return static_cast<int>(link::get_axis_mimic_state(axis)); };
  s.has_learnt_curve = [](int axis) {
    const auto& mimic = engine::move_state().curves.mimic;
    return axis >= 0 && static_cast<std::size_t>(axis) < mimic.size() && !mimic[static_cast<std::size_t>(axis)].empty();
  };
  s.axis_count = [] { return std::clamp(storage::main_settings().SoftAxes, 0, 32); };
  // The mimic selection of an axis is the job's mimic flag, which the mimic
  // switch of run control puts the axis back to.
  s.set_mimic_selection = [](int axis, int mode) {
    auto& flags = jobs::job_state().mimic_flags;
    if (axis >= 0 && static_cast<std::size_t>(axis) < flags.size()) flags[static_cast<std::size_t>(axis)] = mode;
  };
  s.master_head = [] {
    const Rigdata* rig = jobs::rig_in_force();
    return rig == nullptr ? 0 : rig->i32(rig::kMasterHead);
  };
  s.set_master_head = [](int head) {
    if (Rigdata* rig = jobs::rig_in_force(); rig != nullptr) rig->set_i32(rig::kMasterHead, head);
  };
  s.head_axis = [](int role, int head) {
    const Rigdata* rig = jobs::rig_in_force();
    if (rig == nullptr || role < 0 || role >= remote::kMulticamHeadRoles || head < 0 || head >= 8) return -1;
    return rig->i32(rig::kMultiHeadFirst + static_cast<std::size_t>(role * 8 + head));
  };
  s.load_boards = [] { return storage::main_settings().LoadBoards; };
  s.folder = slot_folder;
  s.process_job = process_slot_job;
  s.ctl_goto_start = [](int arg) { (void)link::ctl_goto_start(arg); };
  s.tio_stop = [] { (void)link::tio_stop(); };
  s.run_move = [](int) { (void)runcontrol::run_move(runcontrol::kForwardRun); };
  s.shoot_if_ready = shell::shoot_if_ready;
  s.stop_and_wait = runcontrol::stop_move_and_wait;
  s.make_still_move = [](int frames) { (void)runcontrol::make_still_move(frames); };
  s.goto_position = [](int n, int head_only) { runcontrol::goto_position(n, head_only != 0); };
  s.select_head_axes = shell::select_head_axes;

  // The run monitor: the transport's run goes to its start (phase 1) or
  // shoots (phase 2); the end of a run closes the transport's cycle.
  link::MonitorServices& m = link::monitor_services();
  m.remote_request = [] {
    const remote::MulticamState& st = remote::multicam_state();
    return st.owns_run == 1 ? st.run_phase : 0;
  };
  m.clear_remote_request = [] { remote::multicam_state().owns_run = 0; };
  m.multicam_stopped = [] { remote::multicam_stop_externally(false); };
  m.remote_mimic_run = [] { return remote::multicam_state().owns_run == 1; };
  m.multicam_store_move = [] { remote::multicam_stop_externally(true); };

  // The hand-held box's multi-camera keys.
  shell::HhbServices& h = shell::hhb_services();
  h.multicam_play_button = [] { remote::multicam_transport_button(remote::kPlayButton); };
  h.multicam_record_button = [] { remote::multicam_transport_button(remote::kRecordButton); };
  h.multicam_recall_slot = [](int slot) { remote::multicam_slot_pressed(slot); };
  h.multicam_store_slot = [](int slot) {
    remote::MulticamState& st = remote::multicam_state();
    if (st.positions_mode != remote::kPositionsMode) return;
    st.current_slot = static_cast<std::int16_t>(slot);
    (void)runcontrol::make_still_move(remote::kStillMoveFrames);
    if (remote::multicam_job_store(slot, remote::kSlotStore, -1) == 0) {
      st.positions_present[static_cast<std::size_t>(remote::multicam_state().current_camera)][static_cast<std::size_t>(slot)] = 0;
    }
  };
  h.multicam_mode_button = [] {
    remote::MulticamState& st = remote::multicam_state();
    st.positions_mode = st.positions_mode == remote::kPositionsMode ? remote::kMovesMode : remote::kPositionsMode;
    remote::multicam_scan_jobs();
  };
}

void uninstall_multicam() {
  remote::multicam_services() = remote::MulticamServices{};
  link::MonitorServices& m = link::monitor_services();
  m.remote_request = nullptr;
  m.clear_remote_request = nullptr;
  m.multicam_stopped = nullptr;
  m.remote_mimic_run = nullptr;
  m.multicam_store_move = nullptr;
  shell::HhbServices& h = shell::hhb_services();
  h.multicam_play_button = nullptr;
  h.multicam_record_button = nullptr;
  h.multicam_recall_slot = nullptr;
  h.multicam_store_slot = nullptr;
  h.multicam_mode_button = nullptr;
}

}  // namespace tavix::app
