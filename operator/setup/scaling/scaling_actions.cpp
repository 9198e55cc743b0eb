/*
 * Holds the host's copy of the scaling sets and moves values between it, the engine and the job's
 * waypoints. Storing reads the machine's present position into a reference set, and going to a set
 * turns its entries back into axis targets. Adjusting compares the slave move's current frame with
 * the real camera and changes set 4 in the host copy, which reaches the engine with the next
 * download. Converting samples the scaled run and writes it into the waypoints, after which the
 * slave flag is cleared. Both of these prepare the job before they sample run positions. The page
 * is told to repaint through callbacks that may be empty.
 */
#include "operator/setup/scaling/scaling_actions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"

namespace tavix::setup {

namespace {

constexpr float kDegreesPerRadian = 57.2957764f;
constexpr float kLargestTargetDistance = 9000.0f;
constexpr int kTrackingFlag = 0;
constexpr int kFocusModeFlag = 1;
// A value that flag kFocusModeFlag can take, not a flag number like the two above.
constexpr int kFocusFromDistance = 2;
constexpr int kCartChannels = 16;
constexpr int kDisplayUnits = 1;
constexpr int kMetresToFocus = 0;

ScalingState g;
ScalingPageLink g_page;

int soft_axes() { return std::max(storage::main_settings().SoftAxes, 0); }
int job_flag(int n) { return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(n)]; }
bool in_run_state() { return runcontrol::job_i(runcontrol::jobf::kStatus) != 0; }
void leave_live_control() {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  if (c.stop_live_control) c.stop_live_control();
}
void refresh_page() {
  if (g_page.refresh_fields) g_page.refresh_fields();
}
// Turns a frame number into a fraction of the move: with the start at frame 100 and a length of
// 200, frame 150 gives 0.25. A move of zero length gives 0 instead of a division by zero.
float move_time(float frame) {
  const float length = runcontrol::job_f(runcontrol::jobf::kMoveLength);
  return length != 0.0f ? (frame - link::job_move_start()) / length : 0.0f;
}
float current_target_distance() {
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  // The call's status is ignored, so the blank put here is what callers get if the call leaves the
  // entry unwritten; a plain 0 would look like a real distance.
  notional[0] = blank_float();
  (void)link::ctl_get_cart_values(carts.data(), notional.data());
  return notional[0];
}

}  // namespace

ScalingState& scaling_state() { return g; }
// Drops the page's callbacks along with the sets, so a page that is still open must fill its link
// again before it hears of changes.
void reset_scaling_state() {
  g = ScalingState{};
  g_page = ScalingPageLink{};
}
ScalingPageLink& scaling_page_link() { return g_page; }

// Follows the engine's axis count, while scaling_entry_count follows the soft axes, so the two can
// differ. With 6 engine axes the distance sits at entry 6; the clamp keeps the index inside the 32
// entries.
int scaling_target_column() { return std::clamp(static_cast<int>(engine::move_state().naxes), 0, kScalingEntries - 1); }

// 6 soft axes give 9 entries, 12 give 12, and 40 would give 31.
int scaling_entry_count() { return std::clamp(soft_axes(), 9, kScalingEntries - 1); }

