// The real-time data input's streams (XYZ, axis records, Kesp reads, the
// image tracker's and axis follower's text, TRACAB frames, tracker lines and
// NatNet datagrams): reads of any length and content, the move record's
// scaling words, the first map table and the rig record's followed-point
// words. The input is a
// sequence of steps: an operation byte, a length byte and that many bytes.
// Nothing may read or write outside the input's buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/rtdata/rtdata_in.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static root::CoreState* s = [] {
    auto* st = new root::CoreState;
    st->reset();
    st->start_system(20, 4);
    st->rec.move.set_i32(hw::rtw::kInputAxes, 16);
    return st;
  }();
  static hw::DevicePorts ports;
  static root::MoveByCommand moves;
  hw::RtDataIn in(ports);
  in.moves = &moves;
  s->rec.move.set_f32(hw::rtw::kScale, 1.0f);
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t op = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::uint8_t* p = data + at + 2;
    at += 2 + n;
    switch (op % 4) {
      case 0:
        (void)in.take(*s, 1, p, static_cast<int>(n));
        break;
      case 1: {
        // Axis records (display units, counts), Kesp reads, text records,
        // TRACAB, the magnetic tracker, NatNet.
        static constexpr int kModes[] = {4, 5, 2, 3, 6, 7, 9, 11};
        (void)in.take(*s, kModes[op / 4 % 8], p, static_cast<int>(n));
        break;
      }
      case 2: {
        // Scaling words: scale, rotate, adjusts, roll angle, roll-or-reflect.
        std::size_t k = 0;
        for (std::size_t off : {hw::rtw::kScale, hw::rtw::kRotate, hw::rtw::kXAdjust, hw::rtw::kRollAngle}) {
          if (k + 4 <= n) std::memcpy(s->rec.move.b.data() + off, p + k, 4);
          k += 4;
        }
        s->rec.move.set_i32(hw::rtw::kRollReflect, n > 16 ? p[16] % 3 : 0);
        std::memcpy(s->rec.map[0].data(), p, std::min<std::size_t>(n, s->rec.map[0].size()));
        // The followed point's words: corner, rotation, follow mode, player,
        // selection, filters.
        std::size_t w = 0;
        for (std::size_t f : {hw::followrig::kCorner, hw::followrig::kCorner + 1, hw::followrig::kFieldRotation,
                              hw::followrig::kFollowMode, hw::followrig::kPlayer, hw::followrig::kSelected,
                              hw::followrig::kFilterOn, hw::followrig::kFilterOn + 1, hw::followrig::kFilterOn + 2,
                              hw::followrig::kFilterSize, hw::followrig::kFilterSize + 2,
                              hw::followrig::kFilterFactor + 1, hw::followrig::kFilterFactor + 2}) {
          if (20 + w + 4 <= n) std::memcpy(&s->rec.rig.words[f], p + 20 + w, 4);
          w += 4;
        }
        break;
      }
      default: {
        root::CartPose out{};
        hw::RtDataIn::rtscale(*s, in.incoming().incoming, out);
        break;
      }
    }
  }
  return 0;
}
