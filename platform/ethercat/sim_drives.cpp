#include "platform/ethercat/sim_drives.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/le_bytes.h"
#include "platform/ethercat/sim_bus.h"

namespace tavix::ecat {

namespace {
constexpr std::size_t kKeptImages = 20000;
constexpr std::uint8_t kFirstMessage = 6;
constexpr std::size_t kMessageHead = 26;
}  // namespace

DriveSet::DriveSet() = default;

void DriveSet::set_scaling(int d, std::int32_t increments, std::int32_t revolutions) {
  Drive& dr = drive_[static_cast<std::size_t>(d)];
  dr.increments = increments;
  dr.revolutions = revolutions;
}

void DriveSet::add_message(std::uint16_t code, const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 200);
  std::vector<std::uint8_t> m(kMessageHead + n, 0);
  store_u32le(m.data(), code);
  store_u16le(m.data() + 4, static_cast<std::uint16_t>(n | (1u << 12)));  // size, type 1
  store_u16le(m.data() + 6, 0x0100);
  std::memcpy(m.data() + kMessageHead, text.data(), n);
  messages_.push_back(std::move(m));
  newest_ = kFirstMessage + static_cast<int>(messages_.size()) - 1;
  unread_ = true;
}

void DriveSet::cycle(std::span<const std::uint8_t> outputs, std::span<std::uint8_t, kSimInputs> inputs) {
  std::fill(inputs.begin(), inputs.end(), std::uint8_t{0});
  for (std::size_t d = 0; d < kSimDrives; ++d) {
    Drive& dr = drive_[d];
    std::uint16_t cw = 0;
    std::int32_t target = dr.actual;
    const bool has = outputs.size() >= 8 * d + 8;
    if (has) {
      cw = load_u16le(outputs.data() + 8 * d + 2);
      target = load_i32le(outputs.data() + 8 * d + 4);
    }
    // A fault stays until the control word's fault-reset bit rises.
    if (dr.fault && (cw & 0x80) != 0 && (dr.control & 0x80) == 0) dr.fault = false;
    dr.control = cw;
    std::uint16_t st = 0x0200;  // remote: the master drives it
    if (dr.fault) {
      st |= 0x0008;
    } else {
      const bool power = (cw & 0x3) == 0x3;
      const bool operate = power && (cw & 0x8) != 0;
      st |= 0x0001;
      if ((cw & 0x2) != 0) st |= 0x0010;
      if (!power) st |= 0x0040;
      if (power) st |= 0x0002;
      if (operate) {
        st |= 0x0004 | 0x1000;  // operation enabled, following its target
        dr.actual = target;
      }
    }
    if (dr.limit) st |= 0x0800;
    dr.status = st;
    store_u16le(inputs.data() + 11 * d + 1, st);
    store_i32le(inputs.data() + 11 * d + 3, dr.actual);
  }
}

bool DriveSet::upload(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out) const {
  out.clear();
  if (index >= kObjScaling && (index - kObjScaling) % 0x800 == 0 && (index - kObjScaling) / 0x800 < kSimDrives) {
    const Drive& dr = drive_[static_cast<std::size_t>((index - kObjScaling) / 0x800)];
    if (sub != 1 && sub != 2) return false;
    out.resize(4);
    store_i32le(out.data(), sub == 1 ? dr.increments : dr.revolutions);
    return true;
  }
  if (index != kObjDiag) return false;
  if (sub == 2 || sub == 4) {
    out.push_back(static_cast<std::uint8_t>(sub == 2 ? newest_ : (unread_ ? 1 : 0)));
    return true;
  }
  if (sub >= kFirstMessage && static_cast<std::size_t>(sub - kFirstMessage) < messages_.size()) {
    out = messages_[static_cast<std::size_t>(sub - kFirstMessage)];
    return true;
  }
  return false;
}

bool DriveSet::download(std::uint16_t index, std::uint8_t sub, std::span<const std::uint8_t> in) {
  if (index == kObjDiag && sub == 3 && !in.empty()) {
    acknowledged_.push_back(in[0]);
    unread_ = false;
    return true;
  }
  return false;
}

