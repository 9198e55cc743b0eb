/*
 * Turns the operator's calibration actions into axis commands: it reads a head's pan and tilt into
 * the setup data, and sends heads back to stored readings. Moves build one target per soft axis,
 * fill in only the axes concerned and hand the list to the goto call, after live control has been
 * stopped. Points A, B and C of the current head live in the shared working values, while field
 * corners live in the record. Storing a reading marks results as out of date, and looking at
 * another head first recalculates whatever is still marked.
 */
#include "operator/setup/kinematics/mvirudava_heads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/setup/kinematics/mvirudava_geometry.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix::setup::multihead {

namespace {

constexpr double kRadToDeg = 57.2957764;
constexpr int kXyzControlFlag = 21;
constexpr int kDisplayUnits = 1;

MvirudavaData& rec() { return mvirudava_data(); }
HeadWorking& working() { return mvirudava_state().working; }
int soft_axes() { return std::max(storage::main_settings().SoftAxes, 0); }
int xyz_job_flag() { return storage::settings_state().config.jobflags.flags[kXyzControlFlag]; }
int current() { return rec().current_head; }
bool current_ok() { return current() >= 0 && current() < kMultiHeads; }
int pan_axis(int head) { return rec().pan_axis[static_cast<std::size_t>(head)]; }
int tilt_axis(int head) { return rec().tilt_axis[static_cast<std::size_t>(head)]; }

// The stop hook may be unset, in which case there is nothing to call and the move goes ahead.
void leave_live_control() {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  if (c.stop_live_control) c.stop_live_control();
}

// Reading p of the current head: points from the page, corners from the record.
float pan_reading(int p) {
  // Points 0 to 2 index the working values directly; corners 3 to 5 shift down by 3, so p = 4
  // reads corner_pan[1]. There is no range check here, so callers must have limited p to 0..5
  // first.
  return p < kRefPoints ? working().pan[static_cast<std::size_t>(p)] : rec().corner_pan[static_cast<std::size_t>(p - 3)];
}
float tilt_reading(int p) {
  return p < kRefPoints ? working().tilt[static_cast<std::size_t>(p)] : rec().corner_tilt[static_cast<std::size_t>(p - 3)];
}

std::string axis_name(int axis) {
  const auto& names = shell::axis_tables().names;
  // An axis number outside the name table, including -1 for an unassigned axis, gives an empty
  // name instead of an index past the end.
  std::string n = axis >= 0 && axis < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(axis)] : "";
  while (!n.empty() && n.back() == '\n') n.pop_back();
  return n;
}

bool go(const std::vector<float>& targets, const char* failure_fmt, int index) {
  return runcontrol::goto_targets(targets, failure_fmt, index);
}

}  // namespace

int set_master_head(int head) {
  if (head < 0 || head >= kMultiHeads) {
    log_error("Master head %d is not one of 1 to %d\n", head + 1, kMultiHeads);
    return 2;
  }
  (void)link::tio_stop();
  (void)runcontrol::stop_move_and_wait();
  // Motion is stopped before the master head changes, so the rig record is not switched under a
  // running move.
  rig_active().set_i32(rig::kMasterHead, head);
  const int follow = xyz_job_flag();
  // The flag is lowered while the new rig goes out and the XYZs are initialised, then put back to
  // its earlier value. If it was already 0, both the initialisation and the restore are skipped.
  if (follow != 0) (void)link::tio_set_flag(kXyzControlFlag, 0);
  (void)link::ctl_send_rig_data(&rig_active());
  if (follow != 0) {
    (void)link::ctl_init_xyz(0);
    log_level(3, "Init XYZs at new position\n");
    (void)link::tio_set_flag(kXyzControlFlag, follow);
  }
  return 0;
}

