#include "operator/link/mimic_followup.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/engine_api.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/moveengine/move_records.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {

namespace {

constexpr int kStateLearning = 1;
constexpr int kPrerollLearn = 2;  // "Mimic Learn+": the pre-roll is learnt too

int mimic_mode() { return seam::ask(monitor_services().mimic_mode, "MonitorServices::mimic_mode", 0); }
bool remote_mimic_run() { return seam::ask(monitor_services().remote_mimic_run, "MonitorServices::remote_mimic_run", false); }
void refresh_editor() { seam::run(monitor_services().refresh_editor, "MonitorServices::refresh_editor"); }

int axes() { return std::min<int>(engine::move_state().naxes, static_cast<int>(link_state().axis_mimic.size())); }

// The learnt curves come from the controller once a run: the first update
// after it fetches them (with the learnt pre-roll under "Mimic Learn+").
void fetch_mimic_curves() {
  MonitorState& st = monitor_state();
  if (st.mimic_updated) return;
  st.mimic_updated = true;
  host_curve_lists().mimic_mode = mimic_mode();
  (void)ctl_get_mimic_curves();
}

// The job stored after a shot run, when the job asks for it.
void auto_store_after_shot() {
  const RunJob& job = run_job();
  if (job_camera_on() && (job.autostore || job.autostore_quiet)) {
    seam::run(monitor_services().auto_store, "Run monitor: storing the job after the run");
  }
}

// The run positions of the learning axes at move fraction `f`; false when
// the engine cannot give them.
bool learnt_positions(float f, const std::vector<int>& learning, std::vector<float>& out) {
  out.clear();
  for (int a : learning) {
    float v = 0.0f;
    if (tio_get_run_position(f, &v, a, 0) != 0) return false;
    out.push_back(v);
  }
  return true;
}

// The current waypoint takes `values` for the learning axes.
void store_positions(const std::vector<int>& learning, const std::vector<float>& values) {
  for (std::size_t k = 0; k < learning.size(); ++k) (void)tio_set_position(&values[k], learning[k], 0);
}

}  // namespace

bool mimic_axes_active() {
  const LinkState& st = link_state();
  for (int a = 0; a < axes(); ++a) {
    const auto m = st.axis_mimic[static_cast<std::size_t>(a)];
    if (m == 1 || m == 2) return true;
  }
  for (const auto m : st.cart_mimic) {
    if (m == 1 || m == 2) return true;
  }
  return false;
}

