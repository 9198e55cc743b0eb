/*
 * Turns the rig's settings into a shooting plan and each position of that plan into axis values.
 * The data flows one way: the angle lists are built first, which also corrects the step counts in
 * the settings, then the position list and the start index are worked out from those lists and
 * counts. For a single position, the pose is computed from the lift angle and the camera origin,
 * and the inverse kinematics turn it into one value per axis. The plan lives in one shared
 * SpinRig, and the kinematics and axis data are reached through the callbacks of SpinRigServices.
 */
#include "operator/tools/spinrig.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blank.h"
#include "common/seam.h"

namespace tavix::tools {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;

}  // namespace

SpinRig& spin_rig() {
  static SpinRig r;
  return r;
}

// Assigns over the one static object, so references handed out earlier stay valid and see the
// fresh defaults.
void reset_spin_rig() { spin_rig() = SpinRig{}; }

SpinRigServices& spin_rig_services() {
  static SpinRigServices s;
  return s;
}

// Writes the step counts in use back into the settings, so run it before anything that reads
// SpinSteps or LiftSteps as a list length. Entries past the count stay 0.
void spinrig_build_angle_lists(SpinRig& r) {
  SpinRigSettings& s = r.settings;
  r.spin_angles.fill(0.0f);
  r.lift_angles.fill(0.0f);
  r.lift_heights.fill(0.0f);

  if (s.SpinCustomAngles != 0) {
    // Only a settings file can hold more rows than the lists have room for.
    s.SpinSteps = static_cast<int>(std::min<std::size_t>(r.custom_spin.size(), kSpinRigMaxAngles));
    for (int i = 0; i < s.SpinSteps; ++i) r.spin_angles[static_cast<std::size_t>(i)] = r.custom_spin[static_cast<std::size_t>(i)];
  } else {
    s.SpinSteps = std::clamp(s.SpinSteps, 1, kSpinRigMaxSteps);
    // The full circle is split without repeating its start: 4 steps give 0, 90, 180 and 270, not
    // 360.
    const float step = 360.0f / static_cast<float>(s.SpinSteps);
    for (int i = 1; i < s.SpinSteps; ++i) {
      r.spin_angles[static_cast<std::size_t>(i)] = r.spin_angles[static_cast<std::size_t>(i - 1)] + step;
    }
  }

  if (s.LiftCustomAngles != 0) {
    s.LiftSteps = static_cast<int>(std::min<std::size_t>(r.custom_lift.size(), kSpinRigMaxAngles));
    for (int i = 0; i < s.LiftSteps; ++i) {
      const auto k = static_cast<std::size_t>(i);
      r.lift_angles[k] = r.custom_lift[k].angle;
      r.lift_heights[k] = r.custom_lift[k].height;
    }
  } else {
    s.LiftSteps = std::clamp(s.LiftSteps, 2, kSpinRigMaxSteps);
    // Both ends are included, so there is one interval fewer than steps: 0 to 90 in 4 steps gives
    // 0, 30, 60, 90. The lower clamp of 2 keeps the divisor from being 0.
    const float step = (s.LiftEnd - s.LiftStart) / static_cast<float>(s.LiftSteps - 1);
    r.lift_angles[0] = s.LiftStart;
    for (int i = 1; i < s.LiftSteps; ++i) {
      r.lift_angles[static_cast<std::size_t>(i)] = r.lift_angles[static_cast<std::size_t>(i - 1)] + step;
    }
  }
}

bool spinrig_at_90(const SpinRigSettings& s, float lift) {
  // The angles come from repeated float additions, so 90 is matched within a band rather than
  // exactly.
  return s.OneShotAt90 != 0 && lift > 89.99f && lift < 90.01f;
}

