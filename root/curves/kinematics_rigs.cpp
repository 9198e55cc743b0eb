// The dolly with a fixed jib (model 0), the simple dolly's inverse (model 2),
// the orthogonal-axes rigs (model 3) and the older large rigs (model 8).

#include <cmath>

#include "common/blank.h"
#include "root/curves/curve_memory.h"
#include "root/curves/kinematics_models.h"
#include "root/curves/kinematics_solve.h"
#include "root/curves/kinematics_xform.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

namespace {

// The solvers' shared vocabulary: poses, views, axis words, angles.
using namespace kine;


// For these lift types the inverse solvers skip the arcsine of height over jib length: they start
// the angle at 0 and hand the height itself to liftinverse.
bool angle_from_height(int lift_type) { return lift_type == 0 || lift_type == 1 || lift_type == 7; }

// ---------------------------------------------------------------- model 0

int dollyarm_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out,
                 Rigdata& rig, const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  const double roll = read_axis(axes, rig, rig::kAxisRoll);
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  float shift = 0.0f;
  // liftmodel takes lift in as the axis position, returns the jib's angle and leaves in lift the
  // height that the angle does not account for. That is why lift is not const, and why it must not
  // be read as an axis position after this call.
  const double a = liftmodel(lift, &shift, rig);
  // Level distance from the jib's foot to the head pivot. With a 2 m jib at angle 0, a 0.2 swan
  // neck and a 0.3 pivot offset it is 2.5, so track 0.5 puts the pivot at x = 3.0.
  const double k = a0 * std::cos(a) + rig.f32(rig::kSwanNeck) + rig.f32(rig::kLiftPivotOffset);
  // The shift is added to x alone and is not turned by rotate, because it moves the jib's foot
  // along the track. The inverse takes it off the track in the same way.
  const Vec3 pivot{track + k * std::cos(rotate) + shift, k * std::sin(rotate), a0 * std::sin(a) + lift};

  double x0 = lens.x_nodal_offset + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += md2id(measured, lens);
  const double ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  // The head rides on the jib, so its pan adds to the jib's rotate. The pose carries this sum as
  // its pan, and dollyarm_inv subtracts rotate again to get the axis.
  const double heading = rotate + pan;
  const double ch = std::cos(heading), sh = std::sin(heading), ct = std::cos(tilt), st = std::sin(tilt);
  const double along = x0 * ct - nz * st;
  // The lens offsets are turned by tilt and then by heading. At tilt 0 and heading 0 they add
  // plainly: x0 to x, ny to y and nz to z.
  const Vec3 v = pivot + Vec3{ch * along - sh * ny, sh * along + ch * ny, x0 * st + nz * ct};
  const double d = md2td(measured, lens, rig);
  // A snorkel looks a quarter turn above the head's tilt: tilt 0 looks straight up and tilt -90
  // degrees looks level. Only the aim changes; the offsets above still turn with the tilt itself.
  const double aim = lens.snorkel != 0 ? tilt + kHalfPi : tilt;
  Vec3 t = v + d * Vec3{std::cos(aim) * ch, std::cos(aim) * sh, std::sin(aim)};
  const double h0 = rig.f32(rig::kCameraHeightAt0);
  set_pose_point(out, pose::kCamera, v + Vec3{0, 0, h0});
  set_pose_point(out, pose::kTarget, t + Vec3{0, 0, h0});
  out[pose::kPan] = static_cast<float>(heading);
  out[pose::kTilt] = static_cast<float>(tilt);
  out[pose::kRoll] = static_cast<float>(roll);
  return 0;
}

