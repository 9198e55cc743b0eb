#pragma once
// CGIdata: the 2517-byte settings of CGI move import and export (cgi.dbf, job
// files). The record is packed without alignment (an int32 at 2121), so it is
// held as bytes with typed accessors at the named offsets; the other bytes
// are the move exchange's working settings and travel unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/le_bytes.h"

namespace tavix {

struct CGIdata {
  static constexpr std::size_t kSize = 2517;
  static constexpr std::size_t kPathLen = 260;

  // Field offsets (32-bit integers unless noted; the record is packed).
  static constexpr std::size_t kBloopOutput = 260;
  static constexpr std::size_t kReadGranularity = 264;
  static constexpr std::size_t kExportType = 268;
  static constexpr std::size_t kDataType = 272;
  static constexpr std::size_t kCoords = 276;
  static constexpr std::size_t kTimeKind = 280;
  static constexpr std::size_t kWriteJobName = 284;
  static constexpr std::size_t kWriteLensName = 288;
  static constexpr std::size_t kImportScale = 292;      // float, 0 off
  static constexpr std::size_t kRotateMove = 296;       // float, degrees
  static constexpr std::size_t kTranslate = 300;
  static constexpr std::size_t kLastOffsets = 304;      // 3 floats, metres
  static constexpr std::size_t kAdjust = 316;           // 3 floats, metres
  static constexpr std::size_t kPoints = 340;
  static constexpr std::size_t kSpeed = 344;            // float, frames per second
  static constexpr std::size_t kTime = 348;             // float, seconds
  static constexpr std::size_t kMatchHead = 352;
  static constexpr std::size_t kHasTargetColumn = 356;
  static constexpr std::size_t kImportAsMimic = 360;
  static constexpr std::size_t kMasterAxes = 364;
  static constexpr std::size_t kOutputAtFrames = 368;
  static constexpr std::size_t kExportFov = 372;
  static constexpr std::size_t kUnits = 376;
  static constexpr std::size_t kUnitsFactor = 380;      // float, file units per metre
  static constexpr std::size_t kAppend = 384;
  static constexpr std::size_t kAdditionalData = 388;   // 6 ints
  static constexpr std::size_t kCurveKind = 412;
  static constexpr std::size_t kHeadMode = 416;
  static constexpr std::size_t kWaypointsOnly = 428;
  static constexpr std::size_t kSetSpeed = 432;
  static constexpr std::size_t kRotateToCamera = 436;
  static constexpr std::size_t kLastRotation = 440;     // float, degrees
  static constexpr std::size_t kFbxCameraCount = 444;
  static constexpr std::size_t kFbxCamera = 448;
  static constexpr std::size_t kFbxEveryFrame = 452;
  static constexpr std::size_t kFirstTime = 456;        // float
  static constexpr std::size_t kLastTime = 460;         // float
  static constexpr std::size_t kLastFrame = 464;        // float
  static constexpr std::size_t kImportStart = 468;      // float, frames
  static constexpr std::size_t kImportEnd = 472;        // float, frames
  static constexpr std::size_t kStartAtZero = 476;
  static constexpr std::size_t kImportRange = 480;
  static constexpr std::size_t kMimicGranularity = 484;
  static constexpr std::size_t kExportAperture = 488;
  static constexpr std::size_t kHasAperture = 492;
  static constexpr std::size_t kLensForm = 496;
  static constexpr std::size_t kFixedRate50 = 500;
  static constexpr std::size_t kExportOffset = 504;     // 3 floats
  static constexpr std::size_t kExportRotation = 516;   // float, degrees
  static constexpr std::size_t kExportScale = 520;      // float
  static constexpr std::size_t kUseTransforms = 524;
  static constexpr std::size_t kFbxTakeCount = 532;
  static constexpr std::size_t kFbxTake = 536;
  static constexpr std::size_t kExportRefs = 540;
  static constexpr std::size_t kRefInUse = 544;         // 8 ints
  static constexpr std::size_t kRefCount = 576;
  static constexpr std::size_t kRefValues = 580;        // 8 x 33 floats
  static constexpr std::size_t kRefNames = 1636;        // 8 x 60 bytes
  static constexpr std::size_t kWritingRefs = 2116;     // byte
  static constexpr std::size_t kFocusDefinesTarget = 2117;
  static constexpr std::size_t kExportCoords = 2121;
  static constexpr std::size_t kImportAperture = 2125;
  static constexpr std::size_t kRangeStart = 2133;      // float, frames

  std::array<std::uint8_t, kSize> bytes{};

  float f32(std::size_t off) const { check(off, 4); return load_f32le(bytes.data() + off); }
  std::int32_t i32(std::size_t off) const { check(off, 4); return load_i32le(bytes.data() + off); }
  void set_f32(std::size_t off, float v) { check(off, 4); store_f32le(bytes.data() + off, v); }
  void set_i32(std::size_t off, std::int32_t v) { check(off, 4); store_i32le(bytes.data() + off, v); }

  // The current CGI file's path (the first 260 bytes, NUL-terminated).
  std::string path() const {
    std::size_t n = 0;
    while (n < kPathLen && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
  }
  void set_path(std::string_view p) {
    std::size_t n = p.size() < kPathLen - 1 ? p.size() : kPathLen - 1;
    for (std::size_t i = 0; i < kPathLen; ++i) bytes[i] = i < n ? static_cast<std::uint8_t>(p[i]) : 0;
  }

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.bytes);
  }

 private:
  static void check(std::size_t off, std::size_t n) {
    if (off > kSize || kSize - off < n) throw std::out_of_range("CGIdata field offset");
  }
};
static_assert(visited_size<CGIdata>() == CGIdata::kSize, "every member of CGIdata is in its visit list");
static_assert(sizeof(CGIdata) == CGIdata::kSize);

}  // namespace tavix
