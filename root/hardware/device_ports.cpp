#include "root/hardware/device_ports.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "root/core/state/controller_log.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"

namespace tavix::hw {

namespace {

constexpr std::int32_t kInputBit = 1;

const char* const kDeviceNames[root::kDevices] = {"VTR1",       "VTR2",  "Frame Out", "Timecode", "Data Output",
                                                  "Data Input", "IPad",  "Tracker",   "4D Tracker", "Kesp",
                                                  "Tarvux",     "Arri",  "SpaceMouse", "Debug",   "Robot"};

// Optional log lines at the move record's log level above 3.
bool chatty() { return root::core_state().rec.move.i32(tavix::mvd::log_level) > 3; }

bool speed_of(std::int32_t baud, speed_t& out) {
  switch (baud) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    default: return false;
  }
}

// Byte size, parity (0 none, 1 odd, other even) and stop bits (1 one, other
// two) as the record gives them, raw bytes both ways, reads that return what
// is there.
bool configure(int fd, const Serialdata& rec, int port) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    root::logmsg("Z: Error getting Device Control Block port Com %d, protocol not set\n", port);
    return false;
  }
  ::cfmakeraw(&t);
  speed_t speed = B38400;
  if (!speed_of(rec.baud, speed) || ::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
    root::logmsg("Z: Error setting Device Control Block port %d, protocol not set\n", port);
    return false;
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  switch (rec.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
  if (rec.parity == 1) t.c_cflag |= PARENB | PARODD;
  else if (rec.parity != 0) t.c_cflag |= PARENB;
  if (rec.stop_bits == 1) t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  else t.c_cflag |= CSTOPB;
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    root::logmsg("Z: Error setting Device Control Block port %d, protocol not set\n", port);
    return false;
  }
  root::logmsg("Setting serial real timeout to %d millisecond!\n", 1);
  return true;
}

std::uint32_t record_address(const Serialdata& rec) {
  // The record keeps a.b.c.d with a in its lowest byte.
  const std::uint32_t a = rec.ip_address;
  return ((a & 0xFF) << 24) | (((a >> 8) & 0xFF) << 16) | (((a >> 16) & 0xFF) << 8) | (a >> 24);
}

}  // namespace

void DevicePorts::set_port_paths(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_);
  paths_.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) continue;
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (end != item.c_str() + eq || n < 0 || n > 255) continue;
    paths_[static_cast<int>(n)] = item.substr(eq + 1);
  }
}

std::string DevicePorts::port_path(int port) const {
  std::lock_guard<std::mutex> lock(m_);
  const auto it = paths_.find(port);
  return it != paths_.end() ? it->second : "/dev/ttyS" + std::to_string(port);
}

void DevicePorts::release(int slot) {
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd >= 0) {
    bool shared = false;
    for (int k = 0; k < root::kDevices; ++k) {
      if (k != slot && slots_[static_cast<std::size_t>(k)].fd == s.fd) shared = true;
    }
    if (!shared) ::close(s.fd);
  }
  s = Slot{};
}

std::int16_t DevicePorts::serial_port_set(int slot, Serialdata& rec) {
  if (!valid(slot)) return root::kDevices;
  const std::string path = port_path(rec.port);
  std::lock_guard<std::mutex> lock(m_);
  Slot& me = slots_[static_cast<std::size_t>(slot)];
  const char* name = kDeviceNames[slot];
  if (rec.mode < 1) {
    if (me.fd >= 0) {
      for (int k = 0; k < root::kDevices; ++k) {
        if (k != slot && slots_[static_cast<std::size_t>(k)].fd == me.fd && chatty()) {
          root::logmsg("R: Don't Close Port %d in use by device %s\n", static_cast<int>(rec.port), kDeviceNames[k]);
        }
      }
      if (chatty()) root::logmsg("I: Close serport %x port %d id %d\n", me.fd, static_cast<int>(rec.port), slot);
    }
    release(slot);
    rec.handle = -1;
    return 0;
  }
  // Who holds the port already, and with which I/O masks.
  int holder = -1;
  std::int32_t held = 0;
  for (int k = 0; k < root::kDevices; ++k) {
    const Slot& o = slots_[static_cast<std::size_t>(k)];
    if (k == slot || o.fd < 0 || o.port != rec.port) continue;
    if (holder < 0) holder = k;
    held |= o.mask;
    if (chatty()) root::logmsg("R: Port Com%d already in use by device %s mode %2x\n", static_cast<int>(rec.port) + 1, kDeviceNames[k], o.mask);
  }
  if (holder >= 0 || me.fd >= 0) {
    if (holder < 0 || (held & rec.direction) != 0 || me.fd >= 0) {
      if (chatty()) root::logmsg("Z: Port Com%d already used by %s\n", static_cast<int>(rec.port) + 1, name);
      return kPortInUse;
    }
    const Slot& h = slots_[static_cast<std::size_t>(holder)];
    me = Slot{h.fd, h.port, rec.direction, false, {}};
    rec.handle = me.fd;
    root::logmsg("I: Port Com%d used by %s adding %s\n", static_cast<int>(rec.port) + 1, kDeviceNames[holder], name);
    return kPortInUse;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    root::logmsg("I: Port %s failed to open code %d for %s\n", path.c_str(), err, name);
    rec.mode = 0;
    rec.handle = -1;
    return kPortOpenFailed;
  }
  if (chatty()) root::logmsg("I: Opened port %s OK for %s\n", path.c_str(), name);
  if (!configure(fd, rec, static_cast<int>(rec.port))) {
    ::close(fd);
    rec.handle = -1;
    return kPortSettingsFailed;
  }
  me = Slot{fd, rec.port, rec.direction, false, {}};
  rec.handle = fd;
  return 0;
}

