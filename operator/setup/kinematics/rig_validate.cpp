/*
 * Brings a rig record into a shape the kinematics models can work with, and marks axis types in
 * the shared axis table as it goes. validate_rigdata writes the current class and sub type into
 * the record, settles which of two axes is the master, clamps the ranges and then hands over to
 * the rules of the class. After that either the multi-head rules or the list of axis types runs,
 * and near the end the strut length of a complex lift is corrected. The caller's record is changed
 * in place, so each step sees what the ones before it have done.
 */
#include "operator/setup/kinematics/rig_validate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"

namespace tavix::setup {

namespace {

namespace w = rig;
using std::size_t;

// Engine axis types.
constexpr int kTypeIndependent = 1, kTypeTracking = 4, kTypeMaster = 5, kTypeFocus = 32, kTypeZoom = 64;

// A view of the caller's record addressed by word number; a word is read as an integer or a float
// by the call used. An axis word holds a number from 0, or -1 for not installed. soft_axes bounds
// the axis numbers.
struct Check {
  Rigdata& r;
  int soft_axes;

  std::int32_t axis(size_t i) const { return r.i32(i); }
  bool installed(size_t i) const { return r.i32(i) >= 0; }
  void clear(size_t i) { r.set_i32(i, -1); }
  void zero(size_t i) { r.set_f32(i, 0.0f); }
  bool blank(size_t i) const { return is_blank_bits(r.words[i]); }
  // With 6 axes a 9 becomes 5 and a -4 becomes -1. The inner max keeps the upper end at -1 when
  // there are no axes, because std::clamp needs a lower end that is not above the upper one.
  void clamp_axis(size_t i) { r.set_i32(i, std::clamp(r.i32(i), -1, std::max(soft_axes - 1, -1))); }
  void clamp_int(size_t i, int lo, int hi) { r.set_i32(i, std::clamp(r.i32(i), lo, hi)); }
  void clamp_float(size_t i, float lo, float hi) {
    // Blank means no value was given, and clamping would turn it into a number.
    if (blank(i)) return;
    const float v = r.f32(i);
    // A value that is no number has no place in a range: the nearest end of it.
    r.set_f32(i, std::isnan(v) ? lo : std::clamp(v, lo, hi));
  }
};

// Gives null for an axis not installed or beyond the table, so the helpers below can take a raw
// axis word: the type is then 0, the name empty, and a new type is dropped.
Axisdata* table_axis(std::int32_t a) {
  auto& t = link::axis_table_state().table;
  if (a < 0 || static_cast<size_t>(a) >= t.size()) return nullptr;
  return &t[static_cast<size_t>(a)];
}
int axis_type(std::int32_t a) {
  const Axisdata* d = table_axis(a);
  return d != nullptr ? d->type : 0;
}
void set_axis_type(std::int32_t a, int type) {
  if (Axisdata* d = table_axis(a)) d->type = type;
}
std::string axis_name(std::int32_t a) {
  const Axisdata* d = table_axis(a);
  if (d == nullptr) return {};
  return std::string(d->name.data(), strnlen(d->name.data(), d->name.size()));
}

template <typename... A>
std::string format(const char* fmt, A... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

constexpr std::array<size_t, 11> kRigAxes = {w::kAxisTrack,   w::kAxisLift,    w::kAxisRotate, w::kAxisExtend,
                                             w::kAxisOuterArm, w::kAxisPan,    w::kAxisTilt,   w::kAxisRoll,
                                             w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth};

void clear_heads(Check& c) {
  for (size_t i = w::kMultiHeadFirst; i <= rigw::kMultiHeadLast; ++i) c.clear(i);
}

// Required axes and the warning when any is missing.
void require(const Check& c, std::initializer_list<size_t> axes, const char* warning) {
  for (const size_t a : axes) {
    if (!c.installed(a)) {
      shell::warning_box("%s", warning);
      return;
    }
  }
}

// Each case limits the sub type, clears axes its model does not have, fixes settings the model
// leaves no choice in and warns about missing axes. Classes 9 and -1 have no case here and get
// just the two steps after the switch.
void per_class(Check& c, int cls) {
  Rigdata& r = c.r;
  auto sub_clamp = [&](int hi) { c.clamp_int(w::kSubType, 0, hi); };
  auto clear = [&](std::initializer_list<size_t> axes) {
    for (const size_t a : axes) c.clear(a);
  };
  auto zero = [&](std::initializer_list<size_t> fields) {
    for (const size_t f : fields) c.zero(f);
  };
  switch (cls) {
    case 1: {
      sub_clamp(7);
      clear({w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth});
      c.zero(rigw::kArm2Offset);
      if (c.installed(w::kAxisOuterArm)) zero({w::kSwanNeck, w::kHeadAngle});
      // Read after the clamp, so an out-of-range sub type has already become 0 or 7 and meets none
      // of the branches below.
      const int sub = r.i32(w::kSubType);
      if (sub == 3) {
        r.set_i32(w::kLiftType, kLiftColumn);
        zero({w::kHeadAngle, w::kOuterArmPivotOffset, w::kLiftPivotOffset, w::kCameraSideOffsetAt0, w::kPanToTiltOffset});
      } else if (sub == 5) {
        zero({w::kOuterArmPivotOffset, w::kLiftPivotOffset, w::kCameraSideOffsetAt0, w::kPanToTiltOffset});
      } else if (sub == 4) {
        zero({w::kCameraSideOffsetAt0, w::kPanToTiltOffset});
      }
      require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisLift, w::kAxisRotate},
              " Heldane Model Target Tracking requires that at least the Tilt, Pan, Lift and Rotate axes be assigned, "
              "usually also Track");
      break;
    }
    case 10:
      sub_clamp(0);
      root::hexapod_setup(r);
      r.set_i32(w::kCameraMount, 0);
      clear({w::kAxisTrack, w::kAxisLift, w::kAxisRotate, w::kAxisExtend, w::kAxisOuterArm, w::kAxisPan, w::kAxisTilt,
             rigw::kHexapodScratch, w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth});
      require(c, {w::kAxisStrut1, w::kAxisStrut1 + 1, w::kAxisStrut1 + 2, w::kAxisStrut1 + 3, w::kAxisStrut1 + 4,
                  w::kAxisStrut1 + 5},
              "Hexapod Model Target Tracking requires that all 6 struts are assigned and to different axes");
      break;
    case 2:
      sub_clamp(1);
      zero({w::kHeadAngle, w::kOuterArmLength});
      r.set_i32(w::kCameraMount, 0);
      r.set_i32(w::kMasterTrackExtend, 1);
      clear({w::kAxisExtend, w::kAxisOuterArm, w::kAxisRotate, w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth});
      if (r.i32(w::kJibPosition) == 0) {
        if (r.i32(w::kLiftType) != kLiftColumn) log_error("Only column lift works with jib position == NONE\n");
        r.set_i32(w::kLiftType, kLiftColumn);
      }
      zero({w::kOuterArmPivotOffset, w::kLiftPivotOffset, w::kCameraSideOffsetAt0, w::kPanToTiltOffset});
      require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisTrack},
              " Simple Dolly Target Tracking requires that at least the Tilt, Pan, and Track axis are assigned");
      break;
    case 0:
      sub_clamp(2);
      c.zero(w::kHeadAngle);
      r.set_i32(w::kCameraMount, 0);
      clear({w::kAxisExtend, w::kAxisOuterArm, w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth});
      zero({w::kOuterArmLength, w::kOuterArmPivotOffset, w::kLiftPivotOffset, w::kCameraSideOffsetAt0,
            w::kPanToTiltOffset});
      require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisLift, w::kAxisRotate, w::kAxisTrack},
              "Panther Model Target Tracking requires that the Tilt, Pan, Lift and Rotate and Track axes be assigned");
      break;
    case 11: {
      sub_clamp(12);
      clear({w::kAxisLateral, w::kAxisExtend, w::kAxisEastWest, w::kAxisNorthSouth});
      r.set_i32(w::kLiftType, kLiftAngular);
      const char* staubli =
          "Staubli Model Target Tracking requires that the Tilt, Pan,\nLift, Rotate and Track or Outer Arm axes be "
          "assigned";
      // Track or outer arm will do, one of them. When both are missing the text is shown at once
      // and the other axes are not checked, so the operator gets one box and not two.
      if (!c.installed(w::kAxisTrack) && !c.installed(w::kAxisOuterArm)) {
        shell::warning_box("%s", staubli);
      } else {
        require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisLift, w::kAxisRotate}, staubli);
      }
      break;
    }
    case 4:
      sub_clamp(0);
      clear({w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth, w::kAxisExtend, w::kAxisRotate, w::kAxisOuterArm,
             w::kAxisTrack});
      r.set_i32(w::kCameraMount, 0);
      r.set_i32(w::kLiftType, kLiftAngular);
      require(c, {w::kAxisTilt, w::kAxisPan},
              "Head Model Target Tracking requires that the Tilt, and Pan axes be assigned");
      break;
    case 8:
      sub_clamp(3);
      clear({w::kAxisOuterArm, w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth});
      r.set_i32(w::kCameraMount, 0);
      require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisLift, w::kAxisRotate, w::kAxisTrack},
              "Fenk Model Target Tracking requires that the Tilt, Pan, Lift and Rotate and Track axes be assigned");
      break;
    case 3:
      sub_clamp(0);
      r.set_i32(w::kLiftType, kLiftColumn);
      r.set_i32(w::kCameraMount, 0);
      clear({w::kAxisRotate, w::kAxisOuterArm, w::kAxisExtend, w::kAxisEastWest, w::kAxisNorthSouth});
      require(c, {w::kAxisTilt, w::kAxisPan, w::kAxisLift, w::kAxisLateral, w::kAxisTrack},
              "Orthogonal Model Target Tracking requires that the Tilt, Pan, Lift and Lat and Track axes be assigned");
      break;
    case 12:
      sub_clamp(1);
      r.set_i32(w::kCameraMount, 0);
      clear({w::kAxisLateral, w::kAxisExtend, w::kAxisEastWest, w::kAxisNorthSouth, w::kAxisOuterArm, w::kAxisRotate,
             w::kAxisPan, rigw::kAxisMMTilt, rigw::kAxisMMRoll});
      r.set_i32(w::kModelMoverAdjustsCamera, 0);
      r.set_i32(w::kLiftType, kLiftColumn);
      zero({w::kSwanNeck, w::kBackLength, w::kLiftPivotOffset, rigw::kBaseHeightToPivot});
      require(c, {w::kAxisTilt, w::kAxisTrack, w::kAxisLift},
              "Spin Rig Model Target Tracking requires that the Track, Lift and Tilt axes be assigned");
      break;
    default: break;
  }
  // Outside class 10 a strut number left over from a hexapod would still be checked by
  // axis_type_list and reported, so the whole range is cleared.
  if (cls != 10) {
    for (size_t i = w::kAxisStrut1; i <= w::kAxisRotateOver; ++i) c.clear(i);
  }
  if (cls != 11) r.set_i32(w::kCameraRollsWhenTilting, 0);
}

