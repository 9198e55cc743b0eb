#include "operator/runcontrol/live_offsets.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"

namespace tavix::runcontrol {

namespace {

using link::Status;

constexpr int kCartsOffset = 16;  // Cartesian values 0..15 take offsets
constexpr int kCartRecords = 24;
constexpr int kFlagRollMode = 10;

jobs::JobRecord& job() { return jobs::job_state().job; }
int flag(int n) { return engine::move_state().jobflags[static_cast<std::size_t>(n)]; }
int naxes() { return engine::move_state().naxes; }
int tracking() { return flag(engine::kFlagTargetTracking); }

// The move's normalised time at the current frame.
float time_now() {
  const float start = job().f32(jobf::kMoveStart), length = job().f32(jobf::kMoveEnd) - start;
  return length != 0 ? (job().f32(jobf::kCurrentFrame) - start) / length : 0.0f;
}

int roll_axis() {
  const Rigdata* r = engine::engine_host().rig_record();
  return r != nullptr ? r->i32(rig::kAxisRoll) : -1;
}

// An axis whose value the move computes (a focus axis in a computed focus
// mode, the roll in relative roll, an iris in stops) keeps its own.
bool computed_axis(int a) {
  const std::int32_t type = engine::axis_scales(a).type;
  if ((type & kTypeFocus) != 0 && flag(engine::kFlagComputerFocus) != 0) return true;
  if (a == roll_axis() && flag(kFlagRollMode) == 2) return true;
  return (type & kTypeIris) != 0 && flag(engine::kFlagIrisMode) == 1;
}

bool ticked(std::span<const int> selected, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < selected.size() && selected[static_cast<std::size_t>(i)] != 0;
}

int cart_state(int c) {
  link::i16 s = 0;
  (void)link::read_cart_mimic_state(c, &s);
  return s;
}

void refresh_editor() { seam::run(transform_hooks().refresh_editor, "TransformHooks::refresh_editor"); }

}  // namespace

bool offsets_can_start() {
  if (prepjob(kPrepareOnly) == 0) return true;
  shell::error_box("Invalid move to adjust, correct and try again");
  return false;
}

const char* axis_offset_prompt(bool learning) {
  return learning ? "Select Axes to be offset to make their current position\n the move postion at the current frame "
                    "count \n Turn off mimic learn first to offset any mimic axes"
                  : "Select Axes to be offset to make their current position\n the move postion at the current frame "
                    "count";
}

const char* cart_offset_prompt(bool learning) {
  return learning ? "Select Carts to be offset to make their current position\n the move postion at the current frame "
                    "count \n Turn off mimic learn first to offset any mimic axes"
                  : "Select Carts to be offset to make their current position\n the move postion at the current frame "
                    "count \n This is an advanced feature - please think \n carefully before using!";
}

bool some_axis_learning() {
  const int soft = std::min(storage::main_settings().SoftAxes, naxes());
  for (int a = 0; a < soft; ++a) {
    const int s = link::get_axis_mimic_state(a);
    if (s == 1 || s == 2) return true;
  }
  return false;
}

bool some_cart_learning() {
  for (int c = 0; c < kCartRecords; ++c) {
    const int s = cart_state(c);
    if (s == 1 || s == 2) return true;
  }
  return false;
}

Status apply_axis_offsets(std::span<const int> selected) {
  const float u0 = time_now();
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  jobs::save_undo(kUndoMakeThis2D);
  std::vector<float> offset(static_cast<std::size_t>(naxes()), 0.0f);
  for (int a = 0; a < naxes(); ++a) {
    if (!ticked(selected, a) || computed_axis(a)) continue;
    float present = 0, planned = 0;
    // Where the rig stands now, as the controller reports it (as Store takes
    // it); without that reading, where it last commanded the axis.
    if (link::ctl_get_axis_position(1, a, &present) != 0 && link::ctl_get_axis_position(0, a, &present) != 0) {
      continue;
    }
    if (link::tio_get_run_position(u0, &planned, a, 1) != 0) continue;
    offset[static_cast<std::size_t>(a)] = present - planned;
  }
  Status status = 0;
  const int count = engine::move_state().nwayp;
  for (int i = 0; i < count && status == 0; ++i) {
    if ((status = link::tio_get_point_v(i)) != 0) break;
    for (int a = 0; a < naxes() && status == 0; ++a) {
      const float off = offset[static_cast<std::size_t>(a)];
      const int state = link::get_axis_mimic_state(a);
      if (off == 0 || (state >= 1 && state <= 4)) continue;
      float v = 0;
      if (link::tio_get_position_v(a, &v) != 0 || is_blank_value(v)) continue;
      status = link::tio_set_position_v(a, v + off);
    }
  }
  for (int a = 0; a < naxes(); ++a) {
    const float off = offset[static_cast<std::size_t>(a)];
    if (!ticked(selected, a) || link::get_axis_mimic_state(a) != 3) continue;
    if (const Status s = link::tio_set_axis_curve_offset(0, a, off); s != 0) {
      log_error("Mimic start at axis %d by %4.3f failed code %d\n", a, static_cast<double>(off), s);
    }
  }
  refresh_editor();
  return status;
}

Status apply_cart_offsets(std::span<const int> selected) {
  const int mode = tracking();
  if (mode != 1 && mode != 2) {
    shell::error_box("Only works in Target Tracking\n");
    return 1;
  }
  const float u0 = time_now();
  log_info("Offset 3D move for real time %4.3f %6.3f \n", static_cast<double>(u0),
           static_cast<double>(job().f32(jobf::kCurrentFrame)));
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  jobs::save_undo(kUndoMakeThis3D);
  std::array<float, 24> present{};
  std::array<float, 32> notional{};
  if (const Status s = link::ctl_init_xyz(0); s != 0) return s;
  if (const Status s = link::ctl_get_cart_values(present.data(), notional.data()); s != 0) return s;
  std::array<float, kCartsOffset> offset{};
  for (int c = 0; c < kCartsOffset; ++c) {
    if (!ticked(selected, c)) continue;
    // The target point under pan/tilt tracking, the head's angles under
    // normal tracking, are the move's own.
    if (mode >= 2 && c >= 3 && c <= 5) continue;
    if (mode == 1 && c >= 6 && c <= 8) continue;
    float planned = 0;
    if (link::tio_get_tt_run_position(c, u0, &planned) != 0) continue;
    offset[static_cast<std::size_t>(c)] = present[static_cast<std::size_t>(c)] - planned;
  }
  Status status = 0;
  const int count = engine::move_state().nwayp;
  for (int i = 0; i < count && status == 0; ++i) {
    if ((status = link::tio_get_point_v(i)) != 0) break;
    if (mode == 1) {
      float d = 0;
      if (link::tio_get_target_distance_v(&d) != 0 || is_blank_value(d)) continue;
    }
    for (int c = 0; c < kCartsOffset && status == 0; ++c) {
      const float off = offset[static_cast<std::size_t>(c)];
      float v = 0;
      if (off == 0 || link::tio_get_waypoint_cart(c, &v) != 0 || is_blank_value(v)) continue;
      v += off;
      log_info("Setting cart %d wayp %d to posn %4.3f\n", c, i, static_cast<double>(v));
      status = link::tio_set_waypoint_cart(c, &v);
    }
  }
  for (int c = 0; c < kCartsOffset; ++c) {
    const float off = offset[static_cast<std::size_t>(c)];
    if (!ticked(selected, c) || cart_state(c) != 3) continue;
    if (const Status s = link::tio_set_axis_curve_offset(1, c, off); s != 0) {
      log_error("Mimic start at cart %d by %4.3f failed code %d\n", c, static_cast<double>(off), s);
    }
  }
  if (status == 0) {
    if (const Status s = link::tio_blank_values(2); s != 0) {
      shell::error_box(" Do reverse kines did not work code %d\n", s);
      status = s;
    } else if (const Status p = link::tio_precalc(); p != 0) {
      shell::error_box(" Make this3D precalc did not work code %d\n", p);
      status = p;
    }
  }
  refresh_editor();
  return status;
}

}  // namespace tavix::runcontrol
