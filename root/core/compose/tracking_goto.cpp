#include "root/core/compose/tracking_goto.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/axis_types.h"
#include "common/blank.h"
#include "common/movedata.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/plan/planner.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/downloads_records.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

constexpr int kMultiHeadModel = 9;
constexpr int kCraneTracking = 3;  // the active keep-head-level mode that tracks the crane
constexpr std::int32_t kEasyTracking = 3;
constexpr std::int32_t kRealTimeInput = 9;
constexpr std::size_t kPanUnwrapWord = 372;  // the several heads' pan-unwrap selector

std::size_t ix(int a) { return static_cast<std::size_t>(a); }

}  // namespace

int set_tracking_goto_targets(CoreState& s, XyzState& xyz, const std::function<void()>& initxyz) {
  AxisTables& t = s.axes;
  Rigdata& rig = s.rec.rig;
  MoveRecord& m = s.rec.move;
  PlanState& p = s.plan;
  if (is_blank_value(t.cart_values[0])) {
    logmsg("R: Should have called init xyzpos in rootgoto\n");
    if (initxyz) initxyz();
  }

  // Every axis where it stands (driven: its demand; else its reading), in
  // the kinematics' units.
  std::array<float, kMaxAxes> axpos{};
  for (int a = 0; a < t.naxes; ++a) {
    const std::int32_t counts = (t.state_word[ix(a)] & 1) ? t.cmd(a) : t.act(a);
    axpos[ix(a)] = static_cast<float>(counts) * t.axis[ix(a)].internal_scale;
  }
  const int crane = rig.i32(rgf::kHeadLevelAxis), lift = rig.i32(rgf::kLiftAxis);
  const bool crane_mode = rig.i32(rgf::kRunCopies + 1) == kCraneTracking;
  if (crane_mode && t.valid_axis(crane) && t.valid_axis(lift)) {
    float lp = axpos[ix(lift)];
    axpos[ix(crane)] += liftmodel(lp, nullptr, rig);  // the crane's angle made absolute
  }
  if (m.i32(mvd::r_mkh) == 1) xyz.horizon = 0.0f;
  const std::int32_t zoom_control = m.i32(mvd::zoom_control);
  const float field = zoom_control == 2 || zoom_control == 4 ? xyz.field_value : 0.0f;

  // The unwrap references start from where the pan, tilt, rotate and roll
  // axes stand, so the inverse takes the turn nearest them.
  const std::size_t roles[4] = {rig::kAxisPan, rig::kAxisTilt, rig::kAxisRotate, rig::kAxisRoll};
  for (std::size_t k = 0; k < 4; ++k) {
    const int a = rig.i32(roles[k]);
    if (t.valid_axis(a)) rig.set_f32(kword::kLastPan + k, axpos[ix(a)]);
  }

  CartPose pose{};
  std::copy_n(t.cart_values.begin(), pose.size(), pose.begin());
  HeadDistances heads{};
  heads.fill(blank_float());
  heads[0] = xyz.target_distance;
  std::array<float, kMaxAxes> solved = axpos;
  InverseInputs in;
  in.pan_unwrap = m.i32(kPanUnwrapWord);
  in.focus_axis = s.rec.focus_axis[0];
  in.limits = std::span<const Axisdata>(t.axis.data(), std::min(t.axis.size(), ix(t.naxes)));
  const int status = invkine(pose, heads, std::span<float>(solved.data(), ix(t.naxes)), 0.0f, rig,
                             s.rec.lens[0].data, in);
  if (status != 0) {
    // The rig cannot take the pose: no axis is sent anywhere.
    logmsg("R: Target tracking go-to cannot reach the pose (%d)\n", status);
    return status;
  }

  auto target = [&](int a, float units) {
    const float scale = t.axis[ix(a)].internal_scale;
    if (scale != 0.0f) p.gotoposns[ix(a)] = to_counts(units / scale, p.gotoposns[ix(a)]);
  };
  for (int a = 0; a < t.naxes; ++a) {
    if (t.axis[ix(a)].type & kTypeTargetTracking) target(a, solved[ix(a)]);
  }
  const std::int32_t focus_flag = m.i32(mvd::computer_focus);
  if (rig.model() == kMultiHeadModel) {
    for (int h = 0; h < kLensSlots; ++h) {
      const int fa = s.rec.focus_axis[ix(h)];
      if (!t.valid_axis(fa) || !t.valid_axis(h) || t.axis[ix(h)].control_mode != 2) continue;
      if (is_blank_value(heads[ix(h)])) continue;
      logmsg("R: Targ head %d is %4.3fm\n", h, static_cast<double>(heads[ix(h)]));
      target(fa, td2fp(heads[ix(h)], s.rec.lens[ix(h)].data));
    }
  } else if (focus_flag == 2 && t.valid_axis(s.rec.focus_axis[0])) {
    target(s.rec.focus_axis[0], td2fp(heads[0], s.rec.lens[0].data));
  }
  if (crane_mode && t.valid_axis(crane)) target(crane, solved[ix(crane)]);
  const int roll = rig.i32(rgf::kRollAxis);
  if (m.i32(mvd::r_mkh) != 0 && t.valid_axis(roll)) target(roll, solved[ix(roll)]);
  const int zoom = s.rec.zoom_axis[0];
  if (field > 0.0f && m.i32(mvd::xyz_control_setting) == kRealTimeInput && t.valid_axis(zoom) &&
      (t.axis[ix(zoom)].type & kTypeZoom)) {
    const float gate = p.aperture_width > 0.0f ? p.aperture_width : 0.0254f;
    target(zoom, fl2zpos(field, s.rec.lens[0], gate));
    logmsg("R: Init r_goto zoom to %4.3f fl %4.3f\n",
           static_cast<double>(static_cast<float>(p.gotoposns[ix(zoom)]) * t.axis[ix(zoom)].display_scale),
           static_cast<double>(field * 1000.0f));
  }
  const std::int32_t crane_tracking = m.i32(mvd::crane_tracking);
  if (crane_tracking != 0 && m.i32(mvd::target_tracking) != kEasyTracking) {
    logmsg("W: Crane Tracking mode %d requires Easy TT Target Tracking mode \n", crane_tracking);
  }
  return 0;
}

}  // namespace tavix::root