void multi_head(Check& c, bool show_messages) {
  Rigdata& r = c.r;
  r.set_i32(w::kLiftType, kLiftColumn);
  for (const size_t a : {w::kAxisRoll, w::kAxisTilt, w::kAxisPan, w::kAxisOuterArm, w::kAxisExtend, w::kAxisRotate,
                         w::kAxisLift, w::kAxisEastWest, w::kAxisLateral, w::kAxisNorthSouth}) {
    c.clear(a);
  }
  c.clamp_float(w::kTiltOffPlaneLimit, 1.0f, 45.0f);
  if (c.installed(w::kMultiHeightAxis)) {
    const std::int32_t h = r.i32(w::kMultiHeightAxis);
    if (axis_type(h) != kTypeMaster) log_error("Height axis should be master type\n");
    set_axis_type(h, kTypeMaster);
  }
  // Words are grouped by role, eight heads to a role: 0 pan, 1 tilt, 2 focus, 3 zoom. The tilt of
  // head 3 is role 1, head 2, so it lies 8 * 1 + 2 = 10 words from the first.
  auto head_axis = [&](int role, int head) { return r.i32(w::kMultiHeadFirst + static_cast<size_t>(8 * role + head)); };
  if (storage::main_settings().TargetTracking) {
    std::string text =
        "The following axes need to be assigned as Target Tracking Type in\ntheir respective axis setups for Target "
        "Tracking to work properly\n\n";
    bool added = false;
    for (int h = 0; h < 8; ++h) {
      for (int role = 0; role < 6; ++role) {
        // Every axis of the head, roles 4 and 5 included, gets the head's number. An axis shared
        // by two heads ends with the higher one, since the loop goes upwards.
        if (Axisdata* d = table_axis(head_axis(role, h))) d->control_index = static_cast<std::int16_t>(h);
      }
      const std::int32_t pan = head_axis(0, h), tilt = head_axis(1, h), focus = head_axis(2, h), zoom = head_axis(3, h);
      if (pan >= 0 && axis_type(pan) != kTypeTracking) {
        text += format("Pan on Head %d Axis %d called %s\n", h + 1, pan + 1, axis_name(pan).c_str());
        added = true;
      }
      if (tilt >= 0 && axis_type(tilt) != kTypeTracking) {
        text += format("Tilt on Head %d Axis %d called %s\n", h + 1, tilt + 1, axis_name(tilt).c_str());
        added = true;
      }
      if (focus >= 0 && axis_type(focus) != kTypeFocus) {
        log_info("The focus axis %s for head %d is not assigned as a focus type, this could be a mistake\n",
                 axis_name(focus).c_str(), h + 1);
      }
      if (zoom >= 0 && axis_type(zoom) != kTypeZoom) {
        log_info("The zoom axis %s for head %d is not assigned as a zoom type, this could be a mistake\n",
                 axis_name(zoom).c_str(), h + 1);
      }
    }
    const std::int32_t coarse = r.i32(w::kCourseSpeedAxis);
    if (coarse >= 0 && axis_type(coarse) != kTypeIndependent) {
      text += format("But Course Speed Axis %d called %s should be independent\n", coarse + 1, axis_name(coarse).c_str());
      added = true;
    }
    if (added && show_messages) shell::error_box("%s", text.c_str());
  }
  int heads = 0;
  // A head counts when it has a pan or a tilt axis. The result is a count and not the highest
  // head: heads 1 and 3 alone give 2.
  for (int h = 0; h < 8; ++h) heads += (head_axis(0, h) >= 0 || head_axis(1, h) >= 0) ? 1 : 0;
  r.set_i32(rigw::kHeadCount, heads);
}

