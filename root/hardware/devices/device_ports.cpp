#include "root/hardware/devices/device_ports.h"

#include <chrono>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "root/core/state/controller_log.h"
#include "root/core/commands/device_commands.h"
#include "root/core/commands/downloads.h"
#include "root/core/commands/downloads_commands.h"
#include "root/core/commands/mimic_commands.h"
#include "root/core/plan/core_planner.h"
#include "root/hardware/devices/host_name.h"
#include "root/hardware/devices/vtr_host.h"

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

// The record's line settings, raw bytes both ways, reads that return what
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
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= line_framing_flags(rec) | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    root::logmsg("Z: Error setting Device Control Block port %d, protocol not set\n", port);
    return false;
  }
  root::logmsg("Setting serial real timeout to %d millisecond!\n", 1);
  return true;
}

// Opens a port for this process alone: an advisory lock that every program of
// the system takes, and the terminal's exclusive mode, so a second opener
// (another controller, a terminal program) is refused rather than sharing the
// bytes. -1 with errno set when the port is missing or held.
int open_exclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    errno = EBUSY;
    return -1;
  }
  if (::isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Gives a port back: its exclusive mode is cleared, so the next opener
// (this process again, or another) gets it.
void close_port(int fd) {
  if (::isatty(fd)) (void)::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

std::uint32_t record_address(const Serialdata& rec) {
  // The record keeps a.b.c.d with a in its lowest byte.
  const std::uint32_t a = rec.ip_address;
  return ((a & 0xFF) << 24) | (((a >> 8) & 0xFF) << 16) | (((a >> 16) & 0xFF) << 8) | (a >> 24);
}

}  // namespace

std::uint32_t line_framing_flags(const Serialdata& rec) {
  tcflag_t f = 0;
  switch (rec.data_bits) {
    case 5: f |= CS5; break;
    case 6: f |= CS6; break;
    case 7: f |= CS7; break;
    default: f |= CS8; break;
  }
  // The page's parity list: " N ", " E ", " O ".
  if (rec.parity == 1) f |= PARENB;
  else if (rec.parity != 0) f |= PARENB | PARODD;
  if (rec.stop_bits != 1) f |= CSTOPB;
  return static_cast<std::uint32_t>(f);
}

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
    if (!shared) {
      if (s.port >= 0) close_port(s.fd);
      else ::close(s.fd);
    }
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
      bool shared = false;
      for (int k = 0; k < root::kDevices; ++k) shared = shared || (k != slot && slots_[static_cast<std::size_t>(k)].fd == me.fd);
      // The port is closed only by the last slot on it.
      if (!shared && chatty()) root::logmsg("I: Close serport %x port %d id %d\n", me.fd, static_cast<int>(rec.port), slot);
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
    me = Slot{h.fd, h.port, rec.direction, false, {}, 0, 0};
    rec.handle = me.fd;
    root::logmsg("I: Port Com%d used by %s adding %s\n", static_cast<int>(rec.port) + 1, kDeviceNames[holder], name);
    // The slot now has the port: a success. (Answering 56 here would read
    // as a failure on the host.)
    return 0;
  }
  const int fd = open_exclusive(path);
  if (fd < 0) {
    const int err = errno;
    root::logmsg("I: Port %s failed to open code %d for %s\n", path.c_str(), err, name);
    rec.mode = 0;
    rec.handle = -1;
    return kPortOpenFailed;
  }
  if (chatty()) root::logmsg("I: Opened port %s OK for %s\n", path.c_str(), name);
  if (!configure(fd, rec, static_cast<int>(rec.port))) {
    close_port(fd);
    rec.handle = -1;
    return kPortSettingsFailed;
  }
  me = Slot{fd, rec.port, rec.direction, false, {}, 0, 0};
  rec.handle = fd;
  return 0;
}

