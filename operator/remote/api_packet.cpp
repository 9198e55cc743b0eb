/*
 * Converts a command packet between the struct the handlers work on and its fixed-size
 * little-endian byte image. Both directions share the same offset constants and must stay in step
 * field by field. Neither judges the magic, count or error; they are carried as they are.
 */
#include "operator/remote/api_packet.h"

#include <algorithm>

#include "common/le_bytes.h"

namespace tavix::remote {

std::array<std::uint8_t, kApiPacketBytes> stApiPacket::encode() const {
  std::array<std::uint8_t, kApiPacketBytes> b{};
  store_u16le(&b[0], magic);
  store_u16le(&b[kMajor], major);
  store_u16le(&b[kMinor], minor);
  store_u16le(&b[kCount], count);
  b[kWriteFlag] = write_flag;
  store_i16le(&b[kIndex], index);
  store_i16le(&b[kError], error);
  std::copy(reserved.begin(), reserved.end(), b.begin() + kReserved);
  store_i32le(&b[kSocket], socket);
  for (std::size_t i = 0; i < kApiDataValues; ++i) store_f32le(&b[kData + 4 * i], data[i]);
  return b;
}

// `b` must point to a whole packet of kApiPacketBytes, as no length is passed.
stApiPacket stApiPacket::decode(const std::uint8_t* b) {
  stApiPacket p;
  p.magic = load_u16le(&b[0]);
  p.major = load_u16le(&b[kMajor]);
  p.minor = load_u16le(&b[kMinor]);
  p.count = load_u16le(&b[kCount]);
  p.write_flag = b[kWriteFlag];
  p.index = load_i16le(&b[kIndex]);
  p.error = load_i16le(&b[kError]);
  std::copy(b + kReserved, b + kReserved + 4, p.reserved.begin());
  p.socket = load_i32le(&b[kSocket]);
  for (std::size_t i = 0; i < kApiDataValues; ++i) p.data[i] = load_f32le(&b[kData + 4 * i]);
  return p;
}

}  // namespace tavix::remote