// Works from the camera back to the track: the lens offsets come off to give the head pivot, the
// pivot's height gives the lift, its side distance gives rotate, and what is left along x is the
// track. Pan is then the view's pan less rotate. The order matters, since the reach needs the
// jib's angle and the track needs the rotate finally chosen.
int dollyarm_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
                 Rigdata& rig, const Lensdata& lens) {
  const double h0 = rig.f32(rig::kCameraHeightAt0);
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  // Both points are brought down to the rig's base: the view's direction
  // is that of the pose.
  const Vec3 v = pose_point(wanted, pose::kCamera) - Vec3{0, 0, h0};
  const Vec3 tg = pose_point(wanted, pose::kTarget) - Vec3{0, 0, h0};
  View w;
  // A camera standing on its target has no view direction, so the pose is refused here.
  if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan), rig.f32(kword::kLastRotate)))) {
    return bad_move("view direction");
  }
  const bool snorkel = lens.snorkel != 0;
  double x0 = lens.x_nodal_offset + lens.view_offset;
  // The lens travel with focus is found from the camera-to-target distance here, where the forward
  // model starts from the measured distance. It has to be in x0 before the pivot is worked out.
  if (focus_moves_lens(rig, lens)) x0 += td2id(static_cast<float>(w.dist), lens);
  const double ny = lens.y_nodal_offset;
  double nz = lens.z_nodal_offset;
  double ct = w.ct, st = w.st, cp = w.cp, sp = w.sp;
  if (snorkel) {
    nz += lens.view_offset;
    // Sine and cosine of the view's tilt less a quarter turn, which is the head's tilt under a
    // snorkel. A level view has level equal to dist, giving st = -1 and ct = 0, that is a tilt of
    // -90 degrees.
    st = -w.level / w.dist;
    ct = w.d.z / w.dist;
  } else if (std::cos(rig.f32(kword::kLastTilt)) * ct < 0.0) {
    // The head works over the top: its level direction is the view's
    // reversed.
    ct = -ct;
    // With ct, cp and sp all negated the products cp * ct and sp * ct stay the same, so the x0
    // terms do not move; the ny and nz terms change sign. For example, a last tilt of 120 degrees
    // has cosine -0.5, so a view with a positive ct comes through here.
    cp = -cp;
    sp = -sp;
  }
  // The head pivot: the forward model's offset sums taken off the camera term by term. A term
  // changed in one of the two has to change in the other.
  const Vec3 q{v.x - x0 * cp * ct + ny * sp + nz * cp * st, v.y - x0 * sp * ct - ny * cp + nz * sp * st,
               v.z - x0 * st - nz * ct};

  Solve s;
  const int lift_type = rig.i32(rig::kLiftType);
  // Sine of the jib's angle is height over jib length: a pivot 1 m up on a 2 m jib gives 30
  // degrees. A height beyond the jib's length sets s.failed and the pose is refused.
  float angle = angle_from_height(lift_type) ? 0.0f : static_cast<float>(s.asine(q.z, a0, "jib height"));
  if (s.failed != nullptr) return bad_move(s.failed);
  const float lift = liftinverse(angle, static_cast<float>(q.z), rig);
  // A dolly sub-arm moves the jib's foot along the track as it lifts.
  float rest = lift, shift = 0.0f;
  (void)liftmodel(rest, &shift, rig);
  const double k = a0 * std::cos(angle) + rig.f32(rig::kSwanNeck) + rig.f32(rig::kLiftPivotOffset);
  // The track cannot move the foot sideways, so the side distance fixes rotate: 1.25 beside the
  // track at a reach of 2.5 is 30 degrees. A side distance beyond the reach is refused.
  double rotate = s.asine(q.y, k, "reach beside the track");
  if (s.failed != nullptr) return bad_move(s.failed);
  // An arcsine covers only -90 to 90 degrees, yet 180 degrees less that angle reaches the same
  // side distance. The last rotate is the reference for choosing between the two.
  rotate = kine::mirror_rotate(rotate, rig.f32(kword::kLastRotate));
  rotate = largeangle(static_cast<float>(rotate), rig.f32(kword::kLastRotate));
  // Has to follow the choice of rotate, as the mirrored solution has the opposite cosine. At a
  // reach of 2.5, rotate 0 and rotate 180 degrees need tracks 5 apart for the same pivot.
  const double track = q.x - std::cos(rotate) * k - shift;
  double pan = w.pan - rotate;
  double tilt = w.tilt - (snorkel ? kHalfPi : 0.0);
  // w.pan and w.tilt still describe the view the upright way, even when the offsets were reversed
  // above. The fold settles which pan and tilt pair the axes get: a view at pan 180, tilt 60 can
  // come out as pan 0, tilt 120.
  fold_pan_tilt(pan, tilt, rig);
  // No axis, memory word or view distance is written by this function before this check, so a
  // refused pose leaves the caller's axes as they were.
  if (!kine::all_finite({track, rotate, lift, pan, tilt})) return bad_move("dolly");

  put_axis(axes, rig, rig::kAxisLift, lift);
  put_axis(axes, rig, rig::kAxisRotate, rotate);
  put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  put_axis(axes, rig, rig::kAxisRoll, wanted[pose::kRoll]);
  // The next solve reads these words to pick among equivalent angles, so they must hold the values
  // just put on the axes.
  rig.set_f32(kword::kLastRotate, static_cast<float>(rotate));
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  view_distance = static_cast<float>(w.dist);
  return 0;
}

// ---------------------------------------------------------------- model 2

}  // namespace

