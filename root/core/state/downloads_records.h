#pragma once
// The setup records the controller core keeps (as the operator program sent
// them), the per-record tables built from them, and the move record's words
// that the tick reads.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/cameradata.h"
#include "common/cartdata.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "common/lensdata.h"
#include "common/rigdata.h"
#include "root/curves/cseg.h"
#include "root/curves/lens_model.h"

namespace tavix::root {

// Decodes a host block into a record; bytes the block lacks are taken as
// zero, bytes beyond the record are ignored. Never reads past `len`.
template <class R>
R decode_padded(const std::uint8_t* src, std::size_t len) {
  std::array<std::uint8_t, R::kSize> buf{};
  if (src != nullptr) std::memcpy(buf.data(), src, std::min(len, R::kSize));
  R out{};
  (void)decode_record(ByteSpan(buf), out);  // cannot fail: buf holds kSize bytes
  return out;
}

// The move record; the core reads single words of it.
using MoveRecord = Movedata;

// Axis type words as both sides use them.

inline constexpr int kPipeMain = 0;
inline constexpr int kPipeAux = 1;
inline constexpr int kPipeDummy = 2;

// Rig record words the core reads (word indexes: byte offset / 4; axis
// numbers, -1 none).
namespace rgf {
inline constexpr std::size_t kModel = 0;
inline constexpr std::size_t kAutofocusAxis = 1;     // byte 4
inline constexpr std::size_t kLiftAxis = 2;          // byte 8
inline constexpr std::size_t kDefaultLimitAxis = 3;  // byte 12
inline constexpr std::size_t kHeadLevelAxis = 5;     // byte 20
inline constexpr std::size_t kPanAxis = 6;           // byte 24
inline constexpr std::size_t kTiltAxis = 7;          // byte 28
inline constexpr std::size_t kRollAxis = 8;          // byte 32
inline constexpr std::size_t kDefaultLimitsOn = 102;  // byte 408
// Run copies of the active tracking values, bytes 440..460: keep-horizon
// active, keep head level, XYZ control, algo control, autofocus, keep-horizon
// setting.
inline constexpr std::size_t kRunCopies = 110;
inline constexpr std::size_t kRunCopyCount = 6;
inline constexpr std::size_t kFocusTable = 190;  // byte 760, 8 words
inline constexpr std::size_t kZoomTable = 198;   // byte 792, 8 words
inline constexpr std::size_t kRig9Marker = 269;  // byte 1076
inline constexpr std::size_t kKeepHorizonOption = 259;  // byte 1036
inline constexpr std::size_t kRobotMount = 281;  // byte 1124
static_assert(kRobotMount < Rigdata::kFieldCount);
}  // namespace rgf

// The roll record of one axis: a pre-roll, post-roll or go-to from planning
// to curve building (seconds; positions in counts).
struct RollRecord {
  float time = 0.0f;
  float startpos = 0.0f, startvel = 0.0f, startacc = 0.0f;
  float endpos = 0.0f, endvel = 0.0f, endacc = 0.0f;
};

inline constexpr int kLensSlots = 8;  // the lens-axis tables below list one entry each
inline constexpr int kLensCurves = 5;
inline constexpr int kCartRecords = 24;
inline constexpr int kSafetyEntries = 32;
inline constexpr int kMapTables = 3;
inline constexpr int kMapTableSize = 64;
inline constexpr int kHeldRecords = 16;
inline constexpr int kHeldRecordSize = 64;

struct CoreRecords {
  std::array<Cartdata, kCartRecords> cart{};
  Cameradata camera{};
  // Every slot holds its own copy of its lens and of the lookup curves
  // built from it, so no slot frees curves another slot reads.
  std::array<LensModel, kLensSlots> lens{};
  Rigdata rig{};
  MoveRecord move{};
  std::array<float, kSafetyEntries> safety{};
  std::array<std::array<std::uint8_t, kMapTableSize>, kMapTables> map{};
  std::array<std::uint8_t, kHeldRecords * kHeldRecordSize> held{};
  std::int32_t held_count = 0;
  std::int32_t held_pending = 0;
  // No lens axes until an axis download names them (as after reset()).
  std::array<std::int16_t, kLensSlots> focus_axis{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::int16_t, kLensSlots> zoom_axis{-1, -1, -1, -1, -1, -1, -1, -1};
  std::int16_t iris_axis = -1;
  std::int16_t camaxis = -1;
  std::int16_t rig_first_focus = -1;
  // Set by the first rig download; nothing clears it (the real-time data
  // output waits for a rig).
  std::int32_t rig_received = 0;

  void reset();
};

}  // namespace tavix::root
