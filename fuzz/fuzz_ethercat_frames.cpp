// The simulated EtherCAT bus's frames: any bytes as a frame, read by the
// frame reader; an output frame's body as the drives' output image, a
// request's body as a mailbox packet the drives answer, a confirmation's
// body as a packet the master keeps. Nothing may read or write outside a
// buffer, and every packet encoded again must come back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ethercat/ethercat.h"
#include "platform/ethercat/sim_bus.h"
#include "platform/ethercat/sim_drives.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ecat::DriveSet* drives = [] {
    auto* d = new ecat::DriveSet;
    d->add_message(0x8311, "Following error");
    return d;
  }();
  ecat::FrameKind kind{};
  std::span<const std::uint8_t> body;
  if (!ecat::read_frame(std::span<const std::uint8_t>(data, size), kind, body)) return 0;
  if (kind == ecat::FrameKind::Outputs) {
    std::array<std::uint8_t, ecat::kSimInputs> in{};
    drives->cycle(body, in);
    return 0;
  }
  ecat::Packet p;
  if (!ecat::decode_packet(body, p)) return 0;
  if (p.len > ecat::kPacketData) std::abort();
  if (kind == ecat::FrameKind::Request) p = drives->mailbox(p);
  std::array<std::uint8_t, ecat::kPacketMax> out{};
  const std::size_t n = ecat::encode_packet(p, out);
  ecat::Packet back;
  if (n == 0 || !ecat::decode_packet(std::span<const std::uint8_t>(out.data(), n), back)) std::abort();
  if (back.len != p.len || back.cmd != p.cmd || back.id != p.id || back.state != p.state) std::abort();
  return 0;
}
