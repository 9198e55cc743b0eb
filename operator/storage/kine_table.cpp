/*
 * Defines one ordered parameter list for each rig class and uses the lists to move version-4
 * blocks into and out of a rig record. The shared constants tie a label to a byte offset and a
 * type, the class lists arrange them, and `kClasses` makes the class number the index. A
 * parameter's place in its list is also its slot in the block, so reading and writing agree
 * because both walk the same list. Writing stops at the old count of the class, while reading
 * follows the count found in the block.
 */
#include "operator/storage/kine_table.h"

#include <array>
#include <cmath>
#include <cstring>

#include "common/le_bytes.h"
#include "common/log.h"

namespace tavix::storage {

namespace {

constexpr std::int16_t I = kKineParamInt;
constexpr std::int16_t R = kKineParamReal;
// The title binds no field. Its offset of -1 must not become a word index, so loops over the
// parameters start at 1.
constexpr KineDescriptor title(const char* name) { return {name, -1, I}; }

// Axis-number fields, 4 bytes apart from 4: track, lift, rotate, extend,
// outer arm, pan, tilt, roll.
constexpr KineDescriptor kTrack{"Axis Number - Track", 4, I};
constexpr KineDescriptor kLift{"Axis Number - Lift", 8, I};
constexpr KineDescriptor kRotate{"Axis Number - Rotate", 12, I};
constexpr KineDescriptor kExtend{"Axis Number - Extend", 16, I};
constexpr KineDescriptor kOuterArm{"Axis Number - Outer Arm", 20, I};
constexpr KineDescriptor kPan{"Axis Number - Pan", 24, I};
constexpr KineDescriptor kTilt{"Axis Number - Tilt", 28, I};
constexpr KineDescriptor kRoll{"Axis Number - Roll", 32, I};
constexpr KineDescriptor kLateral{"Axis Number - Lateral", 36, I};
constexpr KineDescriptor kAuxXV{"Axis Number - Aux XV", 132, I};
constexpr KineDescriptor kAuxYV{"Axis Number - Aux YV", 136, I};
constexpr KineDescriptor kAuxZV{"Axis Number - Aux ZV", 140, I};
constexpr KineDescriptor kAuxXT{"Axis Number - Aux XT", 144, I};
constexpr KineDescriptor kAuxYT{"Axis Number - Aux YT", 148, I};
constexpr KineDescriptor kAuxZT{"Axis Number - Aux ZT", 152, I};
constexpr KineDescriptor kLiftConstant{"Lift Constant", 164, R};
constexpr KineDescriptor kRailRadius{"Rail Radius", 168, R};
// `kStrutAtZero` and `kStrut` are two labels for the one field at 172. A class list takes one of
// them; with both, two slots would write the same field and the later one would win.
constexpr KineDescriptor kStrutAtZero{"Strut Length At Zero", 172, R};
constexpr KineDescriptor kStrut{"Strut Length", 172, R};
constexpr KineDescriptor kKink{"Kink Angle", 176, R};
// The field at 180 has two labels as well, this one and `kArmAtZero`, under the same rule.
constexpr KineDescriptor kJib{"Jib Length", 180, R};
constexpr KineDescriptor kArmAtZero{"Arm Length At Zero", 180, R};
constexpr KineDescriptor kBack{"Back Length", 184, R};
constexpr KineDescriptor kSwan{"Swan Neck", 188, R};
constexpr KineDescriptor kHeight{"Camera Height At 0", 192, R};
constexpr KineDescriptor kTilt90{"Tilt 90 Zone", 208, R};
constexpr KineDescriptor kHeadAngle{"Head Angle", 212, R};
constexpr KineDescriptor kOuterLength{"Outer Arm Length", 216, R};
constexpr KineDescriptor kOuterPivot{"Outer Arm Pivot Offset", 224, R};
constexpr KineDescriptor kLiftPivot{"Lift Pivot Offset", 228, R};
constexpr KineDescriptor kBallscrew{"Ballscrew Lift Offset", 232, R};
constexpr KineDescriptor kSlider{"Slider Angle", 240, R};
constexpr KineDescriptor kColumnLift{"Column Lift Flag", 400, I};
constexpr KineDescriptor kMasterTrackExtend{"Master - Track/Extend", 408, I};
constexpr KineDescriptor kHeadOrder{"Head Order PTR", 412, I};
constexpr KineDescriptor kMMAdjusts{"Model Mover adjusts camera?", 496, I};
constexpr KineDescriptor kMMPan{"Axis Number - MM Pan", 636, I};
constexpr KineDescriptor kMMTilt{"Axis Number - MM Tilt", 640, I};
constexpr KineDescriptor kMMRoll{"Axis Number - MM Roll", 644, I};
constexpr KineDescriptor kMMX{"Model Mover X position", 648, R};
constexpr KineDescriptor kMMY{"Model Mover Y position", 652, R};
constexpr KineDescriptor kMMZ{"Model Mover Z position", 656, R};
constexpr KineDescriptor kCameraMount{"Camera Mount", 1036, I};
constexpr KineDescriptor kDollySub{"Dolly Sub Arm Length", 1128, R};

// The order is part of the block format. An entry inserted in the middle would shift every later
// slot and change the meaning of blocks already written.
constexpr auto kPanther = std::to_array<KineDescriptor>({
    title("Panther"), kLiftConstant, kRailRadius, kStrutAtZero, kKink, kJib, kHeadAngle, kBack, kSwan, kLiftPivot,
    kColumnLift, kTrack, kRotate, kLift, kPan, kTilt, kRoll, kHeight, kTilt90, kAuxXV, kAuxYV, kAuxZV, kAuxXT,
    kAuxYT, kAuxZT, kSlider, kDollySub});
constexpr auto kHeldane = std::to_array<KineDescriptor>({
    title("Heldane"), kTrack, kRotate, kLift, kExtend, kOuterArm, kPan, kTilt, kRoll, kMasterTrackExtend,
    kCameraMount, kHeight, kOuterLength, kHeadAngle, kHeadOrder, kArmAtZero, kOuterPivot, kLiftPivot, kSwan,
    kColumnLift, kLiftConstant, kRailRadius, kStrutAtZero, kKink, kBack, kBallscrew, kSlider, kDollySub, kTilt90,
    kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT, kMMAdjusts, kMMPan, kMMTilt, kMMRoll, kMMX, kMMY, kMMZ});
constexpr auto kSimpleDolly = std::to_array<KineDescriptor>({
    title("Simple Dolly"), kTrack, kLift, kPan, kTilt, kRoll, {"Jib Position", 404, I}, kColumnLift, kJib,
    kLiftConstant, kRailRadius, kStrut, kKink, kBack, kSwan, kSlider, kDollySub, kHeight, kAuxXV, kAuxYV, kAuxZV,
    kAuxXT, kAuxYT, kAuxZT});
constexpr auto kOrthogonal = std::to_array<KineDescriptor>({
    title("Orthogonal"), kTrack, kLift, kLateral, kPan, kTilt, kRoll, kHeight, {"Camera Side Offset At 0", 196, R},
    {"Arm Side Offset", 236, R}, kTilt90, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT});
constexpr auto kPanTiltHead = std::to_array<KineDescriptor>({
    title("Pan/Tilt Head"), kPan, kTilt, kRoll, kHeight, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT});
constexpr auto kOffsetHead = std::to_array<KineDescriptor>({
    title("Offset Head"), kLiftConstant, kRailRadius, kStrut, kKink, kJib, kBack, kSwan, kTrack, kRotate, kLift,
    kPan, kTilt, kColumnLift, kLiftPivot, kHeight, kRoll, {"Pan To Tilt Offset", 200, R},
    {"Tilt To Pan Offset", 204, R}, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT, kSlider, kDollySub});
// The lateral entry is written out here but binds the same field as `kLateral`, offset 36.
constexpr auto kOverhead = std::to_array<KineDescriptor>({
    title("Overhead Rig"), kTrack, {"Axis Number - Lateral", 36, I}, kRotate, kLift, kOuterArm, kPan, kTilt, kRoll,
    kCameraMount, kOuterLength, kJib, kLiftPivot, kHeight, kColumnLift, kLiftConstant, kRailRadius, kStrut, kKink,
    kBack, kTilt90, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT, kSlider});
constexpr auto kAnimTable = std::to_array<KineDescriptor>({
    title("Anim. Table"), kTrack, {"Axis Number - N/S", 48, I}, {"Axis Number - E/W", 44, I}, kRotate, kAuxXV,
    kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT});
constexpr auto kFenk = std::to_array<KineDescriptor>({
    title("Fenk"), kLiftConstant, kRailRadius, kStrutAtZero, kKink, kJib, kOuterLength, kHeadAngle, kBack, kSwan,
    kLiftPivot, kColumnLift, kTrack, kRotate, kLift, kExtend, kPan, kTilt, kRoll, kHeight, kTilt90, kHeadOrder,
    kCameraMount, kBallscrew, kMasterTrackExtend, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT, kOuterPivot,
    kSlider});
// Heads 1..8, six axes each: pan, tilt, focus, zoom, axis 5, axis 6.
constexpr auto kMultiHead = [] {
  // 53 rows are the title, 4 single parameters and 8 heads of 6 axes: 1 + 4 + 48.
  std::array<KineDescriptor, 53> d{};
  d[0] = title("MviruDava");
  // The single parameters must stay ahead of the heads: the old count of 5 for this class ends
  // just after them.
  d[1] = {"Master Head", 84, I};
  d[2] = {"Multi Height Axis", 88, I};
  d[3] = {"Course Speed Axis", 1116, I};
  d[4] = {"Tilt Off Plane Limit", 220, R};
  // The rows copy pointers to string literals, which last as long as the program, so this table
  // may be local.
  constexpr const char* kLabels[8][6] = {
      {"Multi 1 - Pan", "Multi 1 - Tilt", "Multi 1 - Focus", "Multi 1 - Zoom", "Multi 1 - Axis 5", "Multi 1 - Axis 6"},
      {"Multi 2 - Pan", "Multi 2 - Tilt", "Multi 2 - Focus", "Multi 2 - Zoom", "Multi 2 - Axis 5", "Multi 2 - Axis 6"},
      {"Multi 3 - Pan", "Multi 3 - Tilt", "Multi 3 - Focus", "Multi 3 - Zoom", "Multi 3 - Axis 5", "Multi 3 - Axis 6"},
      {"Multi 4 - Pan", "Multi 4 - Tilt", "Multi 4 - Focus", "Multi 4 - Zoom", "Multi 4 - Axis 5", "Multi 4 - Axis 6"},
      {"Multi 5 - Pan", "Multi 5 - Tilt", "Multi 5 - Focus", "Multi 5 - Zoom", "Multi 5 - Axis 5", "Multi 5 - Axis 6"},
      {"Multi 6 - Pan", "Multi 6 - Tilt", "Multi 6 - Focus", "Multi 6 - Zoom", "Multi 6 - Axis 5", "Multi 6 - Axis 6"},
      {"Multi 7 - Pan", "Multi 7 - Tilt", "Multi 7 - Focus", "Multi 7 - Zoom", "Multi 7 - Axis 5", "Multi 7 - Axis 6"},
      {"Multi 8 - Pan", "Multi 8 - Tilt", "Multi 8 - Focus", "Multi 8 - Zoom", "Multi 8 - Axis 5", "Multi 8 - Axis 6"}};
  // Each role's eight heads lie together: pan 696, tilt 728, ... sixth 856.
  for (int h = 0; h < 8; ++h) {
    // The list runs head by head, the fields role by role. For the zoom of head 3, h = 2 and role
    // = 3: index 5 + 12 + 3 = 20, offset 696 + 96 + 8 = 800.
    for (int role = 0; role < 6; ++role) d[static_cast<std::size_t>(5 + 6 * h + role)] = {kLabels[h][role], 696 + 32 * role + 4 * h, I};
  }
  return d;
}();
// "Strut Length At Zero" is the field at 596 here, not the one at 172 that `kStrutAtZero` binds
// under the same label.
constexpr auto kMotionBase = std::to_array<KineDescriptor>({
    title("6 Dof Motion Base"), {"Axis Number - Strut1", 560, I}, {"Axis Number - Strut2", 564, I},
    {"Axis Number - Strut3", 568, I}, {"Axis Number - Strut4", 572, I}, {"Axis Number - Strut5", 576, I},
    {"Axis Number - Strut6", 580, I}, {"Axis Number - Rotate Under", 584, I}, {"Axis Number - Rotate Over", 588, I},
    {"Strut Length At Zero", 596, R}, {"Base Short Knuckle Gap", 600, R}, {"Base Long Knuckle Gap", 604, R},
    {"Top Short Knuckle Gap", 608, R}, {"Top Long Knuckle Gap", 612, R}, {"Top Height At Zero", 592, R},
    {"Base Height To Pivot", 616, R}, {"Top Height From Pivot", 620, R}, {"X Offset From Centre Top", 624, R},
    {"Y Offset From Centre Top", 628, R}, {"Z Offset From Centre Top", 632, R}});
// Some shared fields go by other labels here: 408 is `kMasterTrackExtend` elsewhere, 192 is
// `kHeight`, and 616 is a height in the motion base list. Adding the shared constant too would
// bind a field twice.
constexpr auto kRobot = std::to_array<KineDescriptor>({
    title("Robot "), kTrack, kRotate, kLift, kOuterArm, kPan, kTilt, kRoll, {"Length Of Arm 1", 660, R},
    {"Length Of Arm 2", 668, R}, {"Offset Of Arm 2 From Centre", 664, R}, {"Pan in front of Head Pivot", 1044, R},
    kLiftPivot, {"Master - Track/Outer", 408, I}, {"Camera Rolls When Tilting", 156, I}, kCameraMount,
    {"Base Mount", 1124, I}, {"Auxiliary Camera Roll", 1040, I}, {"Height Of Arm 1 Pivot", 192, R},
    {"Height Of Base Mount", 616, R}, kTilt90, kAuxXV, kAuxYV, kAuxZV, kAuxXT, kAuxYT, kAuxZT, kMMAdjusts, kMMPan,
    kMMTilt, kMMRoll, kMMX, kMMY, kMMZ});
// The pan axis of this class is the model mover's field at 636; `kPan` is not in the list.
constexpr auto kSpinRig = std::to_array<KineDescriptor>({
    title("Spin Rig System"), kTrack, kLift, kTilt, kMMPan, kArmAtZero, kHeight, kColumnLift, kLiftConstant,
    kRailRadius, kStrut, kKink, kBack});

// Pins the sizes at compile time, so an entry added or dropped by accident stops the build instead
// of moving slots. Two swapped entries keep the size and pass.
static_assert(kPanther.size() == 27 && kHeldane.size() == 42 && kSimpleDolly.size() == 24 && kOrthogonal.size() == 17);
static_assert(kPanTiltHead.size() == 11 && kOffsetHead.size() == 27 && kOverhead.size() == 28 && kAnimTable.size() == 11);
static_assert(kFenk.size() == 33 && kMultiHead.size() == 53 && kMotionBase.size() == 20 && kRobot.size() == 34);
static_assert(kSpinRig.size() == 13);

// The position here is the class number that job blocks store, so the order must not change. The
// spans point at the constant arrays above, which outlive any caller.
const std::array<std::span<const KineDescriptor>, kKineClasses> kClasses = {
    kPanther, kHeldane, kSimpleDolly, kOrthogonal, kPanTiltHead, kOffsetHead, kOverhead,
    kAnimTable, kFenk, kMultiHead, kMotionBase, kRobot, kSpinRig};

// What a version-4 block of each class holds: the old lists were shorter
// for the rigs that have grown parameters since.
constexpr std::array<int, kKineClasses> kV4Counts = {25, 34, 22, 16, 11, 25, 26, 11, 30, 5, 20, 34, 13};

// A stored double as an integer parameter: truncated, held inside int32.
std::int32_t to_int(double v) {
  // NaN and both infinities give 0, not a limit. This has to come first, since infinity would pass
  // the next test.
  if (!std::isfinite(v)) return 0;
  // Casting a double outside int32 is undefined, so the limits are applied before the cast.
  if (v >= 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 itself does not fit an int.
  if (v <= -2147483648.0) return -2147483647 - 1;
  // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int32_t>(v);
}

}  // namespace

// The range is checked while `c` is still signed; the cast alone would turn -1 into a huge index.
std::span<const KineDescriptor> kine_descriptors(int c) {
  if (c < 0 || c >= kKineClasses) return {};
  return kClasses[static_cast<std::size_t>(c)];
}

// An empty list marks an unknown class, so `front()` is reached only when there is a title row.
// Titles come back as stored: "Robot " keeps its trailing space.
std::string kine_model_name(int c) {
  const auto d = kine_descriptors(c);
  return d.empty() ? std::to_string(c) : std::string(d.front().label);
}

// For class 0 this is 25 of 27 rows, so the last two, slider angle and dolly sub arm length, stay
// out of the block.
int kine_v4_count(int c) {
  if (c < 0 || c >= kKineClasses) return 0;
  // The cap keeps the writer's index inside the list if a list ever becomes shorter than its old
  // count.
  return std::min(kV4Counts[static_cast<std::size_t>(c)], static_cast<int>(kClasses[static_cast<std::size_t>(c)].size()));
}

// Takes the header first, then one double per parameter in list order. Fields are set as their
// values are read and are not put back on failure, so a caller that needs all or nothing should
// read into a copy. Fields past the count keep what they held.
bool read_kine_params_v4(int c, std::span<const std::uint8_t> block, Rigdata& rig, bool job_block) {
  const auto d = kine_descriptors(c);
  std::size_t at = 0;
  auto take = [&](std::size_t n) -> const std::uint8_t* {
    // `at` moves only after this check and so never passes the end, which keeps the unsigned
    // subtraction from wrapping.
    if (block.size() - at < n) return nullptr;
    const std::uint8_t* p = block.data() + at;
    at += n;
    return p;
  };
  auto take_double = [&](double& v) {
    const std::uint8_t* p = take(8);
    if (p == nullptr) return false;
    const std::uint64_t bits = static_cast<std::uint64_t>(load_u32le(p)) | static_cast<std::uint64_t>(load_u32le(p + 4)) << 32;
    v = std::bit_cast<double>(bits);
    return true;
  };
  // Held as a double for both forms. The count of an old file may be NaN, negative or huge, so it
  // is only compared and never converted to an integer.
  double count = 0;
  if (job_block) {
    const std::uint8_t* m = take(4);
    if (m == nullptr) return false;
    const std::int32_t model = load_i32le(m);
    // A slot has a meaning only under its own class's list, so another model's block is refused
    // before any field changes. The form without a model number relies on the caller's `c`.
    if (model != c) {
      log_error("We are kinematics model %d, trying to read in a job with kinematics model %d\n", c, model);
      return false;
    }
    const std::uint8_t* n = take(4);
    if (n == nullptr) return false;
    count = load_i32le(n);
  } else if (!take_double(count)) {
    return false;
  }
  // The count includes the title, which has no value: a count of 3 reads rows 1 and 2. A count
  // past the list stops at its end; NaN, zero or less reads nothing and still succeeds.
  for (std::size_t i = 1; i < d.size() && static_cast<double>(i) < count; ++i) {
    double v = 0;
    if (!take_double(v)) return false;
    // Offsets are bytes and the record is addressed in 4-byte words: pan at 24 is word 6.
    const std::size_t word = static_cast<std::size_t>(d[i].offset) / 4;
    if (d[i].type == kKineParamInt) {
      rig.set_i32(word, to_int(v));
    } else {
      rig.set_f32(word, static_cast<float>(v));
    }
  }
  return true;
}

// Produces the form that `read_kine_params_v4` takes with `job_block` true. Parameters past the
// old count are left out, so they do not survive a round trip.
std::vector<std::uint8_t> write_kine_params_v4(int c, const Rigdata& rig) {
  const auto d = kine_descriptors(c);
  // Must come before the size is worked out: an unknown class has a count of 0, and `count - 1`
  // would turn into an enormous size.
  if (d.empty()) return {};
  const int count = kine_v4_count(c);
  // The model and count take the 8 bytes of the title's slot. Class 0 with 25 rows needs 8 + 8 *
  // 24 = 200 bytes.
  std::vector<std::uint8_t> out(8 + 8 * static_cast<std::size_t>(count - 1));
  store_i32le(out.data(), c);
  store_i32le(out.data() + 4, count);
  for (int i = 1; i < count; ++i) {
    const KineDescriptor& p = d[static_cast<std::size_t>(i)];
    const std::size_t word = static_cast<std::size_t>(p.offset) / 4;
    // A double holds every int32 and every finite float exactly, so widening loses nothing.
    const double v = p.type == kKineParamInt ? static_cast<double>(rig.i32(word)) : static_cast<double>(rig.f32(word));
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // With the header in slot 0, parameter i starts at byte 8 * i.
    std::uint8_t* at = out.data() + 8 * static_cast<std::size_t>(i);
    store_u32le(at, static_cast<std::uint32_t>(bits));
    store_u32le(at + 4, static_cast<std::uint32_t>(bits >> 32));
  }
  return out;
}

}  // namespace tavix::storage
