#include "operator/link/move_download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/engine_status.h"
#include "operator/jobs/job_state.h"
#include "operator/link/link_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_scaling.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::link {

namespace {

DownloadOptions g_options;

// Move-record words the download fills or saves (byte offsets).
constexpr std::size_t kRecFirstSendFloat = 20;  // 0 on the first send, restored for the second
constexpr std::size_t kRecStartFrame = 32;  // frame number at move time 0
constexpr std::size_t kRecEndFrame = 36;    // frame number at the move's end
constexpr std::size_t kRecTriggersOn = 68;  // 0: the move drives no trigger outputs
constexpr std::size_t kRecRunKind = 512;
constexpr std::size_t kRecRobotHighSpeed = 596;
constexpr std::size_t kRecDeveloper = 504;
constexpr std::size_t kRecDebug = 508;
constexpr std::size_t kRecMimicAdjust = 560;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Keeps the first failure of several steps.
struct FirstFailure {
  std::uint16_t status = 0;
  bool ok() const { return status == 0; }
  void take(std::uint16_t s) {
    if (status == 0) status = s;
  }
};

// The curves of one kind, in index order, stopping at the first failure.
template <class Chains>
std::uint16_t send_lists(int list_type, const Chains& chains, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint16_t s = ctl_send_curve_segments(list_type, i, chains[static_cast<std::size_t>(i)].get());
    if (s != 0) return s;
  }
  return 0;
}

std::uint16_t send_active_axes() {
  const int n = std::clamp(storage::main_settings().SoftAxes, 0, engine::kMaxAxes);
  if (n == 0) return 0;
  std::array<std::int16_t, engine::kMaxAxes> flags{};
  for (int a = 0; a < n; ++a) flags[static_cast<std::size_t>(a)] = engine::move_state().axis_inactive[static_cast<std::size_t>(a)] ? 1 : 0;
  return ctl_set_active_axes(n, flags.data());
}

// The speed profiles, after the three 3D paths when `paths`.
std::uint16_t send_bezier_paths(bool paths) {
  const engine::MoveState& m = engine::move_state();
  // The three target-tracking paths first: the curve build needs them, but
  // a path the controller refuses shows up in that build, not here.
  if (paths) {
    (void)ctl_send_bezier_path(0, m.cambez);
    (void)ctl_send_bezier_path(1, m.trgbez);
    (void)ctl_send_bezier_path(2, m.upbez);
  }
  FirstFailure f;
  f.take(ctl_send_bezier_path(3, m.camvelpath));
  f.take(ctl_send_bezier_path(4, m.trgvelpath));
  f.take(ctl_send_bezier_path(5, m.horvelpath));
  return f.status;
}

// True when one of the output triggers is switched on in the settings.
bool any_trigger_on() {
  for (const TrigRecord& t : storage::settings_state().config.triggers.records)
    if (t.enabled != 0) return true;
  return false;
}

void fill_record(Movedata& rec) {
  const storage::MainSettings& s = storage::main_settings();
  const jobs::JobRecord& job = jobs::job_state().job;
  rec.set_i32(kRecStartFrame, engine::trunc_i32(job.f32(jobs::jobf::kMoveStart)));
  rec.set_i32(kRecEndFrame, engine::trunc_i32(job.f32(jobs::jobf::kMoveEnd)));
  rec.set_i32(kRecDeveloper, s.Developer ? 1 : 0);
  rec.set_i32(kRecDebug, s.Debug);
  rec.set_i32(kRecMimicAdjust, s.MimicAdjust ? 1 : 0);
  // A run back to one fires no triggers, nor does a robot held to its slow
  // speed unless the robot panel lets it.
  constexpr int kBackToOne = 5;
  const bool slow_robot_quiet = !g_options.robot_no_triggers_when_slow || g_options.robot_no_triggers_when_slow();
  const bool no_triggers = rec.i32(kRecRunKind) == kBackToOne ||
                           (rec.i32(kRecRobotHighSpeed) == 0 && s.RemoteRobot != 0 && slow_robot_quiet);
  rec.set_i32(kRecTriggersOn, !no_triggers && any_trigger_on() ? 1 : 0);
}

}  // namespace

DownloadOptions& download_options() { return g_options; }
void reset_download_options() { g_options = DownloadOptions{}; }