void axis_type_list(Check& c, bool show_messages) {
  Rigdata& r = c.r;
  std::string text =
      "The following axes need to be assigned as Target Tracking Type in\ntheir respective axis setups for Target "
      "Tracking to work properly\n";
  bool added = false;
  // With bit_only, a type with the bit of value 4 set passes: tracking (4) and also master (5,
  // binary 101), which validate_rigdata may have given to track, extend or outer arm. Otherwise
  // just type 4 passes. An axis not installed is skipped, and one beyond the table has type 0 and
  // is reported with an empty name.
  auto check = [&](size_t field, bool bit_only, const char* line) {
    const std::int32_t a = r.i32(field);
    if (a < 0) return;
    const int t = axis_type(a);
    const bool wrong = bit_only ? (t & 4) == 0 : t != kTypeTracking;
    if (!wrong) return;
    text += format(line, a + 1, axis_name(a).c_str());
    added = true;
  };
  if (r.i32(w::kCameraMount) != 0) check(w::kAxisRoll, false, "Roll Axis %d called %s As you are not End Mounted on the camera\n");
  check(w::kAxisTilt, false, "Tilt Axis %d called %s\n");
  check(w::kAxisPan, false, "Pan Axis %d called %s\n");
  check(w::kAxisOuterArm, true, "Outer Arm / Angle Axis %d called %s\n");
  check(w::kAxisLift, false, "Lift Axis %d called %s\n");
  check(w::kAxisRotate, true, "Rotate Axis %d called %s\n");
  check(w::kAxisExtend, true, "Extend Axis %d called %s\n");
  check(w::kAxisTrack, true, "Track Axis %d called %s\n");
  check(w::kAxisLateral, false, "Lateral Axis %d called %s\n");
  check(w::kAxisEastWest, false, "East West Axis %d called %s\n");
  check(w::kAxisNorthSouth, false, "North South Axis %d called %s\n");
  static constexpr const char* kStruts[6] = {
      "Hexapod Strut1 Axis %d called %s\n", "Hexapod Strut2 Axis %d called %s\n", "Hexapod Strut3 Axis %d called %s\n",
      "Hexapod Strut4 Axis %d called %s\n", "Hexapod Strut5 Axis %d called %s\n", "Hexapod Strut6 Axis %d called %s\n"};
  for (size_t s = 0; s < 6; ++s) check(w::kAxisStrut1 + s, false, kStruts[s]);
  check(w::kAxisRotateUnder, true, "Hexapod Rotate Under Axis %d called %s\n");
  check(w::kAxisRotateOver, true, "Hexapod Rotate Over Axis %d called %s\n");
  if (added && show_messages) shell::error_box("%s", text.c_str());
}

