#pragma once
// The SpaceMouse on the "SpaceMouse" slot (12): a six-axis hand controller on
// a serial port. Its reader thread, SpaceMouseComms, takes the device's
// packets and publishes the six values (X, Y, Z, P, T, R, nominally -5.12 ..
// 5.12) as one snapshot for live control, with a zero request.
//
// A data packet is 'd', twelve value bytes (each 6 bits: two bytes a value,
// high first, centred on 2048), two checksum bytes and CR. The checksum is the
// sum of the twelve 6-bit value bytes, modulo 4096, sent as two 6-bit bytes
// high first, the same way the values travel. (The device's programmer's
// manual gives the packet as "d", six value pairs, "<cs1><cs0>" and CR; the
// sum rule is ours.) A packet whose checksum or CR is wrong zeroes the values.

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/rtk/clock.h"

namespace tavix::hw {

inline constexpr int kSpaceMouseSlot = 12;
inline constexpr int kSpaceMousePacket = 15;  // after the 'd'

struct SpaceMouseValues {
  float x = 0, y = 0, z = 0, p = 0, t = 0, r = 0;
  friend bool operator==(const SpaceMouseValues&, const SpaceMouseValues&) = default;
};

// Decodes the 15 bytes after 'd' by the slot's mode (above 2 squares every
// value keeping its sign; 2 and 4 negate Y, Z, T and P). False (and the
// values zero) when the checksum or the CR is wrong.
bool decode_spacemouse(const std::uint8_t* bytes, int mode, SpaceMouseValues& out);

// The serial port of slot 12 as the reader sees it.
class SpaceMousePort {
 public:
  virtual ~SpaceMousePort() = default;
  virtual bool open() = 0;
  // Bytes read, at most n, never waiting (0: none there).
  virtual int read(std::uint8_t* data, int n) = 0;
  virtual int write(const std::uint8_t* data, int n) = 0;
  virtual void flush() = 0;
};

class SpaceMouseComms {
 public:
  // One pass of the reader: the initialisation when asked, else one byte and
  // what it starts. Waits only for the bytes of a packet it has begun.
  void pass(SpaceMousePort& port, rtk::Clock& clock, int mode, int tick_in_second);

  SpaceMouseValues values() const;
  // True once after the device asked for zero.
  bool take_zero_request();
  void request_init() { init_ = true; }
  int empty_reads() const { return empty_; }
  void reset();

 private:
  // Reads n bytes, each waiting at most 1 ms (as the port's read time-out);
  // stops at a CR when `to_cr`. The count read.
  int read_some(SpaceMousePort& port, rtk::Clock& clock, std::uint8_t* out, int n, bool to_cr);
  void publish(const SpaceMouseValues& v);

  mutable std::mutex m_;
  SpaceMouseValues values_;
  bool zero_request_ = false;
  bool init_ = true;
  int empty_ = 0;
};

SpaceMouseComms& spacemouse();
// The SpaceMouseComms thread's body: passes every 20 kernel ticks until the
// process stops.
void spacemouse_reader();

}  // namespace tavix::hw