// Refused while a run state is active, before anything is changed. Otherwise the job is marked as
// modified, whatever the engine calls then return.
void download_scaling_vectors() {
  if (in_run_state()) {
    shell::error_box(" Illegal runstate for downloading\n     Scaling Vectors ");
    return;
  }
  jobs::job_state().modified = true;
  g.sets[kAdjustSet][kAdjustRefsMode] = static_cast<float>(g.refs_mode);
  g.sets[kAdjustSet][kAdjustScaleTo] = static_cast<float>(g.scale_to);
  // Cleared in the host copy too, not just in what is sent, so values held in these two entries do
  // not survive a download.
  g.sets[5][5] = 0.0f;
  g.sets[5][6] = 0.0f;
  // Set 4 carries the reference mode and scale-to at 8 and 9, so at least
  // ten entries go; the target distance sits after all of the engine's axes.
  const int entries = std::max(scaling_entry_count(), kAdjustScaleTo + 1);
  // With 6 soft axes scaling_entry_count gives 9, which would stop at entry 8; the maximum above
  // raises it to 10 so that entry 9, the scale-to choice, is sent as well.
  const int column = scaling_target_column();
  for (int s = 0; s < kScalingSets; ++s) {
    const auto& set = g.sets[static_cast<std::size_t>(s)];
    (void)link::tio_select_scaling_set(s);
    for (int e = 0; e < entries; ++e) {
      // The distance entry is left out here because it needs converting to internal units first;
      // it is sent once per set after this loop, even when its column lies beyond the entries.
      if (e != column) (void)link::tio_set_scaling_vector(e, set[static_cast<std::size_t>(e)]);
    }
    const float distance = link::units_to_internal(set[static_cast<std::size_t>(column)]);
    (void)link::tio_set_scaling_vector(column, distance);
    log_level(10, "Setting Target distance as %4.1f for axis %d \n", static_cast<double>(distance), column);
    if (is_blank_value(distance) || distance > kLargestTargetDistance) {
      log_level(1, "Target Distance for point %d set as NaN\n", s);
    }
  }
  (void)link::tio_set_flag(kSlaveFlag, 0);
  // The engine's flag passes through 0 before the job's own value is put back; if the job is not a
  // slave it stays at 0.
  if (job_flag(kSlaveFlag) != 0) (void)link::tio_set_flag(kSlaveFlag, job_flag(kSlaveFlag));
  (void)link::tio_select_scaling_set(kAdjustSet);
  float scale = 0;
  // The scale is read back so that the host copy and the page show what the engine holds. If the
  // read fails both keep their earlier value.
  if (link::tio_get_scaling_vector(7, &scale) == 0) {
    g.sets[kAdjustSet][7] = scale;
    if (g_page.show_scale) g_page.show_scale(scale);
  }
}

// Accepts sets 0 to 3, the reference positions; sets 4 and 5 hold adjustments and settings, not
// axis targets. Live control is stopped before the targets are worked out.
bool goto_scaling_position(int set) {
  if (set < 0 || set > 3) return false;
  leave_live_control();
  const auto& values = g.sets[static_cast<std::size_t>(set)];
  const int entries = scaling_entry_count();
  const int focus = shell::axis_tables().focus_axis;
  // One target per soft axis, blank until filled in. Axes beyond the set's entries stay blank.
  std::vector<float> targets(static_cast<std::size_t>(soft_axes()), blank_float());
  for (int a = 0; a < soft_axes(); ++a) {
    float t = a < entries ? values[static_cast<std::size_t>(a)] : blank_float();
    if (a == focus && job_flag(kFocusModeFlag) != 0) {
      // In focus mode 2 the distance comes from the set's target distance entry; in another
      // nonzero mode the focus entry itself holds a distance. Either way it must become a lens
      // position before it can serve as an axis target.
      float d = job_flag(kFocusModeFlag) == kFocusFromDistance ? values[static_cast<std::size_t>(scaling_target_column())] : t;
      d = link::units_to_internal(d);
      const float distance = d;
      // The conversion overwrites d, so the distance is kept apart for the error message. On
      // failure the focus target becomes blank and the other axes still go.
      if (const int status = link::tio_convert_lens_value(kMetresToFocus, &d); status != 0) {
        log_error("Error converting target distance %4.3f to focus position code %d\n", static_cast<double>(distance),
                  status);
        d = blank_float();
      }
      t = d;
    }
    targets[static_cast<std::size_t>(a)] = t;
  }
  return runcontrol::goto_targets(targets, "Goto scaling position %d failed %d\n", set);
}

// The counterpart of goto_scaling_position, for the same sets 0 to 3. It fills the host copy; the
// engine's sets are not touched here.
void store_scaling_position(int set) {
  if (set < 0 || set > 3) return;
  auto& values = g.sets[static_cast<std::size_t>(set)];
  const int entries = scaling_entry_count();
  const int focus = shell::axis_tables().focus_axis;
  for (int e = 0; e < entries && e < soft_axes(); ++e) {
    float p = blank_float();
    // In mode 1 the focus entry holds a distance, not an axis position, which is how
    // goto_scaling_position reads it back.
    if (e == focus && job_flag(kFocusModeFlag) == 1) {
      p = current_target_distance();
    } else if (link::tio_get_axis_position_v(e, kDisplayUnits, &p) != 0) {
      // An axis that cannot be read keeps the value stored earlier.
      continue;
    }
    values[static_cast<std::size_t>(e)] = p;
  }
  // Comes after the loop so that the distance wins if its column also falls among the axis
  // entries.
  if (job_flag(kFocusModeFlag) != 0) values[static_cast<std::size_t>(scaling_target_column())] = current_target_distance();
  refresh_page();
  log_level(2, "Store the current posns into the array vector %d\n", set);
}

