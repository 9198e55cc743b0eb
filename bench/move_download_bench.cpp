// Downloading a 1,000-waypoint move on 32 axes (999 curve segments an axis)
// to a Keldrun process through the link, beside sending the very same request
// frames over a bare Unix-domain stream socket to a peer that only reads each
// frame and answers with a 5-byte reply, in turns in the same run.
//
// The controller is set up as the operator program sets it up before a move
// goes: the system started with 32 dummy axes, each axis record sent, the
// axes engaged at 20 ms and enabled. Every reply of the download must say 0,
// and every download must send the same bytes the bare transfer sends (at
// least the whole move's curve segments). Printed: the median
// download and bare transfer (milliseconds), the bytes, and the ratio.
// Goals: every reply 0, the bytes the same, the download within twice the
// bare transfer; exits 1 when one is missed (2 when the set-up fails).
//
// Also printed, without a goal: the same frames cut into the link's 128-byte
// pieces over a bare Unix-domain datagram socket (a peer that joins the
// pieces by the length field and answers each frame with a 5-byte datagram),
// which is what the link's piece format costs on this machine by itself.
//
//   move_download_bench [--downloads N]   (default 20 of each)

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/lateness_figures.h"
#include "bench/round_trips.h"
#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/host_packet.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "operator/link/move_download.h"
#include "operator/link/transport.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "platform/ntx/ntx.h"
#include "platform/rtk/catalogue.h"
#include "root/curves/curve_blocks.h"

namespace {

using tavix::bench::Clock;
namespace link = tavix::link;
constexpr int kAxes = 32;
constexpr int kWaypoints = 1000;

class QuietLog : public tavix::LogSink {
 public:
  void write(tavix::LogClass, std::string_view) override {}
};

// The move: every axis a chain of quintic pieces between its waypoints.
void make_move() {
  tavix::engine::reset_move_state(kAxes);
  tavix::engine::reset_job_state();
  for (int a = 0; a < kAxes; ++a) {
    tavix::root::CsegChain chain;
    tavix::root::cseg* prev = nullptr;
    for (int w = 0; w + 1 < kWaypoints; ++w) {
      const float t0 = static_cast<float>(w) / (kWaypoints - 1);
      const float t1 = static_cast<float>(w + 1) / (kWaypoints - 1);
      const float p0 = static_cast<float>(a + w);
      if (prev == nullptr) {
        chain = tavix::root::cseg_append(t0, t1, p0, 1.0f, 0.0f, p0 + 1.0f, 1.0f, 0.0f);
        prev = chain.get();
      } else {
        prev = tavix::root::cseg_append(t0, t1, p0, 1.0f, 0.0f, p0 + 1.0f, 1.0f, 0.0f, prev);
      }
    }
    tavix::engine::move_state().curves.fitted[static_cast<std::size_t>(a)] = std::move(chain);
  }
}

// A dummy axis of the controller (it follows its demand), no limits.
tavix::Axisdata dummy_axis() {
  tavix::Axisdata a{};
  a.type = tavix::kTypeIndependent;
  a.display_scale = a.internal_scale = 0.001f;
  a.max_velocity = 1000.0f;
  a.max_acceleration = 300.0f;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.preroll_factor = a.postroll_factor = 1.0f;
  a.max_limit = a.min_limit = std::bit_cast<float>(0x7F800000u);
  a.lookup_controller.fill(std::bit_cast<float>(0x7F800000u));
  a.lookup_axis.fill(std::bit_cast<float>(0x7F800000u));
  a.pipe = 2;  // the dummy pipe
  a.tick_step_limit = a.max_velocity / a.display_scale / 50.0f * 1.2f;
  return a;
}

// The link's own transport, with every request frame and every reply's
// status kept.
class RecordingTransport : public link::LinkTransport {
 public:
  explicit RecordingTransport(std::unique_ptr<link::LinkTransport> inner) : inner_(std::move(inner)) {}
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t bytes = 0;
  std::size_t replies = 0;
  std::size_t refused = 0;  // replies whose status was not 0
  void clear() {
    frames.clear();
    bytes = replies = refused = 0;
  }
  link::LinkType type() const override { return inner_->type(); }
  int write(const std::uint8_t* b, std::size_t n) override {
    frames.emplace_back(b, b + n);
    bytes += n;
    return inner_->write(b, n);
  }
  link::ReadStatus read_frame(int timeout_ms) override {
    const link::ReadStatus s = inner_->read_frame(timeout_ms);
    if (s == link::ReadStatus::Ok) {
      ++replies;
      const link::FrameReader& r = inner_->reader();
      if (r.bytes() <= tavix::kHostOffStatus || r.frame()[tavix::kHostOffStatus] != 0) ++refused;
    }
    return s;
  }
  const link::FrameReader& reader() const override { return inner_->reader(); }
  int write_raw(const std::uint8_t* b, std::size_t n, std::size_t& written) override {
    return inner_->write_raw(b, n, written);
  }
  int close() override { return inner_->close(); }