int look_at_head(int n) {
  MvirudavaData& d = rec();
  if (!valid_head(n)) {
    shell::error_box("The head you selected is not valid - it needs to have a Pan and Tilt axis axis assigned in the "
                     "Kinematics setup to be active");
    return 2;
  }
  const int c = current();
  if (n == c) {
    shell::error_box("The head you selected is the current head, you cannot look at yourself....");
    return 2;
  }
  if (!current_ok()) return 2;
  const auto nc = static_cast<std::size_t>(c), nn = static_cast<std::size_t>(n);
  // Both heads need a current position before a direction can be worked out, so only those still
  // marked are recalculated, quietly.
  if (d.head_needs_calc[nc] != 0) calc_current_head(false);
  if (d.head_needs_calc[nn] != 0) {
    // The calculation works on whichever head is current, so the target head is made current for
    // the call and the real one is put back straight after.
    d.current_head = n;
    calc_current_head(false);
    d.current_head = c;
  }
  // A flag still set after the attempt means that calculation failed. Head 1 is reported first,
  // then the current head, then the target.
  if (d.head_needs_calc[nn] != 0 || d.head_needs_calc[nc] != 0) {
    if (d.head_needs_calc[0] != 0) {
      shell::error_box("Head 1 is not set up and did not calculate.  Ensure that valid pans and tilts are  entered for "
                       "each reference point and that the reference distances are measured correctly");
    } else if (d.head_needs_calc[nc] != 0) {
      shell::error_box("The current head did not calculate.  Ensure that valid pans and tilts are  entered for each "
                       "reference point");
    } else {
      shell::error_box("The targeted head did not calculate.  Ensure that valid pans and tilts are  entered for each "
                       "reference point");
    }
    return 0;
  }
  const auto& pc = d.head_position[nc];
  const auto& pn = d.head_position[nn];
  const double dx = pn[0] - pc[0], dy = pn[1] - pc[1], dz = pn[2] - pc[2];
  // Pan is the bearing from this head to the other, less this head's pan offset. With dx = 3, dy =
  // 4 and an offset of 10 the bearing is 53.13 and the pan target 43.13; with dz = 5 the level
  // distance is 5, so tilt is 45.
  const auto pan = static_cast<float>(std::atan2(dy, dx) * kRadToDeg - d.pan_offset[nc]);
  const auto tilt = static_cast<float>(std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kRadToDeg);
  leave_live_control();
  std::vector<float> targets(static_cast<std::size_t>(soft_axes()), blank_float());
  const auto put = [&](int axis, float v) {
    // Drops an unassigned axis (-1) or one beyond the soft axis count, which would otherwise write
    // outside the target list.
    if (axis >= 0 && axis < static_cast<int>(targets.size())) targets[static_cast<std::size_t>(axis)] = v;
  };
  put(pan_axis(c), pan);
  put(tilt_axis(c), tilt);
  (void)go(targets, "Look at Head %d failed %d\n", n);
  return 0;
}

bool goto_head_position(int p) {
  if (!current_ok() || p < 0 || p > 5) return false;
  leave_live_control();
  std::vector<float> targets(static_cast<std::size_t>(soft_axes()), blank_float());
  const int pa = pan_axis(current()), ta = tilt_axis(current());
  if (pa >= 0 && pa < static_cast<int>(targets.size())) targets[static_cast<std::size_t>(pa)] = pan_reading(p);
  if (ta >= 0 && ta < static_cast<int>(targets.size())) targets[static_cast<std::size_t>(ta)] = tilt_reading(p);
  return go(targets, "Goto scaling position %d failed %d\n", p);
}

bool goto_scaling_position(int p) {
  if (p < 0 || p >= kRefPoints) return false;
  leave_live_control();
  const MvirudavaData& d = rec();
  std::vector<float> targets(static_cast<std::size_t>(soft_axes()), blank_float());
  // Each soft axis takes the reading of the first head that uses it, with pan tested before tilt.
  // An axis no head uses keeps its blank target.
  for (int axis = 0; axis < soft_axes(); ++axis) {
    for (int j = 0; j < kMultiHeads; ++j) {
      const auto h = static_cast<std::size_t>(j);
      if (d.pan_axis[h] == axis) {
        targets[static_cast<std::size_t>(axis)] = d.pan_reading[h][static_cast<std::size_t>(p)];
        break;
      }
      if (d.tilt_axis[h] == axis) {
        targets[static_cast<std::size_t>(axis)] = d.tilt_reading[h][static_cast<std::size_t>(p)];
        break;
      }
    }
  }
  return go(targets, "Goto scaling position %d failed %d\n", p);
}

