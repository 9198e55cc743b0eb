#pragma once
// Conversions of older record layouts, field by field. Each map copies named
// fields from the old layout's byte offsets to the new record's; 16-bit
// values widen with their sign; fields not named keep what the new record
// held (zero in a fresh record). Old records are byte spans of their exact
// size; a shorter span is refused and nothing is changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/axisdata.h"
#include "common/camaxdat.h"
#include "common/cameradata.h"
#include "common/cartdata.h"
#include "common/config_records.h"
#include "common/lensdata.h"

namespace tavix::storage {

using LensAxes = std::array<Axisdata, kLensAxisCount>;

// The older lens record, with four embedded 636-byte axis records.
inline constexpr std::size_t kOldLensSize = 3618;
inline constexpr std::array<std::size_t, 4> kOldLensAxisOffsets{92, 740, 1388, 2024};
// The older output trigger record (eleven of them in the 4.0 config.dbf).
inline constexpr std::size_t kOldTriggerSize = 1253;
// Record sizes of the 3.7 layouts.
inline constexpr std::size_t kAxis37Size = 512;
inline constexpr std::size_t kLens37Size = 3618;
inline constexpr std::array<std::size_t, 3> kLens37AxisOffsets{60, 582, 1104};
inline constexpr std::size_t kCameraAxis37Size = 90;
inline constexpr std::size_t kCamera37Size = 58;
inline constexpr std::size_t kCart37Size = 118;

// Old lens record -> current lens record and its four lens-axis records.
bool convert_old_lens_record(std::span<const std::uint8_t> old, Lensdata& lens, LensAxes& axes);
// Current lens records -> old lens record (for the older job format); the
// lens record's word at 944 is cleared as well.
bool convert_lens_to_old_record(Lensdata& lens, const LensAxes& axes, std::span<std::uint8_t> old);

// One 4.0 output trigger -> the current trigger record (other fields kept).
bool convert_trigger_from_4_0(std::span<const std::uint8_t> old, TrigRecord& out);

bool convert_axis_from_3_7(std::span<const std::uint8_t> old, Axisdata& out);
// 3.7 lens record -> the older (4.0) lens record.
bool convert_lens_from_3_7(std::span<const std::uint8_t> old, std::span<std::uint8_t> old_lens);
bool convert_camera_axis_from_3_7(std::span<const std::uint8_t> old, Camaxdat& out);
bool convert_external_camera_from_3_7(std::span<const std::uint8_t> old, Cameradata& out);
bool convert_carts_from_3_7(std::span<const std::uint8_t> old, Cartdata& out);

// The 3.7 axis type codes (engine-style bits) as setup codes; others unchanged.
std::int32_t axis_type_from_3_7(std::int32_t type);

}  // namespace tavix::storage
