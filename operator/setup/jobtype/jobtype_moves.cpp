/*
 * Rewrites every usable waypoint of a target-tracking move in one go. One conversion copies each
 * target distance into the waypoint's object distance. The other runs the engine's kinematics
 * through the move twice over: a first pass steps frame by frame and records the values at each
 * waypoint in a table, and a second pass writes the table back. Both passes walk the engine's own
 * waypoint cursor and use the same skip test, which keeps table entries and waypoints matched.
 * Each conversion saves an undo step before its first write.
 */
#include "operator/setup/jobtype/jobtype_moves.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/axis_records.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/shell/messages.h"
#include "operator/shell/progress_windows.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix::setup {

RigInForce rig_in_force(const Rigdata& rig) {
  RigInForce r{rig.i32(rig::kModel), rig.i32(rig::kAxisPan), rig.i32(rig::kAxisRoll)};
  // Other rig types keep the default of 0, so the field is read from the record for type 8 alone.
  if (r.rig_type == 8) r.roll_level_parameter = rig.f32(rig::kHeadAngle);
  return r;
}

namespace {

MoveConversionEnv g_env;

constexpr int kWaypoints = 0;
constexpr int kUndoObjectDistances = 31;
constexpr int kUndoReverseKinematics = 37;  // "Solve Track"
constexpr int kCartValues = 16;
constexpr int kNotionals = 32;
constexpr int kTargetTrackAxisType = 4;
constexpr int kFlagTrackMode = 0, kFlagFocus = 1, kFlagPriority = 2, kFlagRollControl = 10;
// The position of " follows target " among the Focus choices on the job type page, counted from 0.
constexpr int kFocusFollowsTarget = 2;

int flag(int n) {
  return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(n)];
}
int soft_axes() { return storage::main_settings().SoftAxes; }
float job_f(std::size_t off) { return jobs::job_state().job.f32(off); }
void display_lines() { seam::run(g_env.display_lines, "MoveConversionEnv::display_lines"); }

// A waypoint that takes no table entry: a blank target distance in tracking
// mode 1, or in mode 2 with priority on axis positions a blank pan position.
bool skipped(int mode, const RigInForce& rig) {
  // Reads the waypoint the engine's cursor stands on, so call this only while walking the points.
  float distance = 0;
  (void)link::tio_get_target_distance(&distance);
  if (mode == 1 && is_blank_value(distance)) return true;
  if (mode == 2 && flag(kFlagPriority) == 0 && rig.pan_axis >= 0) {
    float pan = 0;
    (void)link::getnthaxis(rig.pan_axis);
    (void)link::tio_get_position(&pan, rig.pan_axis, 0);
    return is_blank_value(pan);
  }
  // Any other mode takes every waypoint, and so does mode 2 when the rig has no pan axis.
  return false;
}

// The values recorded at one waypoint; `axes` is sized to the number of soft axes before the first
// pass.
struct Entry {
  std::vector<float> axes;
  std::array<float, kCartValues> carts{};
  std::array<float, kNotionals> notionals{};
};

}  // namespace

MoveConversionEnv& move_conversion_env() { return g_env; }

void copy_target_to_object_distances() {
  if (flag(kFlagTrackMode) == 0) {
    shell::inform_box("Can Only convert when in normal Target Tracking!");
    return;
  }
  // The copy runs only if the operator agrees.
  shell::confirm_box([] { copy_object_distances(); }, " Copy Object Distances from Target Distances?");
}

void copy_object_distances() {
  jobs::save_undo(kUndoObjectDistances);
  // A result of 0 means there is a point to work on, so a move without waypoints skips the loop
  // and is only redrawn.
  if (link::tio_first_point(kWaypoints) == 0) {
    do {
      float distance = 0;
      (void)link::tio_get_target_distance(&distance);
      (void)link::tio_set_notval(0, &distance);
    } while (link::tio_next_point(kWaypoints) == 0);
  }
  display_lines();
}

void confirm_reverse_kinematics() {
  if (flag(kFlagTrackMode) == 0) {
    shell::inform_box("This is not a target tracking move !");
    return;
  }
  shell::confirm_box([] { (void)reverse_kinematics_on_move(); }, " Regenerate axis positions\n based on cartesian data?");
}

