/*
 * Readies a move for computation by giving the two end waypoints a value for the fields they lack,
 * then validating the result. checkmove drives the order: fillends first, then the distance
 * warnings if computer focus is on, then the axis types, lens adjustment and host initialisation
 * if target tracking is on, and last the times and run range. The steps share the list and job
 * flags in move_state(), and a failing status ends the sequence at once. Filling writes to the two
 * ends only, so blanks on inner waypoints stay blank.
 */
#include "operator/moveengine/move_ends.h"

#include <bit>

#include "common/blank.h"
#include "operator/moveengine/camera_speed.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"

namespace tavix::engine {

namespace {

constexpr float kDefaultDistance = 2.0f;
constexpr float kDefaultFstop = 4.0f;
constexpr float kDefaultFocal = 0.035f;  // metres

// Gives the end waypoints the first and last set value of a field (in list
// order); false when no waypoint holds one (the ends are then unchanged).
template <class Get>
bool fill_from_nearest(Get get) {
  const MoveState& m = move_state();
  wayp* first_set = nullptr;
  wayp* last_set = nullptr;
  for (wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    if (is_blank_value(get(*w))) continue;
    if (first_set == nullptr) first_set = w;
    last_set = w;
  }
  if (first_set == nullptr) return false;
  // An end that already holds a value is its own nearest, so it gets the same value back. With 4
  // and 6 stored on two inner waypoints the first end gets 4 and the last gets 6; a single stored
  // value goes to both.
  const float a = get(*first_set);
  const float b = get(*last_set);
  get(*m.firstwayp) = a;
  get(*m.lastwayp) = b;
  return true;
}

// The default applies only if the field is blank on the whole list. The end pointers must not be
// null here, which fillends ensures by returning early on an empty list.
template <class Get>
void fill_or(Get get, float dflt) {
  const MoveState& m = move_state();
  if (fill_from_nearest(get)) return;
  get(*m.firstwayp) = dflt;
  get(*m.lastwayp) = dflt;
}

// Tests the raw bits instead of the float value, so an integer 1 held in the slot, which reads as
// a minute float, counts as set.
bool lens_flag_at(const Lensdata& lens, std::size_t offset) {
  return std::bit_cast<std::uint32_t>(lens_float_at(lens, offset)) != 0;
}

// Which of the arm's track and extend axes is the master of horizontal
// travel in target tracking.
void choose_tracking_master() {
  const Rigdata* rig = engine_host().rig_record();
  if (rig == nullptr || rig->model() != 1) return;
  const int track = rig->i32(rig::kAxisTrack);
  const int extend = rig->i32(rig::kAxisExtend);
  if (track < 0 || extend < 0) return;
  const bool setting = rig->i32(rig::kMasterTrackExtend) != 0;
  // The two axes get opposite types: a non-zero setting gives track 4 and extend 5, and zero swaps
  // them.
  job_host().set_axis_type(track, setting ? 4 : 5);
  job_host().set_axis_type(extend, setting ? 5 : 4);
}

}  // namespace

void fillends() {
  MoveState& m = move_state();
  if (m.firstwayp == nullptr) return;
  m.firstwayp->skip = 0;
  m.lastwayp->skip = 0;
  const bool tracking = m.jobflags[kFlagTargetTracking] != 0;
  const std::int16_t cf = m.jobflags[kFlagComputerFocus];

  for (int a = 0; a < m.naxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    auto get = [i](wayp& w) -> float& { return w.pos[i]; };
    if (fill_from_nearest(get)) continue;
    // Nothing stored anywhere: the rig's present position (display units
    // to the stored internal units, as a store would take it).
    const float p = job_host().axis_position(a);
    // A blank position is passed on undivided, so an end can still be blank after this loop.
    // Otherwise 9 display units at a display scale of 2 are stored as 4.5.
    const float v = is_blank_value(p) ? p : p / axis_scales(a).display;
    m.firstwayp->pos[i] = v;
    m.lastwayp->pos[i] = v;
  }
  // Unlike the rig axes above, a cartesian value the host cannot supply is logged and becomes 0,
  // so neither end is left blank here.
  if (tracking && m.jobflags[kFlagHandleMode] != 0) {
    for (std::size_t n = 0; n < kVirtualAxes; ++n) {
      auto get = [n](wayp& w) -> float& { return w.cart[n]; };
      if (fill_from_nearest(get)) continue;
      float v = job_host().cart_position(static_cast<int>(n));
      if (is_blank_value(v)) {
        engine_print("Z: No posns or current pos for cart %d\n", static_cast<int>(n));
        v = 0.0f;
      }
      m.firstwayp->cart[n] = v;
      m.lastwayp->cart[n] = v;
    }
  }
  if (tracking) fill_or([](wayp& w) -> float& { return w.target; }, kDefaultDistance);

  auto foc = [](wayp& w) -> float& { return w.foc_target; };
  if (!fill_from_nearest(foc)) {
    if (cf == 0) {
      fill_or(foc, kDefaultDistance);
    } else {
      const LensRole role = engine_host().lens_role(0);
      // Without a focus axis the ends keep a blank foc_target, and distwarn passes over them in
      // mode 1.
      if (role.focus_axis < 0) {
        engine_print("No default focus axis? ");
      } else {
        const AxisScales sc = axis_scales(role.focus_axis);
        const float p = job_host().axis_position(role.focus_axis);
        // With an internal scale of 0.001 and a display scale of 1, a position of 1.25 reaches
        // fp2md as 0.00125.
        const float md = root::fp2md(is_blank_value(p) ? p : sc.internal / sc.display * p, lens0_record());
        m.firstwayp->foc_target = md;
        m.lastwayp->foc_target = md;
      }
    }
  }
  fill_or([](wayp& w) -> float& { return w.horizon; }, 0.0f);
  fill_or([](wayp& w) -> float& { return w.fstop; }, kDefaultFstop);
  fill_or([](wayp& w) -> float& { return w.focal; }, kDefaultFocal);
}

std::uint16_t distwarn() {
  const MoveState& m = move_state();
  const Lensdata& lens = lens0_record();
  const std::int16_t mode = m.jobflags[kFlagComputerFocus];
  const bool tracking = m.jobflags[kFlagTargetTracking] != 0;
  const float near = lens_float_at(lens, 60);
  const float extra = lens_float_at(lens, 64);
  const float reach = lens_float_at(lens, 116);
  const float e = lens_flag_at(lens, 124) ? lens_float_at(lens, 44) : 0.0f;
  for (const wayp* w = m.firstwayp; w != nullptr; w = w->next) {
    // Mode 1 measures foc_target and mode 2 target; a waypoint blank in that field is passed over.
    if ((mode == 1 && is_blank_value(w->foc_target)) || (mode == 2 && is_blank_value(w->target))) continue;
    const float d = mode == 1 ? w->foc_target : w->target;
    // A waypoint gives at most one warning, as the target test runs only when this one does not
    // fire. With near 0.5 and e and reach 0, a distance of 0.3 warns and 3.0 does not.
    if (near + e > reach + d) {
      engine_print("W:  Focus distance too close  \n");
    } else if (tracking && near + extra + e > reach + w->target) {
      engine_print("W:  Target distance too close  \n");
    }
  }
  return 0;
}

std::uint16_t checkmove() {
  MoveState& m = move_state();
  // Tested before fillends so that a refused list keeps its blanks.
  if (m.nwayp < 2 || m.firstwayp == nullptr || m.firstwayp == m.lastwayp) return set_status(3);
  fillends();
  if (m.jobflags[kFlagComputerFocus] != 0) distwarn();
  if (m.jobflags[kFlagTargetTracking] != 0) {
    choose_tracking_master();
    if (root::LensModel* lens = job_host().writable_lens(0)) {
      // A lens with this flag set needs a non-zero offset here.
      if (lens_flag_at(lens->data, 80) && lens_float_at(lens->data, 76) == 0.0f) {
        set_lens_float_at(lens->data, 76, 0.001f);
      }
    }
    // Runs after the axis types and lens offset are set. A failure here returns with the ends
    // already filled.
    if (const std::uint16_t s = job_host().initxyzpos(); s != 0) return set_status(s);
  }
  if (const std::uint16_t s = checktimes(); s != 0) return set_status(s);
  const JobState& j = job_state();
  // Both limits are allowed, and a NaN fails because its comparisons are false.
  const auto in_range = [](float f) { return f >= 0.0f && f <= 1.0f; };
  if (!in_range(j.movestart) || !in_range(j.moveend)) return set_status(16);
  return set_status(0);
}

}  // namespace tavix::engine
