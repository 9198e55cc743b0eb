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

  static constexpr std::size_t kReadGranularity = 264;
  static constexpr std::size_t kCoordinateSystem = 276;
  static constexpr std::size_t kScaleMovement = 292;
  static constexpr std::size_t kRotateMove = 296;
  static constexpr std::size_t kLastRotation = 440;
  static constexpr std::size_t kImportStart = 468;
  static constexpr std::size_t kImportEnd = 472;
  static constexpr std::size_t kMimicGranularity = 484;
  static constexpr std::size_t kRotate = 516;
  static constexpr std::size_t kScale = 520;
  static constexpr std::size_t kExportFlag = 2116;
  static constexpr std::size_t kFileKind = 2121;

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
