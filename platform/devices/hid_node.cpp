/*
 * Lists the raw HID nodes found in sysfs, does non-blocking reads and writes on one of them, and
 * turns kernel uevents into added and removed flags. A HidNode's path is what HidHandle::open
 * takes; its descriptor bytes are left unparsed here. HidHandle and HidEvents each own one file
 * descriptor in fd_, with -1 for closed, and HidHandle closes its own once a read finds the device
 * lost. HidEvents::open must succeed before drain can report anything.
 */
#include "platform/devices/hid_node.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/devices/hid_descriptor.h"

namespace tavix::devices {

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

// The value of KEY=value in a uevent file; empty when absent.
std::string uevent_value(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The length test comes first so that line[key.size()] exists; the '=' keeps a longer key with
    // the same start from matching.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

// "0003:0000046D:0000C216": bus, vendor, product in hex.
void parse_hid_id(const std::string& id, HidNode& n) {
  unsigned bus = 0, vendor = 0, product = 0;
  if (std::sscanf(id.c_str(), "%x:%x:%x", &bus, &vendor, &product) == 3) {
    n.bus = static_cast<std::uint16_t>(bus);
    n.vendor = static_cast<std::uint16_t>(vendor);
    n.product = static_cast<std::uint16_t>(product);
  }
}

// The number ending a node's name ("hidraw12" -> 12), for the order.
long node_number(const std::string& name) {
  std::size_t i = name.size();
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  // A name with no digits at its end, or with nine or more, gives -1 and sorts first; the limit
  // keeps the value within a 32-bit long.
  return i < name.size() && name.size() - i < 9 ? std::strtol(name.c_str() + i, nullptr, 10) : -1;
}

}  // namespace

std::string hid_sysfs_folder() { return env_or("TAVIX_HID_SYSFS", "/sys/class/hidraw"); }
std::string hid_dev_folder() { return env_or("TAVIX_HID_DEV", "/dev"); }

std::vector<HidNode> hid_enumerate() {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  // A missing or unreadable folder sets ec and leaves the list empty; an error midway keeps the
  // entries found so far.
  for (fs::directory_iterator it(hid_sysfs_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    found.emplace_back(it->path().filename().string(), it->path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const long na = node_number(a.first), nb = node_number(b.first);
    return na != nb ? na < nb : a.first < b.first;
  });
  std::vector<HidNode> nodes;
  for (const auto& [name, dir] : found) {
    const std::string devname = uevent_value(dir / "uevent", "DEVNAME");
    // A name that climbs out of the device folder is not a device node.
    if (devname.empty() || devname.find("..") != std::string::npos || devname.front() == '/') continue;
    HidNode n;
    n.path = (fs::path(hid_dev_folder()) / devname).string();
    n.name = uevent_value(dir / "device" / "uevent", "HID_NAME");
    parse_hid_id(uevent_value(dir / "device" / "uevent", "HID_ID"), n);
    std::ifstream d(dir / "device" / "report_descriptor", std::ios::binary);
    if (d) {
      std::vector<char> bytes;
      // One byte more than the limit is asked for, so an oversized descriptor arrives as 4097
      // bytes and hid_parse_descriptor refuses it instead of taking a cut copy for the whole.
      bytes.resize(kHidMaxDescriptorBytes + 1);
      d.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      const auto got = static_cast<std::size_t>(d.gcount());
      n.descriptor.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
      n.descriptor_read = true;
    }
    nodes.push_back(std::move(n));
  }
  return nodes;
}

HidHandle::~HidHandle() { close(); }
HidHandle::HidHandle(HidHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
HidHandle& HidHandle::operator=(HidHandle&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

HidOpen HidHandle::open(const std::string& path) {
  // The old node is closed first, so a failed open leaves the handle closed and not on the earlier
  // device.
  close();
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? HidOpen::Denied : HidOpen::Failed;
  // A terminal standing in for a node passes bytes unchanged (a cooked
  // line would swallow control bytes and echo the rest back).
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    (void)::tcsetattr(fd, TCSANOW, &t);
  }
  fd_ = fd;
  return HidOpen::Ok;
}

void HidHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HidHandle::hung_up() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  // The zero timeout makes this a probe that does not wait; a failed poll counts as still
  // connected.
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Bytes of successive reads are appended back to back with no mark between them. When the node
// runs dry after giving some, the result is Data without a hang-up check, and a loss is left for a
// later call to find.
HidHandle::ReadResult HidHandle::read_available(std::vector<std::uint8_t>& out, std::size_t max) {
  if (fd_ < 0) return ReadResult::Lost;
  std::uint8_t buf[1024];
  std::size_t total = 0;
  while (total < max) {
    const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, max - total));
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing waits: the poll decides whether the device is still there.
      if (total == 0 && hung_up()) break;
      return total > 0 ? ReadResult::Data : ReadResult::Empty;
    }
    break;  // end of file or an error: the device went away
  }
  // Reaching max ends the loop with the device still there. Past this point the result is Lost,
  // even if bytes were already appended to out.
  if (total >= max) return ReadResult::Data;
  close();
  return ReadResult::Lost;
}

long HidHandle::write(const std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  ssize_t w;
  do {
    w = ::write(fd_, data, n);
  } while (w < 0 && errno == EINTR);
  return static_cast<long>(w);
}

HidEvents::~HidEvents() {
  if (fd_ >= 0) ::close(fd_);
}

bool HidEvents::open() {
  if (fd_ >= 0) return true;
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return false;
  sockaddr_nl a{};
  a.nl_family = AF_NETLINK;
  a.nl_pid = 0;
  a.nl_groups = 1;  // the kernel's own events
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

int HidEvents::hid_change(const char* msg, std::size_t n) {
  // "action@devpath\0KEY=value\0...": an add or remove whose subsystem is hidraw.
  int change = 0;
  bool hidraw = false;
  std::size_t at = 0;
  // The action is read only at offset 0 but the subsystem may stand in any field, so the answer
  // waits for the whole message. "add@/devices/x", a NUL and "SUBSYSTEM=hidraw" give fields at 0
  // and 15, and the result 1. strnlen stops at n when the last field has no NUL.
  while (at < n) {
    const char* s = msg + at;
    const std::size_t len = ::strnlen(s, n - at);
    const std::string_view field(s, len);
    if (at == 0) change = field.rfind("add@", 0) == 0 ? 1 : field.rfind("remove@", 0) == 0 ? 2 : 0;
    if (field == "SUBSYSTEM=hidraw") hidraw = true;
    at += len + 1;
  }
  return hidraw ? change : 0;
}

HidEvents::Changes HidEvents::drain() {
  Changes c;
  if (fd_ < 0) return c;
  char buf[8192];
  // The cap keeps a steady stream of events from holding the caller; the rest stays queued for the
  // next call. A remove and an add in one drain set both flags, and their order is lost.
  for (int i = 0; i < 256; ++i) {
    sockaddr_nl from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) break;
    // Only the kernel's own messages count.
    if (from.nl_pid != 0) continue;
    const int k = hid_change(buf, static_cast<std::size_t>(n));
    if (k == 1) c.added = true;
    if (k == 2) c.removed = true;
  }
  return c;
}

}  // namespace tavix::devices