void spinrig_build_positions(SpinRig& r) {
  const SpinRigSettings& s = r.settings;
  const int S = s.SpinSteps;
  const int L = s.LiftSteps;
  r.positions.clear();
  // Starts from the full grid and is reduced for each shot left out at 90, so it keeps step with
  // the list: 4 by 4 steps with 90 on top give 16 - 3 = 13.
  r.position_count = S * L;
  auto add = [&](int spin_index, int lift_index) {
    const auto j = static_cast<std::size_t>(spin_index);
    const auto k = static_cast<std::size_t>(lift_index);
    r.positions.push_back({r.spin_angles[j], r.lift_angles[k], r.lift_heights[k]});
  };
  if (s.Order == kRotateFirst) {
    bool forwards = true;
    for (int row = 0; row < L; ++row) {
      if (spinrig_at_90(s, r.lift_angles[static_cast<std::size_t>(row)])) {
        // Seen from straight above, one spin angle is enough. Taking the end where the previous
        // row finished means the table need not turn: after a forward row 0 to 270, the shot is
        // taken at 270.
        add(forwards ? 0 : S - 1, row);
        r.position_count -= S - 1;
        continue;
      }
      for (int i = 0; i < S; ++i) add(forwards ? i : S - 1 - i, row);
      // Alternate rows run backwards, so the table does not have to unwind between rows. With
      // OneDirection set, each full row starts at spin index 0 again.
      if (s.OneDirection == 0) forwards = !forwards;
    }
  } else {
    bool forwards = true;
    for (int col = 0; col < S; ++col) {
      for (int i = 0; i < L; ++i) {
        const int k = forwards ? i : L - 1 - i;
        // The first column takes the shot at 90 and the later columns skip it.
        if (col > 0 && spinrig_at_90(s, r.lift_angles[static_cast<std::size_t>(k)])) {
          r.position_count -= 1;
          continue;
        }
        add(col, k);
      }
      if (s.OneDirection == 0) forwards = !forwards;
    }
  }
}

// Must mirror the order in which spinrig_build_positions fills the list; a change to one needs the
// same change in the other.
int spinrig_start_index(const SpinRig& r) {
  const SpinRigSettings& s = r.settings;
  const int S = std::max(s.SpinSteps, 1);
  const int L = std::max(s.LiftSteps, 1);
  const int s0 = std::clamp(s.SpinStartStep, 1, S);
  const int l0 = std::clamp(s.LiftStartStep, 1, L);
  const bool one_way = s.OneDirection != 0;
  if (s.Order == kRotateFirst) {
    if (l0 % 2 == 1 || one_way) return (l0 - 1) * S + (s0 - 1);
    // An even row is stored backwards: with S = 4, lift step 2 and spin step 1 give 4 + 3 - 0 = 7,
    // the last entry of the second row.
    return (l0 - 1) * S + (S - 1) - (s0 - 1);
  }
  bool lift_at_90 = false;
  for (int k = 0; k < s.LiftSteps && k < kSpinRigMaxAngles; ++k) {
    if (spinrig_at_90(s, r.lift_angles[static_cast<std::size_t>(k)])) lift_at_90 = true;
  }
  if (!lift_at_90) {
    if (s0 % 2 == 1 || one_way) return (s0 - 1) * L + (l0 - 1);
    return (s0 - 1) * L + (L - 1) - (l0 - 1);
  }
  if (s0 == 1) return l0 - 1;
  // The first column has L entries and later ones L - 1, with the shot at 90 taken as the top lift
  // step. For L = 4, spin step 3 and lift step 1 give 4 + 3 + 0 = 7.
  if (s0 % 2 == 1 || one_way) return L + (s0 - 2) * (L - 1) + (l0 - 1);
  return L + (s0 - 2) * (L - 1) + (L - 2) - (l0 - 1);
}

std::array<float, 3> spinrig_pose(const SpinRigSettings& s, float lift, float distance_cm, float height,
                                  int orientation, const std::array<float, 3>& origin, SpinRigCart& c) {
  const float theta = lift * kDegToRad;
  const float r = distance_cm / 100.0f;
  // The camera sits on a circle around the target: 50 cm at a lift of 30 degrees puts it about
  // 0.433 m out and 0.25 m up.
  const float h = r * std::cos(theta);
  const float v = r * std::sin(theta);
  const float ox = origin[0];
  const float oz = origin[2];
  const float tx = ox + s.TableForwardOffset;
  const float ty = s.TableSideOffset;
  // The row's height raises the target and the camera together, while the returned table origin
  // leaves it out.
  const float tz = oz + height + s.TableVerticalOffset;
  c[3] = tx;
  c[4] = ty;
  c[5] = tz;
  c[7] = -theta;
  c[8] = 0.0f;
  const float st = std::sin(theta);
  const float ct = std::cos(theta);
  switch (orientation) {
    case kFront:
      c[0] = tx - h, c[1] = ty, c[2] = tz + v;
      c[6] = 0.0f;
      // The up point is one unit from the camera, at right angles to the line of sight. At 90
      // degrees it lies level with the camera, so the picture still has a defined top.
      c[9] = c[0] + st, c[10] = c[1], c[11] = c[2] + ct;
      break;
    case kLeft:
      c[0] = tx, c[1] = ty - h, c[2] = tz + v;
      c[6] = kHalfPi;
      c[9] = tx, c[10] = c[1] + st, c[11] = c[2] + ct;
      break;
    case kRight:
      c[0] = tx, c[1] = ty + h, c[2] = tz + v;
      c[6] = -kHalfPi;
      c[9] = tx, c[10] = c[1] - st, c[11] = c[2] + ct;
      break;
    default:  // the camera, pan and up point stay as they were
      break;
  }
  for (std::size_t i = 12; i < c.size(); ++i) c[i] = 0.0f;
  return {tx, s.TableSideOffset, oz + s.TableVerticalOffset};
}

