#pragma once
// Rigdata: the 1160-byte rig kinematics record (KINE.DBF, job files, sent to
// the controller): 290 four-byte fields, each an int32 (axis numbers, choices)
// or a float32 (metres, radians). The kinematic models give meaning to most
// of the fields, so the record is held as words with typed accessors and the
// shared fields are named by index below. Floats keep their bit patterns.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Rigdata {
  static constexpr std::size_t kSize = 1160;
  static constexpr std::size_t kFieldCount = 290;

  std::array<std::uint32_t, kFieldCount> words{};

  std::int32_t i32(std::size_t index) const { return static_cast<std::int32_t>(words.at(index)); }
  float f32(std::size_t index) const { return std::bit_cast<float>(words.at(index)); }
  void set_i32(std::size_t index, std::int32_t v) { words.at(index) = static_cast<std::uint32_t>(v); }
  void set_f32(std::size_t index, float v) { words.at(index) = std::bit_cast<std::uint32_t>(v); }

  // The kinematic model number (field 0): 0..12, -1 none.
  std::int32_t model() const { return i32(0); }

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.words);
  }
};
static_assert(visited_size<Rigdata>() == Rigdata::kSize, "every member of Rigdata is in its visit list");

static_assert(sizeof(Rigdata) == Rigdata::kSize);
static_assert(Rigdata::kFieldCount * 4 == Rigdata::kSize);

// Field indexes (byte offset / 4) shared by all models.
namespace rig {
inline constexpr std::size_t kModel = 0;
inline constexpr std::size_t kAxisTrack = 1;
inline constexpr std::size_t kAxisLift = 2;
inline constexpr std::size_t kAxisRotate = 3;
inline constexpr std::size_t kAxisExtend = 4;
inline constexpr std::size_t kAxisOuterArm = 5;
inline constexpr std::size_t kAxisPan = 6;
inline constexpr std::size_t kAxisTilt = 7;
inline constexpr std::size_t kAxisRoll = 8;
inline constexpr std::size_t kAxisLateral = 9;
inline constexpr std::size_t kAxisEastWest = 11;
inline constexpr std::size_t kAxisNorthSouth = 12;
inline constexpr std::size_t kMasterHead = 21;
inline constexpr std::size_t kMultiHeightAxis = 22;
inline constexpr std::size_t kAxisAuxXV = 33;   // 33..38: aux XV, YV, ZV, XT, YT, ZT
inline constexpr std::size_t kCameraRollsWhenTilting = 39;
inline constexpr std::size_t kSubType = 40;
inline constexpr std::size_t kLiftConstant = 41;
inline constexpr std::size_t kRailRadius = 42;
inline constexpr std::size_t kStrutLengthAtZero = 43;
inline constexpr std::size_t kKinkAngle = 44;
inline constexpr std::size_t kJibLength = 45;
inline constexpr std::size_t kBackLength = 46;
inline constexpr std::size_t kSwanNeck = 47;
inline constexpr std::size_t kCameraHeightAt0 = 48;
inline constexpr std::size_t kCameraSideOffsetAt0 = 49;
inline constexpr std::size_t kPanToTiltOffset = 50;
inline constexpr std::size_t kTiltToPanOffset = 51;
inline constexpr std::size_t kTilt90Zone = 52;
inline constexpr std::size_t kHeadAngle = 53;
inline constexpr std::size_t kOuterArmLength = 54;
inline constexpr std::size_t kTiltOffPlaneLimit = 55;
inline constexpr std::size_t kOuterArmPivotOffset = 56;
inline constexpr std::size_t kLiftPivotOffset = 57;
inline constexpr std::size_t kBallscrewLiftOffset = 58;
inline constexpr std::size_t kArmSideOffset = 59;
inline constexpr std::size_t kSliderAngle = 60;
inline constexpr std::size_t kLiftType = 100;          // "Column Lift Flag"
inline constexpr std::size_t kJibPosition = 101;
inline constexpr std::size_t kMasterTrackExtend = 102;
inline constexpr std::size_t kHeadOrderPTR = 103;
inline constexpr std::size_t kTrackingStyle = 104;
inline constexpr std::size_t kRollMode = 110;          // run-time state 110..115
inline constexpr std::size_t kOuterArmMode = 111;
inline constexpr std::size_t kCartControlMode = 112;
inline constexpr std::size_t kHorizonMode = 115;
inline constexpr std::size_t kClearedOnRead1First = 116;  // 116..123 cleared on file read
inline constexpr std::size_t kClearedOnRead1Last = 123;
inline constexpr std::size_t kModelMoverAdjustsCamera = 124;
inline constexpr std::size_t kCartIndex3Axis = 139;
inline constexpr std::size_t kAxisStrut1 = 140;       // 140..145 struts 1..6
inline constexpr std::size_t kAxisRotateUnder = 146;
inline constexpr std::size_t kAxisRotateOver = 147;
inline constexpr std::size_t kAxisMMPan = 159;
inline constexpr std::size_t kMultiHeadFirst = 174;   // 174..221: 6 roles x 8 heads
inline constexpr std::size_t kCameraMount = 259;
inline constexpr std::size_t kAuxiliaryCameraRoll = 260;
inline constexpr std::size_t kPanInFrontOfHeadPivot = 261;
inline constexpr std::size_t kCourseSpeedAxis = 279;
inline constexpr std::size_t kBaseMount = 281;
inline constexpr std::size_t kDollySubArmLength = 282;
inline constexpr std::size_t kClearedOnRead2First = 283;  // 283..289 cleared on file read
inline constexpr std::size_t kClearedOnRead2Last = 289;
static_assert(kDollySubArmLength * 4 == 1128);
static_assert(kClearedOnRead2Last + 1 == Rigdata::kFieldCount);
}  // namespace rig

[[nodiscard]] inline bool decode_rigdata(ByteSpan in, Rigdata& out) { return decode_record(in, out); }
[[nodiscard]] inline bool encode_rigdata(const Rigdata& in, MutableByteSpan out) {
  return encode_record(in, out);
}

}  // namespace tavix