std::int16_t DevicePorts::socket_set(int slot, Serialdata& rec) {
  if (!valid(slot)) return root::kDevices;
  // Before the slots' lock: the look-up may wait on the resolver.
  if (rec.mode != 0 && host_report_) host_name_report();
  const net::Ipv4Endpoint to{record_address(rec), static_cast<std::uint16_t>(rec.socket_port & 0xFFFF)};
  // The TRACAB server's own connection comes and goes with the data input
  // in its mode (connected before the slots' lock: it may wait).
  if (slot == kDataInputDevice && (rec.mode == 0 || rec.link != 1 || rec.mode != kTracabMode)) tracab_close();
  if (slot == kDataInputDevice && rec.link == 1 && rec.mode == kTracabMode) {
    const bool ok = TracabTCP(to.addr) == 0;
    root::logmsg(" Creating a TCP Connection to Tracab %s \n", ok ? "Worked" : "Failed");
  }
  std::lock_guard<std::mutex> lock(m_);
  release(slot);
  rec.handle = -1;
  if (rec.mode == 0) return 0;
  Slot& me = slots_[static_cast<std::size_t>(slot)];
  std::string error;
  if (rec.link == 2) {
    net::TcpStream stream = net::tcp_connect(net::ipv4_text(to.addr), to.port, 2000, error);
    if (!stream.is_open()) {
      root::logmsg("TCP Socket - port %d address %s could not be connected \n", to.port, net::ipv4_text(to.addr).c_str());
      root::logmsg("R: Failed to open TCP/UDP for device %d\n", slot);
      return kPortSettingsFailed;
    }
    root::logmsg("Opened TCP connection on port %d address %s OK\n", to.port, net::ipv4_text(to.addr).c_str());
    me = Slot{stream.release(), -1, rec.direction, false, to, 0, 0};
  } else if (slot == kDataInputDevice && rec.mode == kNatNetMode && natnet_client_) {
    const int fd = natnet_open(to);
    if (fd < 0) {
      root::logmsg("R: Failed to open TCP/UDP for device %d\n", slot);
      return kPortSettingsFailed;
    }
    // The frames come from the server: the slot takes them from its address.
    me = Slot{fd, -1, rec.direction, true, net::Ipv4Endpoint{to.addr, kNatNetDataPort}, 0, 0};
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
    // The robot link waits on its socket when its record asks to; every
    // other socket is read without waiting.
    const bool blocking = slot == kRobotLinkSlot && rec.words_56[kRobotBlockingWord] != 0;
    if (slot == kRobotLinkSlot) root::logmsg(blocking ? "R: Robot IS blocking\n" : "R: Robot is NON blocking\n");
    if (!blocking) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    me = Slot{fd, -1, rec.direction, true, to, 0, 0};
  }
  rec.handle = me.fd;
  root::logmsg("R: Successfully opened tcp/udp socket for device %d\n", slot);
  return 0;
}

int DevicePorts::natnet_open(const net::Ipv4Endpoint& server_slot) {
  constexpr int kBuffer = 1048576;
  std::string error;
  // The server is the slot's address, else this machine; the client works
  // on the adapter that faces it.
  std::uint32_t server = server_slot.addr;
  if (server == 0) server = 0x7F000001;
  std::uint32_t local = 0;
  if (!net::local_address_for(server, local, error)) {
    root::logmsg("[PacketClient] getaddrinfo failed. Error #: %s\n", error.c_str());
    return -1;
  }
  {
    net::UdpSocket command;
    if (!command.open_bound(local, 0, error)) {
      root::logmsg("Could not create socket. Error %s\n", error.c_str());
      return -1;
    }
    const int one = 1;
    (void)::setsockopt(command.fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    (void)net::set_receive_buffer(command.fd(), kBuffer);
    root::logmsg("Sending command to Optitrack to start data broadcast\n");
    // Connect (0), then request a frame of data (6): id and payload size,
    // two little-endian words each.
    for (const std::uint8_t id : {std::uint8_t{0}, std::uint8_t{6}}) {
      const std::uint8_t message[4] = {id, 0, 0, 0};
      for (int tries = 0; tries < 3; ++tries) {
        if (command.send_to({server, kNatNetCommandPort}, message, sizeof message) == sizeof message) break;
      }
    }
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    root::logmsg("Could not create socket. Error %d\n", errno);
    return -1;
  }
  const int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    ::close(fd);
    return -1;
  }
  // Bound to the frames' group: this system hands a group's datagrams only
  // to sockets bound to the group (or to every address).
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(kNatNetGroup);
  sa.sin_port = htons(kNatNetDataPort);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    root::logmsg("[PacketClient] bind failed (error: %d)\n", errno);
    ::close(fd);
    return -1;
  }
  if (!net::join_multicast(fd, kNatNetGroup, local, error)) {
    root::logmsg("[PacketClient] join failed (error: %d)\n", errno);
    ::close(fd);
    return -1;
  }
  const int granted = net::set_receive_buffer(fd, kBuffer);
  if (granted != kBuffer) root::logmsg("[PacketClient] ReceiveBuffer size = %d\n", granted);
  return fd;
}

