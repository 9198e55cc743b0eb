#pragma once
// Little-endian reads and writes of fixed-width values, and a field-by-field
// codec for the fixed records that cross files and the host link.
//
// A record lists its members in byte order through a static
// `visit(Self&, Visitor&)`; the codec walks that list with a cursor, so the
// bytes on disk never depend on the host's byte order or struct padding.
// Floats travel as their raw bit patterns (blank values survive).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavix {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

inline std::uint16_t load_u16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void store_u16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_u32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::int16_t load_i16le(const std::uint8_t* p) { return static_cast<std::int16_t>(load_u16le(p)); }
inline std::int32_t load_i32le(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32le(p)); }
inline float load_f32le(const std::uint8_t* p) { return std::bit_cast<float>(load_u32le(p)); }
inline void store_i16le(std::uint8_t* p, std::int16_t v) { store_u16le(p, static_cast<std::uint16_t>(v)); }
inline void store_i32le(std::uint8_t* p, std::int32_t v) { store_u32le(p, static_cast<std::uint32_t>(v)); }
inline void store_f32le(std::uint8_t* p, float v) { store_u32le(p, std::bit_cast<std::uint32_t>(v)); }

// Bounds-checked reads of a value at a byte offset of a span; false (and the
// output untouched) when the value would run past the end.
inline bool read_i32le_at(ByteSpan s, std::size_t off, std::int32_t& out) {
  if (off > s.size() || s.size() - off < 4) return false;
  out = load_i32le(s.data() + off);
  return true;
}
inline bool read_f32le_at(ByteSpan s, std::size_t off, float& out) {
  if (off > s.size() || s.size() - off < 4) return false;
  out = load_f32le(s.data() + off);
  return true;
}
inline bool read_i16le_at(ByteSpan s, std::size_t off, std::int16_t& out) {
  if (off > s.size() || s.size() - off < 2) return false;
  out = load_i16le(s.data() + off);
  return true;
}

// A NUL-terminated text held in a fixed char field (no terminator when full).
template <std::size_t N>
std::string fixed_text(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}

// Copies text into a fixed char field, cut to N - 1 characters and padded with
// NULs, so the field always ends in a terminator.
template <std::size_t N>
void set_fixed_text(std::array<char, N>& field, std::string_view text) {
  static_assert(N > 0);
  field.fill('\0');
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field.data(), text.data(), n);
}

namespace le_detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
inline constexpr bool kScalar = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                                std::is_same_v<T, float> || std::is_same_v<T, std::int16_t> ||
                                std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint8_t> ||
                                std::is_same_v<T, char>;

// Writes members in order from a cursor.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : out_(out) {}
  template <class T>
  void operator()(const T& v) {
    if constexpr (IsStdArray<T>::value) {
      for (const auto& e : v) (*this)(e);
    } else {
      static_assert(kScalar<T>, "record member of an unsupported type");
      if constexpr (sizeof(T) == 1) {
        out_[pos_] = static_cast<std::uint8_t>(v);
      } else if constexpr (sizeof(T) == 2) {
        store_u16le(out_ + pos_, static_cast<std::uint16_t>(v));
      } else if constexpr (std::is_same_v<T, float>) {
        store_f32le(out_ + pos_, v);
      } else {
        store_u32le(out_ + pos_, static_cast<std::uint32_t>(v));
      }
      pos_ += sizeof(T);
    }
  }
  std::size_t pos() const { return pos_; }

 private:
  std::uint8_t* out_;
  std::size_t pos_ = 0;
};

// Reads members in order from a cursor.
class Reader {
 public:
  explicit Reader(const std::uint8_t* in) : in_(in) {}
  template <class T>
  void operator()(T& v) {
    if constexpr (IsStdArray<T>::value) {
      for (auto& e : v) (*this)(e);
    } else {
      static_assert(kScalar<T>, "record member of an unsupported type");
      if constexpr (sizeof(T) == 1) {
        v = static_cast<T>(in_[pos_]);
      } else if constexpr (sizeof(T) == 2) {
        v = static_cast<T>(load_u16le(in_ + pos_));
      } else if constexpr (std::is_same_v<T, float>) {
        v = load_f32le(in_ + pos_);
      } else {
        v = static_cast<T>(load_u32le(in_ + pos_));
      }
      pos_ += sizeof(T);
    }
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::uint8_t* in_;
  std::size_t pos_ = 0;
};

}  // namespace le_detail

// Decodes the first R::kSize bytes of `in` into `out`; false (out untouched)
// when `in` is shorter than the record.
template <class R>
[[nodiscard]] bool decode_record(ByteSpan in, R& out) {
  if (in.size() < R::kSize) return false;
  R tmp{};
  le_detail::Reader r(in.data());
  R::visit(tmp, r);
  out = tmp;
  return true;
}

// Encodes `in` into the first R::kSize bytes of `out`; false when `out` is
// too small.
template <class R>
[[nodiscard]] bool encode_record(const R& in, MutableByteSpan out) {
  if (out.size() < R::kSize) return false;
  le_detail::Writer w(out.data());
  R::visit(in, w);
  return true;
}

// The record's bytes.
template <class R>
std::array<std::uint8_t, R::kSize> record_bytes(const R& in) {
  std::array<std::uint8_t, R::kSize> out{};
  le_detail::Writer w(out.data());
  R::visit(in, w);
  return out;
}

namespace le_detail {

struct SizeCounter {
  std::size_t n = 0;
  template <class T>
  constexpr void operator()(const T& v) {
    n += sizeof(v);
  }
};

struct LayoutChecker {
  const char* base;
  std::size_t n = 0;
  bool ok = true;
  template <class T>
  void operator()(const T& v) {
    if (reinterpret_cast<const char*>(&v) - base != static_cast<std::ptrdiff_t>(n)) ok = false;
    n += sizeof(v);
  }
};

}  // namespace le_detail

// Number of bytes the record's member list covers; equals R::kSize for a
// well-formed record. Each record checks it at build time beside its
// definition, so a member dropped from the list fails the build.
template <class R>
constexpr std::size_t visited_size() {
  le_detail::SizeCounter c;
  R tmp{};
  R::visit(tmp, c);
  return c.n;
}

// True when the record's member list runs in declaration order without gaps,
// so the in-memory struct and the byte image share their offsets.
template <class R>
bool visit_matches_layout() {
  R tmp{};
  le_detail::LayoutChecker c{reinterpret_cast<const char*>(&tmp)};
  R::visit(tmp, c);
  return c.ok && c.n == R::kSize && sizeof(R) == R::kSize;
}

}  // namespace tavix
