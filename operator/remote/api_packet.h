#pragma once
// The command API's request and reply: one packed 85-byte little-endian
// block. The reply is the request as it stood after its command ran, so
// every field a command leaves alone goes back to the client unchanged.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavix::remote {

inline constexpr std::size_t kApiPacketBytes = 85;
inline constexpr std::uint16_t kApiMagic = 0xABCF;  // bytes CF AB on the wire
inline constexpr std::size_t kApiDataValues = 16;

// Result codes carried in `error`.
enum ApiResult : std::int16_t {
  API_OK = 0,
  API_BAD_MAJOR = 1,
  API_BAD_MINOR = 2,
  API_REFUSED = 3,
  API_OUT_OF_RANGE = 4,
  API_BLANK_CARTESIAN = 6,
  API_NO_SPIN_RIG = 7,
  API_READ_ONLY = 8,
  API_NOT_SUPPORTED = 9,
  API_BAD_AXIS = 10,
  API_BAD_PARAMETER = 11,
  API_AXIS_RECORD = 12,
};

struct stApiPacket {
  std::uint16_t magic = kApiMagic;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t count = 0;
  std::uint8_t write_flag = 0;
  std::int16_t index = 0;
  std::int16_t error = 0;
  std::array<std::uint8_t, 4> reserved{};
  std::int32_t socket = 0;  // the server's number of the connection it came on
  std::array<float, kApiDataValues> data{};

  // Field offsets on the wire.
  static constexpr std::size_t kMajor = 2, kMinor = 4, kCount = 6, kWriteFlag = 8, kIndex = 9, kError = 11,
                               kReserved = 13, kSocket = 17, kData = 21;
  static_assert(kData + 4 * kApiDataValues == kApiPacketBytes);

  std::array<std::uint8_t, kApiPacketBytes> encode() const;
  static stApiPacket decode(const std::uint8_t* bytes);
};

// Whether the two bytes at p are the packet magic.
inline bool api_magic_at(const std::uint8_t* p) { return p[0] == 0xCF && p[1] == 0xAB; }

}  // namespace tavix::remote