int DevicePorts::send_udp_locked(Slot& s, const std::uint8_t* data, int n) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(s.to.addr);
  sa.sin_port = htons(s.to.port);
  const ssize_t rc = ::sendto(s.fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (rc < 0) {
    s.last_error = errno;
    if (root::core_state().timing.test_ticks == 0) root::logmsg("Z: Did not send from send_udp \n");
    return -1;
  }
  return static_cast<int>(rc);
}

int DevicePorts::send_udp(int slot, const std::uint8_t* data, int n) {
  if (!valid(slot) || n < 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0 || !s.datagram) return 0;
  return send_udp_locked(s, data, n);
}

int DevicePorts::receive_locked(Slot& s, std::uint8_t* data, int n, net::Ipv4Endpoint* from) {
  // Only the slot's own peer feeds it: a datagram from any other sender is
  // read and dropped, and the next one looked at.
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t rc = ::recvfrom(s.fd, data, static_cast<std::size_t>(n), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) s.last_error = errno;
      return 0;
    }
    const net::Ipv4Endpoint sender{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    if (s.to.addr != 0 && sender.addr != s.to.addr) {
      ++s.dropped;
      continue;
    }
    if (from) *from = sender;
    return static_cast<int>(rc);
  }
}

int DevicePorts::socket_receive(int slot, std::uint8_t* data, int n, net::Ipv4Endpoint* from) {
  if (!valid(slot) || n <= 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0 || s.port >= 0) return -1;
  return receive_locked(s, data, n, from);
}

int DevicePorts::port_write(int slot, const std::uint8_t* data, int n) { return write_serial(slot, data, n, true); }

int DevicePorts::port_write_now(int slot, const std::uint8_t* data, int n) {
  return write_serial(slot, data, n, false);
}

