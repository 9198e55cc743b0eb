#include "platform/ethercat/ethercat.h"

#include <algorithm>
#include <cstring>

#include "common/le_bytes.h"
#include "platform/ethercat/sim_bus.h"

namespace tavix::ecat {

const char* error_text(std::uint32_t code) {
  switch (code) {
    case kOk: return "No error";
    case kErrDriverNotOpen: return "Driver not opened";
    case kErrBufferTooShort: return "Buffer too short";
    case kErrInvalidPacket: return "Invalid packet";
    case kErrNoMoreChannels: return "No more channels";
    case kErrNoMoreBoards: return "No more boards";
    case kErrInvalidHandle: return "Invalid handle";
    case kErrChannelNotOpen: return "Channel not open";
    case kErrGetPacket: return "Packet was not the one expected";
    case kErrNoPacket: return "No packet available";
    case kErrIoTimeout: return "I/O time-out";
    case kErrSendFailed: return "Send failed";
    case kErrObjectUnknown: return "Object does not exist";
    default: return "Unknown error";
  }
}

std::size_t encode_packet(const Packet& p, std::span<std::uint8_t> out) {
  const std::size_t n = kPacketHeader + std::min<std::size_t>(p.len, kPacketData);
  if (out.size() < n) return 0;
  const std::uint32_t head[10] = {p.dest, p.src, p.dest_id, p.src_id, static_cast<std::uint32_t>(n - kPacketHeader),
                                  p.id,   p.state, p.cmd,   p.ext,    p.rout};
  for (std::size_t k = 0; k < 10; ++k) store_u32le(out.data() + 4 * k, head[k]);
  std::memcpy(out.data() + kPacketHeader, p.data.data(), n - kPacketHeader);
  return n;
}

bool decode_packet(std::span<const std::uint8_t> in, Packet& p) {
  if (in.size() < kPacketHeader) return false;
  std::uint32_t head[10];
  for (std::size_t k = 0; k < 10; ++k) head[k] = load_u32le(in.data() + 4 * k);
  if (head[4] > kPacketData || in.size() < kPacketHeader + head[4]) return false;
  p = Packet{};
  p.dest = head[0];
  p.src = head[1];
  p.dest_id = head[2];
  p.src_id = head[3];
  p.len = head[4];
  p.id = head[5];
  p.state = head[6];
  p.cmd = head[7];
  p.ext = head[8];
  p.rout = head[9];
  std::memcpy(p.data.data(), in.data() + kPacketHeader, p.len);
  return true;
}

namespace {
constexpr std::uint8_t kMark[4] = {'T', 'X', 'E', 'C'};
}

std::vector<std::uint8_t> make_frame(FrameKind kind, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> f(kFrameHead + body.size());
  std::memcpy(f.data(), kMark, 4);
  f[4] = static_cast<std::uint8_t>(kind);
  if (!body.empty()) std::memcpy(f.data() + kFrameHead, body.data(), body.size());
  return f;
}

bool read_frame(std::span<const std::uint8_t> bytes, FrameKind& kind, std::span<const std::uint8_t>& body) {
  if (bytes.size() < kFrameHead || std::memcmp(bytes.data(), kMark, 4) != 0) return false;
  const std::uint8_t k = bytes[4];
  if (k < 1 || k > 5) return false;
  kind = static_cast<FrameKind>(k);
  body = bytes.subspan(kFrameHead);
  return true;
}

}  // namespace tavix::ecat