// With no rotate axis the jib has one fixed heading, so the pose is solvable only where the jib's
// side reach meets the camera's side distance. Tracking style 3 leaves track and lift alone and
// solves the head; the other styles solve track, lift and head together.
int simpledolly_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
                    Rigdata& rig, const Lensdata& lens) {
  // Unit direction of the jib along and beside the track, read by the head-only solve. The full
  // solve works from a heading angle instead.
  double fwd = 0.0, side = 0.0;
  const int jp = rig.i32(rig::kJibPosition);
  switch (jp) {
    case 0:
      break;
    case 1:
      fwd = 1.0;
      break;
    case 2:
      side = 1.0;
      break;
    case 3:
      fwd = -1.0;
      break;
    case 4:
      side = -1.0;
      break;
    default:
      // An illegal position is logged but not refused. The full solve still takes (jp - 1) quarter
      // turns: 7 gives 540 degrees, which points back like position 3.
      curve_log("Z: Illegal rptr->jibpos %d\n", jp);
      break;
  }
  const double h0 = rig.f32(rig::kCameraHeightAt0);
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  const double sn = rig.f32(rig::kSwanNeck);
  const bool snorkel = lens.snorkel != 0;
  const int style = rig.i32(rig::kTrackingStyle);
  const Vec3 v = pose_point(wanted, pose::kCamera) - Vec3{0, 0, h0};
  Vec3 tg = pose_point(wanted, pose::kTarget) - Vec3{0, 0, h0};
  // In style 2 the pose's target point is replaced by one built with the view distance passed in,
  // so view_distance is an input here as well as a result and the caller must set it first.
  if (style == 2) tg = rebuilt_target(v, wanted, view_distance);

  Solve s;
  double pan = 0.0, tilt = 0.0, dist = 0.0, track = 0.0;
  float lift = 0.0f;
  bool flipped = false;
  View w;
  if (style == 3) {
    // Head only: the pivot stays where the track and lift put it.
    float residual = read_axis(axes, rig, rig::kAxisLift);
    float shift = 0.0f;
    const double a = liftmodel(residual, &shift, rig);
    const double k = fwd * a0 * std::cos(a) + sn;
    const Vec3 pivot{k * fwd + read_axis(axes, rig, rig::kAxisTrack) + shift, k * side,
                     a0 * std::sin(a) + residual};
    // The view runs from the pivot, not from the wanted camera point, which the head alone cannot
    // reach by moving track or lift.
    if (!view_of(pivot, tg, w, kine::kept_pan(rig.f32(kword::kLastPan)))) return bad_move("view direction");
    pan = w.pan;
    tilt = w.tilt;
    // The distance was measured from the pivot, so the lens's forward offset comes off it.
    dist = w.dist - (lens.x_nodal_offset + lens.view_offset);
  } else {
    if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan)))) return bad_move("view direction");
    double x0 = lens.x_nodal_offset + lens.view_offset;
    if (focus_moves_lens(rig, lens)) x0 += td2id(static_cast<float>(w.dist), lens);
    // The jib points along the track, to a side or back: the head's pan is
    // the view's less the jib's heading.
    const double heading = jp != 0 ? (jp - 1) * kHalfPi : 0.0;
    // A head turned over the top carries its side and up offsets the other
    // way round: it is taken when the pan is more than a quarter turn from
    // the last one, unless only the level head reaches the camera (and the
    // other way about).
    const float last = rig.f32(kword::kLastPan);
    // Tells whether to try the head over the top first. With a last pan of 180 degrees and a view
    // at pan 0 the jump is beyond 90, so it is. A blank last pan gives nothing to compare with,
    // and the upright way goes first.
    const bool over_first = !is_blank_value(last) &&
                            std::fabs(largeangle(static_cast<float>(w.pan - heading), last) - last) > kHalfPi;
    const int lift_type = rig.i32(rig::kLiftType);
    // Solves track and lift for one way of carrying the head and returns the failure text, or null
    // on success. Both results are written through the captures: a failed try may leave lift set,
    // which does no harm because a second try overwrites it and a second failure refuses the pose.
    auto place = [&](bool over) {
      // Negating ny and nz while keeping the view's own sines and cosines equals turning the head
      // over: the signs of cp, sp and ct would all change, and they cancel in the x0 terms.
      const double ny = over ? -lens.y_nodal_offset : lens.y_nodal_offset;
      const double nz = over ? -lens.z_nodal_offset : lens.z_nodal_offset;
      double ct = w.ct, st = w.st;
      const double cp = w.cp, sp = w.sp;
      if (snorkel) {
        st = -w.ct;
        ct = w.st;
      }
      const double qz = v.z - x0 * st - nz * ct;
      Solve t;
      float angle = angle_from_height(lift_type) ? 0.0f : static_cast<float>(t.asine(qz, a0, "jib height"));
      if (t.failed != nullptr) return t.failed;
      lift = liftinverse(angle, static_cast<float>(qz), rig);
      float rest = lift, shift = 0.0f;
      (void)liftmodel(rest, &shift, rig);
      // Position 0 has no jib direction, so the jib's length drops out and only the pivot offset
      // and the swan neck remain.
      const double reach = rig.f32(rig::kLiftPivotOffset) + sn + (jp != 0 ? a0 : 0.0) * std::cos(angle);
      const double qx = v.x - x0 * cp * ct + ny * sp + nz * cp * st;
      const double qy = v.y - x0 * sp * ct - ny * cp + nz * sp * st;
      // The dolly has no sideways axis: the jib reaches one side distance.
      if (!(std::fabs(qy - reach * std::sin(heading)) <= 1e-6 * (1.0 + std::fabs(qy)))) {
        // A reach of 2.2 to the left serves a pivot at y = 2.2 but not one at 2.5. The comparison
        // is a negated <=, so a NaN side distance ends here too.
        return "reach beside the track";
      }
      track = qx - reach * std::cos(heading) - shift;
      return static_cast<const char*>(nullptr);
    };
    bool over = over_first;
    const char* failed = place(over);
    // Without side or up offsets both ways put the pivot at the same point, so a second try could
    // not succeed where the first failed.
    if (failed != nullptr && (lens.y_nodal_offset != 0.0f || lens.z_nodal_offset != 0.0f)) {
      over = !over;
      failed = place(over);
    }
    if (failed != nullptr) return bad_move(failed);
    flipped = over;
    pan = w.pan - heading;
    tilt = w.tilt - (snorkel ? kHalfPi : 0.0);
    dist = w.dist;
  }
  const float last_pan = rig.f32(kword::kLastPan);
  pan = largeangle(static_cast<float>(pan), last_pan);
  if (flipped ? true : style == 3 && std::fabs(pan - last_pan) > kHalfPi) {
    // The flip needs a last pan to turn towards, so a blank one leaves the angles as they are.
    // With a last pan of 180 degrees, a view at pan 0 and tilt 0.3 rad becomes pan pi and tilt -pi
    // - 0.3, which looks the same way.
    if (!is_blank_value(last_pan)) flip_towards(pan, tilt, last_pan);
  }
  const bool has_tilt = has_axis(rig, rig::kAxisTilt, axes.size());
  if (has_tilt) tilt = largeangle(static_cast<float>(tilt), rig.f32(kword::kLastTilt));
  if (!kine::all_finite({track, lift, pan, tilt, dist})) return bad_move("dolly");

  // In style 3 track and lift still hold their initial zeros; writing them would send the dolly to
  // 0 instead of leaving it where it stands.
  if (style != 3) {
    put_axis(axes, rig, rig::kAxisLift, lift);
    put_axis(axes, rig, rig::kAxisTrack, track);
  }
  // The memory word is updated only along with its axis, so a rig without a pan axis keeps its
  // last pan unchanged. The tilt below follows the same rule.
  if (has_axis(rig, rig::kAxisPan, axes.size())) {
    put_axis(axes, rig, rig::kAxisPan, pan);
    rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  }
  if (has_tilt) {
    put_axis(axes, rig, rig::kAxisTilt, tilt);
    rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  }
  view_distance = static_cast<float>(dist);
  return 0;
}