bool spinrig_camera_origin(const SpinRigServices& svc, std::array<float, 3>& origin) {
  origin = {0.0f, 0.0f, 0.0f};
  const int n = seam::ask(svc.axis_count, "SpinRigServices::axis_count", 0);
  std::vector<float> zero(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  SpinRigCart cart{};
  if (seam::ask(svc.fwdkine, "SpinRigServices::fwdkine", 22, std::span<const float>(zero), cart) != 0) return false;
  origin = {cart[0], cart[1], cart[2]};
  return true;
}

int spinrig_position_to_axes(const SpinRigSettings& s, const SpinRigServices& svc, float spin, float lift,
                             float distance_cm, float height, int orientation, const std::array<float, 3>& origin,
                             std::span<float> axes, SpinRigCart& cart) {
  // Updates the rig record's table origin before solving, and does so even if the solve then
  // fails.
  const std::array<float, 3> mm_origin = spinrig_pose(s, lift, distance_cm, height, orientation, origin, cart);
  seam::run(svc.set_model_mover_origin, "SpinRigServices::set_model_mover_origin", mm_origin[0], mm_origin[1],
            mm_origin[2]);

  const int n = std::min<int>(seam::ask(svc.axis_count, "SpinRigServices::axis_count", 0), static_cast<int>(axes.size()));
  std::vector<SpinRigAxis> info(static_cast<std::size_t>(std::max(n, 0)));
  std::vector<float> internal(info.size(), 0.0f);
  for (int a = 0; a < n; ++a) {
    const auto k = static_cast<std::size_t>(a);
    info[k] = seam::ask(svc.axis, "SpinRigServices::axis", SpinRigAxis{}, a);
    const float now = seam::ask(svc.position, "SpinRigServices::position", blank_float(), a);
    // The solver starts from the present positions in internal units; a blank position or a zero
    // display scale starts at 0 instead of spoiling the solution or dividing by zero.
    internal[k] = (is_blank_value(now) || info[k].display_scale == 0.0f)
                      ? 0.0f
                      : now * info[k].internal_scale / info[k].display_scale;
  }
  const int status = seam::ask(svc.invkine, "SpinRigServices::invkine", 22, cart, std::span<float>(internal));
  for (int a = 0; a < n; ++a) {
    const auto k = static_cast<std::size_t>(a);
    if (is_blank_value(internal[k]) || info[k].internal_scale == 0.0f) {
      // Any other unsolved axis keeps the caller's value, which lets spinrig_build_move carry the
      // previous waypoint's value forward.
      if (info[k].target_tracking) axes[k] = -1.0f;
    } else {
      axes[k] = internal[k] * info[k].display_scale / info[k].internal_scale;
    }
  }
  const int mm = seam::ask(svc.spin_axis, "SpinRigServices::spin_axis", -1);
  // Written last so the planned spin replaces whatever the solver left for the turntable.
  if (mm >= 0 && mm < n) axes[static_cast<std::size_t>(mm)] = spin;
  return status;
}

int spinrig_nearest_step(std::span<const float> angles, int n, float angle, int step) {
  // Stops one short of the span's end because the loop reads entry i + 1.
  const int last = std::min({n, kSpinRigMaxSteps, static_cast<int>(angles.size()) - 1});
  for (int i = 0; i < last; ++i) {
    const float lo = angles[static_cast<std::size_t>(i)];
    const float hi = angles[static_cast<std::size_t>(i + 1)];
    // With steps 0, 30, 60 and 90, an angle of 44 gives step 1 and 46 gives step 2; exactly 45
    // stays with the lower one.
    if (lo <= angle && angle <= hi) return (angle - lo > (hi - lo) / 2.0f) ? i + 1 : i;
  }
  return step;
}

int spinrig_next_step(std::span<const float> angles, int n, float angle_now, int step, int direction) {
  if (step < 0 || step >= static_cast<int>(angles.size())) return step;
  // Repeated calls while the rig is still travelling leave the step alone, so it cannot run ahead
  // of the rig. The ends hold too, without wrapping.
  if (std::fabs(angle_now - angles[static_cast<std::size_t>(step)]) >= 1.0f) return step;
  if (direction > 0 && step < n - 1) return step + 1;
  if (direction < 0 && step > 0) return step - 1;
  return step;
}

}  // namespace tavix::tools