// The strut length at which the inverse lift model asks for no lift travel
// at arm angle 0. Started with the model's own correction (one step for the
// strut types) and finished by secant steps, so the back strut (whose
// correction has the other sign) and the sliding pivot (not linear) settle
// too, and a corrected record is never moved again.
float settled_strut(Rigdata r, float correction) {
  // The record came in by value, so the trial lengths set here never reach the caller's.
  auto travel = [&](float sl) {
    r.set_f32(w::kStrutLengthAtZero, sl);
    float angle = 0.0f;
    return root::liftinverse(angle, 0.0f, r);
  };
  const float start = r.f32(w::kStrutLengthAtZero);
  float x0 = start, f0 = correction;
  // The correction is itself the travel at the starting length, so it serves both as the first
  // value f0 and as the first step.
  float x1 = x0 + correction, f1 = travel(x1);
  // A strut whose travel grows with its length (the back strut, and a
  // shortening one on a ballscrew) takes its first step the other way.
  if (!(std::fabs(f1) < std::fabs(f0))) {
    // Also reached when f1 is not a number, since the comparison above is written to fail then.
    const float back = travel(x0 - correction);
    if (std::fabs(back) < std::fabs(f1) || !std::isfinite(f1)) x1 = x0 - correction, f1 = back;
  }
  float best = x0, best_f = std::fabs(f0);
  for (int i = 0; i < 30 && std::isfinite(f1); ++i) {
    if (std::fabs(f1) < best_f) best = x1, best_f = std::fabs(f1);
    // Equal travels at both lengths would put zero under the fraction in the next step, so the
    // search ends with the best length found.
    if (std::fabs(f1) <= 1e-6f || f1 == f0) break;
    // The line through the last two points is followed to zero. From length 2 with travel 0.5 and
    // length 2.5 with travel -0.1 the next length is 2.5 - (-0.1 * 0.5) / -0.6, about 2.417.
    const float x2 = x1 - f1 * (x1 - x0) / (f1 - f0);
    if (!std::isfinite(x2)) break;
    x0 = x1, f0 = f1, x1 = x2, f1 = travel(x2);
  }
  // The loop compares a length at the start of a pass, so the one worked out in the last pass is
  // still to be compared.
  if (std::isfinite(f1) && std::fabs(f1) < best_f) best = x1, best_f = std::fabs(f1);
  // A length that does not bring the travel to nothing, or that the record's
  // range would clamp, is no correction: the record keeps its own, so
  // validating it again leaves it as it is.
  return best_f <= 1e-5f && best >= 0.0f && best <= 50.0f ? best : start;
}