namespace {

// ---------------------------------------------------------------- model 3

// The lens's offsets as the orthogonal rigs use them: a snorkel's view
// offset lies along its Z offset.
struct OrthoLens {
  // Offsets from the head pivot in the head's own frame. At pan 0 and tilt 0, x0 adds to the track
  // direction, ny to the lateral one and nz to the height.
  double x0, ny, nz;
};
OrthoLens ortho_lens(const Lensdata& lens) {
  // Both the forward model and the inverse take their offsets from here, which keeps them in step.
  // With a view offset of 0.1 on a snorkel at tilt 0, the camera stands 0.1 higher and not 0.1
  // further forward.
  if (lens.snorkel != 0) return {lens.x_nodal_offset, lens.y_nodal_offset, lens.z_nodal_offset + lens.view_offset};
  return {lens.x_nodal_offset + lens.view_offset, lens.y_nodal_offset, lens.z_nodal_offset};
}

int ortho_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
              const Lensdata& lens) {
  const double x = read_axis(axes, rig, rig::kAxisTrack);
  const double z = read_axis(axes, rig, rig::kAxisLift);
  const double y = read_axis(axes, rig, rig::kAxisLateral);
  const double p = read_axis(axes, rig, rig::kAxisPan);
  const double t = read_axis(axes, rig, rig::kAxisTilt);
  OrthoLens l = ortho_lens(lens);
  if (focus_moves_lens(rig, lens)) l.x0 += md2id(measured, lens);
  const double d = md2td(measured, lens, rig);
  const double cp = std::cos(p), sp = std::sin(p), ct = std::cos(t), st = std::sin(t);
  // Track, lateral and lift are the pivot's x, y and z directly; only the lens offsets are turned
  // by pan and tilt.
  const Vec3 v{x + l.x0 * cp * ct - l.ny * sp - l.nz * cp * st, y + l.x0 * sp * ct + l.ny * cp - l.nz * sp * st,
               z + l.x0 * st + l.nz * ct};
  const double aim = lens.snorkel != 0 ? t + kHalfPi : t;
  // Goes negative once the aim passes a quarter turn, which puts the target behind the pan
  // direction, as it should be for a head over the top.
  const double level = d * std::cos(aim);
  const Vec3 tg = v + Vec3{level * cp, level * sp, d * std::sin(aim)};
  const Vec3 base{0, rig.f32(rig::kCameraSideOffsetAt0), rig.f32(rig::kCameraHeightAt0)};
  set_pose_point(out, pose::kCamera, v + base);
  set_pose_point(out, pose::kTarget, tg + base);
  set_pose_point(out, pose::kUp, tg + base);
  out[pose::kPan] = static_cast<float>(p);
  out[pose::kTilt] = static_cast<float>(t);
  out[pose::kRoll] = read_axis(axes, rig, rig::kAxisRoll);
  return 0;
}

