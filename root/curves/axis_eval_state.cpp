// The move's settings and the rig's roles as the evaluators read them, and
// the evaluators' state.

#include "root/curves/axis_eval.h"

namespace tavix::root {

namespace {

// Move record words (byte offsets) the evaluators read.
namespace mw {
inline constexpr std::size_t kRunStart = 0;
inline constexpr std::size_t kCamspeedPercent = 84;
inline constexpr std::size_t kBaseFstop = 88;
inline constexpr std::size_t kBaseShutter = 92;
inline constexpr std::size_t kBaseSpeed = 96;
inline constexpr std::size_t kTrackGeometry = 144;
inline constexpr std::size_t kOuterArmMode = 152;
inline constexpr std::size_t kHorizonMode = 156;
inline constexpr std::size_t kTrackFocus = 168;
inline constexpr std::size_t kTtFlag = 180;
inline constexpr std::size_t kFocusMode = 188;
inline constexpr std::size_t kZoomMode = 192;
inline constexpr std::size_t kIrisMode = 196;
inline constexpr std::size_t kWarpMode = 200;
inline constexpr std::size_t kCameraMode = 252;
inline constexpr std::size_t kTransformMode = 256;
inline constexpr std::size_t kMimicOffsetTicks = 372;
inline constexpr std::size_t kAuxOffset = 404;
inline constexpr std::size_t kStereoRight = 428;
inline constexpr std::size_t kMimicAdjust = 560;
// kMimicAdjust is the highest offset here, so this one check (560 + 4 bytes) bounds every read
// below; a word added above it must take its place in the check.
static_assert(kMimicAdjust + 4 <= Movedata::kSize && kRunStart == 0);
}  // namespace mw

// Turns any value outside 0..kEvalAxes - 1 into -1: 31 stays, 32 gives -1. A role that is not -1
// can therefore index the per-axis arrays of EvalState, but it may still lie beyond the axis
// records.
int rig_axis(const Rigdata& rig, std::size_t field) {
  const std::int32_t a = rig.i32(field);
  return a >= 0 && a < kEvalAxes ? a : -1;
}

}  // namespace

// The words are copied as they stand, with no range check, so an unknown mode number reaches the
// evaluators. The result is a snapshot: later writes to the record show only after another call.
EvalSettings eval_settings(const Movedata& m) {
  EvalSettings s;
  s.tt_flag = m.i32(mw::kTtFlag);
  s.warp_mode = m.i32(mw::kWarpMode);
  s.focus_mode = m.i32(mw::kFocusMode);
  s.zoom_mode = m.i32(mw::kZoomMode);
  s.iris_mode = m.i32(mw::kIrisMode);
  s.camera_mode = m.i32(mw::kCameraMode);
  s.transform_mode = m.i32(mw::kTransformMode);
  s.camspeed_percent = m.f32(mw::kCamspeedPercent);
  s.base_fstop = m.f32(mw::kBaseFstop);
  s.base_shutter = m.f32(mw::kBaseShutter);
  s.base_speed = m.f32(mw::kBaseSpeed);
  s.horizon_mode = m.i32(mw::kHorizonMode);
  s.outer_arm_mode = m.i32(mw::kOuterArmMode);
  s.track_focus = m.i32(mw::kTrackFocus);
  s.track_geometry = m.i32(mw::kTrackGeometry);
  s.mimic_offset_ticks = m.i32(mw::kMimicOffsetTicks);
  s.mimic_adjust = m.i32(mw::kMimicAdjust);
  s.aux_offset = m.i32(mw::kAuxOffset);
  s.stereo_right = m.i32(mw::kStereoRight);
  return s;
}

EvalRoles eval_roles(const Rigdata& rig, int focus_axis_slot0) {
  EvalRoles r;
  r.roll = rig_axis(rig, rig::kAxisRoll);
  r.outer_arm = rig_axis(rig, rig::kAxisOuterArm);
  r.lift = rig_axis(rig, rig::kAxisLift);
  r.pan = rig_axis(rig, rig::kAxisPan);
  r.tilt = rig_axis(rig, rig::kAxisTilt);
  r.track = rig_axis(rig, rig::kAxisTrack);
  // The focus axis comes from the caller, not from a rig word, so it gets the same range test
  // here.
  r.focus = focus_axis_slot0 >= 0 && focus_axis_slot0 < kEvalAxes ? focus_axis_slot0 : -1;
  return r;
}

// The move chains that move_cache points into are owned outside this struct, so replacing them
// needs this call too.
void EvalCurves::clear_caches() {
  move_cache.fill(nullptr);
  recorded_cache.fill(nullptr);
  cart_cache.fill(nullptr);
}

// Caches go first, so none is left pointing into a freed chain.
void EvalCurves::reset() {
  clear_caches();
  for (CsegChain& c : recorded) c.reset();
  for (CsegChain& c : notional) c.reset();
  for (CsegChain& c : cart) c.reset();
}

// Chains, demands and camera values survive. The adjustments must restart at zero because they add
// up tick by tick: at 2 counts a tick, 702 is followed by 704.
void EvalState::prepare_move() {
  curves.clear_caches();
  mimic_adjust.fill(0.0f);
  bad_value_logged.fill(0);
}

void EvalState::reset() {
  curves.reset();
  demand_units.fill(0.0f);
  tracking_output.fill(0.0f);
  tracking_focus_counts.fill(0.0f);
  tracking_cart.fill(0.0f);
  mimic_adjust.fill(0.0f);
  camera = EvalCamera{};
  report = EvalReport{};
  bad_value_logged.fill(0);
}

}  // namespace tavix::root