int DevicePorts::write_serial(int slot, const std::uint8_t* data, int n, bool wait) {
  if (!valid(slot) || n < 0) return -1;
  int fd = -1;
  int first = 0;  // bytes written under the lock
  {
    std::lock_guard<std::mutex> lock(m_);
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    if (s.fd < 0) return -1;
    if (s.datagram) {
      const int rc = send_udp_locked(s, data, n);
      return rc < 0 ? 0 : rc;
    }
    // What fits goes out at once; the rest is waited for on a copy of the
    // descriptor, outside the ports' lock: the tick reads its devices
    // through the same lock and never waits for a full line. A slot closed
    // meanwhile closes its port once this write is done with the copy.
    const ssize_t rc = ::write(s.fd, data, static_cast<std::size_t>(n));
    const int done = rc > 0 ? static_cast<int>(rc) : 0;
    if (done == n || !wait || (rc < 0 && errno != EAGAIN && errno != EINTR)) return done;
    fd = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return done;
    first = done;
    data += done;
    n -= done;
  }
  // A serial line: wait (briefly) for room rather than drop the tail.
  int done = 0;
  for (int tries = 0; done < n && tries < 50; ++tries) {
    pollfd p{fd, POLLOUT, 0};
    (void)::poll(&p, 1, 10);
    const ssize_t rc = ::write(fd, data + done, static_cast<std::size_t>(n - done));
    if (rc > 0) {
      done += static_cast<int>(rc);
      continue;
    }
    if (rc < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  ::close(fd);
  return first + done;
}

int DevicePorts::port_read(int slot, std::uint8_t* data, int n) {
  if (!valid(slot) || n <= 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0) return -1;
  if (s.datagram) return receive_locked(s, data, n, nullptr);
  const ssize_t rc = ::read(s.fd, data, static_cast<std::size_t>(n));
  return rc < 0 ? 0 : static_cast<int>(rc);
}

int DevicePorts::port_read_wait(int slot, std::uint8_t* data, int n, int timeout_ms) {
  if (!valid(slot) || n <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int got = 0;
  while (got < n) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(m_);
      Slot& s = slots_[static_cast<std::size_t>(slot)];
      if (s.fd < 0 || s.datagram) return got > 0 ? got : -1;
      const ssize_t rc = ::read(s.fd, data + got, static_cast<std::size_t>(n - got));
      if (rc > 0) {
        got += static_cast<int>(rc);
        continue;
      }
      if (rc < 0 && errno != EAGAIN && errno != EINTR) return got > 0 ? got : -1;
      fd = s.fd;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // Outside the lock: a slot change may close the descriptor meanwhile,
    // which ends the wait early (the read above then finds the slot closed).
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, static_cast<int>(left));
  }
  return got;
}

int DevicePorts::port_read_ready(int slot, std::uint8_t* data, int n) {
  if (!valid(slot) || n <= 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd < 0 || s.datagram) return -1;
  int waiting = 0;
  if (::ioctl(s.fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
  const ssize_t rc = ::read(s.fd, data, static_cast<std::size_t>(std::min(n, waiting)));
  if (rc < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  return static_cast<int>(rc);
}

void DevicePorts::port_flush(int slot) {
  if (!valid(slot)) return;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (s.fd >= 0 && !s.datagram) (void)::tcflush(s.fd, TCIFLUSH);
}

int DevicePorts::port_waiting(int slot) {
  if (!valid(slot)) return 0;
  std::lock_guard<std::mutex> lock(m_);
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  int n = 0;
  if (s.fd < 0 || s.datagram || ::ioctl(s.fd, FIONREAD, &n) != 0) return 0;
  return n;
}

bool DevicePorts::is_open(int slot) const {
  if (!valid(slot)) return false;
  std::lock_guard<std::mutex> lock(m_);
  return slots_[static_cast<std::size_t>(slot)].fd >= 0;
}

int DevicePorts::last_error(int slot) const {
  if (!valid(slot)) return 0;
  std::lock_guard<std::mutex> lock(m_);
  return slots_[static_cast<std::size_t>(slot)].last_error;
}

std::uint32_t DevicePorts::dropped(int slot) const {
  if (!valid(slot)) return 0;
  std::lock_guard<std::mutex> lock(m_);
  return slots_[static_cast<std::size_t>(slot)].dropped;
}

void DevicePorts::close_all() {
  std::lock_guard<std::mutex> lock(m_);
  for (int k = 0; k < root::kDevices; ++k) release(k);
  tracab_close_locked();
}

std::int16_t DevicePorts::TracabTCP(std::uint32_t addr) {
  tracab_close();
  const std::uint16_t port = tracab_port_;
  std::string error;
  net::TcpStream stream = net::tcp_connect(net::ipv4_text(addr), port, 2000, error);
  const int fd = stream.is_open() ? stream.release() : -1;
  root::logmsg("In TracabTCP: lconnect=%d, tracabsocket=%d, addr=%d.%d.%d.%d, port=%d\n", fd >= 0 ? 0 : -1, fd,
               static_cast<int>((addr >> 24) & 0xFF), static_cast<int>((addr >> 16) & 0xFF),
               static_cast<int>((addr >> 8) & 0xFF), static_cast<int>(addr & 0xFF), port);
  if (fd < 0) {
    root::logmsg(" Tracab TCP Socket - port %d could not be connected \n", port);
    return kPortSettingsFailed;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(m_);
    tracab_close_locked();
    tracab_fd_ = fd;
  }
  root::logmsg(" Opened Tracab TCP connection on port %d OK\n", port);
  return 0;
}

int DevicePorts::tracab_send(const std::uint8_t* data, int n) {
  if (n < 0) return -1;
  std::lock_guard<std::mutex> lock(m_);
  if (tracab_fd_ < 0) return -1;
  const ssize_t rc = ::send(tracab_fd_, data, static_cast<std::size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  return rc < 0 ? -1 : static_cast<int>(rc);
}

void DevicePorts::tracab_close_locked() {
  if (tracab_fd_ >= 0) ::close(tracab_fd_);
  tracab_fd_ = -1;
}

void DevicePorts::tracab_close() {
  std::lock_guard<std::mutex> lock(m_);
  tracab_close_locked();
}

bool DevicePorts::tracab_open() const {
  std::lock_guard<std::mutex> lock(m_);
  return tracab_fd_ >= 0;
}

void DevicePorts::reset() {
  close_all();
  std::lock_guard<std::mutex> lock(m_);
  paths_.clear();
  host_report_ = false;
  tracab_port_ = kTracabPort;
}

// Never destroyed: the serial writer may still be in a write while the
// process ends.
DevicePorts& device_ports() {
  static DevicePorts* p = new DevicePorts;
  return *p;
}

}  // namespace tavix::hw