int reverse_kinematics_on_move() {
  const int mode = flag(kFlagTrackMode);
  // The mode is tested first, so the move is not prepared at all when target tracking is off. With
  // no hook installed the answer is 1, which refuses.
  if (mode == 0 || seam::ask(g_env.prepjob, "MoveConversionEnv::prepjob", 1, -1) != 0) {
    shell::error_box(" Invalid Move to do reverse kinematics - correct and try again ");
    display_lines();
    return 0;
  }
  const RigInForce rig = seam::ask(g_env.rig_active, "MoveConversionEnv::rig_active", RigInForce{});
  const int axes = soft_axes();
  const float start = job_f(jobs::jobf::kMoveStart);
  const float end = job_f(jobs::jobf::kMoveEnd);
  const float length = job_f(jobs::jobf::kMoveLength);
  log_info("Run through the reverse kines using existing Master axis positions \n");
  shell::progress_start(" Do Reverse Kinematics ", static_cast<int>(length));

  // Counts the waypoints beforehand to size the table; skipped ones are counted too, so the table
  // may end up with unused entries at its end.
  int count = 0;
  if (link::tio_first_point(kWaypoints) == 0) {
    do ++count;
    while (link::tio_next_point(kWaypoints) == 0);
  }
  log_level(1, "There are %d tt waypoints\n", count);
  std::vector<Entry> table(static_cast<std::size_t>(count));
  for (Entry& e : table) e.axes.assign(static_cast<std::size_t>(std::max(axes, 0)), 0.0f);

  // First pass: the engine's kinematics follows the move through every
  // frame; at each waypoint's frame its values are recorded.
  int k = 0;
  bool more = link::tio_first_point(kWaypoints) == 0;
  // A move of zero length would divide by zero below; with a span of 1 its start frame gives t =
  // 0.
  const float span = length != 0.0f ? length : 1.0f;
  // A length of 1000 frames moves the bar every 5 frames; one of 150 gives 0, raised to 1, which
  // also keeps the remainder below from dividing by zero.
  const int stride = std::max(1, static_cast<int>(length) / 200);
  for (int f = static_cast<int>(start); static_cast<float>(f) <= end; ++f) {
    // The position along the move as a fraction: starting at frame 10 with a length of 100, frame
    // 35 gives 0.25.
    const float t = (static_cast<float>(f) - start) / span;
    log_level(5, "Do R Kine at frame %3d step %d\n", f, 1);
    float when = 0;
    // The waypoint's time is cut to a whole frame, so a waypoint at 42.7 is recorded at frame 42.
    if (more && k < count && link::tio_get_position_time(0, &when) == 0 && static_cast<int>(when) == f) {
      if (storage::main_settings().Debug > 1) std::printf("We are at waypoint %d frame %d \n", k, f);
      // A skipped waypoint advances the cursor but not k, so the table stays packed. If the second
      // of four is skipped, entries 0, 1 and 2 hold the first, third and fourth.
      if (!skipped(mode, rig)) {
        Entry& e = table[static_cast<std::size_t>(k)];
        for (int i = 0; i < axes; ++i) (void)link::tio_get_run_position(t, &e.axes[static_cast<std::size_t>(i)], i, 0);
        for (int j = 0; j < kNotionals; ++j) (void)link::tio_get_notional_run_position(j, t, &e.notionals[static_cast<std::size_t>(j)]);
        // The Cartesian values of one tracking evaluation (one each would
        // repeat the same evaluation sixteen times).
        (void)link::tio_get_tt_run_positions(t, e.carts);
        ++k;
      }
      more = link::tio_next_point(kWaypoints) == 0;
    } else {
      // Between waypoints the position is asked for only to carry the kinematics through this
      // frame; the value is dropped.
      float ignored = 0;
      (void)link::tio_get_run_position(t, &ignored, 0, 1);
    }
    // The bar moves in about 200 steps: a step per frame would spend more
    // time on the window than on the rig.
    const bool show = (f - static_cast<int>(start)) % stride == 0 || static_cast<float>(f + 1) > end;
    // A 0 means the operator stopped. Nothing has been written to the waypoints yet, so the move
    // is left as it was.
    if (show && shell::progress_step(f) == 0) {
      log_info("Stopped executing reverse kinematics \n");
      (void)shell::progress_end();
      display_lines();
      return 0;
    }
  }
  // Ends the second pass after the entries that were filled, which may be fewer than `count`.
  const int recorded = k;

  // The second pass writes: the move as it was is one undo step away.
  jobs::save_undo(kUndoReverseKinematics);
  (void)shell::progress_end();
  shell::progress_start(" Reverse Kinematics 2nd Pass ", count);
  k = 0;
  more = link::tio_first_point(kWaypoints) == 0;
  while (more && k < recorded) {
    // Must give the same answer as in the first pass, or entry k would go to the wrong waypoint;
    // it is tested before this waypoint is written.
    if (!skipped(mode, rig)) {
      const Entry& e = table[static_cast<std::size_t>(k)];
      for (int i = 0; i < axes; ++i) {
        const auto& rec = link::axis_table_state().table[static_cast<std::size_t>(i)];
        // Axes of other types keep the positions they had.
        if (link::operator_type(rec.type) != kTargetTrackAxisType) continue;
        float v = e.axes[static_cast<std::size_t>(i)];
        (void)link::tio_set_position(&v, i, 0);
      }
      if (flag(kFlagRollControl) != 0 && rig.roll_axis >= 0 && rig.roll_axis < axes) {
        float roll = 0;
        (void)link::tio_get_position(&roll, rig.roll_axis, 0);
        // A blank roll stays blank: only waypoints that already give a roll position get the
        // computed one.
        if (!is_blank_value(roll)) {
          float v = e.axes[static_cast<std::size_t>(rig.roll_axis)];
          (void)link::tio_set_position(&v, rig.roll_axis, 0);
        }
      }
      // Only when focus follows the target is the target distance replaced, by the first notional
      // value.
      if (flag(kFlagFocus) == kFocusFollowsTarget) {
        float v = e.notionals[0];
        (void)link::tio_set_target_distance(&v);
      }
      for (int c = 0; c < kCartValues; ++c) (void)link::tio_set_waypoint_cart(c, &e.carts[static_cast<std::size_t>(c)]);
      if (shell::progress_step(k) == 0) {
        log_info("Stopped executing reverse kinematics \n");
        break;
      }
      ++k;
    }
    more = link::tio_next_point(kWaypoints) == 0;
  }
  (void)shell::progress_end();
  shell::inform_box(" Reverse Kinematics done on move\n  move modified to match.");
  (void)link::tio_precalc();
  // Redrawn after the recalculation above, so the editor shows the move as rewritten.
  display_lines();
  return 1;
}

}  // namespace tavix::setup