// The three linear axes take up whatever the lens offsets leave of the camera's position, so there
// is no reach to exceed: a pose is refused only for lack of a view direction or for a value that
// is not finite.
int ortho_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
              Rigdata& rig, const Lensdata& lens) {
  const Vec3 base{0, rig.f32(rig::kCameraSideOffsetAt0), rig.f32(rig::kCameraHeightAt0)};
  const Vec3 v = pose_point(wanted, pose::kCamera) - base;
  Vec3 tg = pose_point(wanted, pose::kTarget) - base;
  if (rig.i32(rig::kTrackingStyle) == 2) tg = rebuilt_target(v, wanted, view_distance);
  View w;
  if (!view_of(v, tg, w, kine::kept_pan(rig.f32(kword::kLastPan)))) return bad_move("view direction");
  const bool snorkel = lens.snorkel != 0;
  double st = w.st, ct = w.ct;
  if (snorkel) {
    st = -w.level / w.dist;
    ct = w.d.z / w.dist;
  }
  OrthoLens l = ortho_lens(lens);
  if (focus_moves_lens(rig, lens)) l.x0 += td2id(static_cast<float>(w.dist), lens);
  const float last_pan = rig.f32(kword::kLastPan);
  double pan = largeangle(static_cast<float>(w.pan), last_pan);
  double tilt = w.tilt - (snorkel ? kHalfPi : 0.0);
  // A non-zero inhibit word stops the head from going over the top unless the override word is
  // non-zero as well.
  const bool allowed = rig.i32(kword::kFlipInhibit) == 0 || rig.i32(kword::kFlipOverride) != 0;
  // A head turned over the top carries the lens's side and up offsets the
  // other way round.
  if (!snorkel && allowed && std::fabs(pan - last_pan) > kHalfPi) {
    // Must come before the three linear axes are solved, because the carriage stands elsewhere
    // when the offsets are mirrored.
    l.ny = -l.ny;
    l.nz = -l.nz;
  }
  const double track = v.x - l.x0 * w.cp * ct + l.ny * w.sp + l.nz * w.cp * st;
  const double lateral = v.y - l.x0 * w.sp * ct - l.ny * w.cp + l.nz * w.sp * st;
  const double lift = v.z - l.x0 * st - l.nz * ct;
  // pan is still the unflipped value, so this jump test agrees with the one that mirrored the
  // offsets. With the pan standing at -80 degrees, a view at pan 120, tilt -10 becomes pan -60,
  // tilt -170; standing at 100 it is kept.
  if (allowed && std::fabs(pan - last_pan) > kHalfPi) flip_towards(pan, tilt, last_pan);
  const bool has_tilt = has_axis(rig, rig::kAxisTilt, axes.size());
  if (has_tilt) tilt = largeangle(static_cast<float>(tilt), rig.f32(kword::kLastTilt));
  if (!kine::all_finite({track, lateral, lift, pan, tilt})) return bad_move("view");

  put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisLateral, lateral);
  put_axis(axes, rig, rig::kAxisLift, lift);
  if (has_axis(rig, rig::kAxisPan, axes.size())) {
    put_axis(axes, rig, rig::kAxisPan, pan);
    rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  }
  if (has_tilt) {
    put_axis(axes, rig, rig::kAxisTilt, tilt);
    rig.set_f32(kword::kLastTilt, static_cast<float>(tilt));
  }
  view_distance = static_cast<float>(w.dist);
  return 0;
}