// Pan is the heading of the line from camera to target in the XY plane, and tilt its angle above
// that plane. A slave looking along +X and a camera looking along +Y give pans of 0 and 90
// degrees, so plan is a quarter turn (about 1.571 radians).
SightRotation sight_rotation(const std::array<float, 6>& v, const std::array<float, 6>& c) {
  const auto pan = [](const std::array<float, 6>& p) { return std::atan2(p[4] - p[1], p[3] - p[0]); };
  const auto tilt = [](const std::array<float, 6>& p) {
    const float flat = std::sqrt((p[4] - p[1]) * (p[4] - p[1]) + (p[3] - p[0]) * (p[3] - p[0]));
    // A vertical line of sight has no horizontal length; the test avoids dividing by zero.
    return flat != 0.0f ? std::atan((p[5] - p[2]) / flat) : 0.0f;
  };
  SightRotation r;
  r.slave_pan = pan(v);
  r.camera_pan = pan(c);
  r.slave_tilt = tilt(v);
  r.camera_tilt = tilt(c);
  // The difference is not wrapped: pans of 170 and -170 degrees give a plan of -340, which the
  // matrix's sines and cosines treat as 20.
  r.plan = r.camera_pan - r.slave_pan;
  r.elevation = r.camera_tilt - r.slave_tilt;
  return r;
}

// Built for row vectors: a point turns by r about Z, then by b about Y (X towards +Z), then by a
// about Z. With b and r at 0 and a at 90 degrees, (1, 0, 0) becomes (0, 1, 0). The last row is
// zero, so there is no translation.
Matrix4 rotation_matrix(float a, float b, float r) {
  const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sr = std::sin(r),
              cr = std::cos(r);
  return {ca * cr * cb - sa * sr, cr * cb * sa + ca * sr, cr * sb, 0,
          -cr * sa - ca * cb * sr, ca * cr - cb * sa * sr, -sr * sb, 0,
          -ca * sb, -sa * sb, cb, 0,
          0, 0, 0, 1};
}