bool update_mimic_waypoints(bool at_stop) {
  if (!mimic_axes_active()) return false;
  // The controller first comes out of its run state.
  int polls = 0;
  i16 state = 0;
  for (; polls < 100; ++polls) {
    if (ctl_get_run_state(&state) != 0 || state == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (polls > 2) {
    log_info("Had to wait %d for it to fall out of a run state in update mimic axes state was %d\n", polls, state);
  }
  fetch_mimic_curves();
  std::vector<int> learning;
  for (int a = 0; a < axes(); ++a) {
    if (link_state().axis_mimic[static_cast<std::size_t>(a)] == kStateLearning) learning.push_back(a);
  }
  const float start = job_move_start();
  const float length = job_move_end() - start;
  if (learning.empty() || !(length > 0.0f)) return true;

  // Every position is read before one is written: a written one makes the
  // move want recalculating, and the engine then gives no run positions.
  std::vector<std::vector<float>> rows;
  std::vector<float> row;
  for (engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    if (!learnt_positions((w->time - start) / length, learning, row)) return true;
    rows.push_back(row);
  }
  std::vector<float> at_stop_row;
  if (at_stop) {
    float frame = job_stop_frame();
    if (ctl_get_stop_frame(1, &frame) == 0 && frame != job_stop_frame()) set_job_stop_frame(frame);
    const float f = (job_stop_frame() - start) / length;
    if (learnt_positions(f, learning, at_stop_row)) {
      for (std::size_t k = 0; k < learning.size(); ++k) {
        log_info("Stop pos %d axis at %5.4f was %5.3f\n", learning[k], static_cast<double>(f),
                 static_cast<double>(at_stop_row[k]));
      }
    } else {
      at_stop_row.clear();
    }
  }
  engine::wayp* const current = engine::move_state().cwayp;
  std::size_t k = 0;
  for (Status s = tio_first_point(0); s == 0 && k < rows.size(); s = tio_next_point(0), ++k) {
    if (at_stop && !at_stop_row.empty() && engine::move_state().cwayp == current) {
      store_positions(learning, at_stop_row);
    } else {
      store_positions(learning, rows[k]);
    }
  }
  // The editor's line stays the one it was.
  for (Status s = tio_first_point(0); s == 0 && engine::move_state().cwayp != current; s = tio_next_point(0)) {
  }
  return true;
}

void insert_mimic_preroll() {
  fetch_mimic_curves();
  engine::MoveState& m = engine::move_state();
  // The move starts with a copy of its first line: the learnt pre-roll goes
  // in between, and the first line keeps where the move started.
  bool inserted = false;
  if (m.firstwayp != nullptr && tio_first_point(0) == 0 && tio_insert_waypoint(0) == 0 && m.cwayp != nullptr &&
      m.cwayp->next != nullptr) {
    engine::wayp_copy_values(*m.cwayp, *m.cwayp->next, m.naxes);
    inserted = true;
  }
  float frames = 0.0f;
  const Status s = engine_insert_mimic(&frames);
  if (s != 0) {
    // Nothing inserted: the copied line goes again.
    if (inserted && tio_first_point(0) == 0) (void)tio_delete_waypoint(0);
    link_host().error_box("Insert Mimic errored");
    log_error("Insert Mimic failed code %d\n", s);
  } else {
    link_host().inform_box(" Mimic move has been inserted\n   Turn off Mimic Learn ");
    seam::run(monitor_services().shift_triggers, "MonitorServices::shift_triggers", frames);
    auto_store_after_shot();
  }
  seam::run(monitor_services().prepjob, "Run monitor: preparing the job", -1);
  (void)update_mimic_waypoints(false);
  refresh_editor();
}

namespace {

// Truncation and keeping share their road: the waypoints at the stop, the
// roll curves, the engine's operation, then what the operator is told.
void finish_learnt_move(bool truncate) {
  (void)update_mimic_waypoints(true);
  (void)ctl_get_pre_post_curves();
  const Status s = truncate ? engine_truncate_mimic() : engine_stop_mimic();
  if (s != 0) {
    link_host().error_box(truncate && s == 7 ? " Mimic move length was not truncated. \n      Not Done in Version 5.0 "
                                             : " Mimic move length was not truncated. \n      Axis still moving ? ");
    (void)update_mimic_waypoints(false);
    refresh_editor();
    log_error("Mimic move not truncated code %d\n", s);
  } else {
    refresh_editor();
    if (!remote_mimic_run()) {
      link_host().inform_box(truncate ? " Mimic move has been truncated\n   Turn off Mimic Learn "
                                      : " Mimic move has NOT been truncated\n   Turn off Mimic Learn ");
      if (mimic_mode() != kPrerollLearn) auto_store_after_shot();
    }
    seam::run(monitor_services().multicam_store_move, "MonitorServices::multicam_store_move");
  }
  if (mimic_mode() == kPrerollLearn) ask_mimic_preroll();
}

}  // namespace

void truncate_mimic_move() { finish_learnt_move(true); }
void keep_mimic_move() { finish_learnt_move(false); }

void ask_mimic_preroll() {
  if (mimic_mode() == kPrerollLearn && link_host().ask_yes_no(" Mimic Learn Preroll. \n  Insert into move ?")) {
    insert_mimic_preroll();
  }
}

bool ask_mimic_truncate() {
  const RunJob& job = run_job();
  if (!((mimic_mode() == kPrerollLearn || job.stop_continue == 0) && mimic_axes_active())) return false;
  log_level(2, "Cut the move short to %4.0f frames ?\n", static_cast<double>(job_stop_frame()));
  monitor_state().truncate_question = true;
  if (remote_mimic_run() || link_host().ask_yes_no(" Mimic Learn Stopped. \n  Truncate move ?")) {
    truncate_mimic_move();
  } else {
    keep_mimic_move();
  }
  return true;
}

}  // namespace tavix::link