// ---------------------------------------------------------------- model 8

// Height of the head pivot over the arm's end frame that the large rigs add
// to every point: the column's residual height is inside the arm transform.
double bigrig_raise(const Rigdata& rig) {
  // bigrig_fwd adds this height and bigrig_inv takes it off before solving, so both must use this
  // one sum. A height of 1.2 with an outer arm of 0.4 and a pivot offset of 0.1 gives 1.5.
  return rig.f32(rig::kCameraHeightAt0) + rig.f32(rig::kOuterArmLength) - rig.f32(rig::kOuterArmPivotOffset);
}

int bigrig_fwd(std::span<const float> axes, float measured, float /*horizon*/, CartPose& out, Rigdata& rig,
               const Lensdata& lens) {
  const double track = read_axis(axes, rig, rig::kAxisTrack);
  const double rotate = read_axis(axes, rig, rig::kAxisRotate);
  float lift = read_axis(axes, rig, rig::kAxisLift);
  const double pan = read_axis(axes, rig, rig::kAxisPan);
  const double tilt = read_axis(axes, rig, rig::kAxisTilt);
  const double extend = read_axis(axes, rig, rig::kAxisExtend);
  const double roll = read_axis(axes, rig, rig::kAxisRoll);
  float shift = 0.0f;
  const double a = liftmodel(lift, &shift, rig);
  // The extend axis holds only what goes beyond the arm's length at zero: extend 1.5 on a 2 m arm
  // is 3.5. The inverse subtracts the same length before writing the axis.
  const double larm = extend + rig.f32(kword::kArmLengthAtZero);
  const bool snorkel = lens.snorkel != 0;
  Xform head;
  if (snorkel && lens.snorkel_rolls != 0) {
    curve_log("Z: Rolling snorkel - this is not tested\n");
    head = headxform_zyz(pan, tilt, roll, lens);
  } else if (rig.i32(rig::kHeadOrderPTR) == 0) {
    head = headxform_pantilt_offsets(pan, tilt, roll, lens);
  } else {
    head = headxform_zxy(pan, tilt, roll);
  }
  // The head angle is kept in degrees and measured to the horizontal. Taking off the arm's angle
  // gives the outer arm's angle to the arm, so the head holds its attitude as the arm lifts: 20
  // degrees with the arm at 30 is passed as -10.
  const Xform arm =
      armxform_arm(track, rotate, a, larm, rig.f32(rig::kHeadAngle) * kDegToRad - a, lift, rig);
  const double nx = lens.x_nodal_offset, ny = lens.y_nodal_offset, nz = lens.z_nodal_offset;
  double x0 = snorkel ? nx : nx + lens.view_offset;
  if (focus_moves_lens(rig, lens)) x0 += md2id(measured, lens);
  const double d = md2td(measured, lens, rig);
  // Camera, target and up point in the head's frame, looking along x, with the up point one unit
  // higher along z.
  Vec3 v{x0, 0, 0}, t{x0 + d, 0, 0}, u{x0, ny, nz + 1.0};
  if (snorkel) {
    v = {nx, 0, nz + lens.view_offset};
    t = {nx, ny, nz + d};
    // A snorkel looks along the head's z axis, so up has to lie on another one: here it is minus
    // x.
    u = {nx - 1.0, ny, nz};
  }
  // Points pass through the head's transform first and the arm's second; the two do not commute.
  const Xform whole = arm * head;
  const Vec3 raise{0, 0, bigrig_raise(rig)};
  set_pose_from_head(out, whole, raise, v, t, u, roll);
  return 0;
}