std::array<float, 3> transform_point(const std::array<float, 3>& p, const Matrix4& m) {
  std::array<float, 3> q{};
  // Entries 12 to 14 are the translation, added whole because the point's fourth coordinate is 1.
  // Swapping the index order would apply the inverse of a pure rotation.
  for (std::size_t j = 0; j < 3; ++j) q[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
  return q;
}

// The camera's present position is read first, then the job is prepared and the slave move sampled
// at the current frame. The gap between the two is added to set 4.
int adjust_scaled_move(bool translation_only) {
  leave_live_control();
  (void)link::ctl_init_xyz(0);
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  (void)link::ctl_get_cart_values(carts.data(), notional.data());
  (void)runcontrol::call_prepjob(runcontrol::kBrowseRun);
  const float t = move_time(link::job_current_frame());
  std::array<float, 9> v{};
  for (int ch : {0, 1, 2, 3, 4, 5, 8}) {
    const int status = link::tio_get_tt_run_position(ch, t, &v[static_cast<std::size_t>(ch)]);
    // Channel 0 is sampled first and stands for the whole job: if it fails, the function leaves
    // before any adjustment changes.
    if (ch == 0 && status != 0) {
      shell::error_box("Cannot adjust scaled move, job not valid \n");
      return 1;
    }
  }
  auto& adjust = g.sets[kAdjustSet];
  const std::array<float, 6> slave{v[0], v[1], v[2], v[3], v[4], v[5]};
  const std::array<float, 6> camera{carts[0], carts[1], carts[2], carts[3], carts[4], carts[5]};
  if (translation_only) {
    // Added to the adjustment already there, not put in its place: with X at 5, the slave at 10
    // and the camera at 12, X becomes 7.
    for (std::size_t k = 0; k < 3; ++k) adjust[k] += camera[k] - slave[k];
  } else {
    const SightRotation r = sight_rotation(slave, camera);
    const float roll = 0.0f;  // roll is never rotated
    log_info("Translation is %4.3f %4.3f %4.3f \n", static_cast<double>(camera[3] - slave[3]),
             static_cast<double>(camera[4] - slave[4]), static_cast<double>(camera[5] - slave[5]));
    log_info("Pans  %4.3f %4.3f tilts  %4.3f %4.3f\n", static_cast<double>(r.slave_pan * kDegreesPerRadian),
             static_cast<double>(r.camera_pan * kDegreesPerRadian), static_cast<double>(r.slave_tilt * kDegreesPerRadian),
             static_cast<double>(r.camera_tilt * kDegreesPerRadian));
    log_info("Rots are %4.3f %4.3f %4.3f \n", static_cast<double>(r.plan * kDegreesPerRadian),
             static_cast<double>(r.elevation * kDegreesPerRadian), static_cast<double>(roll));
    g.matrix = rotation_matrix(r.plan, r.elevation, roll);
    std::array<float, 3> p{};
    for (int k = 0; k < 3; ++k) (void)link::tio_get_scaling_reference(0, k, &p[static_cast<std::size_t>(k)]);
    log_info("Master points are %f %f %f \n", static_cast<double>(p[0]), static_cast<double>(p[1]),
             static_cast<double>(p[2]));
    // The rotation is about the origin, so it also moves the first reference point. For p = (1, 0,
    // 0) and a plan of 90 degrees, q is (0, 1, 0) and q - p, which joins the translation below, is
    // (-1, 1, 0).
    const std::array<float, 3> q = transform_point(p, g.matrix);
    log_info("Translation is %f %f %f \n", static_cast<double>(q[0] - p[0]), static_cast<double>(q[1] - p[1]),
             static_cast<double>(q[2] - p[2]));
    for (std::size_t k = 0; k < 3; ++k) adjust[k] += (q[k] - p[k]) + (camera[k] - slave[k]);
    // Set 4 keeps its angles in degrees, while sight_rotation and the matrix work in radians.
    adjust[3] += r.plan * kDegreesPerRadian;
    adjust[4] += r.elevation * kDegreesPerRadian;
    adjust[5] += roll;
  }
  refresh_page();
  shell::inform_box("XYZ Adjustments have been made \nPress 'Accept' to put them into effect ");
  return 0;
}

// Needs both the slave and the tracking flag. The adjustment runs from the confirm box's callback,
// and its result can be dropped because adjust_scaled_move shows its own messages.
void confirm_adjust_xyz() {
  ui::beep(750, 150);
  if (job_flag(kSlaveFlag) != 0 && job_flag(kTrackingFlag) != 0) {
    shell::confirm_box([] { (void)adjust_scaled_move(true); },
                       "  Set the X,Y + Z Adjustments to bring\n  the current frame of the slave move to the\n  current camera position ?");
  } else if (job_flag(kTrackingFlag) != 0) {
    shell::error_box("Can only set Adjustments\n  when in slave mode");
  } else {
    shell::error_box("Can only set Adjustments when in\n  Target Tracking Slave mode");
  }
}

void adjust_xyz_with_rotation() { (void)adjust_scaled_move(false); }

void confirm_convert_to_master() {
  if (job_flag(kSlaveFlag) != 0 && job_flag(kTrackingFlag) != 0) {
    shell::confirm_box([] { (void)convert_slave_to_master(); },
                       " Modify entire move to match the slave positions ?\n Due to changes in curve generation, moves may not be identical");
  } else if (job_flag(kTrackingFlag) != 0) {
    shell::error_box("Can only convert a slave move to a master\n when in slave mode");
  } else {
    shell::error_box("Can only convert move when in\n  Target Tracking Slave mode");
  }
}

// Works in two passes over the waypoints, paired by their order. Changing a waypoint can reshape
// the curve between its neighbours, so sampling and writing in one pass would read later values
// from an already altered move. Running out of memory in the first pass returns with the waypoints
// untouched.
int convert_slave_to_master() {
  if (runcontrol::call_prepjob(runcontrol::kBrowseRun) != 0) {
    shell::error_box("Job invalid ? \n");
    return 1;
  }
  if (job_flag(kSlaveFlag) == 0) {
    shell::error_box("Cannot convert this move,\n it is already a master");
    return 1;
  }
  const int axes = soft_axes();
  const int focus = shell::axis_tables().focus_axis;
  const bool tracking = job_flag(kTrackingFlag) != 0;
  const bool distance_from_focus = job_flag(kFocusModeFlag) == kFocusFromDistance;
  // Every value is sampled from the slave move before the first waypoint changes.
  std::vector<std::vector<float>> position;
  std::vector<std::array<float, kCartChannels>> cart;
  std::vector<float> distance;
  try {
    for (bool more = link::tio_first_point(0) == 0; more; more = link::tio_next_point(0) == 0) {
      float frame = 0;
      (void)link::tio_get_position_time(0, &frame);
      const float t = move_time(frame);
      std::vector<float>& row = position.emplace_back(static_cast<std::size_t>(axes), 0.0f);
      float d = 0;
      for (int a = 0; a < axes; ++a) {
        if (link::tio_get_run_position(t, &row[static_cast<std::size_t>(a)], a, 0) != 0) break;
        // In this focus mode the focus axis's run value is taken as the target distance and
        // written back as such in the second pass.
        if (a == focus && distance_from_focus) d = row[static_cast<std::size_t>(a)];
      }
      distance.push_back(d);
      std::array<float, kCartChannels>& c = cart.emplace_back();
      for (int ch = 0; ch < kCartChannels; ++ch) (void)link::tio_get_tt_run_position(ch, t, &c[static_cast<std::size_t>(ch)]);
    }
  } catch (const std::bad_alloc&) {
    shell::error_box("Out of memory - scaling array allocate 2\n");
    return 1;
  }
  std::size_t w = 0;
  // The index advances together with the engine's point, and the size test stops the walk should
  // it offer more points than were sampled.
  for (bool more = link::tio_first_point(0) == 0; more && w < position.size(); more = link::tio_next_point(0) == 0, ++w) {
    for (int a = 0; a < axes; ++a) (void)link::tio_set_position(&position[w][static_cast<std::size_t>(a)], a, 0);
    const auto& c = cart[w];
    if (tracking && distance_from_focus) {
      (void)link::tio_set_target_distance(&distance[w]);
    } else if (tracking) {
      // Without a distance from the focus axis, it is the straight line from camera (channels 0 to
      // 2) to target (3 to 5): (0, 0, 0) to (3, 4, 0) is 5 internal units, converted before it is
      // stored.
      const float d = link::units_from_internal(
          std::sqrt((c[0] - c[3]) * (c[0] - c[3]) + (c[1] - c[4]) * (c[1] - c[4]) + (c[2] - c[5]) * (c[2] - c[5])));
      (void)link::tio_set_target_distance(&d);
    }
    for (int ch = 0; ch < kCartChannels; ++ch) (void)link::tio_set_waypoint_cart(ch, &c[static_cast<std::size_t>(ch)]);
  }
  // The flag is cleared in the settings, the working copy and the engine. If the settings kept it,
  // the next download_scaling_vectors would switch it on again in the engine, and the converted
  // move would be scaled a second time.
  storage::settings_state().config.jobflags.flags[kSlaveFlag] = 0;
  link::job_flags_working()[kSlaveFlag] = 0;
  (void)link::tio_set_flag(kSlaveFlag, 0);
  runcontrol::RunCalls& calls = runcontrol::run_calls();
  if (calls.redraw_lines) calls.redraw_lines();
  shell::inform_box(" Move has been modified, \nand the scaling flag turned off");
  return 0;
}

// The field's index is used as the axis number, so it must be set before this handler is attached.
// If the axis cannot be read, the field keeps its value.
void PosStoreHandler(widgets::CNumericEdit& field) {
  const int axis = field.index();
  if (axis < 0) {
    log_info("Called PosStoreHandler with an illegal index %d\n", axis);
    return;
  }
  float p = 0;
  if (link::tio_get_axis_position_v(axis, kDisplayUnits, &p) == 0) field.SetValue(p);
}

// Changes what the field shows, not the scaling sets.
void store_target_distance_in_field(widgets::CNumericEdit& field) {
  field.SetValue(current_target_distance());
  field.invalidate();
}

}  // namespace tavix::setup
