// The serial take devices' answers: what the stereo unit answers a poll and
// what Zezira sends back after a take, read through the real serial ports.
// Each port is opened once on a pipe of its own (a FIFO in the scratch
// folder) whose other end the target writes. The first byte chooses the stereo unit's
// command set and eye; the rest is cut at kBlockMark into pieces, each
// written and then read: a piece whose first byte is odd answers one poll of
// the stereo unit with the rest of the piece, any other is read by Zezira's reply reader until the pipe
// is empty (its reply buffer is kept from piece to piece, as on the port).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "operator/link/take_devices.h"

using namespace tavix;

namespace {

// The reply buffer holds 40 bytes: longer inputs find nothing new and only
// cost a read of the port for every two bytes.
constexpr std::size_t kMaxInput = 512;
constexpr std::size_t kMaxPiece = 256;

int pending(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

void drain(int fd) {
  char buf[4096];
  while (pending(fd) > 0 && ::read(fd, buf, sizeof buf) > 0) {
  }
}

// Opens a port on a new FIFO; returns the target's own end of it.
int open_port(const char* name, devices::SerialPort& port) {
  const std::string path = (fuzz::scratch_folder() / name).string();
  if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::string error;
  if (fd < 0 || !port.open(path, error)) std::abort();
  return fd;
}

struct Ends {
  int drusket = -1;
  int extcam = -1;
};

Ends open_ports() {
  fuzz::quiet_logs();
  Ends ends;
  devices::SerialPort drusket;
  devices::SerialPort extcam;
  ends.drusket = open_port("drusket", drusket);
  ends.extcam = open_port("extcam", extcam);
  link::attach_drusket_port(std::move(drusket), link::kDrusketBinary);
  link::attach_extcam_port(std::move(extcam), 0, false);
  link::take_devices().drusket_answer_ms = 0;
  link::take_devices().sleep_ms = [](int) {};
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Ends ends = open_ports();
  if (size < 1 || size > kMaxInput) return 0;
  link::TakeDevices& d = link::take_devices();
  if (!d.drusket_port.is_open() || !d.extcam_port.is_open()) std::abort();  // a pipe never goes away
  d.drusket_mode = (data[0] & 1) != 0 ? link::kDrusketAscii : link::kDrusketBinary;
  d.drusket_eye = (data[0] & 2) != 0 ? link::kRightEye : link::kLeftEye;
  d.zezira_reply.fill(0);
  d.zezira_count = 0;
  drain(ends.drusket);
  drain(ends.extcam);

  for (std::string_view piece : fuzz::split_parts(fuzz::as_text(data + 1, size - 1), fuzz::kBlockMark, 64)) {
    if (piece.size() > kMaxPiece) piece = piece.substr(0, kMaxPiece);
    const bool poll = !piece.empty() && (static_cast<std::uint8_t>(piece[0]) & 1) != 0;
    if (poll) piece.remove_prefix(1);
    const int fd = poll ? ends.drusket : ends.extcam;
    if (!piece.empty() && ::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
    if (poll) {
      const int answer = link::drusket_poll();
      if (answer < -1 || answer > 1) std::abort();
      drain(fd);
      continue;
    }
    // Two bytes a call while the buffer has room: every byte written is read
    // within the piece (the pipe is asked only after the calls that should
    // have read it all; a call reads at least one byte while any is there).
    const std::size_t most = piece.size() + 1;
    for (std::size_t calls = 0; calls < most; ++calls) {
      const int answer = link::zezira_read_reply();
      if (answer < -1 || answer > 1) std::abort();
      if (d.zezira_count < 0 || d.zezira_count > link::kZeziraReplySize) std::abort();
      if (calls + 1 >= (piece.size() + 1) / 2 && pending(fd) == 0) break;
    }
  }
  return 0;
}