void strut_correction(Check& c) {
  Rigdata& r = c.r;
  // A blank length is not zero and no length either: no correction.
  for (const size_t f : {w::kLiftConstant, w::kRailRadius, w::kBackLength, w::kStrutLengthAtZero}) {
    if (c.blank(f) || !std::isfinite(r.f32(f))) return;
  }
  const float lc = r.f32(w::kLiftConstant), rr = r.f32(w::kRailRadius), bl = r.f32(w::kBackLength),
              sl = r.f32(w::kStrutLengthAtZero), k = r.f32(w::kKinkAngle);
  const int type = r.i32(w::kLiftType);
  const bool all = bl != 0.0f && lc != 0.0f && sl != 0.0f;
  float angle = 0.0f;
  const float correction = root::liftinverse(angle, 0.0f, r);
  // The plain strut is tried with whatever lengths it has; the back strut needs all three lengths
  // and the sliding pivot the rail radius as well, none of them zero.
  if (type == kLiftStrut || (type == kLiftBackStrut && all) || (type == kLiftSlidingPivot && all && rr != 0.0f)) {
    // The same 1e-5 is the limit settled_strut accepts, so a record corrected once returns here
    // the next time and is not moved again.
    if (!std::isfinite(correction) || std::fabs(correction) <= 1e-5f) return;
    const float settled = settled_strut(r, correction);
    if (!std::isfinite(settled) || settled == sl) return;
    if (type == kLiftSlidingPivot) {
      log_info("Hi. Correcting strlen by %5.4f check your kinematics settings\n", static_cast<double>(settled - sl));
    }
    r.set_f32(w::kStrutLengthAtZero, settled);
  } else if (type == kLiftPanther && all && rr != 0.0f) {
    // This lift has a closed form, so there is no search: the arm angle at zero lift is used just
    // to see whether anything needs correcting.
    float lift = 0.0f;
    const float arm = root::liftmodel(lift, nullptr, r);
    if (!(std::fabs(arm) > 0.000004f)) return;
    // The strut is the third side of a triangle with sides rad and the back length, by the law of
    // cosines. With lift constant 3, rail radius 4, back length 5 and no kink, rad is 5, the
    // cosine is 0.8 and s2 is 25 + 25 - 40 = 10, giving a strut of about 3.162.
    const double rad = std::sqrt(static_cast<double>(lc) * lc + static_cast<double>(rr) * rr);
    const double s2 = rad * rad + static_cast<double>(bl) * bl -
                      2.0 * rad * bl * std::cos(std::asin(std::clamp(lc / rad, -1.0, 1.0)) - k);
    if (s2 >= 0.0 && std::isfinite(s2)) r.set_f32(w::kStrutLengthAtZero, static_cast<float>(std::sqrt(s2)));
  }
}

}  // namespace