void zero_head_at_point() {
  if (!current_ok()) return;
  // The point comes from shared state rather than an argument, because the confirm box calls back
  // with nothing. It must be set before this runs.
  const int p = mvirudava_state().zero_at_point;
  if (p < 0 || p >= kRefPoints) return;
  const int pa = pan_axis(current()), ta = tilt_axis(current());
  if (pa != -1) {
    (void)link::getnthaxis(pa);
    (void)link::ctl_set_axis_position(pa, working().pan[static_cast<std::size_t>(p)]);
  }
  if (ta != -1) {
    (void)link::getnthaxis(ta);
    (void)link::ctl_set_axis_position(ta, working().tilt[static_cast<std::size_t>(p)]);
  }
}

void confirm_zero_head_at_point(int p) {
  if (!current_ok() || p < 0 || p >= kRefPoints) return;
  // Kept for the callback below, which captures nothing. The axes and readings are looked up again
  // when the operator agrees, so the text shows the values as they were when the box opened.
  mvirudava_state().zero_at_point = p;
  const int pa = pan_axis(current()), ta = tilt_axis(current());
  char text[256];
  std::snprintf(text, sizeof text, "Are you sure you want to zero axis %d (%s) at %4.3f \n and axis %d (%s) at %4.3f", pa,
                axis_name(pa).c_str(), static_cast<double>(working().pan[static_cast<std::size_t>(p)]), ta,
                axis_name(ta).c_str(), static_cast<double>(working().tilt[static_cast<std::size_t>(p)]));
  shell::confirm_box([] { zero_head_at_point(); }, text);
}

void zero_head_at_point_now(int p) {
  if (p < 0 || p >= kRefPoints) return;
  mvirudava_state().zero_at_point = p;
  zero_head_at_point();
}

void store_head_position(int p) {
  if (!current_ok() || p < 0 || p > 5) return;
  const int c = current();
  // An unassigned axis is not read, so its stored reading stays blank.
  float pan = blank_float(), tilt = blank_float();
  if (pan_axis(c) != -1) (void)link::tio_get_axis_position_v(pan_axis(c), kDisplayUnits, &pan);
  if (tilt_axis(c) != -1) (void)link::tio_get_axis_position_v(tilt_axis(c), kDisplayUnits, &tilt);
  if (p < kRefPoints) {
    working().pan[static_cast<std::size_t>(p)] = pan;
    working().tilt[static_cast<std::size_t>(p)] = tilt;
    // Only points A to C feed a head's own calculation, so only they mark the head.
    rec().head_needs_calc[static_cast<std::size_t>(c)] = 1;
  } else {
    rec().corner_pan[static_cast<std::size_t>(p - 3)] = pan;
    rec().corner_tilt[static_cast<std::size_t>(p - 3)] = tilt;
  }
  if (mvirudava_page_link().refresh) mvirudava_page_link().refresh();
}

void store_axis_reading(widgets::CNumericEdit& field, int k) {
  if (!current_ok()) return;
  const int c = current();
  const int axis = k == 0 ? pan_axis(c) : tilt_axis(c);
  if (axis == -1) {
    log_info("Vesquin store handler called with the illegal index -1\n");
  } else {
    float v = blank_float();
    (void)link::tio_get_axis_position_v(axis, kDisplayUnits, &v);
    field.SetValue(v);
  }
  // The same handler serves the head points and the field corners, so both results are marked as
  // out of date.
  rec().head_needs_calc[static_cast<std::size_t>(c)] = 1;
  rec().field_needs_calc = 1;
}

}  // namespace tavix::setup::multihead