Packet DriveSet::mailbox(const Packet& request) {
  Packet c = request;
  c.cmd = request.cmd | 1;
  c.state = kOk;
  c.len = 0;
  c.data = {};
  const std::uint8_t* d = request.data.data();
  switch (request.cmd) {
    case kCmdStart: break;
    case kCmdSdoUpload: {
      std::vector<std::uint8_t> v;
      if (request.len < 12 || !upload(static_cast<std::uint16_t>(load_u32le(d + 4)),
                                      static_cast<std::uint8_t>(load_u32le(d + 8)), v)) {
        c.state = kErrObjectUnknown;
        break;
      }
      std::memcpy(c.data.data(), d, 12);
      store_u32le(c.data.data() + 12, static_cast<std::uint32_t>(v.size()));
      std::memcpy(c.data.data() + 16, v.data(), v.size());
      c.len = static_cast<std::uint32_t>(16 + v.size());
      break;
    }
    case kCmdSdoDownload: {
      const std::uint32_t n = request.len >= 16 ? load_u32le(d + 12) : 0;
      if (request.len < 16 || n > request.len - 16 ||
          !download(static_cast<std::uint16_t>(load_u32le(d + 4)), static_cast<std::uint8_t>(load_u32le(d + 8)),
                    std::span<const std::uint8_t>(d + 16, n))) {
        c.state = kErrObjectUnknown;
      }
      break;
    }
    case kCmdSlaveHandles:
      // One slave a drive, handles 1 to 6.
      for (std::size_t i = 0; i < drive_.size(); ++i) store_u32le(c.data.data() + 4 * i, static_cast<std::uint32_t>(i + 1));
      c.len = static_cast<std::uint32_t>(4 * drive_.size());
      break;
    case kCmdSlaveDiag: {
      const std::uint32_t h = request.len >= 4 ? load_u32le(d) : 0;
      if (h < 1 || h > drive_.size()) {
        c.state = kErrInvalidHandle;
        break;
      }
      const Drive& dr = drive_[h - 1];
      std::uint8_t* o = c.data.data();
      store_u32le(o + kSlaveDiagHandle, h);
      store_u32le(o + kSlaveDiagStation, 256 + (h - 1));
      store_u32le(o + kSlaveDiagAutoInc, static_cast<std::uint32_t>(-static_cast<std::int32_t>(h - 1)));
      store_u32le(o + kSlaveDiagState, 8);  // operational
      store_u32le(o + kSlaveDiagLastError, dr.fault ? 0x8311u : 0u);
      const std::string name = "Joint " + std::to_string(h) + " drive";
      std::memcpy(o + kSlaveDiagName, name.data(), name.size());
      store_u32le(o + kSlaveDiagEmergency, dr.fault ? 1u : 0u);
      c.len = static_cast<std::uint32_t>(kSlaveDiagSize);
      break;
    }
    default: c.state = kErrInvalidPacket; break;
  }
  return c;
}

DrivePeer::DrivePeer(std::uint32_t address) : address_(address) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
  socklen_t len = sizeof sa;
  (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { run(); });
}

DrivePeer::~DrivePeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::vector<DrivePeer::Image> DrivePeer::images() {
  std::lock_guard<std::mutex> g(m_);
  return images_;
}

void DrivePeer::lose_channel() {
  const std::vector<std::uint8_t> f = make_frame(FrameKind::ChannelLost, {});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(master_addr_.load());
  to.sin_port = htons(master_port_.load());
  if (to.sin_port != 0) (void)::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void DrivePeer::run() {
  // The drives are machines of their own: they answer whatever else this
  // machine is busy with. Where the process may, the thread runs under
  // real-time scheduling; else it stays as it is.
  sched_param sp{};
  sp.sched_priority = 1;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp);
  std::vector<std::uint8_t> rx(kFrameMax);
  while (!stop_) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, rx.data(), rx.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    FrameKind kind{};
    std::span<const std::uint8_t> body;
    if (!read_frame(std::span<const std::uint8_t>(rx.data(), static_cast<std::size_t>(n)), kind, body)) continue;
    master_addr_ = ntohl(from.sin_addr.s_addr);
    master_port_ = ntohs(from.sin_port);
    std::vector<std::vector<std::uint8_t>> replies;
    if (kind == FrameKind::Outputs) {
      std::array<std::uint8_t, kSimInputs> in{};
      {
        std::lock_guard<std::mutex> g(m_);
        Image im;
        im.at = std::chrono::steady_clock::now();
        for (std::size_t d = 0; d < kSimDrives && body.size() >= 8 * d + 8; ++d) {
          im.counter[d] = load_u16le(body.data() + 8 * d);
          im.control[d] = load_u16le(body.data() + 8 * d + 2);
          im.target[d] = load_i32le(body.data() + 8 * d + 4);
        }
        if (images_.size() >= kKeptImages) images_.erase(images_.begin(), images_.begin() + kKeptImages / 2);
        images_.push_back(im);
        drives_.cycle(body, in);
      }
      ++count_;
      replies.push_back(make_frame(FrameKind::Inputs, in));
    } else if (kind == FrameKind::Request) {
      Packet req;
      if (!decode_packet(body, req)) continue;
      Packet conf;
      {
        std::lock_guard<std::mutex> g(m_);
        conf = drives_.mailbox(req);
      }
      std::array<std::uint8_t, kPacketMax> bytes{};
      if (foreign_.load() > 0) {
        --foreign_;
        Packet other = conf;
        other.id = conf.id + 77;  // someone else's packet
        const std::size_t k = encode_packet(other, bytes);
        replies.push_back(make_frame(FrameKind::Confirmation, std::span<const std::uint8_t>(bytes.data(), k)));
      }
      const std::size_t k = encode_packet(conf, bytes);
      replies.push_back(make_frame(FrameKind::Confirmation, std::span<const std::uint8_t>(bytes.data(), k)));
    }
    if (silent_) continue;
    for (const auto& f : replies) {
      (void)::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

}  // namespace tavix::ecat