void validate_rigdata(Rigdata& r, bool show_messages) {
  const KinematicsState& st = kinematics_state();
  Check c{r, storage::main_settings().SoftAxes};
  // The model in force decides, so whatever class and sub type the record came with are replaced
  // before a rule looks at them.
  r.set_i32(w::kModel, st.kine_class);
  r.set_i32(w::kSubType, st.kine_subtype);
  const int cls = st.kine_class;
  if (cls == -1) {
    for (const size_t a : kRigAxes) c.clear(a);
    for (size_t i = w::kAxisStrut1; i <= w::kAxisRotateOver; ++i) c.clear(i);
    for (size_t i = w::kAxisMMPan; i <= rigw::kAxisMMRoll; ++i) c.clear(i);
    clear_heads(c);
    r.set_i32(rigw::kHeadCount, 1);
  }
  // The master choice, then the master and slave marks in the axis table.
  const std::int32_t master = r.i32(w::kMasterTrackExtend);
  // Choice 0 makes the track the master and gives the extend the tracking type; 1 is the other way
  // round. An axis that is not installed cannot do the tracking, so without an extend the choice
  // becomes 1, and with an extend but no track it becomes 0.
  if (cls == 1) {
    if (master == 0 && !c.installed(w::kAxisExtend)) r.set_i32(w::kMasterTrackExtend, 1);
    if (master == 1 && c.installed(w::kAxisExtend) && !c.installed(w::kAxisTrack)) r.set_i32(w::kMasterTrackExtend, 0);
  } else if (cls == 11 && master == 1 && !c.installed(w::kAxisTrack)) {
    r.set_i32(w::kMasterTrackExtend, 0);
  }
  const std::int32_t choice = r.i32(w::kMasterTrackExtend);
  if ((cls == 1 || cls == 8) && c.installed(w::kAxisTrack) && c.installed(w::kAxisExtend)) {
    set_axis_type(c.axis(w::kAxisTrack), choice == 0 ? kTypeMaster : kTypeTracking);
    set_axis_type(c.axis(w::kAxisExtend), choice == 0 ? kTypeTracking : kTypeMaster);
  } else if (cls == 11 && c.installed(w::kAxisOuterArm)) {
    // In class 11 the outer arm takes the place of the extend: choice 1 makes it the master and
    // gives the track the tracking type.
    if (c.installed(w::kAxisTrack)) set_axis_type(c.axis(w::kAxisTrack), choice == 0 ? kTypeMaster : kTypeTracking);
    set_axis_type(c.axis(w::kAxisOuterArm), choice == 0 ? kTypeTracking : kTypeMaster);
  }
  for (size_t i = w::kAxisTrack; i <= w::kAxisRoll; ++i) c.clamp_axis(i);
  for (const size_t i : {w::kAuxiliaryCameraRoll, w::kAxisLateral, w::kAxisEastWest, w::kAxisNorthSouth,
                         w::kAxisMMPan, rigw::kAxisMMTilt, rigw::kAxisMMRoll}) {
    c.clamp_axis(i);
  }
  for (size_t i = w::kAxisStrut1; i <= w::kAxisRotateOver; ++i) c.clamp_axis(i);
  c.clamp_int(w::kCameraMount, 0, 5);
  c.clamp_int(w::kBaseMount, 0, 3);
  for (const size_t f : {w::kOuterArmLength, w::kOuterArmPivotOffset, w::kLiftPivotOffset, w::kLiftConstant,
                         w::kBallscrewLiftOffset}) {
    c.clamp_float(f, -50.0f, 50.0f);
  }
  for (const size_t f : {w::kBackLength, w::kSwanNeck, w::kStrutLengthAtZero}) c.clamp_float(f, 0.0f, 50.0f);
  // The kink angle is in radians, as strut_correction feeds it to a cosine, while the head angle's
  // range of 180 is in degrees.
  c.clamp_float(w::kKinkAngle, -3.14f, 3.14f);
  c.clamp_float(w::kHeadAngle, -180.0f, 180.0f);
  for (size_t f = rigw::kTopOffsetX; f < rigw::kTopOffsetX + 3; ++f) c.clamp_float(f, -100.0f, 100.0f);
  if (cls != 9) {
    r.set_i32(w::kMasterHead, 0);
    clear_heads(c);
    r.set_i32(rigw::kHeadCount, 1);
  }
  per_class(c, cls);
  if (cls != 1 && cls != 8) c.zero(w::kBallscrewLiftOffset);
  if (cls != 1 && cls != 11 && cls != 12) {
    for (size_t i = w::kAxisMMPan; i <= rigw::kAxisMMRoll; ++i) c.clear(i);
  }
  static constexpr const char* kConflicts[3] = {
      "Model Mover Pan axis %d conflicts with Rig axis\n Check its value in the kinematics setup \n and set to 'Not "
      "Installed' ",
      "Model Mover Tilt axis %d conflicts with Rig axis\n Check its value in the kinematics setup \n and set to 'Not "
      "Installed' ",
      "Model Mover Roll axis %d conflicts with Rig axis\n Check its value in the kinematics setup \n and set to 'Not "
      "Installed' "};
  // Relies on pan, tilt and roll of the mover being three words in a row, in the order of the
  // texts above. A clash is reported once per mover axis and the number stays, for the operator to
  // change.
  for (size_t m = 0; m < 3; ++m) {
    const std::int32_t a = r.i32(w::kAxisMMPan + m);
    if (a < 0) continue;
    for (const size_t rig_axis : {w::kAxisTrack, w::kAxisLift, w::kAxisRotate, w::kAxisPan, w::kAxisTilt}) {
      if (r.i32(rig_axis) == a) {
        shell::warning_box(kConflicts[m], a);
        break;
      }
    }
  }
  if (cls == 9) {
    multi_head(c, show_messages);
  } else {
    axis_type_list(c, show_messages);
  }
  // Read here and not earlier, because the class rules above may have set another lift type.
  const int lift = r.i32(w::kLiftType);
  if (lift == kLiftPanther || lift == kLiftStrut || lift == kLiftSlidingPivot || lift == kLiftBackStrut) {
    if (r.f32(w::kBackLength) == 0.0f) log_error("Back length of 0 on complex lift is an error\n");
    if (r.f32(w::kLiftConstant) == 0.0f) log_error("Lift Constant of 0 on complex lift is an error\n");
    strut_correction(c);
  }
  // Without a roll axis the mount falls back to 0. In class 9 this is always so, as multi_head
  // clears the roll.
  if (!c.installed(w::kAxisRoll)) r.set_i32(w::kCameraMount, 0);
}

}  // namespace tavix::setup