 private:
  std::unique_ptr<link::LinkTransport> inner_;
};

// The bare peer: reads each frame whole and answers it with a 5-byte reply.
pid_t start_peer(int sv[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(sv[0]);
    std::vector<std::uint8_t> buf(tavix::kHostMaxFrame + 2);
    const auto read_all = [&](std::uint8_t* p, std::size_t n) {
      while (n > 0) {
        const ssize_t r = ::read(sv[1], p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
      }
      return true;
    };
    for (;;) {
      if (!read_all(buf.data(), 2)) ::_exit(0);
      const std::size_t length = static_cast<std::size_t>(buf[0] | (buf[1] << 8));
      if (!read_all(buf.data() + 2, length)) ::_exit(0);
      const std::uint8_t reply[5] = {3, 0, buf[2], 0, 0};
      if (::write(sv[1], reply, sizeof reply) != sizeof reply) ::_exit(1);
    }
  }
  ::close(sv[1]);
  return pid;
}

// The frames over the bare socket, each answered; false when one failed.
bool bare_transfer(int fd, const std::vector<std::vector<std::uint8_t>>& frames) {
  for (const auto& f : frames) {
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return false;
    std::uint8_t back[5];
    std::size_t got = 0;
    while (got < sizeof back) {
      const ssize_t r = ::read(fd, back + got, sizeof back - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
  }
  return true;
}

// The bare piece transfer: a receiving socket bound in the folder for each
// side, a sender connected to the other's, as the link's mailboxes are.
constexpr std::size_t kPiece = 128;
constexpr unsigned kBatch = 16;

int bound_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connected_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends n bytes as pieces, as many to a call as the receiver's queue takes.
bool send_bare_pieces(int fd, const std::uint8_t* b, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    mmsghdr m[kBatch];
    iovec v[kBatch];
    unsigned k = 0;
    for (std::size_t at = sent; at < n && k < kBatch; at += kPiece, ++k) {
      v[k].iov_base = const_cast<std::uint8_t*>(b + at);
      v[k].iov_len = std::min(kPiece, n - at);
      m[k] = mmsghdr{};
      m[k].msg_hdr.msg_iov = &v[k];
      m[k].msg_hdr.msg_iovlen = 1;
    }
    const int rc = ::sendmmsg(fd, m, k, 0);
    if (rc > 0) {
      for (int i = 0; i < rc; ++i) sent += v[i].iov_len;
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
  }
  return true;
}

// The bare piece peer: joins each frame's pieces by its length field, taking
// at most the pieces the frame still needs a call, and answers it.
pid_t start_piece_peer(const std::string& folder, int& host_tx, int& host_rx) {
  const std::string to_peer = folder + "/bare-in", to_host = folder + "/bare-out";
  const int peer_rx = bound_socket(to_peer);
  host_rx = bound_socket(to_host);
  host_tx = connected_socket(to_peer);
  const int peer_tx = connected_socket(to_host);
  if (peer_rx < 0 || host_rx < 0 || host_tx < 0 || peer_tx < 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::uint8_t pieces[kBatch][kPiece];
    for (;;) {
      std::size_t have = 0, expected = 2;
      std::uint8_t head[2] = {0, 0};
      while (have < expected) {
        mmsghdr m[kBatch];
        iovec v[kBatch];
        const std::size_t want = std::clamp<std::size_t>((expected - have + kPiece - 1) / kPiece, 1, kBatch);
        for (std::size_t i = 0; i < want; ++i) {
          v[i].iov_base = pieces[i];
          v[i].iov_len = kPiece;
          m[i] = mmsghdr{};
          m[i].msg_hdr.msg_iov = &v[i];
          m[i].msg_hdr.msg_iovlen = 1;
        }
        const int rc = ::recvmmsg(peer_rx, m, static_cast<unsigned>(want), MSG_WAITFORONE, nullptr);
        if (rc <= 0) ::_exit(0);
        for (int i = 0; i < rc; ++i) {
          if (m[i].msg_len == 0) ::_exit(0);  // an empty datagram ends the peer
          for (std::size_t j = 0; j < m[i].msg_len && have + j < 2; ++j) head[have + j] = pieces[i][j];
          have += m[i].msg_len;
          if (have >= 2) expected = static_cast<std::size_t>(head[0] | (head[1] << 8)) + 2;
        }
      }
      const std::uint8_t reply[5] = {3, 0, 0, 0, 0};
      if (::send(peer_tx, reply, sizeof reply, 0) != sizeof reply) ::_exit(1);
    }
  }
  ::close(peer_rx);
  ::close(peer_tx);
  return pid;
}

bool bare_piece_transfer(int tx, int rx, const std::vector<std::vector<std::uint8_t>>& frames) {
  for (const auto& f : frames) {
    if (!send_bare_pieces(tx, f.data(), f.size())) return false;
    std::uint8_t back[kPiece];
    if (::recv(rx, back, sizeof back, 0) != 5) return false;
  }
  return true;
}

double median(std::vector<double> v) { return tavix::bench::summarise(std::move(v), 1e18).median_us; }

bool set_up_controller() {
  if (link::ctl_start_system(0, kAxes) != 0) return false;
  for (int slot = 0; slot < 4; ++slot) {
    if (link::ctl_set_safety_param(slot, -1.0f) != 0) return false;
  }
  for (int a = 0; a < kAxes; ++a) {
    const tavix::Axisdata r = dummy_axis();
    if (link::ctl_send_axis_data(a, &r) != 0) return false;
  }
  if (link::ctl_engage_axes(20.0f) != 0) return false;
  for (int a = 0; a < kAxes; ++a) {
    if (link::ctl_enable_axis(a) != 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int downloads = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc) {
      downloads = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--downloads N]\n", argv[0]);
      return 2;
    }
  }
  if (downloads < 1) downloads = 1;
  QuietLog quiet;
  tavix::LogSink* const previous_sink = tavix::set_log_sink(&quiet);

  const std::string folder = tavix::bench::make_temp_folder();
  link::reset_link_state();
  link::LinkSettings s;
  s.controller_type = link::CT_INTIME;
  s.link_name = "RTX";
  s.application = KELDRUN_PATH;
  s.mailbox_folder = folder + "/rtk";
  if (!link::link_open(s)) {
    std::fprintf(stderr, "Keldrun did not start\n");
    return 2;
  }
  auto recording = std::make_unique<RecordingTransport>(std::move(link::link_state().transport));
  RecordingTransport& rec = *recording;
  link::link_state().transport = std::move(recording);
  if (!set_up_controller()) {
    std::fprintf(stderr, "the controller was not set up (start, axes, engage)\n");
    return 2;
  }
  make_move();

  int sv[2] = {-1, -1};
  const pid_t peer = start_peer(sv);
  if (peer < 0) {
    std::fprintf(stderr, "no bare peer\n");
    return 2;
  }

  int piece_tx = -1, piece_rx = -1;
  const pid_t piece_peer = start_piece_peer(folder, piece_tx, piece_rx);
  if (piece_peer < 0) {
    std::fprintf(stderr, "no bare piece peer\n");
    return 2;
  }

  // The first download gives the frames the bare transfer sends.
  rec.clear();
  tavix::engine::job_state().move_downloaded = 0;
  std::uint16_t status = link::ctl_download_move(0);
  const std::vector<std::vector<std::uint8_t>> frames = rec.frames;
  const std::size_t bare_bytes = rec.bytes;
  std::size_t replies = rec.replies, refused = rec.refused, requests = frames.size();
  bool same_bytes = true;
  bool bare_ok = true;
  int peer_status = 0;
  std::vector<double> keldrun_ms, bare_ms, pieces_ms;
  bool pieces_ok = true;
  for (int i = 0; i < downloads; ++i) {
    rec.clear();
    tavix::engine::job_state().move_downloaded = 0;
    auto t0 = Clock::now();
    const std::uint16_t st = link::ctl_download_move(0);
    keldrun_ms.push_back(tavix::bench::micros_since(t0) / 1000.0);
    if (st != 0) status = st;
    replies += rec.replies;
    refused += rec.refused;
    requests += rec.frames.size();
    if (rec.bytes != bare_bytes) same_bytes = false;
    t0 = Clock::now();
    bare_ok = bare_ok && bare_transfer(sv[0], frames);
    bare_ms.push_back(tavix::bench::micros_since(t0) / 1000.0);
    t0 = Clock::now();
    pieces_ok = pieces_ok && bare_piece_transfer(piece_tx, piece_rx, frames);
    pieces_ms.push_back(tavix::bench::micros_since(t0) / 1000.0);
  }
  (void)::send(piece_tx, frames.front().data(), 0, 0);  // an empty datagram ends the peer
  ::close(piece_tx);
  ::close(piece_rx);
  ::waitpid(piece_peer, &peer_status, 0);
  ::close(sv[0]);
  ::waitpid(peer, &peer_status, 0);

  tavix::ntx::Node node;
  if (tavix::ntx::find_node("Local", node, s.mailbox_folder)) {
    if (auto exitbox = tavix::ntx::lookup_mailbox(node, "Keldrun", tavix::rtk::kExitMailboxName, 2000)) {
      const std::int32_t bye = tavix::rtk::kExitRequest;
      tavix::ntx::send_data(*exitbox, &bye, sizeof bye, 2000);
      if (link::link_state().controller) link::link_state().controller->wait_exit(10000);
    }
  }
  link::reset_link_state();
  std::filesystem::remove_all(folder);
  tavix::set_log_sink(previous_sink);

  const std::size_t curve_bytes = static_cast<std::size_t>(kAxes) * (kWaypoints - 1) * tavix::root::kCurveSegmentBytes;
  const double k = median(keldrun_ms), b = median(bare_ms);
  std::printf("%d downloads of a %d-waypoint move on %d axes, in turns with the bare transfer\n", downloads,
              kWaypoints, kAxes);
  std::printf("  download to Keldrun   median %8.2f ms   %zu requests, %zu bytes a download (move curves %zu bytes)\n",
              k, frames.size(), bare_bytes, curve_bytes);
  std::printf("  bare transfer         median %8.2f ms   the same frames, %zu bytes\n", b, bare_bytes);
  if (pieces_ok) {
    const double p = median(pieces_ms);
    std::printf("  bare 128-byte pieces  median %8.2f ms   the same frames over a bare datagram socket\n", p);
    std::printf("  download to bare pieces %.2f (no goal: what the piece format costs by itself is %.2f of the bare transfer)\n",
                tavix::bench::ratio(k, p), tavix::bench::ratio(p, b));
  } else {
    std::printf("  bare 128-byte pieces  failed\n");
  }
  std::printf("  download status %u; replies %zu to %zu requests\n", status, replies, requests);
  using tavix::bench::goal_at_most;
  bool met = goal_at_most("download status", status, 0.0, "");
  met &= goal_at_most("replies not 0", static_cast<double>(refused + (requests - replies)), 0.0, "");
  met &= goal_at_most("downloads whose bytes differ from the bare", same_bytes ? 0.0 : 1.0, 0.0, "");
  met &= goal_at_most("move curve bytes missing from a download",
                      bare_bytes >= curve_bytes ? 0.0 : static_cast<double>(curve_bytes - bare_bytes), 0.0, "");
  met &= goal_at_most("download to bare transfer", bare_ok ? tavix::bench::ratio(k, b) : 1e9, 2.0, "");
  return met ? 0 : 1;
}
