/*
 * Joins the multi-camera code to the rest of the operator program by filling tables of callbacks.
 * One table gives that code its axes, rig, jobs and run control; others let the run monitor, the
 * hand-held box and the panel call into it or through it. The shared thread is the multi-camera
 * state: the run monitor reads its run ownership and phase, and the box's stop clears both. The
 * callbacks capture nothing and look up settings, rig and state when called, so a later change of
 * rig or job needs no new install. The menu command is added separately, but the uninstall removes
 * it too.
 */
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
#include "operator/remote/multicam_panel.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_kinds.h"
#include "common/blank.h"
#include "operator/link/link_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/command_map.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/menu_install.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"

namespace tavix::app {

namespace {

// The slot files' folder: `MultiCamDir` under the home folder.
std::string slot_folder() {
  std::string dir = storage::native_path(
      storage::make_absolute_path(storage::main_settings().MultiCamDir, storage::home_folder()));
  // The folder ends in a slash so that a file name can be appended directly. An empty path stays
  // empty, as a lone slash would mean the root folder.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Runs one job operation on a slot file. The request starts as a copy of the current one, so these
// changes do not touch the stored request, and fields not set here keep their current values. The
// path is filled in before the request is split.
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
  // The reset comes before the tables are filled, so an install starts without a run or slot left
  // from earlier use.
  remote::reset_multicam_state();
  remote::MulticamServices& s = remote::multicam_services();
  s.ctl_set_axis_mimic_state = [](int axis, int state) {
    (void)link::ctl_set_axis_mimic_state(axis, static_cast<std::int16_t>(state));
  };
  s.get_axis_mimic_state = [](int axis) { return static_cast<int>(link::get_axis_mimic_state(axis)); };
  // An axis outside the table counts as having no curve. The test for a negative axis must come
  // before the cast, which would turn -1 into a huge index.
  s.has_learnt_curve = [](int axis) {
    const auto& mimic = engine::move_state().curves.mimic;
    return axis >= 0 && static_cast<std::size_t>(axis) < mimic.size() && !mimic[static_cast<std::size_t>(axis)].empty();
  };
  // No job this program reads or writes carries a mimic exclusion flag and
  // nothing sets one: every axis is the multi-camera code's to switch.
  s.mimic_exclusion = [](int) { return 0; };
  // Keeps the count within 0 to 32 whatever the setting holds: 40 gives 32 and -1 gives 0.
  s.axis_count = [] { return std::clamp(storage::main_settings().SoftAxes, 0, 32); };
  // The mimic selection of an axis is the job's mimic flag, which the mimic
  // switch of run control puts the axis back to.
  s.set_mimic_selection = [](int axis, int mode) {
    auto& flags = jobs::job_state().mimic_flags;
    if (axis >= 0 && static_cast<std::size_t>(axis) < flags.size()) flags[static_cast<std::size_t>(axis)] = mode;
  };
  // Without a rig in force the answer is head 0, which a caller cannot tell from a rig whose
  // master is head 0.
  s.master_head = [] {
    const Rigdata* rig = jobs::rig_in_force();
    return rig == nullptr ? 0 : rig->i32(rig::kMasterHead);
  };
  s.set_master_head = [](int head) {
    if (Rigdata* rig = jobs::rig_in_force(); rig != nullptr) rig->set_i32(rig::kMasterHead, head);
  };
  // The rig holds eight consecutive heads for each role, so role 1, head 2 is entry 1 * 8 + 2 = 10
  // after the first. A missing rig or an index out of range gives -1.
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
  // The argument is ignored: the run is a forward one whatever the caller passes.
  s.run_move = [](int) { (void)runcontrol::run_move(runcontrol::kForwardRun); };
  s.shoot_if_ready = shell::shoot_if_ready;
  s.stop_and_wait = runcontrol::stop_move_and_wait;
  s.make_still_move = [](int frames) { (void)runcontrol::make_still_move(frames); };
  s.goto_position = [](int n, int head_only) { runcontrol::goto_position(n, head_only != 0); };
  s.select_head_axes = shell::select_head_axes;

  // The run monitor: the transport's run goes to its start (phase 1) or
  // shoots (phase 2); the end of a run closes the transport's cycle.
  link::MonitorServices& m = link::monitor_services();
  // The phase counts only while the transport owns the run. Clearing the ownership alone therefore
  // withdraws the request, even if the phase keeps its old value.
  m.remote_request = [] {
    const remote::MulticamState& st = remote::multicam_state();
    return st.owns_run == 1 ? st.run_phase : 0;
  };
  m.clear_remote_request = [] { remote::multicam_state().owns_run = 0; };
  m.multicam_stopped = [] { remote::multicam_stop_externally(false); };
  m.remote_mimic_run = [] { return remote::multicam_state().owns_run == 1; };
  m.multicam_store_move = [] { remote::multicam_stop_externally(true); };

  // The hand-held box's multi-camera keys; with the panel open they press
  // its buttons, so it shows what they did.
  shell::HhbServices& h = shell::hhb_services();
  // The press is handled first and the images are updated after it.
  h.multicam_play_button = [] {
    remote::multicam_transport_button(remote::kPlayButton);
    remote::multicam_panel_update_transport_images(remote::kPlayButton);
  };
  h.multicam_record_button = [] {
    remote::multicam_transport_button(remote::kRecordButton);
    remote::multicam_panel_update_transport_images(remote::kRecordButton);
  };
  // An open panel in positions mode takes the press itself, and the early return keeps the slot
  // from being handled twice. With the panel closed, or in another mode, the slot is pressed
  // directly and its image updated afterwards.
  h.multicam_recall_slot = [](int slot) {
    const remote::MulticamState& st = remote::multicam_state();
    if (remote::multicam_panel_open() && st.positions_mode == remote::kPositionsMode) {
      remote::multicam_panel_press_slot(slot, false);
      return;
    }
    remote::multicam_slot_pressed(slot);
    remote::multicam_panel_update_slot_images(slot);
  };
  // Does nothing outside positions mode. Without the panel, the slot becomes current and a still
  // move is made before the job is stored. The slot is used directly as an index, so it must be in
  // range.
  h.multicam_store_slot = [](int slot) {
    remote::MulticamState& st = remote::multicam_state();
    if (st.positions_mode != remote::kPositionsMode) return;
    if (remote::multicam_panel_open()) {
      remote::multicam_panel_press_slot(slot, true);
      return;
    }
    st.current_slot = static_cast<std::int16_t>(slot);
    (void)runcontrol::make_still_move(remote::kStillMoveFrames);
    if (remote::multicam_job_store(slot, remote::kSlotStore, -1) == 0) {
      // Written only when the store returns 0; after any other result the entry keeps its value.
      // The camera is the first index, the slot the second.
      st.positions_present[static_cast<std::size_t>(remote::multicam_state().current_camera)][static_cast<std::size_t>(slot)] = 0;
    }
  };
  h.multicam_mode_button = [] {
    if (remote::multicam_panel_open()) {
      remote::multicam_panel_toggle_mode();
      return;
    }
    remote::MulticamState& st = remote::multicam_state();
    // Any mode other than positions switches to positions. The scan follows the switch, so it runs
    // with the new mode in place.
    st.positions_mode = st.positions_mode == remote::kPositionsMode ? remote::kMovesMode : remote::kPositionsMode;
    remote::multicam_scan_jobs();
  };
  h.multicam_panel_select_head = [](int head) { remote::multicam_panel_press_camera(head); };
  // The box's stop: the transport's pending go-to or shoot is dropped, so
  // the poll starts nothing after it.
  h.clear_multicam_step = [] {
    remote::MulticamState& st = remote::multicam_state();
    st.owns_run = 0;
    st.run_phase = 0;
  };

  // The panel.
  remote::MulticamPanelServices& p = remote::multicam_panel_services();
  p.set_test_bit = [](int bit, int value) { (void)link::ctl_set_test_bit(bit, static_cast<std::int16_t>(value)); };
  p.set_axis_position = [](int axis, float v) { (void)link::ctl_set_axis_position(axis, v); };
  p.move_axis_mode = [](int mode, int axis, float v) { (void)link::ctl_move_axis_mode(mode, axis, v); };
  // Both limits must be set: one blank limit, or an axis without a record, gives no range at all.
  p.axis_limits = [](int axis) -> std::optional<std::pair<float, float>> {
    const auto& records = shell::axis_tables().records;
    if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return std::nullopt;
    const Axisdata& a = records[static_cast<std::size_t>(axis)];
    if (is_blank_value(a.min_limit) || is_blank_value(a.max_limit)) return std::nullopt;
    return std::make_pair(a.min_limit, a.max_limit);
  };
  // This is the commanded position from the link state. An axis out of range reads as 0, just like
  // an axis commanded to 0.
  p.axis_position = [](int axis) {
    const auto& commanded = link::link_state().commanded;
    return axis >= 0 && static_cast<std::size_t>(axis) < commanded.size() ? commanded[static_cast<std::size_t>(axis)]
                                                                           : 0.0f;
  };
  p.step_hhb_speed = shell::step_hhb_speed;
  p.hhb_speed_step = [] { return shell::hhb_state().hhb_speed_step; };
  shell::key_dispatch_services().show_multicam_panel = remote::show_multicam_panel;
}

void install_multicam_commands() {
  shell::main_commands().add(remote::kCmdMulticamPanel, [](int) { remote::toggle_multicam_panel(); });
}

void uninstall_multicam() {
  // The panel is reset before the tables are emptied, so whatever it calls on the way down still
  // finds its callbacks.
  remote::reset_multicam_panel();
  shell::main_commands().remove(remote::kCmdMulticamPanel);
  shell::key_dispatch_services().show_multicam_panel = nullptr;
  remote::multicam_services() = remote::MulticamServices{};
  // Here and for the box, only the entries set by the install are cleared and the rest of each
  // table is left alone. An entry added to the install needs its own line here.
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
  h.multicam_panel_select_head = nullptr;
  h.clear_multicam_step = nullptr;
}

}  // namespace tavix::app
