/*
 * Turns pan and tilt readings into head positions, a playing field placement and an oval track,
 * then copies the results into the active rig record and sends it. Each head is first solved in
 * its own frame from the known A to B length, then moved into head 1's frame by matching the A-B
 * line both heads see. Head 1 must therefore be solved before any other head or the field. The
 * head_needs_calc flags in the shared record carry this dependency between the functions, while
 * the fitted track curves stay in two file-scope chains.
 */
#include "operator/setup/kinematics/mvirudava_geometry.h"

#include <cmath>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/moveengine/fit_axis.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"

namespace tavix::setup {

namespace {

// Single-precision conversions, as the stored angles were always made.
constexpr double kDegToRad = 0.0174532924;
constexpr double kRadToDeg = 57.2957764;
constexpr float kPiSingle = 3.14159274f;
// Field shapes in centimetres (the 3D view's field models).
constexpr double kSoccerLength = 10000.0, kSoccerWidth = 7000.0;
constexpr double kTennisLength = 2377.44, kTennisWidth = 1097.28;
constexpr int kMultiHeadModel = 9;
constexpr int kNotionalList = 2;
// The curve type that fits positions through given gradients.
constexpr int kGradientCurve = 7;

enum FieldType { kNoField = 0, kSoccer = 1, kTennis = 2, kBaseball = 4, kRacetrack = 6 };
enum FieldMode { kByCorners = 0, kHalfWay = 1, kGoalGoal = 2, kDiagonal = 3, kStartingStraight = 4 };

// Last fitted track, one chain per coordinate. They outlive a calculation so that a rejected one
// can send the previous curves again.
root::CsegChain g_track_x, g_track_y;

MvirudavaData& rec() { return mvirudava_data(); }
bool blank(float v) { return is_blank_value(v); }
bool run_active() { return runcontrol::job_i(runcontrol::jobf::kStatus) != 0; }
void repaint() {
  if (mvirudava_page_link().refresh) mvirudava_page_link().refresh();
}
// Bearing from p to q in degrees, from -180 to 180, counted from +x towards +y; height is ignored.
// From (0,0) to (0,5) gives 90.
float rho(const std::array<float, 3>& p, const std::array<float, 3>& q) {
  return static_cast<float>(std::atan2(q[1] - p[1], q[0] - p[0]) * kRadToDeg);
}
void send_rig() { (void)link::ctl_send_rig_data(&rig_active()); }

// Rotation flipped end for end (modes 1, 2 and the diagonal).
float flipped(float r) { return r < 90.0f ? r + 180.0f : r - 180.0f; }

// Fits one coordinate over the seven track points. The gradients g travel in the tension input,
// which this curve type reads as slopes.
void fit_track(root::CsegChain& chain, const std::array<float, 7>& t, const std::array<float, 7>& p,
               std::array<float, 7> g) {
  engine::FitSettings s;
  s.curvetype = kGradientCurve;
  engine::FitState st;
  // No fairings and no per-point flags: only positions and gradients.
  const std::array<float, 7> none{};
  const std::array<std::int32_t, 7> no_flags{};
  engine::AxisInputs in;
  in.times = t;
  in.positions = p;
  in.tension = g;
  in.upfair = none;
  in.downfair = none;
  in.fairflag = no_flags;
  in.axis = -1;
  engine::FitResult r = engine::fitaxis(in, s, st);
  chain = std::move(r.chain);
}

}  // namespace

// Takes off or adds one turn at most: 200 becomes -160 and exactly 180 stays. An input beyond 540
// degrees either way would still be out of range.
float wrap_pan_offset(float degrees) {
  if (degrees > 180.0f) return degrees - 360.0f;
  if (degrees < -180.0f) return degrees + 360.0f;
  return degrees;
}

// Solves one head in its own frame: the head stands above the origin, A lies on the +x axis and
// the points are on the ground at z = 0. It stores the height, the reference points and the pan
// offset, but not the head's x and y. In direct entry mode it returns true without calculating. A
// failed check returns false and changes nothing; show decides whether the operator sees why.
bool calc_head_triangle(int head, bool show) {
  MvirudavaData& d = rec();
  if (d.head_mode != 0) return true;
  if (head < 0 || head >= kMultiHeads) return false;
  const auto h = static_cast<std::size_t>(head);
  const bool c_used = d.use_point_c != 0;
  const auto positive = [](float v) { return !is_blank_value(v) && v > 0.0f; };
  const char* why = nullptr;
  if (!positive(d.length_ab)) why = "Positive and non blank Length A to B required";
  else if (c_used && !positive(d.length_bc)) why = "Positive and non blank Length B to C required";
  else if (c_used && !positive(d.length_ca)) why = "Positive and non blank Length C back to A required";
  if (why != nullptr) {
    if (show) shell::error_box("%s", why);
    return false;
  }
  const auto& pan = d.pan_reading[h];
  const auto& tilt = d.tilt_reading[h];
  if (blank(pan[0]) || blank(pan[1]) || (c_used && blank(pan[2]))) {
    if (show) {
      if (blank(pan[0]) || blank(pan[1])) shell::error_box("Valid Pan values needed for all active points - head %d", head + 1);
      else shell::error_box("Valid Pan values needed for point C  - head %d", head + 1);
    }
    return false;
  }
  // Tilt must be strictly below zero, since a level or rising line of sight never meets the ground
  // and the tangent below would be zero or of the wrong sign.
  const auto down = [](float v) { return !is_blank_value(v) && v < 0.0f; };
  if (!down(tilt[0]) || !down(tilt[1]) || (c_used && !down(tilt[2]))) {
    if (show) {
      if (!down(tilt[0]) || !down(tilt[1])) {
        shell::error_box("Valid negative tilt values needed for both the A & B corners of the triangle - head %d", head + 1);
      } else {
        shell::error_box("Valid negative tilt value needed for point C of the triangle - head %d", head + 1);
      }
    }
    return false;
  }
  // Ground positions for a head of height 1: A is at (a, 0) and B at (b, c), each at distance
  // 1/tan(-tilt). With both tilts at -45 and pans 0 and 90, A is (1, 0) and B is (0, 1).
  const double a = 1.0 / std::tan(-tilt[0] * kDegToRad);
  const double beta = (pan[1] - pan[0]) * kDegToRad;
  const double b = std::cos(beta) / std::tan(-tilt[1] * kDegToRad);
  const double c = std::sin(beta) / std::tan(-tilt[1] * kDegToRad);
  const double lab = d.length_ab;
  // Squared A-B distance at height 1. The negated test further down also catches a NaN, which a
  // plain comparison with zero would let through.
  const double spread = c * c + (a - b) * (a - b);
  // Two readings along one line of sight give no triangle: a bad reading,
  // not a head at infinite height.
  if (!(spread > 0.0) || !std::isfinite(spread)) {
    if (show) shell::error_box("The readings of head %d at points A and B see one line - not a triangle", head + 1);
    log_error("Head %d readings at A and B see one line: not stored\n", head + 1);
    return false;
  }
  // Scales the unit-height triangle to the measured length. In the example spread is 2, so a
  // length of 2 gives a height of 1.414, with A at (1.414, 0) and B at (0, 1.414).
  const double dist = std::sqrt(std::fabs(lab * lab / spread));
  d.head_position[h][2] = static_cast<float>(dist);
  d.ref_points[h][0] = {static_cast<float>(dist * a), 0.0f, 0.0f};
  d.ref_points[h][1] = {static_cast<float>(dist * b), static_cast<float>(dist * c), 0.0f};
  if (c_used) {
    // C is placed from its own reading and the height found from A and B; the lengths B to C and C
    // to A are checked above but do not enter the solution.
    const double gamma = (pan[2] - pan[0]) * kDegToRad;
    const double tc = std::tan(-tilt[2] * kDegToRad);
    d.ref_points[h][2] = {static_cast<float>(dist * std::cos(gamma) / tc), static_cast<float>(dist * std::sin(gamma) / tc),
                          0.0f};
  }
  // Makes A the zero direction: a pan reading of 30 gives an offset of -30, so reading plus offset
  // is 0 at A.
  d.pan_offset[h] = -pan[0];
  repaint();
  return true;
}

// Solves the current head and, for heads other than the first, places it in head 1's frame. An
// interactive call first stores the page's working values, shows errors and repaints; a silent one
// works from the record alone.
void calc_current_head(bool interactive) {
  MvirudavaData& d = rec();
  const int head = d.current_head;
  if (head < 0 || head >= kMultiHeads) return;
  const auto h = static_cast<std::size_t>(head);
  HeadWorking& w = mvirudava_state().working;
  if (interactive) store_head_fields(head);
  if (head == 0) {
    // Every other head is placed relative to head 1's triangle, so solving head 1 again makes all
    // their positions stale.
    d.head_needs_calc.fill(1);
    if (calc_head_triangle(0, interactive)) d.head_needs_calc[0] = 0;
    w.pan_offset = -d.pan_reading[0][0];
  } else {
    // Head 1's errors are shown even in a silent call, because without its triangle no other head
    // can be placed and the function gives up.
    if (d.head_needs_calc[0] != 0 && calc_head_triangle(0, true)) d.head_needs_calc[0] = 0;
    if (d.head_needs_calc[0] != 0) return;
    if (!calc_head_triangle(head, interactive)) {
      d.head_needs_calc[h] = 1;
    } else {
      if (d.head_mode != 1) {
        const auto& a1 = d.ref_points[0][0];
        const auto& b1 = d.ref_points[0][1];
        const auto& ah = d.ref_points[h][0];
        const auto& bh = d.ref_points[h][1];
        // Directions of the A-B line in both frames. With x passed first, the angles run from +y
        // towards +x, so delta has the opposite sign to the usual counterclockwise rotation; the
        // signs in the lines below depend on this.
        const double phi1 = std::atan2(b1[0] - a1[0], b1[1] - a1[1]);
        const double phih = std::atan2(bh[0] - ah[0], bh[1] - ah[1]);
        const double delta = phi1 - phih;
        const double r = ah[0];
        // Steps back from A to the head along the rotated line of length r. With A (2,0) and B
        // (2,2) for head 1, and A (1,0) and B (3,0) for this head, delta is -90 degrees and the
        // head lands at (2,-1).
        d.head_position[h][0] = static_cast<float>(a1[0] - r * std::cos(delta));
        d.head_position[h][1] = static_cast<float>(a1[1] + r * std::sin(delta));
        // The offset holds minus the pan at A, freshly set by calc_head_triangle, so repeated
        // calculations do not add up the rotation. In the example above it grows by 90 degrees.
        d.pan_offset[h] = wrap_pan_offset(static_cast<float>(d.pan_offset[h] - delta * kRadToDeg));
        w.pan_offset = d.pan_offset[h];
      }
      d.head_needs_calc[h] = 0;
    }
  }
  w.position = d.head_position[h];
  if (interactive) repaint();
}

// Finds the field's rotation and centre or origin in head 1's frame, by the chosen mode, and
// writes them to the rig record.
void calc_field(bool interactive) {
  MvirudavaData& d = rec();
  Rigdata& r = rig_active();
  // Blanked first so that, if a head cannot be solved, the rig is sent no translation rather than
  // an old one.
  for (std::size_t i = 0; i < 3; ++i) r.set_f32(mhrig::kFieldTranslation + i, blank_float());
  const int head = std::clamp(d.current_head, 0, kMultiHeads - 1);
  const auto h = static_cast<std::size_t>(head);
  bool failed = false;
  if (d.head_needs_calc[0] != 0) {
    if (calc_head_triangle(0, interactive)) {
      d.head_needs_calc[0] = 0;
    } else {
      shell::error_box("Failed to calculate the 1st head - fatal for Field calculations \n");
      failed = true;
    }
  }
  if (!failed && d.head_needs_calc[h] != 0) {
    if (calc_head_triangle(head, interactive)) {
      d.head_needs_calc[h] = 0;
    } else {
      shell::error_box("Failed to calculate the %d head - fatal for Field calculations \n", head);
      failed = true;
    }
  }
  if (!failed) {
    const auto& pa = d.ref_points[0][0];
    const auto& pb = d.ref_points[0][1];
    const auto midpoint = [&] { d.field_translation = {(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, 0.0f}; };
    switch (d.field_mode) {
      case kByCorners: {
        if (d.field_type == kNoField) {
          d.field_needs_calc = 0;
          break;
        }
        // Blank readings are reported before the tilt sign is judged, so that a missing value does
        // not show up as a camera pointing the wrong way.
        bool all = true, looking_down = true;
        for (int i = 0; i < kFieldCorners; ++i) {
          all = all && !blank(d.corner_pan[static_cast<std::size_t>(i)]) && !blank(d.corner_tilt[static_cast<std::size_t>(i)]);
          looking_down = looking_down && d.corner_tilt[static_cast<std::size_t>(i)] < 0.0f;
        }
        if (!all) {
          shell::error_box("All positions of Pan and Tilt have to be entered for all 3 Field Corners");
          break;
        }
        if (!looking_down) {
          shell::error_box("The camera must point down to see all 3 Field points\n");
          break;
        }
        const auto& at = d.head_position[h];
        // Follows each line of sight down to the ground. At height 1000 and tilt -45 the reach is
        // 1000; with pan 20 and offset -20 the corner lies 1000 along +x from the head.
        for (std::size_t i = 0; i < kFieldCorners; ++i) {
          const double theta = (d.corner_pan[i] + d.pan_offset[h]) * kDegToRad;
          const double reach = at[2] / std::tan(-d.corner_tilt[i] * kDegToRad);
          d.corner_position[i] = {static_cast<float>(at[0] + reach * std::cos(theta)),
                                  static_cast<float>(at[1] + reach * std::sin(theta)), 0.0f};
        }
        float rot = rho(d.corner_position[0], d.corner_position[1]);
        if (d.flip_field != 0) rot = rot <= 180.0f ? rot + 180.0f : rot - 180.0f;
        d.field_rotation = rot;
        // Corners 1 and 2 are the far ends of the two sides meeting at corner 0, so their midpoint
        // is the field's centre: (0,0), (100,0) and (0,60) give (50,30).
        d.field_translation = {(d.corner_position[1][0] + d.corner_position[2][0]) / 2,
                               (d.corner_position[1][1] + d.corner_position[2][1]) / 2, 0.0f};
        d.field_needs_calc = 0;
        break;
      }
      case kHalfWay:
      case kGoalGoal: {
        midpoint();
        float rot = rho(pa, pb);
        // Here A-B runs across the field, so the rotation is at right angles to it. The split at
        // 45 keeps the result between -90 and 135: 30 becomes 120 and 60 becomes -30.
        if (d.field_mode == kHalfWay) rot = rot < 45.0f ? rot + 90.0f : rot - 90.0f;
        if (d.flip_field != 0) rot = flipped(rot);
        d.field_rotation = rot;
        d.field_needs_calc = 0;
        break;
      }
      case kDiagonal: {
        midpoint();
        float rot = rho(pa, pb);
        double corner = 0;
        if (d.field_type == kSoccer) {
          corner = std::acos(kSoccerWidth / kSoccerLength) * kRadToDeg;
        } else if (d.field_type == kTennis) {
          // Angle between a rectangle's diagonal and its long side, about 24.8 degrees for these
          // sizes.
          corner = std::atan(kTennisWidth / kTennisLength) * kRadToDeg;
        } else {
          log_error("No valid field defined for a diagonal A-B setup %d\n", d.field_type);
        }
        // The sign depends on which diagonal A-B follows. For tennis, a bearing of 40 gives 64.8,
        // or 15.2 with flip_diagonal set.
        rot = static_cast<float>(d.flip_diagonal != 0 ? rot - corner : rot + corner);
        if (d.flip_field != 0) rot = flipped(rot);
        d.field_rotation = rot;
        d.field_needs_calc = 0;
        break;
      }
      // Other modes keep the rotation and translation already in the record.
      default: d.field_needs_calc = 0; break;
    }
    // These two field types replace whatever the mode switch produced, so they must come after it.
    // Both take their origin from point A and turn the A-B bearing by a fixed angle.
    if (d.field_type == kRacetrack) {
      if (d.field_mode != kStartingStraight) {
        d.field_mode = kStartingStraight;
        shell::inform_box("Racetrack definition only supports definition mode \"Starting Straight\"");
      }
      d.field_translation = {pa[0], pa[1], 0.0f};
      d.field_rotation = rho(pa, pb) + 90.0f;
      d.field_needs_calc = 0;
    } else if (d.field_type == kBaseball) {
      d.field_translation = {pa[0], 0.0f, 0.0f};
      d.field_rotation = rho(pa, pb) - 135.0f;
      d.field_needs_calc = 0;
    }
    r.set_f32(mhrig::kFieldRotation, d.field_rotation);
    for (std::size_t i = 0; i < 3; ++i) r.set_f32(mhrig::kFieldTranslation + i, d.field_translation[i]);
  }
  // Sent after a failure too, so that the blanked translation takes effect.
  send_rig();
  if (interactive) repaint();
}

// Builds a closed oval that starts at A: two straights joined by two curved ends, each end made of
// two quarter curves. The curves are sent in every case, so after a rejected shape the previous
// ones go out again.
void calc_oval_track() {
  MvirudavaData& d = rec();
  if (d.head_needs_calc[0] != 0) {
    d.current_head = 0;
    calc_current_head(false);
  }
  if (d.track_type != 0) {
    shell::error_box("Only the Oblique Straight Oval Track (Oval) is currently supported\n");
  } else {
    const float len = d.straight_length, width = d.track_width, radius = d.curve_radius;
    // Approximate quarter perimeter of an ellipse with half axes width/2 and radius. For width 200
    // and radius 100 it is 157.08, a true quarter circle.
    const float quarter = (kPiSingle / 4) * std::sqrt((width * width + 4 * radius * radius) * 0.5f);
    const float total = 2 * len + 4 * quarter;
    // Two points at one parameter cannot be fitted: keep the last curves.
    if (!(len > 0.0f) || !(quarter > 0.0f) || !std::isfinite(total)) {
      log_error("Track straight %4.1f or curve %4.1f gives no track: the last track stays\n", static_cast<double>(len),
                static_cast<double>(quarter));
    } else {
      // Each point's parameter is its share of the whole lap. With straights of 200 and quarters
      // of 157.08 the total is 1028.3, giving t[1] = 0.194 and t[2] = 0.347. The last is set to 1
      // outright so that rounding cannot shift the end.
      std::array<float, 7> t{};
      t[1] = len / total;
      t[2] = t[1] + quarter / total;
      t[3] = t[2] + quarter / total;
      t[4] = t[3] + len / total;
      t[5] = t[4] + quarter / total;
      t[6] = 1.0f;
      const auto& a = d.ref_points[0][0];
      const auto& b = d.ref_points[0][1];
      double theta = std::atan2(b[1] - a[1], b[0] - a[0]);
      log_info("Rotation angle was %4.3f\n", theta * kRadToDeg);
      d.track_status = 0;
      // A path_width that is not blank replaces the A-B bearing; it is read here as the track's
      // rotation in degrees.
      if (!blank(d.path_width)) theta = d.path_width * kDegToRad;
      log_info("Rotation angle was %4.3f\n", theta * kRadToDeg);
      // A positive angle puts the oval to the right of the first straight and runs it clockwise;
      // otherwise it lies to the left and runs counterclockwise. The signs of w and s must change
      // together, or the end gradients would point against the travel.
      const float w = theta > 0 ? -width : width;
      const float s = theta > 0 ? -1.0f : 1.0f;
      const auto c = static_cast<float>(std::cos(theta));
      const auto n = static_cast<float>(std::sin(theta));
      const float hw = w / 2;
      std::array<float, 7> px{}, py{}, gx{}, gy{};
      // Points in order: start, end of the first straight, tip of the far end, start and end of
      // the return straight, tip of the near end, start again. At angle 0 from (0,0), with
      // straight 200, width 200 and radius 100, they are (0,0), (200,0), (300,100), (200,200),
      // (0,200), (-100,100) and (0,0).
      px[0] = a[0];
      py[0] = a[1];
      px[1] = px[0] + len * c;
      py[1] = py[0] + len * n;
      px[2] = px[1] + radius * c - hw * n;
      py[2] = py[1] + radius * n + hw * c;
      px[3] = px[2] - radius * c - hw * n;
      py[3] = py[2] - radius * n + hw * c;
      px[4] = px[3] - len * c;
      py[4] = py[3] - len * n;
      px[5] = px[4] - radius * c + hw * n;
      py[5] = py[4] - radius * n - hw * c;
      // Copied rather than calculated, so that the loop closes without a rounding gap.
      px[6] = px[0];
      py[6] = py[0];
      // One unit of the parameter covers the whole lap, so a gradient is the unit direction of
      // travel times the total length. At the two tips the travel is at right angles to the
      // straights.
      const float tc = total * c, tn = total * n;
      gx = {tc, tc, -tn * s, -tc, -tc, tn * s, tc};
      gy = {tn, tn, tc * s, -tn, -tn, -tc * s, tn};
      fit_track(g_track_x, t, px, gx);
      fit_track(g_track_y, t, py, gy);
      log_info("Calculated Oval track length %4.1f radius %4.1f, starts %4.3f %4.3f\n", static_cast<double>(len),
               static_cast<double>(radius), static_cast<double>(px[0]), static_cast<double>(py[0]));
    }
  }
  (void)link::ctl_send_curve_segments(kNotionalList, kTrackCurveX, g_track_x.get());
  (void)link::ctl_send_curve_segments(kNotionalList, kTrackCurveY, g_track_y.get());
}

// Axis 0 gives X and any other value gives Y. The chain keeps ownership, so the pointer should not
// be held across a new fit or a reset.
const root::cseg* track_curve(int axis) { return axis == 0 ? g_track_x.get() : g_track_y.get(); }
void reset_track_curves() {
  g_track_x.reset();
  g_track_y.reset();
}

// Solves the heads still flagged, then copies the record into the active rig and sends it. During
// a run only the working values are stored and the rig is left alone.
void apply_mvirudava() {
  MvirudavaData& d = rec();
  const int head = d.current_head;
  store_head_fields(head);
  if (run_active()) return;
  // The ascending order matters: solving head 1 flags all the others, which this same loop then
  // reaches. calc_current_head works on current_head, so that is borrowed here and restored
  // afterwards.
  for (int i = 0; i < kMultiHeads; ++i) {
    if (d.head_needs_calc[static_cast<std::size_t>(i)] == 0) continue;
    d.current_head = i;
    calc_current_head(false);
  }
  d.current_head = head;
  engine::move_state().recalc.needmove = 1;
  Rigdata& r = rig_active();
  for (std::size_t i = 0; i < kMultiHeads; ++i) {
    // A head without axes or without a solution gets a blank position, so an outdated place in the
    // record does not reach the rig.
    const bool placed = d.head_valid[i] == 1 && d.head_needs_calc[i] == 0;
    for (std::size_t k = 0; k < 3; ++k) {
      r.set_f32(mhrig::kHeadPosition + 3 * i + k, placed ? d.head_position[i][k] : blank_float());
    }
    r.set_f32(mhrig::kPanOffset + i, d.pan_offset[i]);
  }
  // Only head 1's points are passed on, since its frame is the common one.
  for (std::size_t p = 0; p < kRefPoints; ++p) {
    for (std::size_t k = 0; k < 3; ++k) r.set_f32(mhrig::kRefPoints + 3 * p + k, d.ref_points[0][p][k]);
  }
  r.set_i32(mhrig::kUsePointC, d.use_point_c);
  r.set_i32(mhrig::kPlayer, d.player);
  r.set_i32(mhrig::kFollowMode, d.follow_mode);
  for (std::size_t i = 0; i < 3; ++i) {
    r.set_i32(mhrig::kFilterOn + i, d.filter_on[i]);
    r.set_i32(mhrig::kFilterSize + i, d.filter_size[i]);
    r.set_f32(mhrig::kFilterFactor + i, d.filter_factor[i]);
  }
  if (d.field_type != kNoField) {
    if (d.field_needs_calc != 0) calc_field(false);
    r.set_f32(mhrig::kFieldRotation, d.field_rotation);
    for (std::size_t i = 0; i < 3; ++i) r.set_f32(mhrig::kFieldTranslation + i, d.field_translation[i]);
  } else {
    // With no field selected, blanks replace any placement left in the rig by an earlier field.
    r.set_f32(mhrig::kFieldRotation, blank_float());
    for (std::size_t i = 0; i < 3; ++i) r.set_f32(mhrig::kFieldTranslation + i, blank_float());
  }
  r.set_i32(mhrig::kFieldType, d.field_type);
  send_rig();
}

// The field comes second because it depends on the head solutions that apply_mvirudava brings up
// to date.
void update_mvirudava() {
  apply_mvirudava();
  calc_field(false);
}

// Does nothing for other rig models. A file that fails to read completely is not applied, so the
// rig record keeps its own values.
void load_multi_head_data() {
  if (kinematics_state().kine_class != kMultiHeadModel) return;
  const std::string& file = storage::main_settings().VesquinFile;
  if (file.empty()) {
    init_mvirudava_defaults();
    derive_head_axes();
    return;
  }
  if (read_mvirudava_file(file) == 0) update_mvirudava();
}

}  // namespace tavix::setup
