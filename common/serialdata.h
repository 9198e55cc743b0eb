#pragma once
// Serialdata: the 160-byte record of one external serial or network device
// (serial.dbf holds 24; records 0..13 are the device functions).

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/le_bytes.h"

namespace tavix {

struct Serialdata {
  static constexpr std::size_t kSize = 160;

  std::int32_t function = 0;     // 0 VTR1 .. 13 Debug
  std::int32_t mode = 0;         // 0 off, else the device's mode
  std::int32_t port = 0;         // serial port from 1
  std::int32_t baud = 0;
  std::int32_t data_bits = 0;
  std::int32_t parity = 0;       // 0 N, 1 E, 2 O
  std::int32_t stop_bits = 0;
  std::int32_t word_7 = 0;       // 1 in new files
  std::int32_t link = 0;         // 0 serial, 1 UDP, 2 TCP
  std::int32_t word_9 = 0;
  std::int32_t socket_port = 0;
  std::uint32_t ip_address = 0;  // first number in the lowest byte
  std::int32_t handle = 0;       // owned by the controller; -1 closed
  std::int32_t direction = 0;    // 1 input, 2 output, 3 both
  std::array<std::uint32_t, 26> words_56{};

  template <class Self, class V>
  static constexpr void visit(Self& r, V& v) {
    v(r.function); v(r.mode); v(r.port); v(r.baud); v(r.data_bits); v(r.parity);
    v(r.stop_bits); v(r.word_7); v(r.link); v(r.word_9); v(r.socket_port);
    v(r.ip_address); v(r.handle); v(r.direction); v(r.words_56);
  }
};
static_assert(visited_size<Serialdata>() == Serialdata::kSize, "every member of Serialdata is in its visit list");

static_assert(sizeof(Serialdata) == Serialdata::kSize);
static_assert(offsetof(Serialdata, link) == 32);
static_assert(offsetof(Serialdata, ip_address) == 44);
static_assert(offsetof(Serialdata, direction) == 52);

inline constexpr int kSerialRecordCount = 24;

// The direction a device function is sent with: 1 input, 2 output, 3 both.
inline std::int32_t serial_direction_for(std::int32_t function) {
  switch (function) {
    case 3: case 5: case 9: case 10: return 1;   // Timecode, Data Input, Kesp, Tarvux
    case 2: case 4: case 13: return 2;           // Frame Out, Data Output, Debug
    default: return 3;
  }
}

}  // namespace tavix