// The large rigs solve with the head kept level; the rig's own outer-arm
// mode is put back whatever the solve's outcome.
class KeepHeadLevel {
 public:
  explicit KeepHeadLevel(Rigdata& rig) : rig_(rig), saved_(rig.i32(rig::kOuterArmMode)) {
    rig_.set_i32(rig::kOuterArmMode, 1);
  }
  ~KeepHeadLevel() { rig_.set_i32(rig::kOuterArmMode, saved_); }
  // A copy would put the saved mode back a second time, at the end of its own life.
  KeepHeadLevel(const KeepHeadLevel&) = delete;
  KeepHeadLevel& operator=(const KeepHeadLevel&) = delete;

 private:
  // Held by reference, so the rig must outlive the guard.
  Rigdata& rig_;
  std::int32_t saved_;
};

// headpoint turns the wanted pose into the point the arm must reach; the branches below place the
// arm there, and the inverse arm transform then shows the view from the head's frame, which gives
// pan and tilt.
int bigrig_inv(const CartPose& wanted, float& view_distance, std::span<float> axes, float /*measured*/,
               Rigdata& rig, const Lensdata& lens) {
  // Has to be a named local that comes first: the mode must be in force for the whole solve, and
  // the destructor then runs on each early return too.
  const KeepHeadLevel level(rig);
  const std::size_t n = axes.size();
  const double a0 = rig.f32(kword::kArmLengthAtZero);
  const double oal = rig.f32(rig::kOuterArmLength);
  const double oapo = rig.f32(rig::kOuterArmPivotOffset);
  const double lpo = rig.f32(rig::kLiftPivotOffset);
  const double head_angle = rig.f32(rig::kHeadAngle) * kDegToRad;
  const double sn = rig.f32(rig::kSwanNeck);
  const int style = rig.i32(rig::kTrackingStyle);
  const Vec3 lower{0, 0, bigrig_raise(rig)};
  const Vec3 v = pose_point(wanted, pose::kCamera) - lower;
  Vec3 tg = pose_point(wanted, pose::kTarget) - lower;
  const Vec3 u = pose_point(wanted, pose::kUp) - lower;
  if (style == 2) tg = rebuilt_target(v, wanted, view_distance);
  const double roll_in = wanted[pose::kRoll];

  const HeadPoint hp = headpoint(v, tg, u, std::cos(roll_in), std::sin(roll_in), lens, rig);
  if (!hp.ok) return bad_move("view direction");
  const Vec3 p = hp.point;
  // The present positions are the starting values, so an axis that is held, track or extend, goes
  // through the solve unchanged.
  double track = read_axis(axes, rig, rig::kAxisTrack);
  double rotate = read_axis(axes, rig, rig::kAxisRotate);
  double larm = read_axis(axes, rig, rig::kAxisExtend) + a0;
  float lift = read_axis(axes, rig, rig::kAxisLift);
  float angle = 0.0f;
  Solve s;
  if (style == 3) {
    angle = liftmodel(lift, nullptr, rig);
    // liftmodel has replaced lift with the leftover height. The inverse arm transform and the
    // final write take the axis position, so it is read again.
    lift = read_axis(axes, rig, rig::kAxisLift);
  } else {
    const bool track_held = rig.i32(rig::kMasterTrackExtend) == 0;
    if (rig.i32(rig::kLiftType) == 1) {
      // The column carries a level arm: the reach is the lift pivot offset,
      // the swan neck, the arm and the outer arm at the head's angle.
      const double beyond = lpo + sn + oal * std::sin(head_angle);
      if (track_held) {
        rotate = std::atan2(p.y, p.x - track);
        // With the track held at 0.5, a point at x = 4.0 and nothing beyond the arm, the arm comes
        // to 3.5.
        larm = std::hypot(p.y, p.x - track) - beyond;
      } else {
        rotate = kine::rotate_beside(p.y, larm + beyond, rig.f32(kword::kLastRotate));
        track = p.x - std::cos(rotate) * (larm + beyond);
      }
    } else if (track_held) {
      // The outer arm hangs at the head's angle from the arm's end, beyond
      // the swan neck.
      rotate = std::atan2(p.y, p.x - track);
      const double r = std::sqrt(p.y * p.y + (p.x - track) * (p.x - track)) - lpo - sn - oal * std::sin(head_angle);
      const double zc = p.z + oal * std::cos(head_angle);
      // Straight distance from the lift pivot to the arm's end. The arm and the outer arm's pivot
      // offset are the two sides of a right triangle with m as its longest side. For r = 4, zc = 3
      // and an offset of 3, m is 5, the arm is 4 and its angle is 0.
      const double m = std::sqrt(r * r + zc * zc);
      larm = s.root(m * m - oapo * oapo, "arm length");
      angle = static_cast<float>(std::atan2(zc, r) - std::atan2(oapo, larm));
    } else {
      const double zc = p.z + oal * std::cos(head_angle);
      // The same triangle solved the other way: the arm's length is known, so m is too, and the
      // height gives the angle f of that longest side. Reach, rotate and track follow in that
      // order.
      const double m = std::sqrt(oapo * oapo + larm * larm);
      const double f = s.asine(zc, m, "height");
      angle = static_cast<float>(f - std::atan2(oapo, larm));
      const double reach = lpo + sn + m * std::cos(f) + oal * std::sin(head_angle);
      rotate = kine::rotate_beside(p.y, reach, rig.f32(kword::kLastRotate));
      track = p.x - std::cos(rotate) * reach;
    }
    // One check serves both arcsine and root: a failure inside the branches is only recorded in s,
    // and the values computed after it must not be used.
    if (s.failed != nullptr) return bad_move(s.failed);
    if (rig.i32(rig::kLiftType) == 1) {
      angle = 0.0f;
      // The column carries all the height: a camera at 2.0 over a raise of 1.2, with no outer arm
      // or offsets, needs a lift of 0.8.
      lift = static_cast<float>(p.z - oapo + oal * std::cos(head_angle));
    } else {
      lift = liftinverse(angle, static_cast<float>(p.z), rig);
    }
  }
  if (!kine::all_finite({track, rotate, larm, angle, lift})) return bad_move("arm");

  // Into the head's frame: the head keeps its angle to the horizontal. The
  // swan-neck form of the inverse arm transform takes that angle; the other
  // takes the outer arm's angle to the arm, the head angle less the arm's.
  const double pitch = rig.f32(rig::kSwanNeck) != 0.0f ? head_angle : head_angle - angle;
  const Xform to_head = armxform_inv_arm(track, rotate, angle, larm, pitch, lift, rig);
  const Vec3 hv = to_head.apply(v), ht = to_head.apply(tg);
  // Only the difference of the two points is used, so the position part of the transform cancels
  // and just the direction is left.
  const Vec3 dv = ht - hv;
  double pan = std::atan2(dv.y, dv.x);
  double tilt = std::atan2(dv.z, std::sqrt(dv.x * dv.x + dv.y * dv.y));
  if (lens.snorkel != 0) tilt -= kHalfPi;
  fold_pan_tilt(pan, tilt, rig);
  rotate = largeangle(static_cast<float>(rotate), rig.f32(kword::kLastRotate));
  double roll = roll_in;
  // horizonroll updates this local copy; it goes back to the rig after the last check, so a
  // refused pose does not disturb the memory.
  float horizon_memory = rig.f32(kword::kLastHorizon);
  const int roll_mode = rig.i32(rig::kRollMode);
  if (roll_mode == 1 || roll_mode == 2) {
    // In these two modes the computed roll replaces the pose's own. Mode 2 hands the wanted roll
    // in as an addition, while mode 1 passes 0 and so ignores it.
    roll = horizonroll(static_cast<float>(pan), static_cast<float>(tilt), 0.0f, angle,
                       static_cast<float>(head_angle - angle), roll_mode == 2 ? static_cast<float>(roll_in) : 0.0f,
                       &horizon_memory, rig, lens);
  }
  if (!kine::all_finite({pan, tilt, roll, rotate})) return bad_move("head");

  put_axis(axes, rig, rig::kAxisLift, lift);
  if (has_axis(rig, rig::kAxisExtend, n)) put_axis(axes, rig, rig::kAxisExtend, larm - a0);
  put_axis(axes, rig, rig::kAxisTrack, track);
  put_axis(axes, rig, rig::kAxisRotate, rotate);
  put_axis(axes, rig, rig::kAxisPan, pan);
  put_axis(axes, rig, rig::kAxisTilt, tilt);
  put_axis(axes, rig, rig::kAxisRoll, roll);
  rig.set_f32(kword::kLastRotate, static_cast<float>(rotate));
  rig.set_f32(kword::kLastPan, static_cast<float>(pan));
  rig.set_f32(kword::kLastHorizon, horizon_memory);
  view_distance = static_cast<float>(hp.dist);
  return 0;
}

}  // namespace

void install_rig_models() {
  // Each entry pairs a forward model with the inverse that undoes it, so the two have to be
  // changed together. Model 2 is not registered here.
  set_kinematic_model(0, {&dollyarm_fwd, &single_head_inverse<&dollyarm_inv>});
  set_kinematic_model(3, {&ortho_fwd, &single_head_inverse<&ortho_inv>});
  set_kinematic_model(8, {&bigrig_fwd, &single_head_inverse<&bigrig_inv>});
}

}  // namespace tavix::root