std::int16_t DevicePorts::socket_set(int slot, Serialdata& rec) {
  if (!valid(slot)) return root::kDevices;
  std::lock_guard<std::mutex> lock(m_);
  release(slot);
  rec.handle = -1;
  if (rec.mode == 0) return 0;
  Slot& me = slots_[static_cast<std::size_t>(slot)];
  const net::Ipv4Endpoint to{record_address(rec), static_cast<std::uint16_t>(rec.socket_port & 0xFFFF)};
  std::string error;
  if (rec.link == 2) {
    net::TcpStream stream = net::tcp_connect(net::ipv4_text(to.addr), to.port, 2000, error);
    if (!stream.is_open()) {
      root::logmsg("TCP Socket - port %d address %s could not be connected \n", to.port, net::ipv4_text(to.addr).c_str());
      root::logmsg("R: Failed to open TCP/UDP for device %d\n", slot);
      return kPortSettingsFailed;
    }
    root::logmsg("Opened TCP connection on port %d address %s OK\n", to.port, net::ipv4_text(to.addr).c_str());
    me = Slot{stream.release(), -1, rec.direction, false, to};
  } else {
    net::UdpSocket sock;
    bool ok = false;
    if ((rec.direction & kInputBit) != 0) {
      // An input listens on the adapter that faces its peer, never on every
      // address.
      std::uint32_t local = 0;
      ok = net::local_address_for(to.addr, local, error) && sock.open_bound(local, to.port, error);
      if (!ok) {
        root::logmsg("Cannot bind address %s port %d to socket. %s\n", net::ipv4_text(local).c_str(), to.port,
                     error.c_str());
      }
    } else {
      ok = sock.open(error);
      if (!ok) root::logmsg("Could not create socket. Error %s\n", error.c_str());
    }
    if (!ok) {
      root::logmsg("R: Failed to open TCP/UDP for device %d\n", slot);
      return kPortSettingsFailed;
    }
    const int fd = sock.release();
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    me = Slot{fd, -1, rec.direction, true, to};
  }
  rec.handle = me.fd;
  root::logmsg("R: Successfully opened tcp/udp socket for device %d\n", slot);
  return 0;
}

int DevicePorts::port_write(int slot, const std::uint8_t* data, int n) {
  if (!valid(slot) || n < 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  const Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0) return -1;
  if (s.datagram) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(s.to.addr);
    sa.sin_port = htons(s.to.port);
    const ssize_t rc = ::sendto(s.fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return rc < 0 ? 0 : static_cast<int>(rc);
  }
  // A serial line: wait (briefly) for room rather than drop the tail.
  int done = 0;
  for (int tries = 0; done < n && tries < 50; ++tries) {
    const ssize_t rc = ::write(s.fd, data + done, static_cast<std::size_t>(n - done));
    if (rc > 0) {
      done += static_cast<int>(rc);
      continue;
    }
    if (rc < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{s.fd, POLLOUT, 0};
    (void)::poll(&p, 1, 10);
  }
  return done;
}

int DevicePorts::port_read(int slot, std::uint8_t* data, int n) {
  if (!valid(slot) || n <= 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  const Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0) return -1;
  const ssize_t rc = ::read(s.fd, data, static_cast<std::size_t>(n));
  return rc < 0 ? 0 : static_cast<int>(rc);
}

void DevicePorts::close_all() {
  std::lock_guard<std::mutex> lock(m_);
  for (int k = 0; k < root::kDevices; ++k) release(k);
}

void DevicePorts::reset() {
  close_all();
  std::lock_guard<std::mutex> lock(m_);
  paths_.clear();
}

// Never destroyed: the serial writer may still be in a write while the
// process ends.
DevicePorts& device_ports() {
  static DevicePorts* p = new DevicePorts;
  return *p;
}

void install_device_ports() {
  DevicePorts& p = device_ports();
  if (const char* text = std::getenv("TAVIX_SERIAL_PORTS"); text && *text) p.set_port_paths(text);
  root::DeviceSeams& seams = root::device_seams();
  seams.serial_port_set = [](int slot, Serialdata& rec) { return device_ports().serial_port_set(slot, rec); };
  seams.socket_set = [](int slot, Serialdata& rec) { return device_ports().socket_set(slot, rec); };
  root::set_serial_ports([](int slot, const std::uint8_t* data, int n) { return device_ports().port_write(slot, data, n); },
                         [](int slot, std::uint8_t* data, int n) { return device_ports().port_read(slot, data, n); });
}

}  // namespace tavix::hw