std::uint16_t ctl_send_rig_record(const Rigdata& rig) {
  const std::uint16_t status = ctl_send_rig_data(&rig);
  // Words 190..205 (bytes 760..823): the heads' two tables.
  constexpr std::size_t kHeadTables = 190;
  constexpr std::size_t kHeadWords = 16;
  constexpr int kMultiHead = 9;
  Rigdata* settings = g_options.settings_rig ? g_options.settings_rig() : nullptr;
  if (rig.model() == kMultiHead && settings != nullptr && settings != &rig) {
    for (std::size_t i = kHeadTables; i < kHeadTables + kHeadWords; ++i)
      if (rig.i32(i) != -1) settings->set_i32(i, rig.i32(i));
  }
  return status;
}

std::uint16_t ctl_send_trigger_settings(int n) {
  if (n < 0 || n >= static_cast<int>(Trigdata::kCount)) return keep_status(2);
  TrigRecord& t = storage::settings_state().config.triggers.records[static_cast<std::size_t>(n)];
  t.number = n;
  const std::array<float, 32> values = trigger_send_values(t);
  if (t.enabled == 0 && log_verbosity() > 3) {
    log_level(-1, "The trigger is off, and I am setting the 0th value to NaN %4.2f\n", static_cast<double>(values[0]));
  }
  return ctl_send_triggers(n, values.data());
}

std::uint16_t ctl_download_move(int /*arg*/) {
  const auto t0 = std::chrono::steady_clock::now();
  engine::MoveState& m = engine::move_state();
  engine::JobState& job = engine::job_state();
  Rigdata& rig = m.runprep.rig;

  // Every step goes; the first failure is the one reported.
  FirstFailure f;
  f.take(ctl_send_rig_record(rig));
  for (int n = 0; n < static_cast<int>(Trigdata::kCount); ++n) f.take(ctl_send_trigger_settings(n));
  (void)ctl_clear_mimic_curves();

  Movedata& rec = job.record;
  fill_record(rec);
  const float saved = rec.f32(kRecFirstSendFloat);
  rec.set_f32(kRecFirstSendFloat, 0.0f);
  f.take(ctl_send_move_data(&rec));

  if (job.move_downloaded == 0) {
    const int axes = m.naxes;
    f.take(send_active_axes());
    // A curve the controller did not take stops the curves: the move it
    // would build from the rest is not this move.
    FirstFailure curves;
    curves.take(send_lists(LIST_AXIS_MOVE, m.curves.fitted, axes));
    if (curves.ok()) curves.take(ctl_send_mimic_curves());
    if (curves.ok()) curves.take(send_lists(LIST_CART, m.curves.tt_curve, engine::kVirtualAxes));
    if (curves.ok()) curves.take(send_lists(LIST_NOTIONAL, m.curves.notional, engine::kNotionalCurves));
    // A faired move (curve type Beziers) runs along its bezier paths: the
    // controller builds its path curves from them.
    const bool beziers = g_options.bezier_paths == 1 || rec.i32(engine::mrec::kCurveFlag) == 1;
    // A tracking move keeps the pace of its speed profiles whatever its
    // curves: the controller plays its tracking curves through them, as
    // the engine's own positions do.
    const bool tracking = rec.i32(engine::mrec::kTargetTracking) != 0;
    if (curves.ok() && (beziers || tracking)) curves.take(send_bezier_paths(beziers));
    if (curves.ok()) curves.take(ctl_build_curves());
    f.take(curves.status);
    f.take(ctl_send_rig_record(rig));
    // A scaled move (or a real-time roll or mirror) takes its matrices along.
    if (engine::scaling_tables_wanted()) {
      std::array<std::uint8_t, 192> tables = engine::scaling_map_tables();
      f.take(ctl_send_map_tables(tables.data()));
    } else if (g_options.map_tables) {
      f.take(ctl_send_map_tables(g_options.tables.data()));
    }
    if (!f.ok()) {
      char text[160];
      std::snprintf(text, sizeof text, "Move failed to download code %d.\n Check output file for details \n", f.status);
      link_host().error_box(text);
    } else {
      job.move_downloaded = 1;
    }
  }
  log_level(10, "Download to pregoto took  %4.3f seconds\n", seconds_since(t0));

  // The second send carries the real value and brings back the controller's
  // planned go-to, preroll and postroll timing in the same record.
  rec.set_f32(kRecFirstSendFloat, saved);
  const std::uint16_t last = ctl_send_move_data(&rec);
  log_level(10, "Download took  %4.3f seconds\n", seconds_since(t0));
  // A failed step was shown above; the answer is this last send's.
  return keep_status(last);
}

}  // namespace tavix::link
